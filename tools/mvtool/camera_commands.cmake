# The camera commands end to end: the lens from five photos of the opencv-doc
# package, the bird's-eye perspective from one of them, a capture of the
# simulated camera, and the camera list. Run by CTest:
#   cmake -DMVTOOL=<mvtool> -DWORK=<scratch folder> -P camera_commands.cmake

function(run)
  execute_process(COMMAND ${MVTOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mvtool ${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
endfunction()

function(expect_file path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "missing ${path}")
  endif()
endfunction()

set(photos /usr/share/doc/opencv-doc/examples/data)
if(NOT EXISTS ${photos}/left01.jpg)
  message(FATAL_ERROR "the opencv-doc package (scripts/install-deps installs it) holds the calibration photos")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run(calibrate-lens --out ${WORK}/lens.xml --rows 6 --cols 9
    ${photos}/left01.jpg ${photos}/left02.jpg ${photos}/left03.jpg ${photos}/left04.jpg ${photos}/left05.jpg)
expect_file(${WORK}/lens.xml)
if(NOT OUT MATCHES "RMS reprojection error: 0\\.[0-9]+ px over 5 photos")
  message(FATAL_ERROR "calibrate-lens printed:\n${OUT}")
endif()

file(WRITE ${WORK}/board.ini "[IMAGE]\nCHESSBOARD_ROW_COUNT=6\nCHESSBOARD_COLUMN_COUNT=9\nCHESSBOARD_IMG_WIDTH=400\nCHESSBOARD_IMG_HEIGHT=250\n")
run(calibrate-birdseye --calib ${WORK}/lens.xml --out ${WORK}/birdseye.xml --ini ${WORK}/board.ini ${photos}/left01.jpg)
expect_file(${WORK}/birdseye.xml)
file(READ ${WORK}/birdseye.xml calibration)
foreach(node intrinsic distortion perspective)
  if(NOT calibration MATCHES "<${node}")
    message(FATAL_ERROR "birdseye.xml holds no ${node}:\n${calibration}")
  endif()
endforeach()

run(capture --sim --out ${WORK}/capture --calib ${WORK}/birdseye.xml)
foreach(image raw undistort birdseye input normalize)
  expect_file(${WORK}/capture/${image}.png)
endforeach()

run(cameras --json)
string(JSON simulated GET "${OUT}" 1 simulated)
string(JSON serial GET "${OUT}" 1 genicam 0 serial)
if(NOT simulated OR serial STREQUAL "")
  message(FATAL_ERROR "cameras --json:\n${OUT}")
endif()
