#include "shell/ui/kr_button.h"
#include "shell/ui/kr_wnd.h"

#include "shell/ui/ui_test_support.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// A screen in miniature: receives its controls' commands.
class Parent : public QWidget, public KRCommandTarget {
 public:
  Parent() { resize(400, 300); }
  void OnCommand(int id, int code) override {
    commands.push_back({id, code});
    if (onCommand) onCommand();
  }
  struct Command {
    int id;
    int code;
  };
  std::vector<Command> commands;
  std::function<void()> onCommand;
};

QImage Solid(QColor c, int w = 10, int h = 10) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

QImage Canvas(int w, int h, QColor c = QColor(1, 2, 3)) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

QImage Render(CKRWnd& wnd, int w, int h) {
  QImage img = Canvas(w, h);
  {
    QPainter p(&img);
    wnd.DrawWnd(p, mv::Rect{0, 0, w, h});
  }
  return img;
}

void Move(QWidget* w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

struct ButtonFixture : mv::WithTestApp, ::testing::Test {
  ButtonFixture() {
    button.Create(QStringLiteral("OK"), &parent, mv::Rect{10, 10, 110, 60}, 1234);
  }
  Parent parent;
  CKRButton button;
};

TEST_F(ButtonFixture, StatesFollowThePointerAndOnlyAReleaseInsideSendsTheCommand) {
  const QPoint inside(50, 25);
  const QPoint outside(150, 25);

  QTest::mousePress(&button, Qt::LeftButton, {}, inside);
  EXPECT_EQ(button.GetState(), KR_BUTTON_PRESSED);
  Move(&button, outside, Qt::LeftButton);
  EXPECT_EQ(button.GetState(), KR_BUTTON_NORMAL);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, outside);  // ends outside: no command
  EXPECT_EQ(button.GetState(), KR_BUTTON_NORMAL);
  EXPECT_TRUE(parent.commands.empty());

  Move(&button, inside);
  EXPECT_EQ(button.GetState(), KR_BUTTON_HOVER);
  EXPECT_TRUE(button.IsLeaveTracked());
  Leave(&button);
  EXPECT_EQ(button.GetState(), KR_BUTTON_NORMAL);
  EXPECT_FALSE(button.IsLeaveTracked());

  QTest::mouseClick(&button, Qt::LeftButton, {}, inside);
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].id, 1234);
  EXPECT_EQ(parent.commands[0].code, 0);
  EXPECT_EQ(button.GetState(), KR_BUTTON_HOVER);

  // The rounded corner is outside the button.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(parent.commands.size(), 1u);

  button.setEnabled(false);
  QTest::mousePress(&button, Qt::LeftButton, {}, inside);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, inside);
  EXPECT_EQ(button.GetState(), KR_BUTTON_NORMAL);
  EXPECT_EQ(parent.commands.size(), 1u);
}

TEST_F(ButtonFixture, ATapDuringTheHandlerIsDropped) {
  const QPoint inside(50, 25);
  int handled = 0;
  parent.onCommand = [&] {
    if (++handled > 1) return;
    // The time of the tap that started the handler.
    const ulong t = static_cast<ulong>(QTest::lastMouseTimestamp) - QTest::mouseDoubleClickInterval + 1;
    // Re-entrant input while the handler runs.
    QTest::mouseClick(&button, Qt::LeftButton, {}, inside);
    // Input queued by the window system while the handler is busy: made
    // just after the tap that started the handler.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      auto* e = new QMouseEvent(type, QPointF(inside), QPointF(button.mapToGlobal(inside)), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      e->setTimestamp(t);
      QCoreApplication::postEvent(&button, e);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  QTest::mouseClick(&button, Qt::LeftButton, {}, inside);
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, 1);
  // A tap made after the handler is taken.
  QTest::mouseClick(&button, Qt::LeftButton, {}, inside);
  EXPECT_EQ(handled, 2);
}

TEST_F(ButtonFixture, ThePictureOrTheFaceByStateCheckAndEnable) {
  const QImage normal = Solid(Qt::blue);
  const QImage hover = Solid(Qt::yellow);
  const QImage pressed = Solid(Qt::magenta);
  const QImage disabled = Solid(Qt::darkGray);
  const QRgb white = qRgb(255, 255, 255);
  const QRgb faceChecked = qRgb(46, 255, 115);
  const QRgb untouched = qRgb(1, 2, 3);
  struct Case {
    const char* name;
    const QImage* pictures[4];
    bool hovered;
    bool enabled;
    int check;
    QRgb centre;
  };
  const Case cases[] = {
      {"only normal, hovered: face", {&normal, nullptr, nullptr, nullptr}, true, true, 0, white},
      {"normal as hover, hovered", {&normal, &normal, nullptr, nullptr}, true, true, 0, qRgb(0, 0, 255)},
      {"hover picture", {&normal, &hover, &pressed, nullptr}, true, true, 0, qRgb(255, 255, 0)},
      {"disabled picture", {&normal, &hover, &pressed, &disabled}, false, false, 0, qRgb(128, 128, 128)},
      {"disabled without its picture: nothing", {&normal, &hover, nullptr, nullptr}, false, false, 0, untouched},
      {"checked shows pressed", {&normal, &hover, &pressed, nullptr}, false, true, 1, qRgb(255, 0, 255)},
      {"checked face", {nullptr, nullptr, nullptr, nullptr}, false, true, 1, faceChecked},
      {"disabled face", {nullptr, nullptr, nullptr, nullptr}, false, false, 0, qRgb(204, 204, 204)},
  };
  for (const Case& c : cases) {
    CKRButton b;
    b.Create(QString(), &parent, mv::Rect{0, 0, 60, 40}, 1);
    b.SetImages(c.pictures[0], c.pictures[1], c.pictures[2], c.pictures[3]);
    b.setEnabled(c.enabled);
    b.SetCheck(c.check);
    if (c.hovered) Move(&b, QPoint(30, 20));
    const QImage img = Render(b, 60, 40);
    EXPECT_EQ(img.pixel(30, 20), c.centre) << c.name;
  }
}

TEST_F(ButtonFixture, FaceHasABorderBandOnePixelInsideAndKeyColoursAreNotDrawn) {
  CKRButton b;
  b.Create(QString(), &parent, mv::Rect{0, 0, 60, 40}, 1);
  b.m_nEllipseWidth = 0;
  b.m_nEllipseHeight = 0;
  b.m_crFaceNormal = KRRgb(10, 200, 10);
  b.m_crBorder = KRRgb(0, 0, 255);
  const QImage face = Render(b, 60, 40);
  EXPECT_EQ(face.pixel(0, 20), qRgb(10, 200, 10));
  for (int x = 1; x <= 3; ++x) EXPECT_EQ(face.pixel(x, 20), qRgb(0, 0, 255)) << x;
  EXPECT_EQ(face.pixel(4, 20), qRgb(10, 200, 10));

  // Pictures given through SetImages key out RGB(136, 136, 255).
  QImage picture = Solid(Qt::red, 4, 4);
  picture.setPixel(0, 0, qRgb(136, 136, 255));
  b.SetImages(&picture, &picture, &picture, &picture);
  const QImage drawn = Render(b, 40, 40);  // every picture pixel is 10 x 10
  EXPECT_EQ(drawn.pixel(5, 5), qRgb(1, 2, 3));
  EXPECT_EQ(drawn.pixel(15, 5), qRgb(255, 0, 0));
  EXPECT_EQ(drawn.pixel(9, 9), qRgb(1, 2, 3));   // no smoothing into the key colour
  EXPECT_EQ(drawn.pixel(10, 9), qRgb(255, 0, 0));
}

TEST_F(ButtonFixture, CheckingARadioButtonUnchecksItsGroup) {
  CKRRadioButton a, b, c;
  for (CKRRadioButton* r : {&a, &b, &c}) r->Create(QString(), &parent, mv::Rect{0, 0, 62, 62}, 1);
  a.m_group = {&b, &c};
  b.m_group = {&a, &c};
  c.m_group = {&a, &b};
  a.SetCheck(1);
  b.SetCheck(1);
  EXPECT_EQ(a.GetCheck(), 0);
  EXPECT_EQ(b.GetCheck(), 1);
  EXPECT_EQ(c.GetCheck(), 0);
  b.SetCheck(0);
  EXPECT_EQ(b.GetCheck(), 0);
  // Built-in pictures with their red key colour: the corner shows through.
  const QImage img = Render(a, 62, 62);
  EXPECT_EQ(img.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(31, 31), qRgb(255, 255, 255));  // unchecked: white inside
  a.SetCheck(1);
  EXPECT_NE(Render(a, 62, 62).pixel(31, 31), qRgb(255, 255, 255));
}

TEST(StaticTest, ATapOnALabelSendsItsId) {
  mv::TestApp();
  Parent parent;
  CKRStatic label;
  label.Create(QStringLiteral("x"), &parent, mv::Rect{0, 0, 100, 40}, 77);
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(10, 10));
  QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(200, 10));
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].id, 77);
}

TEST(StaticTest, IconSitsLeftOfTheShiftedTextAndShrinksInSmallLabels) {
  mv::TestApp();
  mv::FixedTextMeasurer fixed;
  Parent parent;
  CKRStatic label;
  label.Create(QStringLiteral("abc"), &parent, mv::Rect{0, 0, 300, 200}, 1);
  const QImage icon = Solid(Qt::green, 8, 8);
  label.m_bIcon = 1;
  label.m_nIcon = 2;
  label.m_pIcon[1] = &icon;
  label.m_nThickness = 0;
  label.m_bOutline = 0;
  // Text 30 x 20 centred at 135..165, moved right by (16 + 96) / 2 = 56;
  // the icon box ends 16 left of it: 79..175, fitted square 52..148.
  QImage img = Render(label, 300, 200);
  EXPECT_EQ(img.pixel(80, 100), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(174, 60), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(78, 100), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(176, 100), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(120, 50), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));  // frame

  // 100 x 100 with padding 16: the icon is 68 wide.
  label.MoveWindow(mv::Rect{0, 0, 100, 100});
  img = Render(label, 100, 100);
  // Text 35..65 moved by (16 + 68) / 2 = 42 -> 77; icon 77 - 16 - 68 = -7 .. 61.
  EXPECT_EQ(img.pixel(60, 50), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(62, 50), qRgb(255, 255, 255));
}

// A label with its icon flag on but no picture to draw (no number, or a
// number without a picture) is drawn as one without the flag: its text
// neither moves aside nor shrinks for an icon that is not there.
TEST(StaticTest, TheTextMakesRoomOnlyForAnIconThatIsDrawn) {
  mv::TestApp();
  Parent parent;
  CKRStatic label;
  label.Create(QStringLiteral("識別結果の出力に失敗しました。"), &parent, mv::Rect{0, 0, 400, 120}, 1);
  label.m_font = QFont(QStringLiteral("Noto Sans CJK JP"));
  label.m_font.setPixelSize(28);
  label.m_bShrinkToFit = 1;
  const QImage icon = Solid(Qt::green, 8, 8);
  label.m_pIcon[0] = &icon;
  const QImage plain = Render(label, 400, 120);
  for (const int number : {0, 4, 5}) {
    label.m_bIcon = 1;
    label.m_nIcon = number;
    EXPECT_EQ(Render(label, 400, 120), plain) << "icon number " << number;
  }
  label.m_nIcon = 1;
  EXPECT_NE(Render(label, 400, 120), plain) << "with its picture";
}

// A message label drawn plainly in black at 40 px, so that its ink is the text.
void MakePlainMessage(CKRStatic& label) {
  label.m_font = QFont(QStringLiteral("Noto Sans CJK JP"));
  label.m_font.setPixelSize(40);
  label.m_bFrame = label.m_bOutline = 0;
  label.m_nThickness = 1;
  label.m_crText = KRRgb(0, 0, 0);
  label.m_bShrinkToFit = 1;
}

QRect DarkInk(const QImage& img) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(StaticTest, AMessageLongerThanTheLabelIsShownWhole) {
  mv::TestApp();
  Parent parent;
  CKRStatic label;
  label.Create(QStringLiteral("識別会計データファイルの出力に失敗しました。"), &parent, mv::Rect{0, 0, 400, 100}, 1);
  MakePlainMessage(label);
  const QImage picture = Solid(Qt::yellow, 8, 8);  // light: not the text's ink
  label.m_pIcon[0] = &picture;
  label.m_nIcon = 1;
  for (const int icon : {0, 1}) {
    label.m_bIcon = icon;
    // The text's ink starts and ends inside the padding, on the side of any icon too.
    const QRect ink = DarkInk(Render(label, 400, 100));
    ASSERT_FALSE(ink.isEmpty()) << "icon " << icon;
    EXPECT_GE(ink.left(), label.m_nPadding - 2 + (icon ? label.m_nPadding + 68 : 0)) << "icon " << icon;
    EXPECT_LE(ink.right(), 400 - label.m_nPadding + 2) << "icon " << icon;
    EXPECT_GT(ink.width(), 200) << "icon " << icon;
  }
  // The label keeps its own font for the next, shorter message.
  EXPECT_EQ(label.m_font.pixelSize(), 40);
}

TEST(StaticTest, ATextThatFitsANarrowLabelKeepsItsSize) {
  mv::TestApp();
  Parent parent;
  CKRStatic label;
  label.Create(QStringLiteral("単価"), &parent, mv::Rect{0, 0, 200, 60}, 1);
  MakePlainMessage(label);
  // Narrower than the text and its padding, but wide enough for the text.
  const int narrow = KRMeasureText(label.GetWindowText(), label.m_font).width() + 4;
  ASSERT_LT(narrow, 200 - 2 * label.m_nPadding);
  const int wide = DarkInk(Render(label, 200, 60)).height();
  EXPECT_GT(wide, 15);
  EXPECT_EQ(DarkInk(Render(label, narrow, 60)).height(), wide);
}

TEST(ImgWndTest, SourcePartlyOutsideKeepsTheVisiblePartInPlace) {
  mv::TestApp();
  Parent parent;
  CKRImgWnd wnd;
  wnd.Create(QString(), &parent, mv::Rect{0, 0, 200, 100}, 5);
  cv::Mat image(100, 100, CV_8UC3);
  image.colRange(0, 50).setTo(cv::Scalar(0, 0, 255));    // left half red
  image.colRange(50, 100).setTo(cv::Scalar(255, 0, 0));  // right half blue
  wnd.m_ppImage = &image;

  auto draw = [&](bool rotate) {
    QImage img = Canvas(200, 100);
    QPainter p(&img);
    wnd.DrawImage(p, mv::Rect{0, 0, 200, 100}, rotate);
    p.end();
    return img;
  };
  QImage img = draw(false);
  EXPECT_EQ(img.pixel(10, 50), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(190, 50), qRgb(0, 0, 255));
  img = draw(true);
  EXPECT_EQ(img.pixel(10, 50), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(190, 50), qRgb(255, 0, 0));

  // The left half of the source lies outside: the left half of the target
  // stays empty and the image's left part (red) starts in the middle.
  wnd.m_rcSrc = mv::Rect{-50, 0, 50, 100};
  img = draw(false);
  EXPECT_EQ(img.pixel(50, 50), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(99, 50), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(101, 50), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(199, 50), qRgb(255, 0, 0));

  // No image: nothing, or "No Image" when asked.
  wnd.m_rcSrc = mv::Rect{};
  cv::Mat none;
  wnd.m_ppImage = &none;
  EXPECT_EQ(draw(false), Canvas(200, 100));
  wnd.m_bNoImage = 1;
  EXPECT_NE(draw(false), Canvas(200, 100));
  wnd.hide();
  EXPECT_EQ(draw(false), Canvas(200, 100));
  EXPECT_EQ(wnd.DrawWnd(*std::make_unique<QPainter>().get(), mv::Rect{0, 0, 10, 10}), 0);
}

TEST(WndTest, TheFrameCanAskWhichInputAControlDrops) {
  mv::TestApp();
  Parent parent;
  CKRButton button;
  button.Create(QStringLiteral("x"), &parent, mv::Rect{0, 0, 100, 50}, 3);
  QMouseEvent early(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  parent.onCommand = [&] {
    early.setTimestamp(QTest::lastMouseTimestamp);
    EXPECT_TRUE(CKRWnd::IsDroppedInput(&button, &early));  // during the handler
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 25));
  early.setTimestamp(QTest::lastMouseTimestamp - QTest::mouseDoubleClickInterval + 2);
  EXPECT_TRUE(CKRWnd::IsDroppedInput(&button, &early));
  early.setTimestamp(QTest::lastMouseTimestamp + 100);
  EXPECT_FALSE(CKRWnd::IsDroppedInput(&button, &early));
  EXPECT_FALSE(CKRWnd::IsDroppedInput(&parent, &early));
}

}  // namespace
