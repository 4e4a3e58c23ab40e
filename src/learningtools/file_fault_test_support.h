#pragma once
// A file-operations double of the learning-tools tests: it fails the removal
// of the files named and the renames onto a file from the n-th on (counted
// per file), so that a save meets two faults at once (a file it cannot remove
// and one it cannot put back); every other call goes to the kernel.

#include "platform/durable_file.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <map>
#include <set>

namespace lttest {

class FailingFileOps : public mv::FileOps {
 public:
  std::set<QString> unlinkFails;           // absolute paths
  std::map<QString, int> renameFailsFrom;  // absolute target path -> first failing rename (from 1)

  int rename(const char* from, const char* to) override {
    if (const auto it = renameFailsFrom.find(QFile::decodeName(to)); it != renameFailsFrom.end() && --it->second <= 0) {
      errno = EIO;
      return -1;
    }
    return FileOps::rename(from, to);
  }
  int unlink(const char* path) override {
    if (unlinkFails.count(QFile::decodeName(path)) != 0) {
      errno = EACCES;
      return -1;
    }
    return FileOps::unlink(path);
  }
};

}  // namespace lttest
