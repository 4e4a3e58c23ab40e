# Precompiled headers for the program's targets.
#
# Most of a translation unit's compile time here is spent parsing the same
# large headers again and again: the standard library, Qt, OpenCV and, in
# the tests, GoogleTest (about 190,000 preprocessed lines for a test file of
# 400). mv_precompile_headers() gives every target of more than a couple of
# sources one precompiled header of those of them it can use: what its link
# closure reaches (the Qt modules, the OpenCV modules, GoogleTest) decides,
# so that a target never sees a header of a library it does not link (the
# shell's logic stays free of Qt Gui). Each target precompiles its own, with
# its own flags: the targets differ in their definitions and include paths
# (and clang, in the fuzz build, accepts a header only under the flags it was
# made with).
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
set(_mv_pch_Qt6::Test <QTest>)
set(_mv_pch_opencv_core <opencv2/core.hpp>)
set(_mv_pch_opencv_imgproc <opencv2/imgproc.hpp>)
set(_mv_pch_opencv_imgcodecs <opencv2/imgcodecs.hpp>)
set(_mv_pch_GTest::gtest <gtest/gtest.h>)
set(_mv_pch_libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Test opencv_core opencv_imgproc opencv_imgcodecs GTest::gtest)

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

# Gives each C++ target under the project its precompiled header; called once
# every target is defined.
function(mv_precompile_headers)
  if(NOT MV_PRECOMPILE_HEADERS)
    return()
  endif()
  _mv_pch_collect_targets(${PROJECT_SOURCE_DIR} _targets)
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
    foreach(lib IN LISTS _mv_pch_libraries)
      if(lib IN_LIST _links)
        list(APPEND _headers ${_mv_pch_${lib}})
      endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${_headers})
  endforeach()
endfunction()
