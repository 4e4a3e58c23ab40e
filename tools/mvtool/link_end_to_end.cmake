# The link and token commands end to end: a POS writes start.txt with
# link-send, link-decode reads it back with its path verdict, and a fresh
# maintenance argument is accepted while a forged one is not. Run by CTest:
#   cmake -DMVTOOL=<mvtool> -DWORK=<scratch folder> -P link_end_to_end.cmake

function(run expected_rc)
  execute_process(COMMAND ${MVTOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "mvtool ${ARGN} gave ${rc}, not ${expected_rc}:\n${out}\n${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${OUT}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in:\n${OUT}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/link)

run(0 link-send ${WORK}/link start.txt ${WORK}/link/sale.csv " 1 ")
file(READ ${WORK}/link/start.txt bytes HEX)
string(SUBSTRING "${bytes}" 0 4 bom)
if(NOT bom STREQUAL "fffe")
  message(FATAL_ERROR "start.txt does not begin with the UTF-16LE byte-order mark: ${bytes}")
endif()
file(GLOB leftovers ${WORK}/link/*.sending)
if(leftovers)
  message(FATAL_ERROR "a temporary file was left: ${leftovers}")
endif()

run(0 link-decode ${WORK}/link/start.txt)
expect("encoding: UTF-16LE (BOM)")
expect("lines: 2")
expect("2: \"1\"")
expect("path verdict: accepted")

run(0 link-send ${WORK}/link capture.txt /etc/passwd)
run(0 link-decode ${WORK}/link/capture.txt)
expect("path verdict: refused (outside the link folders)")
run(2 link-send ${WORK}/link ../start.txt)

file(WRITE ${WORK}/KRData.ini "[SYSTEM]\r\nMAINTENANCE_TOKEN_MULTIPLIER=13\r\nMAINTENANCE_TOKEN_ADDEND=77\r\n")
run(0 maintenance-token --ini ${WORK}/KRData.ini)
string(STRIP "${OUT}" token)
run(0 maintenance-token --ini ${WORK}/KRData.ini --check ${token})
expect("accepted")
run(1 maintenance-token --check ${token})  # other constants
run(1 maintenance-token --ini ${WORK}/KRData.ini --check -mxyz)
