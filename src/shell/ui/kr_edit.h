#pragma once
// Edit and combo fields for touch: a tap that gives a field the focus
// selects its whole text; a field can keep the input method away (numeric
// and code fields); Tab and Enter walk between the fields of the same kind
// among the siblings (Shift backwards, wrapping around). Gaining and losing
// the focus is told to the nearest KRCommandTarget ancestor as the codes
// 0x0100 and 0x0200 with the field's id.

#include <QComboBox>
#include <QFont>
#include <QLineEdit>

inline constexpr int KR_EN_SETFOCUS = 0x0100;
inline constexpr int KR_EN_KILLFOCUS = 0x0200;

// What the edit and the combo field share: their id, font and flags.
class KRField {
 public:
  virtual ~KRField() = default;
  int GetDlgCtrlID() const { return m_nID; }
  void SetDlgCtrlID(int id) { m_nID = id; }

  QFont m_font;
  int m_bImeOff = 0;         // no input method while focused
  int m_bSelectAll = 0;      // a tap that gives the focus selects all
  int m_bPendingSelect = 0;  // set by such a tap, used by its release

 protected:
  // After the widget's own focus handling: the pending selection, the input
  // method and the notification.
  void FieldFocusIn(QWidget* widget, const QFocusEvent* event);
  void FieldFocusOut(QWidget* widget);

 private:
  int m_nID = 0;
};

class CKREdit : public QLineEdit, public KRField {
 public:
  explicit CKREdit(QWidget* parent = nullptr);
  ~CKREdit() override;

  void SetEditFont(const QFont& font);
  // Keeps the text centred between the top and bottom edges.
  void CenterTextVertically();

 protected:
  bool event(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class CKRComboBox : public QComboBox, public KRField {
 public:
  explicit CKRComboBox(QWidget* parent = nullptr);
  ~CKRComboBox() override;

  void SetEditFont(const QFont& font);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};
