#pragma once
// CDlgSyncParent (372, "連携待機"): the dialog a parent shows at start-up
// while some children are not ready. The start-up keeps its text up to date
// and waits for one of its two buttons: retry (1309) or start Miravel
// without waiting (1227). It is modal to the rest of the program, so while
// it pumps events nothing else takes input and the start-up cannot be
// started a second time; a call made from inside its own pumping (a handler
// run by it) does not pump again.

#include "shell/shell_seams.h"

#include <QDialog>

class QLabel;
class QPushButton;

inline constexpr int IDD_SYNC_PARENT = 372;
inline constexpr int IDC_SYNC_PARENT_TEXT = 1308;
inline constexpr int IDC_SYNC_PARENT_ICON = 1228;
inline constexpr int IDC_SYNC_PARENT_RETRY = 1309;
inline constexpr int IDC_SYNC_PARENT_START = 1227;

class CDlgSyncParent : public QDialog, public mv::ChildWaitDialog {
 public:
  CDlgSyncParent();

  void OnBnClickedButtonRetry() { m_nRetry = 1; }
  void OnBnClickedButtonCancel() { m_nCancel = 1; }

  // The start-up's side (mv::ChildWaitDialog).
  void Open(const QString& text) override;
  // Sets the text, then handles the events waiting, input included, so
  // that the two buttons answer while the caller waits between checks.
  void SetMessage(const QString& text) override;
  // Waits up to ms for a button; the button pressed (the flags are then
  // cleared), else None.
  mv::ChildWaitButton WaitForButton(int ms) override;
  void Close() override;

  QString Message() const;
  QPushButton* RetryButton() const { return m_pRetry; }
  QPushButton* StartButton() const { return m_pStart; }

  int m_nCancel = 0;
  int m_nRetry = 0;

 protected:
  // Closing the box is no answer: the start-up decides when it ends.
  void reject() override {}

 private:
  mv::ChildWaitButton TakeButton();

  QLabel* m_pText;
  QPushButton* m_pRetry;
  QPushButton* m_pStart;
  bool m_bPumping = false;
};
