/*
 * Gives line edits and combo boxes the same touch and keyboard behaviour through the shared
 * KRField base. Walking keys are caught in event() before Qt's own handling and move the focus
 * with NextField. A tap that brings the focus sets a pending flag in FieldFocusIn, and the
 * following left release uses it to select the text. The combo box receives its inner line edit's
 * events through an event filter, since keys and taps land on that child.
 */
#include "shell/ui/kr_edit.h"

#include "shell/ui/kr_wnd.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Tab, Shift+Tab, Enter: which way to walk; 0 for any other key.
int WalkDirection(const QEvent* event) {
  // Must come before the cast: only key events may be read as QKeyEvent.
  if (event->type() != QEvent::KeyPress) return 0;
  const auto* key = static_cast<const QKeyEvent*>(event);
  const bool shift = key->modifiers() & Qt::ShiftModifier;
  switch (key->key()) {
    case Qt::Key_Backtab: return -1;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter: return shift ? -1 : 1;
    default: return 0;
  }
}

// The next field of the same kind among the siblings, in creation order,
// wrapping around; the field itself when it has none. Fields that cannot take
// the focus (hidden, disabled) are passed over.
template <class Field>
Field* NextField(Field* from, int direction) {
  QWidget* parent = from->parentWidget();
  if (parent == nullptr) return from;
  QList<QWidget*> siblings;
  for (QObject* child : parent->children()) {
    // Child windows such as dialogs are left out of the walk.
    if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isWindow()) siblings.append(w);
  }
  const qsizetype start = siblings.indexOf(from);
  const qsizetype n = siblings.size();
  for (qsizetype step = 1; step <= n; ++step) {
    // The double modulo keeps the index in range when walking backwards: with 4 siblings, start 0
    // and direction -1, step 1 gives (-1 % 4 + 4) % 4 = 3, the last one. Step n lands on the
    // starting field again, which ends the search.
    QWidget* w = siblings[((start + direction * step) % n + n) % n];
    if (w == from) return from;
    // The field classes declare no Q_OBJECT, so qobject_cast could not tell them apart from plain
    // Qt widgets.
    auto* field = dynamic_cast<Field*>(w);
    // Visibility is asked relative to the parent, so a field counts even while the whole screen is
    // hidden.
    if (field != nullptr && field->isVisibleTo(parent) && field->isEnabled()) return field;
  }
  return from;
}

}  // namespace

// ----- KRField -----

void KRField::FieldFocusIn(QWidget* widget, const QFocusEvent* event) {
  // The system gives the focus before the press reaches the field: a tap
  // that brought the focus selects the text on its release.
  m_bPendingSelect = m_bSelectAll && event->reason() == Qt::MouseFocusReason ? 1 : 0;
  if (m_bImeOff) {
    widget->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Children are included because a combo box takes its text in an inner line edit.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->setAttribute(Qt::WA_InputMethodEnabled, false);
  }
  KRSendCommand(widget, m_nID, KR_EN_SETFOCUS);
}

void KRField::FieldFocusOut(QWidget* widget) {
  // If the focus goes away between press and release, a later release must not select the text.
  m_bPendingSelect = 0;
  KRSendCommand(widget, m_nID, KR_EN_KILLFOCUS);
}

// ----- CKREdit -----

CKREdit::CKREdit(QWidget* parent) : QLineEdit(parent) {}

CKREdit::~CKREdit() = default;

void CKREdit::SetEditFont(const QFont& font) {
  m_font = font;
  setFont(font);
}

void CKREdit::CenterTextVertically() {
  // Only the vertical part is replaced; the horizontal alignment set by the owner stays.
  setAlignment((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
}

bool CKREdit::event(QEvent* event) {
  // Handled here because QWidget::event would use Tab for its own focus chain before
  // keyPressEvent. Enter is consumed too, so it does not emit returnPressed. A field with no other
  // to go to simply selects its own text.
  if (const int direction = WalkDirection(event)) {
    CKREdit* next = NextField(this, direction);
    next->setFocus(direction > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    next->selectAll();
    return true;
  }
  return QLineEdit::event(event);
}

void CKREdit::mouseReleaseEvent(QMouseEvent* event) {
  // The base class runs first so that its caret handling cannot undo the selection. The flag works
  // once: a second tap in the focused field places the caret as usual.
  QLineEdit::mouseReleaseEvent(event);
  if (m_bPendingSelect && event->button() == Qt::LeftButton) {
    selectAll();
    m_bPendingSelect = 0;
  }
}

void CKREdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  FieldFocusIn(this, event);
}

void CKREdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  FieldFocusOut(this);
}

// ----- CKRComboBox -----

CKRComboBox::CKRComboBox(QWidget* parent) : QComboBox(parent) {
  // Has to precede the filter below, as lineEdit() is null until the box is editable. A line edit
  // set later would need the filter installed again. NoInsert keeps typed text out of the list.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  lineEdit()->installEventFilter(this);
}

CKRComboBox::~CKRComboBox() = default;

void CKRComboBox::SetEditFont(const QFont& font) {
  m_font = font;
  setFont(font);
}

bool CKRComboBox::event(QEvent* event) {
  if (const int direction = WalkDirection(event)) {
    CKRComboBox* next = NextField(this, direction);
    next->setFocus(direction > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (next->lineEdit() != nullptr) next->lineEdit()->selectAll();
    return true;
  }
  return QComboBox::event(event);
}

bool CKRComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit()) {
    // The walk starts from the combo box, not its inner edit, whose siblings are the box's own
    // parts.
    if (WalkDirection(event) != 0) return this->event(event);
    if (event->type() == QEvent::MouseButtonRelease && m_bPendingSelect &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // After the field's own handling has placed the caret.
      lineEdit()->event(event);
      // The direct event() call above bypasses event filters, so it does not re-enter this
      // function; returning true then stops Qt from delivering the same release a second time.
      lineEdit()->selectAll();
      m_bPendingSelect = 0;
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void CKRComboBox::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  // The inner line edit has the combo box as its focus proxy, so a tap on the text arrives here
  // with the mouse reason that FieldFocusIn checks.
  FieldFocusIn(this, event);
}

void CKRComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  FieldFocusOut(this);
}
