#pragma once
// CKRViewData: the drawing half of every screen and of the customer
// sub-window. It maps the tray image on show to the screen, scales the
// screen's layout lengths from the base display size, and paints a tray's
// results: the coloured outlines, the name and price labels, the index
// labels, the totals and three small boxes. It owns no result data: every
// drawing call is handed the list, the items and the control whose font it
// borrows, and the caller holds the list's lock.
//
// Text lengths come from the installed text measurer (text_draw.h), so the
// geometry does not depend on the fonts of the machine in tests.

#include "shell/ui/view_lengths.h"

#include "shell/text_format.h"

#include "foundation/settings.h"
#include "model/point_arr.h"
#include "model/tray_price.h"

#include <QFont>
#include <QString>

#include <map>
#include <utility>
#include <vector>

// The feature workers hold a tray's results lock while they recognise a
// region; a paint never waits for it: it draws the picture, leaves the
// results out and tries again this much later.
inline constexpr int KR_BUSY_RESULTS_REPAINT_MS = 15;

class CKRItemList;
class CKRResult;
class CKRResultList;
class CKRWnd;
class QPainter;

// One name-and-price label as placed by CKRViewData::CalcNamePriceLabels,
// or the mark of a bread that sells nothing (CalcUnsoldMarks).
struct KRNamePriceLabel {
  int result = -1;        // index of the result in its list
  mv::Rect region;        // the region's bounding box on the screen
  mv::Rect box;           // the label: the union of the two rectangles shown
  mv::Rect name;          // where the name goes (empty when not shown)
  mv::Rect price;
  QString nameText;
  QString priceText;
  QFont font;             // the text control's, or smaller when it had no room near its bread
  KRColor color = 0;      // text colour
  // No place in the picture clear of the screen's buttons and boxes and of
  // the other labels: the label is not drawn (its bread keeps its outline).
  bool hidden = false;
  // false: the mark of a bread that sells nothing; its one line is the name
  // (the settings' name and price lines do not apply to it).
  bool sold = true;
};

class CKRViewData {
 public:
  // The largest number of overlap passes of the label adjustment.
  static constexpr int kMaxLabelPasses = 1001;
  // The smallest a label moved off the boxes is drawn, of its font.
  static constexpr double kSmallestLabelScale = 0.5;

  CKRViewData();
  virtual ~CKRViewData();
  CKRViewData(const CKRViewData&) = delete;
  CKRViewData& operator=(const CKRViewData&) = delete;

  // ----- Drawing (UI thread, the list's lock held by the caller) -----
  // Outlines of every result, excluded ones included.
  virtual void DrawRegion(QPainter& painter, const CKRResultList* list, int useSecond);
  // DrawRegion, the recognised results that sell nothing at the prices
  // (ForEachUnsoldRegion) outlined as the excluded ones are: the sale leaves
  // them out alike.
  void DrawRegionAt(QPainter& painter, const CKRResultList* list, const CKRItemList* prices, int useSecond);
  // Name and price labels of the sold results (ForEachSoldRegion: not
  // excluded, their item among items, the prices the tray is sold at), in
  // the text control's font, kept inside bounds when the settings ask to
  // adjust them.
  virtual void DrawNamePrice(QPainter& painter, const CKRResultList* list, const CKRItemList* items,
                             CKRWnd* text, const mv::Rect& bounds, int useSecond);
  // "[n]" labels, n counting the results that are not excluded.
  virtual void DrawIndex(QPainter& painter, const CKRResultList* list, CKRWnd* text, int useSecond);
  // The totals box of a tray, or of the gathered trays summed: what they
  // sell (CKRClientData::PriceOf, PriceOfTrays); nothing when they sell
  // nothing. With m_bShowUnsoldCount, a line above it tells how many of
  // their breads sell nothing (alone when none sells).
  virtual void DrawTotal(QPainter& painter, const KRTrayPrice& price, const mv::Rect& bounds, CKRWnd* unused,
                         int rightReserve);
  virtual void DrawCountBox(QPainter& painter, const CKRResultList* list, const mv::Rect& bounds, CKRWnd* measure,
                            int leftReserve);
  virtual void DrawTrayNumberBox(QPainter& painter, int trayNumber, const mv::Rect& bounds, CKRWnd* measure,
                                 int leftReserve);
  virtual void DrawLearnCountBox(QPainter& painter, int learnCount, const mv::Rect& bounds, CKRWnd* measure,
                                 int leftReserve, int bottomReserve);
  // Layout scale, scaled points and lengths for a client of cx x cy.
  virtual void CalcLayout(int cx, int cy);

  // ----- Geometry -----
  // The image fitted into (0, 0, cx, cy) (or into target) with its aspect
  // kept and centred; stores the offset and the image scale.
  mv::Rect FitImageRect(int imageWidth, int imageHeight, int cx, int cy);
  mv::Rect FitImageRectAt(const mv::Rect& target, int imageWidth, int imageHeight);
  KRPoints ImageToScreen(const KRPoints& points) const;
  KRPoints ScreenToImage(const KRPoints& points) const;
  mv::Rect ImageRectToScreen(const mv::Rect& rect) const;
  // A closed polyline of the image points on the screen; fewer than two
  // points draw nothing.
  void DrawOutline(QPainter& painter, const KRPoints& points, int penWidth, KRColor color) const;

  // The labels DrawNamePrice draws, placed and (when the settings ask)
  // adjusted. passes receives the number of overlap passes run.
  std::vector<KRNamePriceLabel> CalcNamePriceLabels(const CKRResultList& list, const CKRItemList& items,
                                                    CKRWnd& text, const mv::Rect& bounds, int useSecond,
                                                    int* passes = nullptr) const;
  // The marks of a recognised tray's breads that sell nothing at the prices
  // (ForEachUnsoldRegion): "未登録の商品" in the text control's font and the
  // excluded colour, placed in the bread's box as its label would be.
  std::vector<KRNamePriceLabel> CalcUnsoldMarks(const CKRResultList& list, const CKRItemList& items, CKRWnd& text,
                                                int useSecond) const;
  // Moves every label that lies on one of the rectangles (the buttons and
  // boxes a screen draws over the tray), reaches out of bounds or comes
  // within labelGap of a label kept before it, in order, to a place inside
  // bounds, clear of the
  // rectangles and at least labelGap away from every other label (those
  // that stay and those already moved), as near its bread as room allows:
  // by the shortest step to a place no further from the bread's box than
  // LabelReach, in its own size or, where that finds none, smaller (down to
  // kSmallestLabelScale of its font, never below the smallest font); where
  // no size finds one there, at the clear place nearest to its bread, in the
  // largest size that fits there. A label with no clear place anywhere in
  // bounds is marked hidden and not drawn: never over the rectangles or
  // another label.
  void KeepLabelsClear(std::vector<KRNamePriceLabel>& labels, const std::vector<mv::Rect>& keepClear,
                       const mv::Rect& bounds, int labelGap = 0) const;
  // How far a moved label may lie from its bread's box (the gap between the
  // two boxes, across or down) before it is drawn smaller rather than moved
  // further: a line of its text, or the scaled length that leads out from
  // under a button, whichever is more; close enough that the label still
  // reads as its bread's.
  int LabelReach(const KRNamePriceLabel& label) const;
  // The labels DrawNamePriceClearOf draws, with the marks of the breads
  // that sell nothing among them in the list's order: placed, then kept
  // clear of the rectangles and inside the picture last fitted (and
  // bounds).
  std::vector<KRNamePriceLabel> CalcNamePriceLabelsClearOf(const CKRResultList& list, const CKRItemList& items,
                                                           CKRWnd& text, const mv::Rect& bounds, int useSecond,
                                                           const std::vector<mv::Rect>& keepClear) const;
  // The labels and marks of CalcNamePriceLabelsClearOf, drawn: how the
  // clerk's screen and the customer's window show a recognised tray's
  // labels.
  void DrawNamePriceClearOf(QPainter& painter, const CKRResultList* list, const CKRItemList* items, CKRWnd* text,
                            const mv::Rect& bounds, int useSecond, const std::vector<mv::Rect>& keepClear);
  // Where DrawTotal and DrawTrayNumberBox put their text (empty when they
  // draw nothing), halo included.
  mv::Rect TotalRect(const KRTrayPrice& price, const mv::Rect& bounds, int rightReserve) const;
  mv::Rect TrayNumberBoxRect(int trayNumber, const mv::Rect& bounds, CKRWnd* measure, int leftReserve) const;
  // The outline colour of a result.
  KRColor RegionColor(const CKRResult& result) const;
  // The text lines of the totals box, bottom line first (empty: nothing).
  struct TotalLine {
    QString label;  // drawn left-aligned (empty for the first line)
    QString value;  // drawn right-aligned
  };
  std::vector<TotalLine> TotalLines(int count, double amount, double tax) const;
  // The line above the totals telling how many breads sell nothing.
  TotalLine UnsoldLine(int unsold) const;

  // ----- Named lengths (view_lengths.h) -----
  int Length(KRLength which) const { return m_nLength[which]; }
  int ListLength(KRListLength which) const { return m_nListLength[which]; }
  // The label strip of an item-grid cell, scaled.
  int ListLabelHeight() const;
  // The scaled layout point of a key ((0, 0) when the screen set none).
  std::pair<int, int> LayoutPoint(int key) const;

  // ----- Fields -----
  CKRSettings* m_pSettings = nullptr;  // not owned; set by the owner before drawing
  double m_dImageScale = 1.0;
  int m_nImageOffsetX = 0;
  int m_nImageOffsetY = 0;
  mv::Rect m_rcImage;  // the picture as last fitted (empty before)
  // The labels the last DrawNamePriceClearOf drew, where and as it drew them
  // (the screens' tests read them).
  std::vector<KRNamePriceLabel> m_placedLabels;
  double m_dLayoutScale = 1.0;
  std::map<int, std::pair<int, int>> m_mapLayoutPoint;      // scaled, by the screen's keys
  int m_nLength[KR_LEN_COUNT];                              // scaled lengths (view_lengths.h)
  int m_nListLength[KR_LIST_LENGTH_COUNT];                  // scaled list lengths
  int m_nTextThickness = 1;
  int m_nOutlinePenWidth = 8;
  QFont m_font;                                             // totals and small boxes; set by the owner
  // The totals tell of the breads that sell nothing (the clerk's screens).
  bool m_bShowUnsoldCount = false;
  std::map<int, std::pair<int, int>> m_mapBaseLayoutPoint;  // base-display units, filled by the screen
  int m_nBaseListLength[KR_LIST_LENGTH_COUNT];              // from the settings at the initial update
  int m_nBaseListLabelHeight = 0;

 protected:
  const CKRSettings& Settings() const;

 private:
  void DrawTextPair(QPainter& painter, const QString& text, int flags, const mv::Rect& rect) const;
  void DrawSmallBox(QPainter& painter, const QString& text, mv::Rect box, CKRWnd* measure) const;
  // Where DrawSmallBox puts the text.
  mv::Rect SmallBoxPlace(const QString& text, const mv::Rect& box, CKRWnd* measure) const;
  mv::Rect TrayNumberArea(const mv::Rect& bounds, int leftReserve) const;
  // The lines of the totals box of price, bottom line first, and the one
  // whose value sets the lines' width (empty: nothing).
  std::vector<TotalLine> TotalBoxLines(const KRTrayPrice& price, size_t* widthLine) const;
  void DrawTotals(QPainter& painter, const KRTrayPrice& price, const mv::Rect& bounds, int rightReserve) const;
  // The bottom line of the totals (the others stack above it by its height
  // and a margin) and the space its text and the lines above take.
  mv::Rect BottomTotalLine(const QString& value, const mv::Rect& bounds, int rightReserve) const;
  mv::Rect TotalsExtent(const KRTrayPrice& price, const mv::Rect& bounds, int rightReserve) const;
  void DrawLabels(QPainter& painter, const std::vector<KRNamePriceLabel>& labels, CKRWnd& text) const;
  // The outline of a result in use (the second one on request).
  static const KRPoints& OutlineOf(const CKRResult& result, int useSecond);
  mv::Rect RegionBox(const KRPoints& points) const;
};

// The base list lengths of the 1024 x 768 base display with a band of 60
// (index 1 to 11; index 0 is 0).
const int* KRBaseListLengths();
