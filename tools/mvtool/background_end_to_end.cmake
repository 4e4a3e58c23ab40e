# mvtool background calibrates a tray from one picture of it, empty: a blue
# tray and a dark tray the default settings take wholly for bread get their
# reference written into a settings file, with which mask finds the tray; a
# picture without a large region writes nothing.
# Run by CTest:
#   cmake -DMVTOOL=<mvtool> -DWORK=<scratch folder> -P background_end_to_end.cmake

include(${CMAKE_CURRENT_LIST_DIR}/end_to_end_helpers.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(synth-tray --out ${WORK}/empty --tray blue --breads 0 --touching 0 --rings 0 --seed 21)
run(synth-tray --out ${WORK}/full --tray blue --breads 6 --touching 1 --rings 0 --seed 22)

run(mask ${WORK}/full/tray.png ${WORK}/before.png)
if(NOT OUT MATCHES "no tray region found")
  message(FATAL_ERROR "the default settings were expected to miss the blue tray:\n${OUT}")
endif()

run(background ${WORK}/empty/tray.png --json --out-ini ${WORK}/Miravel.ini)
if(NOT OUT MATCHES "\"WATERSHED_TRAY_REGION_AVG_L\":1[5-9][0-9]" OR NOT OUT MATCHES "\"WATERSHED_TRAY_REGION_TOLERANCE_L\":[0-9]+")
  message(FATAL_ERROR "unexpected reference of the blue tray:\n${OUT}")
endif()
file(STRINGS ${WORK}/Miravel.ini ini ENCODING UTF-16LE)
file(SHA256 ${WORK}/Miravel.ini before_hash)
if(NOT ini MATCHES "WATERSHED_TRAY_REGION_AVG_L=1[5-9][0-9]" OR NOT ini MATCHES "WATERSHED_TRAY_REGION_TOLERANCE_L=")
  message(FATAL_ERROR "the settings file lacks the reference:\n${ini}")
endif()

run(mask ${WORK}/full/tray.png ${WORK}/after.png --ini ${WORK}/Miravel.ini)
if(OUT MATCHES "no tray region")
  message(FATAL_ERROR "mask with the calibrated settings still finds no tray:\n${OUT}")
endif()

# A dark tray, with breads brighter than it: the default settings take the
# whole picture for bread; calibrated, the settings switch to the lightness
# threshold above the tray, with which mask finds the tray. Calibrating the
# blue tray into the same file switches back.
run(synth-tray --out ${WORK}/dark_empty --tray dark --breads 0 --touching 0 --rings 0 --seed 24)
run(synth-tray --out ${WORK}/dark_full --tray dark --breads 6 --touching 1 --rings 0 --seed 25)
run(mask ${WORK}/dark_full/tray.png ${WORK}/dark_before.png)
if(NOT OUT MATCHES "no tray region found")
  message(FATAL_ERROR "the default settings were expected to miss the dark tray:\n${OUT}")
endif()
run(background ${WORK}/dark_empty/tray.png --json --out-ini ${WORK}/Dark.ini)
if(NOT OUT MATCHES "\"EXTRACT_REGION_TYPE\":5" OR NOT OUT MATCHES "\"THRESHOLD\":[5-9][0-9]")
  message(FATAL_ERROR "unexpected settings for the dark tray:\n${OUT}")
endif()
file(STRINGS ${WORK}/Dark.ini ini ENCODING UTF-16LE)
if(NOT ini MATCHES "EXTRACT_REGION_TYPE=5" OR NOT ini MATCHES "THRESH_TYPE=0")
  message(FATAL_ERROR "the settings file lacks the dark tray's type:\n${ini}")
endif()
run(mask ${WORK}/dark_full/tray.png ${WORK}/dark_after.png --ini ${WORK}/Dark.ini)
if(NOT OUT MATCHES "^type 5: " OR OUT MATCHES "no tray region")
  message(FATAL_ERROR "mask with the dark tray's settings finds no tray:\n${OUT}")
endif()
run(background ${WORK}/empty/tray.png --out-ini ${WORK}/Dark.ini)
file(STRINGS ${WORK}/Dark.ini ini ENCODING UTF-16LE)
if(NOT ini MATCHES "EXTRACT_REGION_TYPE=4" OR NOT ini MATCHES "WATERSHED_TRAY_REGION_AVG_L=1[5-9][0-9]")
  message(FATAL_ERROR "the blue tray did not bring back labelling:\n${ini}")
endif()

# A picture too small for the tray: a failure, and the file stays as it was.
run(synth-tray --out ${WORK}/small --tray blue --breads 0 --touching 0 --rings 0 --size 640x480 --seed 23)
execute_process(COMMAND ${MVTOOL} background ${WORK}/small/tray.png --out-ini ${WORK}/Miravel.ini
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "no tray region")
  message(FATAL_ERROR "a picture without a large region was accepted (${rc}):\n${out}\n${err}")
endif()
file(SHA256 ${WORK}/Miravel.ini after_hash)
if(NOT after_hash STREQUAL before_hash)
  message(FATAL_ERROR "the failed run changed the settings file")
endif()
