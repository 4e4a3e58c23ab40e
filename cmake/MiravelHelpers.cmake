# One library per source folder. Every *.cpp of the folder except *_test.cpp
# goes into the library; every *_test.cpp goes into one GoogleTest executable
# named <library>_tests that CTest discovers test by test. Tests that measure
# real time (*_serial_test.cpp) go into <library>_serial_tests, which CTest
# runs alone (RUN_SERIAL), so that parallel tests do not skew their clocks.
#
#   mv_add_library(mv_platform DEPS Qt6::Core)
function(mv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_src "")
  set(_tests "")
  set(_serial_tests "")
  foreach(f IN LISTS _all)
    if(f MATCHES "_serial_test\\.cpp$")
      list(APPEND _serial_tests ${f})
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder that holds only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(_tests AND BUILD_TESTING)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      MV_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${name}_tests
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES)
  endif()
  if(_serial_tests AND BUILD_TESTING)
    add_executable(${name}_serial_tests ${_serial_tests})
    target_link_libraries(${name}_serial_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_serial_tests PRIVATE
      MV_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${name}_serial_tests
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES)
  endif()
endfunction()
