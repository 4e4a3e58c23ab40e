/*
 * Checks the message box from outside: size, button places, icon number, captions and returned
 * answers for the different types. Text is measured by a fixed measurer, so growth can be stated
 * in exact pixels. Most boxes are only constructed, since layout is finished by then; those that
 * call DoModal queue their click or key beforehand, because the call blocks until the box is
 * answered.
 */
#include "shell/ui/message_box.h"

#include "shell/ui/ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct MessageBoxTest : mv::WithTestApp, ::testing::Test {
  // Gives each character a width of 1, so a string's length is its width in pixels; the expected
  // growth of 100 below depends on it.
  mv::FixedTextMeasurer fixed{1};
};

TEST_F(MessageBoxTest, ButtonsAndTheirPlacesByType) {
  // The layout as it is: type 2 shows every button where it was placed.
  CKRMessageBox plain(nullptr, 0x02, QStringLiteral("short"));
  // The short text fits the label, so nothing has grown and these are the template's own measures,
  // against which the wide boxes are compared.
  const QSize templateSize = plain.size();
  const QPoint okAt = plain.Button(IDC_MSGBOX_OK)->pos();
  const QPoint yesAt = plain.Button(IDC_MSGBOX_YES)->pos();
  const QPoint noAt = plain.Button(IDC_MSGBOX_NO)->pos();
  const QPoint cancelAt = plain.Button(IDC_MSGBOX_CANCEL)->pos();
  EXPECT_EQ(plain.TextControl()->text(), QStringLiteral("short"));
  // A line 100 pixels wider than the text area: the box and its buttons
  // move right by 100.
  const QString wide(plain.TextControl()->width() + 100, QChar('x'));

  struct Case {
    unsigned type;
    bool yes, no, ok, cancel;
    // Type 0x02 has 0 here because its buttons stay put even though the box itself still widens by
    // 100.
    int shift;  // of the shown buttons other than a lone OK
  };
  const Case cases[] = {
      {MB_OKCANCEL, false, false, true, true, 100},
      {MB_YESNOCANCEL, true, true, false, true, 100},
      {MB_YESNO, true, true, false, false, 100},
      {0x02, true, true, true, true, 0},  // any other: the layout as it is
  };
  for (const Case& c : cases) {
    CKRMessageBox box(nullptr, c.type, wide);
    // Holds only on a desktop at least 500 pixels wide, since the growth from 400 is capped there.
    EXPECT_EQ(box.size(), templateSize + QSize(100, 0)) << c.type;
    // The box is never shown, so isVisible() would be false throughout; isVisibleTo() tells
    // whether the button would appear along with the box.
    EXPECT_EQ(box.Button(IDC_MSGBOX_YES)->isVisibleTo(&box), c.yes) << c.type;
    EXPECT_EQ(box.Button(IDC_MSGBOX_NO)->isVisibleTo(&box), c.no) << c.type;
    EXPECT_EQ(box.Button(IDC_MSGBOX_OK)->isVisibleTo(&box), c.ok) << c.type;
    EXPECT_EQ(box.Button(IDC_MSGBOX_CANCEL)->isVisibleTo(&box), c.cancel) << c.type;
    const QPoint shift(c.shift, 0);
    if (c.yes) {
      EXPECT_EQ(box.Button(IDC_MSGBOX_YES)->pos(), yesAt + shift);
    }
    if (c.no) {
      EXPECT_EQ(box.Button(IDC_MSGBOX_NO)->pos(), noAt + shift);
    }
    if (c.ok) {
      EXPECT_EQ(box.Button(IDC_MSGBOX_OK)->pos(), okAt + shift);
    }
    if (c.cancel) {
      EXPECT_EQ(box.Button(IDC_MSGBOX_CANCEL)->pos(), cancelAt + shift);
    }
  }
  // A lone OK is centred in the new width.
  CKRMessageBox ok(nullptr, MB_OK, wide);
  // With the width at 500 and the button at 88 this is 206.
  EXPECT_EQ(ok.Button(IDC_MSGBOX_OK)->x(), (ok.width() - ok.Button(IDC_MSGBOX_OK)->width()) / 2);
  EXPECT_FALSE(ok.Button(IDC_MSGBOX_CANCEL)->isVisibleTo(&ok));
}

TEST_F(MessageBoxTest, ATallMessageGrowsOnlyUpToTheDesktop) {
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("line");
  CKRMessageBox box(nullptr, MB_OK, lines.join('\n'));
  // The growth is capped at the desktop height less the box's 190, so a text that needs more ends
  // at exactly the desktop height. The 200 lines must measure at least the desktop height less 80
  // for that.
  EXPECT_EQ(box.height(), desktop.height());
  CKRMessageBox small(nullptr, MB_OK, QStringLiteral("a\nb"));
  EXPECT_LT(small.height(), desktop.height());
}

TEST_F(MessageBoxTest, QuestionIconAndJapaneseCaptionsAndTheAnswers) {
  CKRMessageBox box(nullptr, MB_YESNO | MB_ICONQUESTION, QStringLiteral("よろしいですか？"));
  EXPECT_TRUE(box.DrawsIcon());
  EXPECT_EQ(box.IconControl()->m_nIcon, 2);
  EXPECT_EQ(box.Button(IDC_MSGBOX_YES)->text(), QStringLiteral("はい"));
  EXPECT_EQ(box.Button(IDC_MSGBOX_NO)->text(), QStringLiteral("いいえ"));
  // The timer fires once DoModal runs its event loop. With the box as its context it cannot fire
  // after the box is gone.
  QTimer::singleShot(0, &box, [&] { QTest::mouseClick(box.Button(IDC_MSGBOX_NO), Qt::LeftButton); });
  EXPECT_EQ(box.DoModal(), IDNO);

  const struct {
    unsigned icon;
    int number;
  } icons[] = {{MB_ICONERROR, 4}, {MB_ICONWARNING, 3}, {MB_ICONINFORMATION, 1}, {0x50, 0}, {0, 0}};
  for (const auto& i : icons) {
    CKRMessageBox b(nullptr, MB_OK | i.icon, QStringLiteral("x"));
    EXPECT_EQ(b.IconControl()->m_nIcon, i.number) << i.icon;
    EXPECT_EQ(b.DrawsIcon(), i.number != 0);
  }

  // The question picture is drawn with its key colour left out.
  box.show();
  const QImage shot = box.grab().toImage();
  const QRect icon = box.IconControl()->geometry();
  // The picture's corner is expected to be key colour, so this pixel shows the box behind it. The
  // centre must differ from it, which proves that a picture was drawn at all.
  const QRgb background = shot.pixel(icon.topLeft() + QPoint(1, 1));
  EXPECT_NE(background, qRgb(136, 136, 255));
  EXPECT_NE(shot.pixel(icon.center()), background);

  CKRMessageBox escape(nullptr, MB_YESNOCANCEL, QStringLiteral("x"));
  // Escape travels through keyPressEvent, QDialog and reject() to OnCancel.
  QTimer::singleShot(0, &escape, [&] { QTest::keyClick(&escape, Qt::Key_Escape); });
  EXPECT_EQ(escape.DoModal(), IDCANCEL);
  CKRMessageBox enter(nullptr, MB_OKCANCEL, QStringLiteral("x"));
  // The key goes to the box itself, not to a button, so this covers the box's own Enter handling.
  QTimer::singleShot(0, &enter, [&] { QTest::keyClick(&enter, Qt::Key_Return); });
  EXPECT_EQ(enter.DoModal(), IDOK);
}

// The learning question's No reads "あとで反映する": the button is wide
// enough for its caption, overlaps no other button and stays in the box;
// it still answers No.
TEST_F(MessageBoxTest, AButtonCaptionedOtherwiseShowsItWholeAndKeepsItsAnswer) {
  CKRMessageBox box(nullptr, MB_YESNOCANCEL | MB_ICONQUESTION, QStringLiteral("学習結果をすぐに反映しますか？"));
  mv::MessageBoxCaptions captions;
  captions.no = QStringLiteral("あとで反映する");
  box.SetCaptions(captions);
  QPushButton* no = box.Button(IDC_MSGBOX_NO);
  EXPECT_EQ(no->text(), captions.no);
  EXPECT_EQ(box.Button(IDC_MSGBOX_YES)->text(), QStringLiteral("はい")) << "the others keep theirs";
  EXPECT_GE(no->width(), no->fontMetrics().horizontalAdvance(captions.no));
  EXPECT_GE(no->width(), no->sizeHint().width());
  // OK is left out because it is hidden in this type, and SetCaptions does not move hidden buttons
  // out of the way.
  for (int id : {IDC_MSGBOX_YES, IDC_MSGBOX_CANCEL}) {
    EXPECT_FALSE(no->geometry().intersects(box.Button(id)->geometry())) << id;
  }
  EXPECT_LE(box.Button(IDC_MSGBOX_CANCEL)->geometry().right(), box.width());
  // The box is not run here; done() still stores its code, which result() hands back.
  QTest::mouseClick(no, Qt::LeftButton);
  EXPECT_EQ(box.result(), IDNO);
}

}  // namespace
