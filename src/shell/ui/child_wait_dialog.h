#pragma once
// The dialog a parent terminal shows at start-up while its children are
// not ready: the message, a start button (go on without them) and a retry
// button. It keeps the program responsive while the document waits for a
// press, and takes the program's input while it is open.

#include "shell/shell_seams.h"

#include <QDialog>

class QLabel;
class QPushButton;

inline constexpr int IDC_CHILD_WAIT_TEXT = 1228;
inline constexpr int IDC_CHILD_WAIT_START = 1227;
inline constexpr int IDC_CHILD_WAIT_RETRY = 1309;

class KRChildWaitDialog : public QDialog, public mv::ChildWaitDialog {
 public:
  KRChildWaitDialog();
  void Open(const QString& text) override;
  void SetMessage(const QString& text) override;
  mv::ChildWaitButton WaitForButton(int ms) override;
  void Close() override;

  QPushButton* StartButton() const { return m_pStart; }
  QPushButton* RetryButton() const { return m_pRetry; }
  QString Message() const;

 protected:
  // Closing the box is no answer: the document decides when it ends.
  void reject() override {}

 private:
  QLabel* m_pText;
  QPushButton* m_pStart;
  QPushButton* m_pRetry;
  mv::ChildWaitButton m_pressed = mv::ChildWaitButton::None;
};
