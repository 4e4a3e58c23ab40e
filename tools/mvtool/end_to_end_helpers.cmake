# Shared by the end-to-end scripts of mvtool: run(args...) runs mvtool with
# the arguments, fails the test when it fails, and leaves its output in OUT
# and its error output in ERR.
function(run)
  execute_process(COMMAND ${MVTOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mvtool ${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
endfunction()
