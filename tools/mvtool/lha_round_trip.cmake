# lha-pack then lha-extract: the files come back byte for byte, under their
# last name only. Run by CTest:
#   cmake -DMVTOOL=<mvtool> -DWORK=<scratch folder> -P lha_round_trip.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/in/sub ${WORK}/out)
file(WRITE ${WORK}/in/MC_FUMENU.XML "<NewDataSet><Table><Code>1</Code></Table></NewDataSet>")
file(WRITE ${WORK}/in/sub/MP_PRETBTN.XML "<NewDataSet/>")
execute_process(COMMAND ${MVTOOL} lha-pack ${WORK}/out/posprog.lzh MC_FUMENU.XML sub/MP_PRETBTN.XML
                WORKING_DIRECTORY ${WORK}/in RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lha-pack failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${MVTOOL} lha-extract ${WORK}/out/posprog.lzh RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "MC_FUMENU.XML\nMP_PRETBTN.XML\n")
  message(FATAL_ERROR "lha-extract gave ${rc}: ${out}${err}")
endif()
foreach(pair "MC_FUMENU.XML;MC_FUMENU.XML" "sub/MP_PRETBTN.XML;MP_PRETBTN.XML")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${WORK}/in/${from} a HEX)
  file(READ ${WORK}/out/${to} b HEX)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${to} differs from ${from}")
  endif()
endforeach()
