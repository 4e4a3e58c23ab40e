# One library per source folder. Every *.cpp of the folder except *_test.cpp
# goes into the library; every *_test.cpp goes into one GoogleTest executable
# named <library>_tests that CTest discovers test by test. Tests that measure
# real time (*_serial_test.cpp) go into <library>_serial_tests, which CTest
# runs alone (RUN_SERIAL), so that parallel tests do not skew their clocks.
# Tests that mount file systems (*_mount_test.cpp) go into
# <library>_mount_tests, each of whose tests runs in mount and pid namespaces
# of its own (scripts/in-mount-namespace): what it mounts never reaches the
# host's mounts, and a FUSE daemon it starts ends with it.
#
# TEST_COST, for a library whose tests include some that run for a minute
# or more: about the seconds of its longest test. CTest starts the tests of
# the highest cost first, so that the longest do not start last and run on
# alone at the end; a clean clone has no timings of earlier runs to go by.
#
#   mv_add_library(mv_platform DEPS Qt6::Core)
#   mv_add_library(mv_poslink DEPS ... TEST_DEPS ... TEST_COST 70)

# One GoogleTest executable of a library's test files (none when there are
# none), run through emulator when it names one (discovery included); extra
# arguments are CTest properties of its tests.
function(_mv_add_tests library target files deps emulator)
  if(NOT files)
    return()
  endif()
  add_executable(${target} ${files})
  if(emulator)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${emulator})
  endif()
  target_link_libraries(${target} PRIVATE ${library} ${deps} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE MV_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  # The test files themselves are compiled without optimisation: the code
  # under test is the libraries', optimised as the program has it, and
  # GoogleTest's macros take the optimiser about as long again as the rest
  # of a test file's compile.
  target_compile_options(${target} PRIVATE -O0)
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARGN}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES)
endfunction()

function(mv_add_library name)
  cmake_parse_arguments(ARG "" "TEST_COST" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_src "")
  set(_tests "")
  set(_serial_tests "")
  set(_mount_tests "")
  foreach(f IN LISTS _all)
    if(f MATCHES "_serial_test\\.cpp$")
      list(APPEND _serial_tests ${f})
    elseif(f MATCHES "_mount_test\\.cpp$")
      list(APPEND _mount_tests ${f})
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
  if(BUILD_TESTING)
    set(_cost "")
    if(ARG_TEST_COST)
      set(_cost COST ${ARG_TEST_COST})
    endif()
    _mv_add_tests(${name} ${name}_tests "${_tests}" "${ARG_TEST_DEPS}" "" ${_cost})
    _mv_add_tests(${name} ${name}_serial_tests "${_serial_tests}" "${ARG_TEST_DEPS}" "" RUN_SERIAL TRUE)
    _mv_add_tests(${name} ${name}_mount_tests "${_mount_tests}" "${ARG_TEST_DEPS}"
                  ${PROJECT_SOURCE_DIR}/scripts/in-mount-namespace)
  endif()
endfunction()

# Every library a target links, directly or through others (aliases with the
# targets they stand for), added to the list named out.
function(mv_collect_links target out)
  set(_seen ${${out}})
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(_libs ${target} ${prop})
    if(NOT _libs)
      continue()
    endif()
    foreach(lib IN LISTS _libs)
      if(lib IN_LIST _seen)
        continue()
      endif()
      list(APPEND _seen ${lib})
      if(TARGET ${lib})
        get_target_property(_aliased ${lib} ALIASED_TARGET)
        if(_aliased)
          list(APPEND _seen ${_aliased})
          mv_collect_links(${_aliased} _seen)
        else()
          mv_collect_links(${lib} _seen)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()
