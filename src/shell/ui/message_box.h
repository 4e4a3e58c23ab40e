#pragma once
// CKRMessageBox: the program's own message box, used instead of the
// system's everywhere: the program's four pictures, button captions in the
// user-interface language, and a text area that grows to fit the message
// (never beyond the desktop). KRDialogMessageBox makes it the shell's
// message-box seam.

#include "shell/ui/kr_wnd.h"

#include "shell/shell_seams.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Control ids of the box.
inline constexpr int IDC_MSGBOX_ICON = 1340;
inline constexpr int IDC_MSGBOX_TEXT = 1342;
inline constexpr int IDC_MSGBOX_YES = 1338;
inline constexpr int IDC_MSGBOX_NO = 1339;
inline constexpr int IDC_MSGBOX_OK = 1228;
inline constexpr int IDC_MSGBOX_CANCEL = 1227;

class CKRMessageBox : public QDialog {
 public:
  // type: the buttons in the low four bits (MB_OK, MB_OKCANCEL,
  // MB_YESNOCANCEL, MB_YESNO; any other value shows all four buttons where
  // the layout has them), the icon in bits 4-7 (MB_ICONERROR ...).
  CKRMessageBox(QWidget* parent, unsigned type, const QString& text);
  ~CKRMessageBox() override;

  // Runs the box: IDYES, IDNO, IDOK or IDCANCEL. Enter answers IDOK and
  // Escape IDCANCEL, as in any dialog box.
  int DoModal();

  // The answer that agrees to nothing: Cancel where the box has it, No on a
  // Yes/No box, OK on a box with OK alone. A box still open when the
  // program closes is answered so.
  int DeclineAnswer() const;

  virtual void OnYes() { done(IDYES); }
  virtual void OnNo() { done(IDNO); }
  virtual void OnOK() { done(IDOK); }
  virtual void OnCancel() { done(IDCANCEL); }

  QPushButton* Button(int id) const;
  // Captions in place of the box's own (empty ones keep theirs); a button
  // grows to show its whole caption.
  void SetCaptions(const mv::MessageBoxCaptions& captions);
  QLabel* TextControl() const { return m_pText; }
  CKRStatic* IconControl() const { return m_pIcon; }
  bool DrawsIcon() const { return m_bDrawIcon != 0; }

 protected:
  void reject() override { OnCancel(); }
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void PlaceButtons(int dx, int dy);
  void ChooseIcon();

  CKRStatic* m_pIcon;
  QLabel* m_pText;
  QPushButton* m_pYes;
  QPushButton* m_pNo;
  QPushButton* m_pOK;
  QPushButton* m_pCancel;
  const QImage* m_pPicture[4];  // information, question, warning, error
  unsigned m_nType;
  QString m_strText;
  QString m_strYes, m_strNo, m_strOK, m_strCancel;
  int m_bDrawIcon = 0;
};

// The message-box seam over CKRMessageBox (the box's parent is the active
// window).
class KRDialogMessageBox : public mv::MessageBoxSeam {
 public:
  int ShowMessage(const QString& text, int type) override;
  int ShowMessageWith(const QString& text, int type, const mv::MessageBoxCaptions& captions) override;
};
