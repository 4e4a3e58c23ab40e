#pragma once
// CDlgProgress: the one small modeless window in which long operations on
// the user-interface thread report progress: a text line and a bar on
// white. Every setter repaints at once, because the caller keeps the thread
// busy. Until Create has made its controls (and after DestroyWindow) every
// operation does nothing or answers 0 or "", so progress reporting never
// fails an operation. It is the shell's progress-dialog seam; workers reach
// it through mv::ProgressSinkAdapter.

#include "shell/shell_seams.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

inline constexpr int IDC_PROGRESS_ICON = 1228;
inline constexpr int IDC_PROGRESS_TEXT = 1222;
inline constexpr int IDC_PROGRESS_BAR = 1221;
inline constexpr int IDC_PROGRESS_CANCEL = 1229;

class CDlgProgress : public QDialog, public mv::ProgressDialogSeam {
 public:
  CDlgProgress();
  ~CDlgProgress() override;

  // Makes the controls (hidden until a caller shows the window).
  bool Create();
  void DestroyWindow();

  void Init();
  void SetMsg(const QString& text) override;
  void SetRange(int low, int high) override;
  void SetPos(int pos) override;
  QString GetMsg() const override;
  void GetRange(int* low, int* high) const override;
  int GetPos() const override;
  bool Exists() const override;
  void Show(bool show) override;
  // The cancel sits under the bar, the window grown to hold it; a press
  // disables it until the next offer.
  void OfferCancel(std::function<void()> onCancel) override;
  void PressCancel() override;
  bool TakesInputDuringRun(const QObject* receiver) const override;
  QPushButton* CancelButton() const;

 protected:
  // A progress window is not closed by Escape.
  void reject() override {}

 private:
  QPointer<QLabel> m_wndMsg;
  QPointer<QProgressBar> m_wndProgress;
  QPointer<QLabel> m_wndIcon;
  QPointer<QPushButton> m_wndCancel;
  std::function<void()> m_onCancel;
};
