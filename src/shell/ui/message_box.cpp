/*
 * Builds a modal message box whose size, buttons and picture follow from a text and a type word.
 * The constructor creates the controls at fixed places and ends in OnInitDialog, which measures
 * the text, enlarges label and box by the same amounts, then lets PlaceButtons read the low four
 * bits of the type and ChooseIcon bits 4 to 7. Captions set afterwards widen buttons and may push
 * the row apart. Clicks, Enter and Escape all reach done(), whose code DoModal returns.
 */
#include "shell/ui/message_box.h"

#include "shell/ui/kr_font.h"

#include "foundation/kr_utility.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace {

// The box as laid out before it grows (pixels).
constexpr QSize kBoxSize(400, 190);
constexpr QRect kIconRect(12, 12, 80, 80);
constexpr QRect kTextRect(104, 12, 284, 110);
constexpr int kButtonTop = 140;
constexpr QSize kButtonSize(88, 36);
// The buttons start 96 pixels apart, 88 wide with a gap of 8, so Cancel ends at 388 and leaves the
// same 12 pixels on the right as Yes has on the left.
constexpr int kYesLeft = 12;
constexpr int kNoLeft = 108;
constexpr int kOKLeft = 204;
constexpr int kCancelLeft = 300;

QPushButton* MakeButton(QWidget* parent, int left) {
  auto* button = new QPushButton(parent);
  button->setGeometry(QRect(QPoint(left, kButtonTop), kButtonSize));
  // A push button in a dialog is auto-default unless told otherwise and would click itself on
  // Enter while focused; with this off the key passes up to the box's keyPressEvent.
  button->setAutoDefault(false);
  return button;
}

void MoveBy(QWidget* w, int dx, int dy) { w->move(w->pos() + QPoint(dx, dy)); }

QRect Desktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

CKRMessageBox::CKRMessageBox(QWidget* parent, unsigned type, const QString& text)
    : QDialog(parent), m_nType(type), m_strText(text) {
  setWindowTitle(QStringLiteral("Miravel"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  // Set before OnInitDialog, which measures the text with font().
  setFont(KRMakePointFont(QStringLiteral("メイリオ"), 10));
  // Slot i holds the picture for icon number i + 1 of ChooseIcon, so the two orders must stay
  // matched.
  m_pPicture[0] = &KRBuiltInPicture(IDB_MSG_INFORMATION);
  m_pPicture[1] = &KRBuiltInPicture(IDB_MSG_QUESTION);
  m_pPicture[2] = &KRBuiltInPicture(IDB_MSG_WARNING);
  m_pPicture[3] = &KRBuiltInPicture(IDB_MSG_ERROR);
  const bool japanese = CKRUtility::GetLanguage() == 0;
  m_strYes = japanese ? QStringLiteral("はい") : QStringLiteral("Yes");
  m_strNo = japanese ? QStringLiteral("いいえ") : QStringLiteral("No");
  m_strOK = QStringLiteral("OK");
  m_strCancel = japanese ? QStringLiteral("キャンセル") : QStringLiteral("Cancel");

  // The template.
  resize(kBoxSize);
  m_pIcon = new CKRStatic(this);
  m_pIcon->Create(QString(), this, mv::Rect::FromQRect(kIconRect), IDC_MSGBOX_ICON);
  m_pIcon->m_bFill = 0;
  m_pIcon->m_bFrame = 0;
  m_pIcon->m_nPadding = 0;
  m_pIcon->m_crIconTransparent = KR_KEY_BLUE;
  for (int i = 0; i < 4; ++i) m_pIcon->m_pIcon[i] = m_pPicture[i];
  // This text and the captions below are placeholders; OnInitDialog replaces them before the
  // constructor returns.
  m_pText = new QLabel(QStringLiteral("学習結果をすぐに反映しますか？"), this);
  m_pText->setGeometry(kTextRect);
  m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pText->setTextFormat(Qt::PlainText);
  m_pYes = MakeButton(this, kYesLeft);
  m_pYes->setText(QStringLiteral("はい"));
  m_pNo = MakeButton(this, kNoLeft);
  m_pNo->setText(QStringLiteral("あとで反映する"));
  m_pOK = MakeButton(this, kOKLeft);
  m_pOK->setText(QStringLiteral("OK"));
  m_pCancel = MakeButton(this, kCancelLeft);
  m_pCancel->setText(QStringLiteral("キャンセル"));
  connect(m_pYes, &QPushButton::clicked, this, [this] { OnYes(); });
  connect(m_pNo, &QPushButton::clicked, this, [this] { OnNo(); });
  connect(m_pOK, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });

  // Comes last because it works on all the controls created above.
  OnInitDialog();
}

CKRMessageBox::~CKRMessageBox() = default;

QPushButton* CKRMessageBox::Button(int id) const {
  switch (id) {
    case IDC_MSGBOX_YES: return m_pYes;
    case IDC_MSGBOX_NO: return m_pNo;
    case IDC_MSGBOX_OK: return m_pOK;
    case IDC_MSGBOX_CANCEL: return m_pCancel;
    default: return nullptr;
  }
}

void CKRMessageBox::OnInitDialog() {
  const QSize text = KRMeasureText(m_strText, font());
  const QRect desktop = Desktop();
  // The box grows by what the label lacks, capped by the room on the desktop. A text 384 wide
  // exceeds the 284 wide label by 100, so the box goes from 400 to 500; on a desktop 450 wide dx
  // stops at 50. The inner max yields 0 where the desktop is smaller than the box.
  const int dx = text.width() > m_pText->width()
                     ? std::min(text.width() - m_pText->width(), std::max(0, desktop.width() - width()))
                     : 0;
  const int dy = text.height() > m_pText->height()
                     ? std::min(text.height() - m_pText->height(), std::max(0, desktop.height() - height()))
                     : 0;
  m_pText->resize(m_pText->width() + dx, m_pText->height() + dy);
  resize(width() + dx, height() + dy);
  // Centred on the desktop.
  move(desktop.center() - QPoint(width() / 2, height() / 2));

  m_pText->setText(m_strText);
  m_pYes->setText(m_strYes);
  m_pNo->setText(m_strNo);
  m_pOK->setText(m_strOK);
  m_pCancel->setText(m_strCancel);
  // Needs the new size, since a lone OK is centred by width().
  PlaceButtons(dx, dy);
  ChooseIcon();
}

void CKRMessageBox::PlaceButtons(int dx, int dy) {
  auto show = [this](std::initializer_list<QPushButton*> visible) {
    for (QPushButton* b : {m_pYes, m_pNo, m_pOK, m_pCancel})
      b->setVisible(std::find(visible.begin(), visible.end(), b) != visible.end());
  };
  switch (m_nType & 0x0F) {
    case MB_OK:
      show({m_pOK});
      // A lone OK ignores dx: in a box 500 wide it lands at (500 - 88) / 2 = 206.
      m_pOK->move((width() - m_pOK->width()) / 2, m_pOK->y() + dy);
      m_pOK->setDefault(true);
      break;
    case MB_OKCANCEL:
      show({m_pOK, m_pCancel});
      // Shifting by the full growth keeps the buttons' distance from the right and bottom edges.
      for (QPushButton* b : {m_pOK, m_pCancel}) MoveBy(b, dx, dy);
      break;
    case MB_YESNOCANCEL:
      show({m_pYes, m_pNo, m_pCancel});
      for (QPushButton* b : {m_pYes, m_pNo, m_pCancel}) MoveBy(b, dx, dy);
      break;
    case MB_YESNO:
      show({m_pYes, m_pNo});
      for (QPushButton* b : {m_pYes, m_pNo}) MoveBy(b, dx, dy);
      break;
    default:
      // As laid out: all four buttons.
      show({m_pYes, m_pNo, m_pOK, m_pCancel});
      break;
  }
}

void CKRMessageBox::ChooseIcon() {
  // 0 means no icon and is also the result for icon bits not listed here.
  int number = 0;
  switch (m_nType & 0xF0) {
    case MB_ICONERROR: number = 4; break;
    case MB_ICONQUESTION: number = 2; break;
    case MB_ICONWARNING: number = 3; break;
    case MB_ICONINFORMATION: number = 1; break;
    default: break;
  }
  m_pIcon->m_bIcon = number != 0 ? 1 : 0;
  m_pIcon->m_nIcon = number;
  m_bDrawIcon = number != 0 ? 1 : 0;
  m_pIcon->setVisible(number != 0);
}

// Starts from the places PlaceButtons left, and buttons only ever widen. In a Yes/No/Cancel box
// 400 wide, a No that needs 200 pixels ends at 308, so Cancel moves from 300 to 316, ends at 404,
// and the box widens to 416.
void CKRMessageBox::SetCaptions(const mv::MessageBoxCaptions& captions) {
  const std::pair<QString*, const QString*> texts[] = {
      {&m_strYes, &captions.yes}, {&m_strNo, &captions.no}, {&m_strOK, &captions.ok}, {&m_strCancel, &captions.cancel}};
  QPushButton* const buttons[] = {m_pYes, m_pNo, m_pOK, m_pCancel};
  for (int i = 0; i < 4; ++i) {
    if (texts[i].second->isEmpty()) continue;
    *texts[i].first = *texts[i].second;
    buttons[i]->setText(*texts[i].second);
    buttons[i]->resize(std::max(buttons[i]->width(), buttons[i]->sizeHint().width()), buttons[i]->height());
  }
  // A wider button pushes the visible ones after it along; the box grows
  // when the row no longer fits.
  constexpr int kGap = 8;
  int right = 0;
  for (QPushButton* b : buttons) {
    // isHidden() works before the box is shown, when isVisible() would be false for every button.
    if (b->isHidden()) continue;
    // right is 0 until a shown button has been passed, so the first one keeps its place.
    if (right > 0 && b->x() < right + kGap) b->move(right + kGap, b->y());
    right = b->x() + b->width();
  }
  if (right + kYesLeft > width()) {
    resize(right + kYesLeft, height());
    move(Desktop().center() - QPoint(width() / 2, height() / 2));
  }
}

int CKRMessageBox::DoModal() { return exec(); }

int CKRMessageBox::DeclineAnswer() const {
  switch (m_nType & 0x0F) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    // The remaining types, the four-button layout included, all show Cancel.
    default: return IDCANCEL;
  }
}

// Enter ends in OnOK whatever the type. Escape is left to QDialog, which calls reject() and so
// OnCancel.
void CKRMessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CKRMessageBox::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (!m_bDrawIcon) return;
  QPainter painter(this);
  // The picture goes onto the box's own surface, after the base class has painted it.
  m_pIcon->DrawWnd(painter, m_pIcon->GetParentRect());
}

void CKRMessageBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  raise();
  activateWindow();
}

int KRDialogMessageBox::ShowMessage(const QString& text, int type) {
  // activeWindow() is null when none of the program's windows is active; the box then has no
  // parent.
  CKRMessageBox box(QApplication::activeWindow(), static_cast<unsigned>(type), text);
  return box.DoModal();
}

int KRDialogMessageBox::ShowMessageWith(const QString& text, int type, const mv::MessageBoxCaptions& captions) {
  CKRMessageBox box(QApplication::activeWindow(), static_cast<unsigned>(type), text);
  box.SetCaptions(captions);
  return box.DoModal();
}
