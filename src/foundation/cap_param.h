#pragma once
// CCapParam: what every camera's parameter set has in common: the capture
// size and sensor offsets, the input area of the frame (where the tray lies)
// and the margins inside it where bread regions are searched. Never used on
// its own; the sets of the three camera kinds derive from it:
// CCapParamBasler, CCapParamMCM4302 and CCapParamWeb.
//
// Each set is one section of "Miravel.ini"; ReadIni and WriteIni work on the
// settings store's loaded IniFile, which saves the file once.
//
// Parameter sets are plain values. Assignment and comparison through a
// CCapParam reference reach the whole set when both sides are of the same
// kind, and only the common fields otherwise.

#include <QRect>
#include <QString>

namespace mv {
class IniFile;
}

class CCapParam {
 public:
  // The input rectangle of a fresh set: (0, 0) to (640, 480).
  static const QRect kDefaultInputImageRect;
  static constexpr int kDefaultMargin = 20;

  CCapParam();
  CCapParam(const CCapParam&) = default;
  virtual ~CCapParam();

  virtual CCapParam& operator=(const CCapParam& src);
  virtual bool operator==(const CCapParam& other) const;
  virtual bool operator!=(const CCapParam& other) const;

  // The common fields; a derived set overrides these two so that a source or
  // other set of its own kind is copied or compared whole. Copy does nothing
  // when src is this set.
  virtual void Copy(const CCapParam& src);
  virtual bool IsEqual(const CCapParam& other) const;
  virtual void Init();
  virtual void ReadIni(const mv::IniFile& ini, const QString& section);
  virtual void WriteIni(mv::IniFile& ini, const QString& section) const;

  // The input-area operations. turned is true when the frame is rotated by a
  // quarter turn (it is then height wide and width high).
  // The input rectangle clipped to the frame (empty when they do not overlap).
  QRect GetInputImageRect(bool turned) const;
  // The input rectangle shrunk by the margins, clipped to the frame.
  QRect GetMarginRect(bool turned) const;
  // The search area in the coordinates of the input-area image: the margin
  // rectangle (the whole input area when that is empty) within the input
  // area, moved by the input area's top-left corner.
  QRect GetExtractRect(bool turned) const;

  // ---- fields ----
  QString m_strCameraName;   // NAME
  int m_nWidth;              // WIDTH, capture width in pixels
  int m_nHeight;             // HEIGHT
  int m_nOffsetX;            // OFFSET_X, sensor offset of the capture window
  int m_nOffsetY;            // OFFSET_Y
  // INPUT_IMAGE_RECT, in frame coordinates. Stored as "left, top, right,
  // bottom" with right and bottom exclusive: x() + width() and y() + height().
  QRect m_rcInputImage;
  // INPUT_IMAGE_MARGIN, stored as "left, top, right, bottom".
  int m_nMarginTop;
  int m_nMarginBottom;
  int m_nMarginLeft;
  int m_nMarginRight;

 protected:
  // Reads the common keys; a missing or unusable value takes the value of
  // `defaults`, a fresh set of the reader's own kind, so that a file lacking
  // a key reads as the file a fresh set writes.
  void ReadCommonIni(const mv::IniFile& ini, const QString& section, const CCapParam& defaults);
};
