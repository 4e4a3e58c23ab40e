/*
 * Keeps one picture in a cv::Mat and paints it through a QImage laid over the same memory. The
 * loaders read a file and hand it, cut if asked, to CopyFrom, which has Create prepare the buffer
 * and then converts into it; Share takes over the caller's pixels instead. Painting runs from
 * StretchToDC or BlitToDC into DrawRegion, which gets its view from GetQImage. The shared flag
 * links the two ways of holding pixels: Create and Fill consult it and get a private buffer before
 * pixels are written.
 */
#include "shell/ui/cvv_image.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// A file imread cannot read gives an empty matrix, and an exception is turned into the same
// result, so callers need only test empty().
cv::Mat ReadImage(const QString& file, int desiredColor) {
  const int flags = desiredColor < 0    ? cv::IMREAD_UNCHANGED
                    : desiredColor == 0 ? cv::IMREAD_GRAYSCALE
                                        : cv::IMREAD_COLOR;
  try {
    return cv::imread(QFile::encodeName(file).toStdString(), flags);
  } catch (const cv::Exception&) {
    return {};
  }
}

QImage::Format FormatOf(int channels) {
  switch (channels) {
    case 1: return QImage::Format_Grayscale8;
    case 3: return QImage::Format_BGR888;
    case 4: return QImage::Format_RGB32;  // B, G, R, X bytes
    default: return QImage::Format_Invalid;
  }
}

bool Displayable(const cv::Mat& m) {
  return !m.empty() && m.depth() == CV_8U && FormatOf(m.channels()) != QImage::Format_Invalid;
}

}  // namespace

// Only the width decides between smooth and fast: a 320 x 100 target for a 320 x 240 region is not
// narrower, so it gets kFast although its height shrinks.
KRStretchMode KRChooseStretchMode(const mv::Rect& target, const cv::Size& region) {
  if (target.Width() == region.width && target.Height() == region.height) return KRStretchMode::kBlit;
  return target.Width() < region.width ? KRStretchMode::kSmooth : KRStretchMode::kFast;
}

void CvvImage::Release() {
  m_img.release();
  m_bShared = false;
  m_nOrigin = 0;
  m_roi = cv::Rect();
}

void CvvImage::Detach() {
  if (!m_bShared) return;
  m_img = m_img.clone();
  m_bShared = false;
}

bool CvvImage::Create(int width, int height, int bitsPerPixel, int origin) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  if (width <= 0 || height <= 0 || width >= 10000 || height >= 10000) return false;
  if (origin != 0 && origin != 1) return false;
  const int type = CV_8UC(bitsPerPixel / 8);
  // A shared buffer is never reused, even when its format fits, because the caller is about to
  // write into it. A reused or new buffer is not cleared.
  if (m_bShared || m_img.empty() || m_img.type() != type || m_img.cols != width || m_img.rows != height) {
    m_img.release();
    m_img.create(height, width, type);
    m_bShared = false;
  }
  m_nOrigin = origin;
  m_roi = cv::Rect();
  return !m_img.empty();
}

bool CvvImage::Load(const QString& file, int desiredColor) {
  const cv::Mat loaded = ReadImage(file, desiredColor);
  if (loaded.empty()) return false;
  CopyFrom(loaded, desiredColor);
  return !m_img.empty();
}

bool CvvImage::LoadRectBox(const QString& file, int desiredColor, int left, int top, int right, int bottom) {
  return LoadRect(file, desiredColor, left, top, right - left, bottom - top);
}

bool CvvImage::LoadRect(const QString& file, int desiredColor, int x, int y, int width, int height) {
  if (width < 0 || height < 0) return false;
  const cv::Mat loaded = ReadImage(file, desiredColor);
  if (loaded.empty()) return false;
  if (width == 0 || height == 0) {
    x = 0;
    y = 0;
    width = loaded.cols;
    height = loaded.rows;
  }
  if (x > loaded.cols || y > loaded.rows || x + width < 0 || y + height < 0) return false;
  // Moving the left edge to 0 must shorten the width by the same amount: x = -10 with width 20
  // becomes x = 0 with width 10.
  if (x < 0) {
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  width = std::min(width, loaded.cols - x);
  height = std::min(height, loaded.rows - y);
  // A rectangle that touches the picture only along an edge holds no pixel.
  if (width <= 0 || height <= 0) return false;
  CopyFrom(loaded(cv::Rect(x, y, width, height)), desiredColor);
  return true;
}

bool CvvImage::Save(const QString& file) {
  if (m_img.empty()) return false;
  // An extension without an encoder makes imwrite throw; the catch turns that into the same false
  // as a file that cannot be opened.
  try {
    cv::Mat out = m_img;
    if (m_nOrigin == 1) cv::flip(m_img, out, 0);
    return cv::imwrite(QFile::encodeName(file).toStdString(), out);
  } catch (const cv::Exception&) {
    return false;
  }
}

void CvvImage::CopyFrom(const cv::Mat& source, int desiredColor) {
  if (source.empty()) return;
  const int srcChannels = source.channels();
  if (srcChannels != 1 && srcChannels != 3 && srcChannels != 4) return;
  // An example for each outcome: a grey source gives 1 channel for -1 and 3 for 1, while a
  // four-channel source gives 1 for 0 and keeps 4 for 1.
  const bool grey = (desiredColor < 0 && srcChannels <= 1) || desiredColor == 0;
  const int channels = grey ? 1 : (srcChannels == 1 ? 3 : srcChannels);
  if (!Create(source.cols, source.rows, channels * 8, 0)) return;

  cv::Mat src8 = source;
  // copyTo and cvtColor keep the source's depth and would replace the 8-bit buffer, so the depth
  // is converted first.
  if (source.depth() != CV_8U) source.convertTo(src8, CV_8U);
  if (channels == srcChannels) {
    src8.copyTo(m_img);
  } else if (channels == 1) {
    cv::cvtColor(src8, m_img, srcChannels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  } else {
    cv::cvtColor(src8, m_img, cv::COLOR_GRAY2BGR);
  }
}

void CvvImage::CopyFromHolder(const CvvImage& other, int desiredColor) {
  if (!other.m_img.empty()) CopyFrom(other.m_img, desiredColor);
}

void CvvImage::Share(const cv::Mat& source) {
  if (!Displayable(source)) {
    CopyFrom(source, -1);
    return;
  }
  m_img = source;
  m_bShared = true;
  m_nOrigin = 0;
}

void CvvImage::Fill(unsigned value) {
  if (m_img.empty()) return;
  Detach();
  m_img.setTo(cv::Scalar(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24));
}

int CvvImage::GetBpp() const {
  if (m_img.empty() || m_img.depth() != CV_8U) return 0;
  return 8 * m_img.channels();
}

void CvvImage::SetROI(const cv::Rect& roi) {
  m_roi = roi & cv::Rect(0, 0, m_img.cols, m_img.rows);
}

cv::Rect CvvImage::GetROI() const {
  return m_roi.empty() ? cv::Rect(0, 0, m_img.cols, m_img.rows) : m_roi;
}

const QImage& CvvImage::GetQImage() {
  if (!Displayable(m_img)) {
    m_view = QImage();
    m_viewData = nullptr;
    return m_view;
  }
  // Pixel values are not compared, because the view reads the same memory and shows changes by
  // itself.
  const bool same = m_viewData == m_img.data && m_view.width() == m_img.cols && m_view.height() == m_img.rows &&
                    m_view.bytesPerLine() == static_cast<qsizetype>(m_img.step[0]) &&
                    m_view.format() == FormatOf(m_img.channels());
  if (!same) {
    // The row step is passed because QImage would otherwise assume rows padded to four bytes,
    // which fails for parts of larger images.
    m_view = QImage(m_img.data, m_img.cols, m_img.rows, static_cast<qsizetype>(m_img.step[0]),
                    FormatOf(m_img.channels()));
    m_viewData = m_img.data;
  }
  return m_view;
}

void CvvImage::DrawRegion(QPainter& painter, const QRect& target, const QRect& source, bool smooth) {
  const QImage& view = GetQImage();
  if (view.isNull()) return;
  const QPainter::RenderHints hints = painter.renderHints();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  if (m_nOrigin == 1) {
    // Rows are stored bottom first: show the region upside down.
    painter.save();
    // The mirror maps y to top + bottom + 1 - y, so the target keeps its place; the 1 is there
    // because QRect::bottom() is the last row inside.
    painter.translate(0, target.top() + target.bottom() + 1);
    painter.scale(1, -1);
    // The source counts rows from the shown top: in a 3-row image its row 0 is stored row 2 (3 - 0
    // - 1).
    const QRect flippedSource(source.left(), m_img.rows - source.bottom() - 1, source.width(), source.height());
    painter.drawImage(target, view, flippedSource);
    painter.restore();
  } else {
    painter.drawImage(target, view, source);
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, hints.testFlag(QPainter::SmoothPixmapTransform));
}

void CvvImage::BlitToDC(QPainter& painter, int x, int y, int width, int height, int fromX, int fromY) {
  if (GetBpp() == 0) return;
  // Clamping needs at least one column and row, which the check above ensures. From (3, 2) in a 4
  // x 3 image, a 100 x 100 request shrinks to 1 x 1.
  fromX = std::clamp(fromX, 0, m_img.cols - 1);
  fromY = std::clamp(fromY, 0, m_img.rows - 1);
  width = std::max(0, std::min(width, m_img.cols - fromX));
  height = std::max(0, std::min(height, m_img.rows - fromY));
  if (width == 0 || height == 0) return;
  DrawRegion(painter, QRect(x, y, width, height), QRect(fromX, fromY, width, height), false);
}

void CvvImage::StretchToDC(QPainter& painter, const mv::Rect& rect) {
  if (GetBpp() == 0) return;
  mv::Rect target{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
              std::max(rect.top, rect.bottom)};
  if (target.IsEmpty()) return;
  const cv::Rect roi = GetROI();
  switch (KRChooseStretchMode(target, roi.size())) {
    case KRStretchMode::kBlit:
      BlitToDC(painter, target.left, target.top, roi.width, roi.height, roi.x, roi.y);
      break;
    case KRStretchMode::kSmooth:
    case KRStretchMode::kFast:
      DrawRegion(painter, QRect(target.left, target.top, target.Width(), target.Height()),
                 QRect(roi.x, roi.y, roi.width, roi.height),
                 KRChooseStretchMode(target, roi.size()) == KRStretchMode::kSmooth);
      break;
  }
}

void CvvImage::ShowWindow(const QString& name) {
  if (GetBpp() == 0) return;
  auto* label = new QLabel;
  label->setAttribute(Qt::WA_DeleteOnClose);
  label->setWindowTitle(name);
  // The deep copy lets the window outlive the held pixels.
  label->setPixmap(QPixmap::fromImage(GetQImage().copy()));
  label->show();
}
