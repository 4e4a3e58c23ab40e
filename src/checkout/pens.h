#pragma once
// The recognition screen's region-editing pens: the split pen cuts the
// regions a stroke crosses along it, the combine pen merges the regions a
// stroke touches, the split-and-combine pen does one or the other by where
// the stroke begins (outside every region: split). A stroke too short to be
// an edit, or one that touches nothing, is left to the screen as a tap. An
// edit of a tray the screen refuses (a sale already recorded) changes nothing
// and is no tap either: the clerk is told why.
//
// Everything runs on the UI thread; every read or change of the regions,
// the stroke or the hit list happens under the current tray list's image
// lock, so the screen's painting and a finishing feature worker never see a
// half-edited list.

#include "checkout/pen_edit.h"
#include "shell/ui/tool.h"

#include <QPoint>
#include <QString>

#include <vector>

// What a pen needs of the screen it works on (the recognition screen).
class KRPenScreen {
 public:
  virtual ~KRPenScreen() = default;
  virtual bool IsCalculating() const = 0;
  // The current tray list (its image lock guards every change).
  virtual CKRResultList& PenTray() = 0;
  virtual QPoint ImageToScreen(const cv::Point& p) const = 0;
  virtual cv::Point ScreenToImage(const QPoint& p) const = 0;
  // The mouse capture of the screen for a stroke.
  virtual bool HasMouseCapture() const = 0;
  virtual void SetMouseCapture(bool on) = 0;
  virtual void Invalidate() = 0;
  // Activates the screen again after an edit: features and recognition of
  // the new regions, then the undo step.
  virtual void Reactivate() = 0;
  // Why the current tray may not be edited ("" when it may): it is a sale
  // already recorded. Asked without the tray's lock.
  virtual QString TrayEditRefusal() const = 0;
  // Tells the clerk why an edit was refused.
  virtual void ShowRefusal(const QString& text) = 0;
};

// The settings a pen reads, copied by the screen on activation.
struct KRPenSettings {
  int validLength = 10;   // SPLIT_COMBINE_VALID_LENGTH, screen pixels
  int closingCount = 1;   // COMBINE_CLOSING_COUNT
  int penWidth = 3;       // SPLIT_PEN_WIDTH, image pixels
};

class KRRegionPen : public CKRClientViewTool {
 public:
  KRRegionPen(QWidget* view, KRPenScreen* screen, int toolType);
  ~KRRegionPen() override;

  void Activate() override;
  void Deactivate() override;
  void LBtnDown(unsigned keys, int x, int y) override;
  void MouseMove(unsigned keys, int x, int y) override;
  void LBtnUp(unsigned keys, int x, int y) override;

  const CPointArr& Stroke() const { return m_ptArr; }
  const std::vector<int>& Hits() const { return m_arrHit; }

  CSplitRegionParam m_splitParam;
  KRPenSettings m_settings;

 protected:
  // Split or combine for the current stroke.
  virtual bool IsSplitStroke() const = 0;
  // The cursor a move shows (while stroking or not).
  virtual QCursor StrokeCursor() const = 0;
  virtual void OnPress(bool pressedOnRegion) {}

  KRPenScreen* m_pScreen;
  // Moves and the release touch what the segment from the last point
  // crosses (split strokes); else only what the new point lies on.
  bool m_bSegmentHits = true;
  CPointArr m_ptArr;
  std::vector<int> m_arrHit;

 private:
  bool IsStroking() const;
  // The regions the move from the stroke's last point to p touches.
  void AddHitsOfMove(const QPoint& p);
  // Ends a stroke without an edit; the tap-pending flag tells the screen
  // whether the release counts as a tap.
  void EndWithoutEdit();
  void EndCapture();
};

class CSplitPen : public KRRegionPen {
 public:
  CSplitPen(QWidget* view, KRPenScreen* screen);

 protected:
  bool IsSplitStroke() const override { return true; }
  QCursor StrokeCursor() const override;
};

class CCombinePen : public KRRegionPen {
 public:
  CCombinePen(QWidget* view, KRPenScreen* screen);

 protected:
  bool IsSplitStroke() const override { return false; }
  QCursor StrokeCursor() const override;
};

class CSplitCombinePen : public KRRegionPen {
 public:
  CSplitCombinePen(QWidget* view, KRPenScreen* screen);
  int m_bSplitMode = 1;  // the current stroke began outside every region

 protected:
  bool IsSplitStroke() const override { return m_bSplitMode != 0; }
  QCursor StrokeCursor() const override;
  void OnPress(bool pressedOnRegion) override { m_bSplitMode = pressedOnRegion ? 0 : 1; }
};
