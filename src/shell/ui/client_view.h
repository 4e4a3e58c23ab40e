#pragma once
// CKRClientView: the base of every screen. A screen is a widget of the
// frame's view table with the result painter as its second half. The base
// gives every screen the same skeleton:
//   - opaque painting: the background colour, then DrawContents (nothing
//     at all before the initial update);
//   - resizing: the painter's CalcLayout, then LayoutControls;
//   - the messages workers post to the screen's UiDispatcher id
//     (WM_KR_SWITCH_VIEW .. WM_KR_INIT_CAMERA) and the mouse messages the
//     frame forwards (WM_KR_LBUTTON_DOWN .. WM_KR_MOUSE_LEAVE), each routed
//     pre-hook -> current tool -> the screen's own hook;
//   - the program's message box, screen switching by index, the image-file
//     dialog and the window title;
//   - control taps arrive as OnCommand(id, code); menu commands of the
//     frame as OnMenuCommand.
//
// Workers never call a screen directly: they post to DispatcherId() or run
// a function there with UiDispatcher::RunOnUi. A screen whose workers may
// still run stops them in StopThread(KR_THREAD_ALL, ...) and reports in
// WaitThreadsStopped whether they have ended; the frame asks both, with a
// bound, before it destroys the screen.

#include "shell/ui/kr_wnd.h"
#include "shell/ui/tool.h"
#include "shell/ui/view_data.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class CKRClientDoc;
class CKRButton;
class CKRItem;

namespace mv {
struct MessageBoxCaptions;
}

// The state of a menu entry as a screen answers it.
struct KRCommandUI {
  bool enabled = true;
  bool checked = false;
};

class CKRClientView : public QWidget, public CKRViewData, public KRCommandTarget {
 public:
  explicit CKRClientView(CKRClientDoc* doc = nullptr, QWidget* parent = nullptr);
  ~CKRClientView() override;

  CKRClientDoc* GetDocument() const { return m_pDocument; }
  void SetDocument(CKRClientDoc* doc) { m_pDocument = doc; }
  // The screen's UiDispatcher id (registered for its whole life).
  int DispatcherId() const { return m_nDispatcherId; }

  // ----- Hooks (UI thread) -----
  virtual void StartThread(unsigned flags) {}
  virtual void StopThread(unsigned flags, bool wait) {}
  // Whether every worker of the screen has ended, waiting at most timeoutMs;
  // asked by the frame after StopThread(KR_THREAD_ALL, false) and before the
  // screen is destroyed.
  virtual bool WaitThreadsStopped(int timeoutMs) { return true; }
  virtual void UpdateControlVisible(int flag) {}
  virtual void UpdateMessage(QString text) {}
  virtual void LayoutControls(int cx, int cy) {}
  virtual void DrawContents(QPainter& painter, const mv::Rect& rect) {}
  virtual void InitialUpdate() {}
  virtual void PreLBtnDown(unsigned keys, int x, int y) {}
  virtual void PreRBtnDown(unsigned keys, int x, int y) {}
  virtual void PreMBtnDown(unsigned keys, int x, int y) {}
  virtual void PreLBtnUp(unsigned keys, int x, int y) {}
  virtual void PreRBtnUp(unsigned keys, int x, int y) {}
  virtual void PreMBtnUp(unsigned keys, int x, int y) {}
  virtual void LBtnDown(unsigned keys, int x, int y) {}
  virtual void RBtnDown(unsigned keys, int x, int y) {}
  virtual void MBtnDown(unsigned keys, int x, int y) {}
  virtual void LBtnUp(unsigned keys, int x, int y) {}
  virtual void RBtnUp(unsigned keys, int x, int y) {}
  virtual void MBtnUp(unsigned keys, int x, int y) {}
  virtual void MouseMove(unsigned keys, int x, int y) {}
  virtual void MouseLeave() {}
  // Whether a tap at the client point lies on one of the screen's own
  // controls. The frame asks as a left-button release is delivered, before
  // the control's handler runs, and hands the answer on with the release
  // (MK_KR_ON_CONTROL).
  virtual bool IsTapOnControl(int x, int y) const { return false; }
  // Default: the whole screen is repainted (without erasing).
  virtual void UpdateImage(int flag);
  virtual void InitCamera() {}
  // TRUE when the screen becomes the active one, FALSE when it is left;
  // the default renews the window title on activation.
  virtual void OnSwitchView(bool activated);

  // A control of the screen was tapped (code 0) or notified.
  void OnCommand(int id, int code) override {}
  // A command of the frame's menu; true when the screen handled it. The
  // state answer is true when the screen knows the command.
  virtual bool OnMenuCommand(int id) { return false; }
  virtual bool UpdateMenuCommand(int id, KRCommandUI& ui) { return false; }

  // ----- The framework's part -----
  // The initial update (the frame calls it once, after creation): the
  // painter gets the settings and the base list lengths, InitialUpdate runs
  // and painting and layout begin.
  void OnInitialUpdate();
  // A message from the dispatcher (workers' WM_KR_* and the frame's mouse).
  void OnMessage(int msg, qintptr wParam, qintptr lParam);

  // ----- Class operations (reach the frame; null/nothing without one) -----
  // An index outside 0..18 selects the main screen.
  static CKRClientView* SwitchView(int index);
  static CKRClientView* GetView(int index);
  // The program's message box; the cursor stays visible while it is open.
  static int KRMessageBox(const QString& text, unsigned type);
  // The same with some buttons captioned otherwise.
  static int KRMessageBox(const QString& text, unsigned type, const mv::MessageBoxCaptions& captions);

  // ----- Operations of a screen -----
  bool GetImageFileName(QStringList& paths, bool single, bool itemImage);
  void UpdateWindowTitle();
  void SetTool(CTool* tool);
  // The window title UpdateWindowTitle sets.
  QString WindowTitle() const;

  QString m_strTitle;
  KRColor m_crBackColor;
  int m_bInitialized = 0;
  int m_bActive = 0;
  CTool* m_pTool = nullptr;
  std::unique_ptr<CKRClientViewTool> m_pDefaultTool;

  // The base list lengths from the settings for a base display of w x h
  // (the initial update's step); japanese chooses the form of length 5.
  static void CalcBaseListLengths(const CKRSettings& s, int w, int h, bool japanese, int* lengths, int* labelHeight);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Tells the frame when the active screen has painted itself.
  bool event(QEvent* event) override;
  // Something the screen draws itself (not a control) appeared at rect
  // while it is on show: a tap there counts only a moment after the paint
  // that shows it (CMainFrame::NoteAreaShown). Nothing while not on show.
  void NoteAreaShown(const mv::Rect& rect);
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RouteMouse(int msg, unsigned keys, int x, int y);

  CKRClientDoc* m_pDocument;
  int m_nDispatcherId = 0;
};

// The learning-capture mode of the item-master screen: whether a new item
// (0) or an existing one is being registered.
class CKRItemMasterMode {
 public:
  virtual ~CKRItemMasterMode() = default;
  virtual void SetMasterMode(int mode) { m_nMasterMode = mode; }
  int m_nMasterMode = 0;
};

// The capture-mode state and controls shared by the main and recognition
// screens.
class CKRCaptureMode : public CKRItemMasterMode {
 public:
  CKRCaptureMode();
  ~CKRCaptureMode() override;

  // The seven controls as visible children of parent at empty rectangles;
  // a control that cannot be made is reported (message box and log) and
  // ends the creation with false.
  bool CreateControlCaptureMode(QWidget* parent);
  // Texts and picture of the capture-mode label, the information label and
  // the item image after a change of mode or item.
  void UpdateCaptureModeInfo();
  // The mode label from the training and learning flags of the application.
  static void UpdateModeLabel(CKRCaptureMode* mode);

  int m_nCaptureMode = 0;  // 0 checkout, 1 learning capture, 2 item-image capture
  int m_nExitScreen = 4;
  int m_nBackScreen = 0;
  QPointer<CKRButton> m_btnExitLearning;
  QPointer<CKRButton> m_btnBack;
  QPointer<CKRButton> m_btnCancel;
  QPointer<CKRStatic> m_stcMode;
  QPointer<CKRWnd> m_stcCaptureMode;
  QPointer<CKRImgWnd> m_wndItemImage;
  QPointer<CKRWnd> m_stcItemInfo;
  const cv::Mat* m_pItemImage = nullptr;  // the image the item window shows
  std::vector<QImage> m_arrPicture[3];    // for the screens' own use
  // The item being learnt: the screen's own copy, taken when the capture
  // starts (SetCaptureItem). A refresh of the item master during the capture
  // can neither make it name another item nor leave it pointing at freed
  // storage; the main and recognition screens share the copy.
  std::shared_ptr<const CKRItem> m_pItem;
  // Copies item (its picture too; loaded from its picture file when it has
  // none); null clears.
  void SetCaptureItem(const CKRItem* item);

 private:
  template <class Control>
  bool MakeControl(QPointer<Control>& slot, QWidget* parent, int id, const QString& text, const char* failure);
};

// Control ids of the capture-mode controls.
inline constexpr int IDC_BTN_EXIT_LEARNING = 1006;
inline constexpr int IDC_BTN_BACK = 1032;
inline constexpr int IDC_BTN_CANCEL = 1027;
inline constexpr int IDC_ITEM_IMAGE = 1014;
inline constexpr int IDC_STC_MODE = 1016;
inline constexpr int IDC_STC_CAPTURE_MODE = 1017;
