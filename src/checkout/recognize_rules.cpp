/*
 * Answers the recognition screen's questions from plain values: which region a tap hit, which part
 * of the tray a picture is cut from and at what size, and how a picture file is named. The file
 * system is asked just for whether a name is taken.
 */
#include "checkout/recognize_rules.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

constexpr int kItemPictureGrowth = 30;

// For value at least 0 and step at least 1: 210 in steps of 80 gives 289 / 80 = 3, so 240.
int RoundUpTo(int value, int step) { return (value + step - 1) / step * step; }

}  // namespace

int KRChooseTappedRegion(const std::vector<KRTapRegion>& regions, const QPoint& point) {
  std::map<int, int> byArea;  // area -> first index entered
  for (size_t i = 0; i < regions.size(); ++i) {
    // emplace leaves an entry with the same area alone, so the earlier index survives a tie.
    if (regions[i].outline.containsPoint(point, Qt::WindingFill)) byArea.emplace(regions[i].area, static_cast<int>(i));
  }
  return byArea.empty() ? -1 : byArea.begin()->second;
}

QRect KRItemPictureRect(const QRect& bounds, int minItemImageSize, const QSize& imageSize) {
  const QRect grown = bounds.adjusted(-kItemPictureGrowth, -kItemPictureGrowth, kItemPictureGrowth, kItemPictureGrowth);
  const int s = std::max(0, minItemImageSize);
  // S = 400 gives steps of 80; the lower limit of 1 keeps the rounding from dividing by 0 when S
  // is below 5.
  const int step = std::max(1, s / 5);
  const int w = std::max(s, RoundUpTo(grown.width(), step));
  const int h = std::max(s, RoundUpTo(grown.height(), step));
  const int centreX = grown.x() + grown.width() / 2;
  const int centreY = grown.y() + grown.height() / 2;
  const QRect cut(centreX - w / 2, centreY - h / 2, w, h);
  return cut.intersected(QRect(QPoint(0, 0), imageSize));
}

QSize KRItemPictureSize(const QSize& cut, int minItemImageSize) {
  const int s = minItemImageSize;
  if (s <= 0 || (cut.width() <= s && cut.height() <= s)) return cut;
  return CKRUtility::GetFitRect(QRect(0, 0, s, s), cut.width(), cut.height()).size();
}

QString KRUnusedFileName(const QString& path) {
  if (!QFileInfo::exists(path)) return path;
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  // Just the last extension is split off: a.tar.gz becomes a.tar_1.gz.
  const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
  for (int n = 1;; ++n) {
    const QString candidate =
        stem + u'_' + QString::number(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

QString KRKeptCaptureFile(const QString& dataDir, const QString& folder, const QString& terminalCode,
                          const QString& today, const QString& now, int number, const QString& ext) {
  const QString name = QString::asprintf(KR_FILE_RECOG_IMAGE_TMP.toUtf8().constData(),
                                         terminalCode.toUtf8().constData(), now.toUtf8().constData(), number,
                                         ext.toUtf8().constData());
  return dataDir + u'/' + folder + u'/' + today + u'/' + name;
}
