#pragma once
// CKRCorrectView: the correction screen (view 3). It shows the tray zoomed
// on the tapped bread with everything else at half brightness, the bread's
// outline, name and price, and its candidates as a paged grid on the right.
// A pick, an exclusion or an item search marks the result, recomputes the
// tray total, records one undo step and returns to the recognition screen.

#include "checkout/checkout_ids.h"
#include "shell/ui/client_view.h"
#include "shell/ui/result_img_list.h"

#include <QPointer>

class CKRButton;


class CKRCorrectView : public CKRClientView {
 public:
  explicit CKRCorrectView(CKRClientDoc* doc, QWidget* parent = nullptr);
  ~CKRCorrectView() override;

  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;

  virtual void DrawCandidate(QPainter& painter, const CKRResultList& list);
  virtual void DrawCandidateText(QPainter& painter, const CKRResultList& list, const CKRItemList& items,
                                 CKRWnd* window);

  void OnBnClickBtnExclude();
  void OnBnClickBtnSearch();
  void OnBnClickBtnBack();
  void OnBnClickBtnPrev();
  void OnBnClickBtnNext();
  // A pick of the list's selected cell.
  void OnStnClickList();
  void UpdatePageLabel();

  // Where screen switches go (default: the frame).
  std::function<void(int index)> m_switchView;

  QPointer<CKRButton> m_btnExclude, m_btnSearch, m_btnBack, m_btnPrev, m_btnNext;
  QPointer<CKRWnd> m_stcPage;
  QPointer<CKRStatic> m_stcBottom, m_stcTitle;
  QPointer<CKRResultDataImgList> m_lstCandidate;
  QPointer<CKRImgWnd> m_wndImage;
  mv::Rect m_rcImage;

 private:
  CKRResultList& Tray() const;
  // The tapped result of list, or null. Callers fetch the list before they
  // take its image lock (the array's lock comes first).
  static CKRResult* Tapped(CKRResultList& list);
  void GoToView(int index);
  // The total again, then one undo step under the image lock, then back.
  void SettleAndReturn(CKRResultList& list);
  int RightColumn() const;
  int BottomBarTop(int cy) const;
  // A button's size on this screen (scaled), and its size on the base
  // display (its first picture that loaded, else its default).
  QSize PictureSize(int slot) const;
  QSize LoadedPictureSize(int slot) const;
  // The frame's fonts, scaled, and the painter's metrics on the controls.
  void ApplyFonts();

  cv::Mat m_imgColor, m_imgMask, m_imgMaskInv, m_imgHalf;
  QImage m_pictures[5][3];
};
