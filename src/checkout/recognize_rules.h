#pragma once
// The recognition screen's decisions, free of widgets: which bread a tap
// chose, the part of the tray image an item picture is cut from, and the
// names of the pictures the checkout writes.

#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

// A region as the screen sees it: its outline in screen coordinates and the
// pixel count of its mask.
struct KRTapRegion {
  QPolygon outline;
  int area = 0;
};

// The region a tap at point chose: among those whose outline holds the point
// (winding fill), the one with the smallest mask; the earlier one on a tie.
// -1 when none holds it.
int KRChooseTappedRegion(const std::vector<KRTapRegion>& regions, const QPoint& point);

// The rectangle of the tray image an item picture is cut from: the region's
// bounding box grown by 30 pixels a side, each side made at least S and
// rounded up to a multiple of S / 5 (steps of 1 when S is below 5), centred
// on the grown box and cut to the image. Empty when nothing of it is inside.
QRect KRItemPictureRect(const QRect& bounds, int minItemImageSize, const QSize& imageSize);
// The size the cut part is stored at: as cut when it fits S x S, else fitted
// into S x S with its aspect kept.
QSize KRItemPictureSize(const QSize& cut, int minItemImageSize);

// path itself when no file has that name, else the first free name with
// "_1", "_2", ... before the extension, so two trays never share a picture.
QString KRUnusedFileName(const QString& path);

// A picture of the raw capture kept beside the recognition data:
// dataDir/folder/today/#Recog_<terminal>_<now>_<%04d number>.<ext>.
QString KRKeptCaptureFile(const QString& dataDir, const QString& folder, const QString& terminalCode,
                          const QString& today, const QString& now, int number, const QString& ext);
