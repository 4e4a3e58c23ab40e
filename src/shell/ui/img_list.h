#pragma once
// Paged grids of picture cells: CKRImgList and its item, candidate and
// sample lists. Like every owner-drawn control a list is painted by its
// parent through DrawWnd; it is a child widget for taps (and the parent of
// the item grid's icon buttons).
//
// A cell index is the position on all pages (page x cells per page +
// position on the page); a data index is what the selection holds
// (GetDataIndex of a cell index).

#include "shell/ui/kr_wnd.h"

#include <set>
#include <vector>

// Layout modes.
inline constexpr int KR_IMGLIST_COLUMN = 0;
inline constexpr int KR_IMGLIST_ROW = 1;
inline constexpr int KR_IMGLIST_GRID = 2;

// Pictures fitted into cells, kept in the painter's own pixel format: a
// repaint blits them instead of shrinking and converting every picture on
// every draw. A kept copy holds a share of its picture (so a picture's
// address cannot be taken by another while its copy is kept) and goes when
// nobody else holds that picture any more, or when more than the limit are
// kept (the least recently drawn first): the copies follow the owner's
// picture cache and never outgrow it.
class KRFittedPictures {
 public:
  // The picture at that size, made on first use and redone when the size
  // changes; null when it cannot be kept (not 8-bit with 1, 3 or 4
  // channels, not reference-counted, or enlarged: the painter stretches
  // those).
  const QImage* Get(const cv::Mat& picture, const cv::Size& size);
  // Drops the copies of pictures that only this holds.
  void ForgetReleased();
  void SetLimit(size_t limit);
  size_t size() const { return m_entries.size(); }
  void clear() { m_entries.clear(); }

 private:
  struct Entry {
    cv::Mat picture;  // a share of the owner's picture: its identity
    QImage fitted;
    unsigned long long lastUse = 0;
  };
  void DropLeastRecent();

  std::vector<Entry> m_entries;
  size_t m_limit = 24;
  unsigned long long m_clock = 0;
  cv::Mat m_reduced;  // the shrunk picture before its conversion, reused
};

// The money unit as shown: literal text, only "%%" read as "%". (Settings
// are outside input: the unit never acts as a format.)
QString KRMonetaryUnitText(const QString& unit);

class CKRImgList : public CKRStatic {
 public:
  explicit CKRImgList(QWidget* parent = nullptr);

  int DrawWnd(QPainter& painter, const mv::Rect& rect) override;
  // Caption band and picture area of a valid cell (nothing in the base).
  virtual void DrawCellBack(QPainter& painter, const mv::Rect& caption, int cell) {}
  virtual void DrawCell(QPainter& painter, const mv::Rect& area, int cell) {}
  virtual bool IsValidIndex(int index) const { return index >= 0 && index < m_nCount; }
  // Columns and rows for a list of that size, then ClampPage.
  virtual void SetGrid(int width, int height);
  virtual bool IsSelected(int cell) const;
  virtual int GetDataIndex(int cell) const { return cell; }
  virtual void DrawCellButtons(QPainter& painter, const mv::Rect& list) {}
  virtual void CreateCellButtons(const mv::Rect& list) {}

  // Lays the cells out in the rectangle (parent coordinates), then
  // CreateCellButtons.
  void CalcCellRects(int left, int top, int right, int bottom);
  void CalcCellRects(const mv::Rect& rect) { CalcCellRects(rect.left, rect.top, rect.right, rect.bottom); }
  // A page at or past the last becomes the last; no data: page 0; no grid
  // yet: -1 (no cells painted).
  void ClampPage();
  // Valid index: toggled (multi-select) or made the selection; an invalid
  // index >= 0 changes nothing (false); a negative one clears.
  bool SetSelect(int dataIndex);
  // The price switch; when on, the unit, decimals and rounding come from the
  // installed settings store.
  void SetShowPrice(bool on);
  int GetPerPage() const { return m_nCols * m_nRows; }
  // Forgets the fitted copies of pictures their owners have let go (the
  // owner calls it after releasing pictures, so their memory is freed now,
  // not at the next paint).
  void ForgetReleasedPictures() { m_fitted.ForgetReleased(); }
  const KRFittedPictures& FittedPictures() const { return m_fitted; }
  const std::vector<mv::Rect>& GetCellRects() const { return m_arrCellRect; }

  int m_nMode = KR_IMGLIST_GRID;
  int m_nCellWidth = 180;
  int m_nCellHeight = 180;
  int m_nCaptionHeight = 30;
  int m_nSelectWidth = 5;  // selection frame
  int m_nMarkSize = 30;    // largest side of marks and icon buttons
  KRColor m_crUnused = KRRgb(204, 204, 204);
  KRColor m_crValid = KRRgb(255, 255, 255);
  KRColor m_crEmpty = KRRgb(204, 204, 204);
  KRColor m_crSelect = KRRgb(0, 255, 0);
  KRColor m_crCaptionHighlight = KRRgb(255, 255, 255);
  std::set<int> m_setSelect;
  int m_bMultiSelect = 0;
  int m_bCheckMark = 0;
  int m_bShowPrice = 0;
  QString m_strUnit = QStringLiteral("￥");
  int m_nPriceDecimals = 0;
  int m_nPriceRound = 0;
  int m_nPage = 0;
  int m_nCount = 0;
  int m_bHighlight = 1;
  int m_nCols = 0;
  int m_nRows = 0;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void OnLButtonUp(int x, int y);
  void DrawCellFrame(QPainter& painter, int cell, const mv::Rect& cellRect);
  // Checked or unchecked picture in the area's top-right corner.
  void DrawCheckMark(QPainter& painter, const mv::Rect& area, bool selected);
  // A mark picture of side min(mark size, picture sides) in the area's
  // top-right corner, inset as given.
  mv::Rect CornerMarkRect(const mv::Rect& area, int inset, const QImage& picture) const;
  // "No Image" centred in the text colour.
  void DrawNoImage(QPainter& painter, const mv::Rect& area);
  // A picture fitted into the area with its aspect kept.
  void DrawFitted(QPainter& painter, const cv::Mat& picture, const mv::Rect& area);
  // The unit and the price, top-left in box, halo then text.
  void DrawPrice(QPainter& painter, double price, const mv::Rect& box, const QFont& font);
  // Text colour of a cell's caption.
  KRColor CaptionColor(int cell) const { return IsSelected(cell) ? m_crCaptionHighlight : m_crText; }

  std::vector<mv::Rect> m_arrCellRect;  // parent coordinates, one per cell of a page
  mv::Rect m_rcCells;                   // the rectangle the cells tile

 private:
  const QImage* m_pCheckOn;
  const QImage* m_pCheckOff;
  KRKeyedPicture m_keyedCheck[2];
  CvvImage m_cell;  // wraps a picture the painter stretches
  KRFittedPictures m_fitted;
};
