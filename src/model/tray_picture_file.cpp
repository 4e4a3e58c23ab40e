/*
 * Stores a tray's picture as a raw file with a short header and reads it back, refusing one whose
 * header and length disagree. The queueing writer passes each picture to its file object on a
 * worker thread, and that object calls the free write function, which creates, fills and syncs the
 * file or removes it again. The file object publishes success through one atomic flag, on which
 * both the completeness check and the removal in its destructor depend. A mutex guards the queue
 * and the ending flag, and is not held during a write.
 */
#include "model/tray_picture_file.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>

namespace {

const QString kContext = QStringLiteral("KRTrayPictureFile");
constexpr char kMagic[4] = {'M', 'V', 'T', 'P'};
constexpr quint32 kFormat = 1;
// Magic, format, three 32-bit numbers and the byte count: 28 bytes, so the pixels start at offset
// 28. The offsets in Header and KRReadRawPicture must change together with this sum.
constexpr qint64 kHeaderBytes = 4 + 4 + 3 * 4 + 8;
// Far above any camera's picture; a header asking for more is damaged.
constexpr qint64 kMaxPixelBytes = qint64(400) << 20;

// Widened to 64 bits before multiplying; 20 rows of 30 CV_8UC3 pixels give 20 * 30 * 3 = 1800.
qint64 PixelBytes(qint32 rows, qint32 cols, qint32 type) {
  return qint64(rows) * qint64(cols) * qint64(CV_ELEM_SIZE(type));
}

QByteArray Header(const cv::Mat& picture) {
  QByteArray header(kHeaderBytes, '\0');
  char* p = header.data();
  std::memcpy(p, kMagic, 4);
  qToLittleEndian<quint32>(kFormat, p + 4);
  qToLittleEndian<qint32>(picture.rows, p + 8);
  qToLittleEndian<qint32>(picture.cols, p + 12);
  qToLittleEndian<qint32>(picture.type(), p + 16);
  qToLittleEndian<qint64>(PixelBytes(picture.rows, picture.cols, picture.type()), p + 20);
  return header;
}

// Writes all size bytes at data to fd; false with errno set.
bool WriteAll(mv::FileOps& ops, int fd, const uchar* data, size_t size) {
  while (size > 0) {
    // A write may take only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = ops.write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, and the caller builds its message from errno.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WritePixels(mv::FileOps& ops, int fd, const cv::Mat& picture) {
  if (picture.isContinuous()) return WriteAll(ops, fd, picture.data, picture.total() * picture.elemSize());
  // Pixel bytes only, without the gap to the next row: a part 33 columns wide of a CV_8UC3 picture
  // writes 99 bytes a row, however wide the whole picture is.
  const size_t row = static_cast<size_t>(picture.cols) * picture.elemSize();
  for (int y = 0; y < picture.rows; ++y) {
    if (!WriteAll(ops, fd, picture.ptr(y), row)) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<KRTrayPictureFile> KRTrayPictureFile::InTemporaryFolder(const QDateTime& takenAt) {
  // Two trays taken in one second get names of their own.
  static std::atomic<unsigned> sequence{0};
  const QString name = QStringLiteral("%1-tray%2.raw")
                           .arg(takenAt.toString(QStringLiteral("yyyyMMdd-HHmmss")))
                           .arg(sequence.fetch_add(1) + 1);
  return std::make_shared<KRTrayPictureFile>(CKRUtility::GetTmpDir() + QLatin1Char('/') + name);
}

KRTrayPictureFile::KRTrayPictureFile(QString path) : path_(std::move(path)) {}

KRTrayPictureFile::~KRTrayPictureFile() {
  // Set only after this object's own Write succeeded, so a file that was already at the path
  // stays.
  if (ready_.load()) mv::fileOps().unlink(QFile::encodeName(path_).constData());
}

bool KRTrayPictureFile::Write(const cv::Mat& picture) {
  if (ready_.load()) return false;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QString error;
  if (!KRWriteRawPicture(path_, picture, &error)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the tray picture was not written: ") + error);
    return false;
  }
  // Size and type are stored before the flag, so a thread that sees the flag set in Holds also
  // sees them.
  size_ = picture.size();
  type_ = picture.type();
  ready_.store(true);
  return true;
}

bool KRTrayPictureFile::Holds(const cv::Mat& picture) const {
  return ready_.load() && !picture.empty() && picture.size() == size_ && picture.type() == type_;
}

KRTrayPictureWriter::~KRTrayPictureWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that Run cannot miss the wake-up between testing its condition and
    // going to sleep.
    ending_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void KRTrayPictureWriter::Write(const std::shared_ptr<KRTrayPictureFile>& file, const cv::Mat& picture) {
  if (file == nullptr || picture.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) return;
    // The cv::Mat copy shares its pixels with the caller's, so they must not be changed until the
    // job is done. The weak pointer keeps a queued job from holding the file object alive.
    jobs_.push_back({file, picture});
    // Started under the lock, so two callers cannot both start a thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_all();
}

void KRTrayPictureWriter::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (ending_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Held while it is written: a tray dropped meanwhile removes the file
    // once the write is done.
    const std::shared_ptr<KRTrayPictureFile> file = job.file.lock();
    if (file == nullptr) continue;
    // An exception leaving the thread's function would end the whole program.
    try {
      file->Write(job.picture);
    } catch (const std::exception& e) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QString::fromUtf8(e.what()));
    }
  }
}

bool KRWriteRawPicture(const QString& path, const cv::Mat& picture, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  };
  if (picture.empty() || picture.dims != 2) return fail(QStringLiteral("no picture"));
  mv::FileOps& ops = mv::fileOps();
  const QByteArray name = QFile::encodeName(path);
  // O_EXCL makes an existing file an error, and the return below comes before the unlink, so that
  // file is not touched.
  const int fd = ops.open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  const QByteArray header = Header(picture);
  bool ok = WriteAll(ops, fd, reinterpret_cast<const uchar*>(header.constData()), static_cast<size_t>(header.size())) &&
            WritePixels(ops, fd, picture) && ops.fsync(fd) == 0;
  const int err = ok ? 0 : errno;
  // Closed whatever happened before; a failing close also counts as a failed write.
  ok = ops.close(fd) == 0 && ok;
  if (ok) return true;
  // err is 0 when only the close failed, and errno then still holds its reason. The text is taken
  // before unlink can change errno.
  const QString why = QString::fromLocal8Bit(std::strerror(err != 0 ? err : errno));
  ops.unlink(name.constData());
  return fail(why);
}

cv::Mat KRReadRawPicture(const QString& path, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    return cv::Mat();
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  const QByteArray header = file.read(kHeaderBytes);
  if (header.size() != kHeaderBytes || std::memcmp(header.constData(), kMagic, 4) != 0) {
    return fail(QStringLiteral("not a tray picture"));
  }
  const char* p = header.constData();
  const quint32 format = qFromLittleEndian<quint32>(p + 4);
  const qint32 rows = qFromLittleEndian<qint32>(p + 8);
  const qint32 cols = qFromLittleEndian<qint32>(p + 12);
  const qint32 type = qFromLittleEndian<qint32>(p + 16);
  const qint64 bytes = qFromLittleEndian<qint64>(p + 20);
  if (format != kFormat) return fail(QStringLiteral("format %1 unknown").arg(format));
  // Each factor bounded before the product, which then cannot overflow.
  const bool sane = rows > 0 && cols > 0 && qint64(rows) * cols <= kMaxPixelBytes &&
                    (type & ~CV_MAT_TYPE_MASK) == 0 && bytes > 0 && bytes <= kMaxPixelBytes &&
                    PixelBytes(rows, cols, type) == bytes;
  if (!sane) return fail(QStringLiteral("damaged header"));
  // With 1800 pixel bytes the file must be exactly 1828 long; a cut file and one with extra bytes
  // are both refused, before the picture is allocated.
  if (file.size() != kHeaderBytes + bytes) {
    return fail(QStringLiteral("%1 bytes where the header says %2").arg(file.size()).arg(kHeaderBytes + bytes));
  }
  cv::Mat picture(rows, cols, type);
  // A newly allocated cv::Mat has no gaps between rows, so one read fills it.
  if (file.read(reinterpret_cast<char*>(picture.data), bytes) != bytes) return fail(file.errorString());
  return picture;
}
