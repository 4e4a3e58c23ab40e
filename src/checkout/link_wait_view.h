#pragma once
// CKRLinkWaitView: the screen at view 18, shown in link mode while the
// program waits for the POS's next request. It shows only a back button;
// showing it re-arms the idle link-folder watchers and, in link mode, sends
// the frame behind the POS program's window.

#include "shell/ui/client_view.h"

#include <QImage>
#include <QPointer>

#include <vector>

class CKRButton;

class CKRLinkWaitView : public CKRClientView {
 public:
  explicit CKRLinkWaitView(CKRClientDoc* doc, QWidget* parent = nullptr);
  ~CKRLinkWaitView() override;

  bool Created() const { return m_bCreated; }
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  void OnBnClickBtnBack();

  QPointer<CKRButton> m_btnBack;
  std::vector<QImage> m_arrBackImage;

 private:
  bool m_bCreated = false;
};

// Registers the link-wait screen's factory at view 18.
void KRRegisterLinkWaitView();
