#pragma once
// CvvImage: holds one 8-bit image (one, three or four channels) and puts it
// on a painter, 1:1 or stretched. The painter reads the pixels in place: the
// image is wrapped by a QImage that is kept as long as the pixels' address,
// size and row step stay, so drawing a live frame copies and allocates
// nothing.

#include "shell/text_format.h"

#include <QImage>
#include <QString>
#include <opencv2/core.hpp>

class QPainter;

// How StretchToDC puts a region of interest into a rectangle.
enum class KRStretchMode {
  kBlit,    // same size: 1:1 copy
  kSmooth,  // narrower than the region: smooth (area-like) scaling
  kFast,    // otherwise: nearest pixel
};
KRStretchMode KRChooseStretchMode(const mv::Rect& target, const cv::Size& region);

class CvvImage {
 public:
  CvvImage() = default;
  virtual ~CvvImage() = default;
  CvvImage(const CvvImage&) = delete;
  CvvImage& operator=(const CvvImage&) = delete;

  virtual void Release();
  // 8, 24 or 32 bits per pixel, sides from 1 to 9999, origin 0 (top row
  // first) or 1 (bottom row first). An image of the same format is reused.
  virtual bool Create(int width, int height, int bitsPerPixel, int origin);
  // desiredColor < 0: as stored, 0: grey, > 0: colour.
  virtual bool Load(const QString& file, int desiredColor = 1);
  virtual bool LoadRectBox(const QString& file, int desiredColor, int left, int top, int right, int bottom);
  // A width or height of 0 means the whole picture; a rectangle reaching
  // past the picture is cut at its edges; one wholly outside fails.
  virtual bool LoadRect(const QString& file, int desiredColor, int x, int y, int width, int height);
  // False when empty or when the file cannot be written.
  virtual bool Save(const QString& file);
  // Copies (converting) into the held image: grey when desiredColor is 0, or
  // negative with a one-channel source; else the source's channels (three
  // for a grey source). Nothing for an empty source or one of 2 channels.
  virtual void CopyFrom(const cv::Mat& source, int desiredColor);
  virtual void CopyFromHolder(const CvvImage& other, int desiredColor);
  // Every pixel set to (v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24).
  virtual void Fill(unsigned value);
  // 1:1 at (x, y) from (fromX, fromY), clamped to the image.
  virtual void BlitToDC(QPainter& painter, int x, int y, int width, int height, int fromX, int fromY);
  // A window of its own showing the image (a debugging aid).
  virtual void ShowWindow(const QString& name);
  // The region of interest into the rectangle (normalised first).
  virtual void StretchToDC(QPainter& painter, const mv::Rect& rect);

  // Holds the source's pixels without copying when they are 8-bit with one,
  // three or four channels (the source must outlive their use or be
  // replaced first); otherwise CopyFrom with the source's own colour.
  void Share(const cv::Mat& source);

  // 8 x channels of an 8-bit image; 0 when empty.
  int GetBpp() const;
  int Width() const { return m_img.cols; }
  int Height() const { return m_img.rows; }
  int GetOrigin() const { return m_nOrigin; }
  bool IsEmpty() const { return m_img.empty(); }
  const cv::Mat& GetImage() const { return m_img; }

  // Region of interest in image pixels (clipped to the image); an empty
  // rectangle resets it to the whole image.
  void SetROI(const cv::Rect& roi);
  void ResetROI() { m_roi = cv::Rect(); }
  cv::Rect GetROI() const;

  // The held pixels as a QImage (no copy); null when empty.
  const QImage& GetQImage();

 private:
  void Detach();
  void DrawRegion(QPainter& painter, const QRect& target, const QRect& source, bool smooth);

  cv::Mat m_img;
  int m_nOrigin = 0;
  bool m_bShared = false;  // m_img shows someone else's pixels
  cv::Rect m_roi;          // empty: the whole image
  QImage m_view;           // wraps m_img's pixels
  const uchar* m_viewData = nullptr;
};
