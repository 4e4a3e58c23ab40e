#pragma once
// KRTrayPictureFile: the picture of a tray the camera took, written once to
// a file of its own as raw pixels and synced, so that the record of a sale
// keeps it by a hard link rather than writing 4-5 MB of pixels itself
// between the account press and the POS getting the sale.
//
// The file is written off the UI thread once the tray has reached the
// screens; until it is complete a record writes the picture itself. It is
// the tray's: copies of the tray share it, and the last one to go removes it
// (a record's link keeps its bytes). A file is written once and never again,
// so no link to it can ever see other bytes.
//
// Format, little-endian: "MVTP", format 1, rows, columns, OpenCV type (four
// 32-bit integers each), the pixels' byte count (64-bit), then the pixels row
// after row. A file whose header disagrees with its length reads as none.

#include <QDateTime>
#include <QString>
#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class KRTrayPictureFile {
 public:
  // A file in the data root's temporary folder named after the time the
  // picture was taken (nothing is written yet).
  static std::shared_ptr<KRTrayPictureFile> InTemporaryFolder(const QDateTime& takenAt);

  explicit KRTrayPictureFile(QString path);
  // Removes the file this object wrote.
  ~KRTrayPictureFile();
  KRTrayPictureFile(const KRTrayPictureFile&) = delete;
  KRTrayPictureFile& operator=(const KRTrayPictureFile&) = delete;

  const QString& Path() const { return path_; }
  // Writes picture to a new file at Path() and syncs it; once only. A file
  // already there is left alone (false). A failure is logged.
  bool Write(const cv::Mat& picture);
  // Whether the file is complete and holds a picture of picture's size and
  // type (the tray's own).
  bool Holds(const cv::Mat& picture) const;

 private:
  const QString path_;
  cv::Size size_;
  int type_ = -1;
  bool created_ = false;
  std::atomic<bool> ready_{false};
};

// Writes the pictures of trays to their files, one after another, on a
// thread of its own: whoever hands a picture over (the UI thread, once its
// tray is on the screens) never waits for a write or a disk's sync. A file
// nobody holds any more when its turn comes (its tray was dropped, or
// replaced by the next) is not written. Going, the writer drops what still
// waits and lets the write under way finish.
class KRTrayPictureWriter {
 public:
  KRTrayPictureWriter() = default;
  ~KRTrayPictureWriter();
  KRTrayPictureWriter(const KRTrayPictureWriter&) = delete;
  KRTrayPictureWriter& operator=(const KRTrayPictureWriter&) = delete;

  // Queues picture for file (KRTrayPictureFile::Write); returns at once.
  void Write(const std::shared_ptr<KRTrayPictureFile>& file, const cv::Mat& picture);

 private:
  struct Job {
    std::weak_ptr<KRTrayPictureFile> file;
    cv::Mat picture;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool ending_ = false;
  std::thread thread_;  // started with the first picture
};

// Writes picture raw to a new file at path and syncs it (an existing file
// fails with EEXIST); a file left half-written is removed. False with *error.
bool KRWriteRawPicture(const QString& path, const cv::Mat& picture, QString* error = nullptr);
// The picture of a raw file; empty with *error when the file is missing,
// damaged or not one.
cv::Mat KRReadRawPicture(const QString& path, QString* error = nullptr);
