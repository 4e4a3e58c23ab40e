/*
 * Encodes a picture to bytes in memory with OpenCV, then hands them to one durable write, so that
 * a failed encoding leaves the disk untouched. The checkout save refuses to replace a file and
 * moves on to another name on a collision, while the item save writes to exactly the path given.
 * The first logs why it failed; the second hands the reason to its caller.
 */
#include "checkout/checkout_picture.h"

#include "checkout/recognize_rules.h"
#include "foundation/log_manager.h"
#include "platform/durable_file.h"

#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

const QString kContext = QStringLiteral("CKRRecognizeView::SaveCheckoutImage");

}  // namespace

bool KRSaveCheckoutPicture(const cv::Mat& picture, const QString& path, int quality, QString* saved) {
  if (saved) saved->clear();
  std::vector<uchar> jpeg;
  const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 0, 100)};
  if (picture.empty() || !cv::imencode(".jpg", picture, jpeg, params)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the checkout picture could not be encoded"));
    return false;
  }
  const QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
  mv::DurableWriteOptions options;
  options.replace = mv::DurableReplace::NoReplace;
  // Another tray may take the free name between the look and the write: the
  // write then fails with EEXIST and the next name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Asked anew on each pass, since the name found before has been taken meanwhile.
    const QString target = KRUnusedFileName(path);
    QString error;
    int err = 0;
    if (mv::writeFileDurably(target, bytes, options, &error, &err)) {
      // A write that reports success but leaves no file ends the search: the log line below the
      // loop runs and *saved stays empty.
      if (!QFileInfo::exists(target)) break;
      if (saved) *saved = target;
      return true;
    }
    if (err != EEXIST) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the checkout picture was not saved: ") + error);
      return false;
    }
  }
  CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the checkout picture was not saved: ") + path);
  return false;
}

bool KRSaveItemPicture(const cv::Mat& picture, const QString& path, QString* why) {
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (picture.empty()) return fail(QStringLiteral("no picture"));
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.isEmpty()) return fail(QStringLiteral("no picture extension: ") + path);
  std::vector<uchar> encoded;
  try {
    // suffix() is what follows the last dot: "a.b.png" gives "png", so OpenCV is asked for ".png".
    if (!cv::imencode("." + suffix.toStdString(), picture, encoded)) {
      return fail(QStringLiteral("the picture could not be encoded for ") + path);
    }
  } catch (const cv::Exception& e) {
    // OpenCV throws for an extension it has no writer for.
    return fail(QStringLiteral("no picture writer for %1: %2").arg(path, QString::fromStdString(e.msg)));
  }
  const QByteArray bytes(reinterpret_cast<const char*>(encoded.data()), static_cast<qsizetype>(encoded.size()));
  QString error;
  if (!mv::writeFileDurably(path, bytes, {}, &error)) return fail(error);
  return true;
}
