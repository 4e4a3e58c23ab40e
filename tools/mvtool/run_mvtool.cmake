# run(ARGS...): runs mvtool (-DMVTOOL) with the arguments, fails the script
# when it fails, and leaves its standard output in OUT. Included by the
# scripted mvtool tests.

function(run)
  execute_process(COMMAND ${MVTOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mvtool ${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
endfunction()
