# Precompiled headers for the program's targets.
#
# Most of a translation unit's compile time here is spent parsing the same
# large headers again and again: the standard library, Qt, OpenCV and, in
# the tests, GoogleTest (about 190,000 preprocessed lines for a test file of
# 400). mv_precompile_headers() gives every target of more than a couple of
# sources one precompiled header of those of them it can use: what its link
# closure reaches (the Qt modules, the OpenCV modules, GoogleTest) decides,
# so that a target never sees a header of a library it does not link (the
# shell's logic stays free of Qt Gui).
#
# A precompiled header of these is about 190 MB on disk. With GCC, targets
# that precompile the same headers under the same compile options share one,
# made by a target of its own that has only what they have in common: GCC
# takes a header only where every macro defined when it was made is defined
# alike, and where no macro defined since is one the headers look at. A test's
# data folder or a Qt module's marker (QT_SQL_LIB) may differ; QtTest's
# headers look at the test's own folders (QT_TESTCASE_BUILDDIR), so QTest is
# not among the headers. With -Winvalid-pch a header GCC cannot use is
# reported and parsed as text instead, never misread. clang, in the fuzz
# build, accepts a header only under the definitions it was made with: there
# each target makes its own.
#
# -DMV_PRECOMPILE_HEADERS=OFF builds without them, e.g. to check that every
# file includes what it uses.

option(MV_PRECOMPILE_HEADERS "Precompile the standard, Qt, OpenCV and GoogleTest headers of each target" ON)

# A target with fewer sources than this compiles them faster than it would
# make its header first.
set(_mv_pch_min_sources 4)

set(_mv_pch_std
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstring> <deque>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <thread> <utility> <vector>)
# Each list applies when the target links its library.
set(_mv_pch_Qt6::Core
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QString>
  <QStringList> <QTemporaryDir> <QTimer>)
set(_mv_pch_Qt6::Gui <QImage> <QPainter> <QPixmap>)
set(_mv_pch_Qt6::Widgets
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QHBoxLayout> <QLabel> <QLineEdit>
  <QListWidget> <QPushButton> <QVBoxLayout> <QWidget>)
set(_mv_pch_opencv_core <opencv2/core.hpp>)
set(_mv_pch_opencv_imgproc <opencv2/imgproc.hpp>)
set(_mv_pch_opencv_imgcodecs <opencv2/imgcodecs.hpp>)
set(_mv_pch_GTest::gtest <gtest/gtest.h>)
set(_mv_pch_libraries Qt6::Core Qt6::Gui Qt6::Widgets opencv_core opencv_imgproc opencv_imgcodecs GTest::gtest)

# Every target that a directory and the directories below it define.
function(_mv_pch_collect_targets dir out)
  get_directory_property(_targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(_subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(sub IN LISTS _subdirs)
    _mv_pch_collect_targets(${sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# The compile options that decide, with the headers, whether two targets can
# share a precompiled header: the target's own and those of what it links
# (-O0 of the tests), but for those every file has. A linked target whose
# options cannot be read from here (a package's imported target found in
# another folder) goes into the key by name.
function(_mv_pch_options target links out_options out_unread)
  get_target_property(_options ${target} COMPILE_OPTIONS)
  if(NOT _options)
    set(_options "")
  endif()
  set(_unread "")
  foreach(lib IN LISTS links)
    if(TARGET ${lib})
      get_target_property(_more ${lib} INTERFACE_COMPILE_OPTIONS)
      if(_more)
        list(APPEND _options ${_more})
      endif()
    elseif(lib MATCHES "^[A-Za-z0-9_]+::[A-Za-z0-9_:]+$")
      list(APPEND _unread ${lib})
    endif()
  endforeach()
  get_directory_property(_everywhere DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  if(_everywhere)
    list(REMOVE_ITEM _options ${_everywhere})
  endif()
  list(REMOVE_DUPLICATES _options)
  list(SORT _options)
  list(REMOVE_DUPLICATES _unread)
  list(SORT _unread)
  set(${out_options} ${_options} PARENT_SCOPE)
  set(${out_unread} ${_unread} PARENT_SCOPE)
endfunction()

# The target that makes a shared precompiled header: it links only the
# libraries whose headers are in it and has the group's options.
function(_mv_pch_add_maker maker libraries options headers)
  set(_empty ${PROJECT_BINARY_DIR}/precompiled_headers/empty.cpp)
  if(NOT EXISTS ${_empty})
    file(WRITE ${_empty} "// Nothing: the target exists for its precompiled header.\n")
  endif()
  add_library(${maker} OBJECT ${_empty})
  target_link_libraries(${maker} PRIVATE ${libraries})
  target_compile_options(${maker} PRIVATE ${options})
  target_precompile_headers(${maker} PRIVATE ${headers})
endfunction()

# Gives each C++ target under the project its precompiled header; called once
# every target is defined.
function(mv_precompile_headers)
  if(NOT MV_PRECOMPILE_HEADERS)
    return()
  endif()
  _mv_pch_collect_targets(${PROJECT_SOURCE_DIR} _targets)
  set(_makers 0)
  foreach(target IN LISTS _targets)
    get_target_property(_type ${target} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_sources ${target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _count)
    if(_count LESS _mv_pch_min_sources)
      continue()
    endif()
    set(_links "")
    mv_collect_links(${target} _links)
    set(_headers ${_mv_pch_std})
    set(_header_libraries "")
    foreach(lib IN LISTS _mv_pch_libraries)
      if(lib IN_LIST _links)
        list(APPEND _headers ${_mv_pch_${lib}})
        list(APPEND _header_libraries ${lib})
      endif()
    endforeach()
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_precompile_headers(${target} PRIVATE ${_headers})
      continue()
    endif()
    _mv_pch_options(${target} "${_links}" _options _unread)
    string(MD5 _key "${_headers}|${_options}|${_unread}")
    if(NOT DEFINED _mv_pch_maker_${_key})
      math(EXPR _makers "${_makers} + 1")
      set(_mv_pch_maker_${_key} mv_precompiled_headers_${_makers})
      _mv_pch_add_maker(${_mv_pch_maker_${_key}} "${_header_libraries}" "${_options}" "${_headers}")
    endif()
    target_precompile_headers(${target} REUSE_FROM ${_mv_pch_maker_${_key}})
  endforeach()
endfunction()
