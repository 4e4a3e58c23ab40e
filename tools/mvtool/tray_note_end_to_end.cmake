# mvtool mask and regions say when the settings leave no tray in a picture
# (a dark tray under the default settings) and stay quiet on a light tray.
# regions gives the hint on stderr in its text and its JSON form (the JSON
# also carries it as "note").
# Run by CTest:
#   cmake -DMVTOOL=<mvtool> -DWORK=<scratch folder> -P tray_note_end_to_end.cmake

include(${CMAKE_CURRENT_LIST_DIR}/end_to_end_helpers.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(tray dark light)
  run(synth-tray --out ${WORK}/${tray} --tray ${tray} --breads 4 --touching 0 --rings 0 --size 640x480 --seed 5)
  run(mask ${WORK}/${tray}/tray.png ${WORK}/${tray}/out.png)
  set(mask_out "${OUT}")
  run(regions ${WORK}/${tray}/tray.png)
  set(regions_err "${ERR}")
  run(regions ${WORK}/${tray}/tray.png --json)
  set(json_err "${ERR}")
  set(json_out "${OUT}")
  foreach(out IN ITEMS "${mask_out}" "${regions_err}" "${json_err}")
    if(tray STREQUAL "dark")
      if(NOT out MATCHES "no tray region found" OR NOT out MATCHES "WATERSHED_TRAY_REGION_AVG_L"
         OR NOT out MATCHES "Calibrate")
        message(FATAL_ERROR "no note on a dark tray:\n${out}")
      endif()
    elseif(out MATCHES "no tray region")
      message(FATAL_ERROR "a note on a light tray:\n${out}")
    endif()
  endforeach()
  if(tray STREQUAL "dark")
    string(JSON note ERROR_VARIABLE no_note GET "${json_out}" note)
    if(no_note OR NOT note MATCHES "no tray region found")
      message(FATAL_ERROR "the JSON lacks the note:\n${json_out}")
    endif()
  endif()
endforeach()
