#pragma once
// Helpers of the tests of the POS's command order: a POS that prepares its
// command texts aside and renames them into place, and a link folder whose
// file times are a share's (coarse, or kept on a move).

#include "platform/durable_file.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace poslink_test {

// The file times of a share, installed as the file seam for its lifetime:
// every time read is cut to whole ticks of tickSec seconds; a share that
// keeps a file's times on a move reports as its status-change time the time
// its text was written.
class ShareTimes : public mv::FileOps {
 public:
  explicit ShareTimes(long long tickSec, bool keptOnMove = false) : tick_(tickSec), keptOnMove_(keptOnMove) {
    mv::setFileOps(this);
  }
  ~ShareTimes() override { mv::setFileOps(nullptr); }
  ShareTimes(const ShareTimes&) = delete;
  ShareTimes& operator=(const ShareTimes&) = delete;

  int statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    if (mv::FileOps::statx(path, flags, mask, out) != 0) return -1;
    if (keptOnMove_) out->stx_ctime = out->stx_mtime;
    for (struct statx_timestamp* t : {&out->stx_ctime, &out->stx_mtime, &out->stx_btime}) {
      t->tv_sec -= t->tv_sec % tick_;
      t->tv_nsec = 0;
    }
    return 0;
  }

 private:
  long long tick_;
  bool keptOnMove_;
};

// A POS's command text, prepared aside under the name the POS gives it and
// written at writtenSec (seconds since 1970; 0: now), as a POS that made it
// ready earlier leaves it.
inline void PosPrepares(const QString& aside, const QByteArray& bytes, long long writtenSec = 0) {
  QFile f(aside);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
  f.close();
  if (writtenSec == 0) return;
  const struct timespec times[2] = {{writtenSec, 0}, {writtenSec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(aside).constData(), times, 0), 0);
}

// The POS puts a prepared text into place under its command's name.
inline void PosPutsInPlace(const QString& aside, const QString& path) {
  ASSERT_EQ(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0) << path.toStdString();
}

}  // namespace poslink_test
