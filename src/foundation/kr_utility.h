#pragma once
// CKRUtility: stateless helper functions used throughout the program.
// The class is implemented in several files, one per group below.

#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <ctime>
#include <vector>

namespace mv {
class TextFile;
}

class CKRUtility {
 public:
  CKRUtility() = delete;

  // ===== Texts, CSV, SQL quoting, text files (kr_utility_text.cpp) =====

  // ===== end of texts =====


  // ===== Paths, dates, folders and files, network hosts, arithmetic,
  //       program information, stopwatch (kr_utility_files.cpp and others) =====

  // ===== end of paths and files =====


  // ===== Bootstrap ini and data folders (kr_utility_paths.cpp) =====

  // ===== end of data folders =====


  // ===== System services (kr_utility_system.cpp) =====

  // ===== end of system services =====
};
