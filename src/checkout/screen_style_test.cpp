// The checkout screens as the clerk sees them, painted at the base display
// (1024 x 768) and at a larger one (1600 x 1200) and read back from the
// pixels: the boxes at the bottom (totals, tray number, counts) lie inside
// the screen beside the buttons, never under them; every text is drawn in
// its font scaled with the screen and never below the smallest font; and a
// learning capture shows what is being learnt.
//
// A text is found as its ink (the dark pixels of the black text) and
// compared with the same text drawn alone in the font it should have, so a
// wrong font, a wrong text or a text partly covered all show.

#include "checkout/correct_view.h"
#include "checkout/link_wait_view.h"
#include "checkout/main_view.h"
#include "checkout/recognize_view.h"

#include "foundation/settings.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/shell_test_support.h"
#include "shell/string_table.h"
#include "shell/text_format.h"
#include "shell/ui/frame_fonts_test_support.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/kr_font.h"
#include "shell/ui/kr_picture.h"
#include "shell/ui/result_img_list.h"
#include "shell/ui/text_draw.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include "foundation/kr_messages.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>
#include <memory>
#include <iostream>
#include <random>

namespace {

class WidgetsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    mv::TestApp();
    mv::UiDispatcher::Install();
  }
};
const ::testing::Environment* const kWidgets = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// ----- Ink -----

bool IsInk(QRgb p) { return qRed(p) < 96 && qGreen(p) < 96 && qBlue(p) < 96; }
// The ink of a red text (the excluded colour's).
bool IsRedInk(QRgb p) { return qRed(p) > 160 && qGreen(p) < 96 && qBlue(p) < 96; }
using InkTest = bool (*)(QRgb);

// The dark pixels of an area: their bounding box on the screen and a mask
// of them cropped to it.
struct Ink {
  QRect box;
  QImage mask;
  bool empty() const { return box.isEmpty(); }
  int count() const {
    int n = 0;
    for (int y = 0; y < mask.height(); ++y) {
      for (int x = 0; x < mask.width(); ++x) n += mask.pixelIndex(x, y);
    }
    return n;
  }
};

Ink InkIn(const QImage& shot, const QRect& area, InkTest isInk = IsInk) {
  const QRect a = area.intersected(shot.rect());
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = a.top(); y <= a.bottom(); ++y) {
    for (int x = a.left(); x <= a.right(); ++x) {
      if (!isInk(shot.pixel(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  Ink ink;
  if (right < 0) return ink;
  ink.box = QRect(QPoint(left, top), QPoint(right, bottom));
  ink.mask = QImage(ink.box.size(), QImage::Format_Mono);
  ink.mask.fill(0);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (isInk(shot.pixel(x, y))) ink.mask.setPixel(x - left, y - top, 1);
    }
  }
  return ink;
}

// The ink of a text drawn as the screens draw theirs (a white halo, then the
// text, black unless told) in font on white.
Ink TextInk(const QString& text, const QFont& font, int thickness, int halo, KRColor color = KRRgb(0, 0, 0),
            InkTest isInk = IsInk) {
  const QSize size = KRMeasureText(text, font);
  const int pad = halo + thickness + font.pixelSize();
  QImage image(size + QSize(2 * pad, 2 * pad), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawTextOutlined(text, 0, mv::Rect{pad, pad, pad + size.width(), pad + size.height()}, font, halo,
                   KRRgb(255, 255, 255), color, thickness, painter);
  painter.end();
  return InkIn(image, image.rect(), isInk);
}

// The same text in the same font: the two inks have the same size and
// (but for a few pixels at the glyphs' edges) the same shape.
::testing::AssertionResult SameText(const Ink& drawn, const Ink& expected, const QString& text) {
  const std::string what = "\"" + text.toStdString() + "\"";
  if (expected.empty()) return ::testing::AssertionFailure() << what << " draws no ink even alone";
  if (drawn.empty()) return ::testing::AssertionFailure() << what << " is not on the screen";
  const QSize a = drawn.box.size(), b = expected.box.size();
  if (std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1) {
    return ::testing::AssertionFailure() << what << " is drawn " << a.width() << " x " << a.height()
                                         << " px; in its font it is " << b.width() << " x " << b.height();
  }
  int differ = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      differ += drawn.mask.pixelIndex(x, y) != expected.mask.pixelIndex(x, y) ? 1 : 0;
    }
  }
  if (differ > std::max(4, expected.count() / 20)) {
    return ::testing::AssertionFailure() << what << " differs from itself in its font in " << differ << " of "
                                         << expected.count() << " pixels";
  }
  return ::testing::AssertionSuccess();
}

// Blocks of ink one above the other: the rows of an area split where a row
// holds no ink.
std::vector<Ink> InkBlocks(const QImage& shot, const QRect& area) {
  std::vector<Ink> blocks;
  int start = -1;
  for (int y = area.top(); y <= area.bottom() + 1; ++y) {
    bool any = false;
    for (int x = area.left(); y <= area.bottom() && x <= area.right() && !any; ++x) any = IsInk(shot.pixel(x, y));
    if (any && start < 0) start = y;
    if (!any && start >= 0) {
      blocks.push_back(InkIn(shot, QRect(area.left(), start, area.width(), y - start)));
      start = -1;
    }
  }
  return blocks;
}

// Ink as one byte a pixel (1 ink), for looking texts up in a whole screen.
struct InkMap {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;
  bool At(int x, int y) const { return ink[static_cast<size_t>(y) * width + x] != 0; }
};

InkMap InkMapOf(const QImage& shot) {
  const int w = shot.width(), h = shot.height();
  InkMap map{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    uint8_t* out = map.ink.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) out[x] = IsInk(row[x]) ? 1 : 0;
  }
  return map;
}

InkMap InkMapOf(const Ink& text) {
  InkMap map{text.mask.width(), text.mask.height(), {}};
  map.ink.resize(static_cast<size_t>(map.width) * map.height);
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) map.ink[static_cast<size_t>(y) * map.width + x] = text.mask.pixelIndex(x, y);
  }
  return map;
}

// Where a text (its ink drawn alone) best matches the screen's ink, and how
// many pixels differ there: a text painted whole differs only in a few
// pixels at its glyphs' edges, one partly covered by another text or its
// halo in many. The places tried put one of three ink pixels of the text
// (first, middle and last) on an ink pixel of the screen that the labels
// added; a coarse look at a few pixels drops most of them.
struct Found {
  QRect box;
  int differ = INT_MAX;
  bool whole = false;
};

Found FindText(const InkMap& screen, const InkMap& added, const Ink& drawnAlone) {
  Found found;
  if (drawnAlone.empty()) return found;
  const InkMap text = InkMapOf(drawnAlone);
  std::vector<QPoint> inked;
  for (int y = 0; y < text.height; ++y) {
    for (int x = 0; x < text.width; ++x) {
      if (text.At(x, y)) inked.emplace_back(x, y);
    }
  }
  const QPoint anchors[3] = {inked.front(), inked[inked.size() / 2], inked.back()};
  std::vector<QPoint> coarse;
  for (size_t i = 0; i < inked.size(); i += std::max<size_t>(1, inked.size() / 48)) coarse.push_back(inked[i]);
  const int tolerance = std::max(4, drawnAlone.count() / 20);
  const auto differAt = [&](int left, int top, int limit) {
    int differ = 0;
    for (int y = 0; y < text.height && differ <= limit; ++y) {
      for (int x = 0; x < text.width; ++x) differ += screen.At(left + x, top + y) != text.At(x, y) ? 1 : 0;
    }
    return differ;
  };
  for (int y = 0; y < added.height; ++y) {
    for (int x = 0; x < added.width; ++x) {
      if (!added.At(x, y)) continue;
      for (const QPoint& a : anchors) {
        const int left = x - a.x(), top = y - a.y();
        if (left < 0 || top < 0 || left + text.width > screen.width || top + text.height > screen.height) continue;
        int missing = 0;
        for (const QPoint& c : coarse) missing += screen.At(left + c.x(), top + c.y()) ? 0 : 1;
        if (missing * 4 > static_cast<int>(coarse.size())) continue;
        const int differ = differAt(left, top, found.differ);
        if (differ < found.differ) {
          found.differ = differ;
          found.box = QRect(left, top, text.width, text.height);
        }
      }
    }
  }
  found.whole = found.differ <= tolerance;
  return found;
}

// MV_LOOK_PICTURES=<folder>: the tests' screens as the clerk sees them, for
// a person to look at.
void SaveForLooking(const QImage& shot, QString name) {
  const QString folder = qEnvironmentVariable("MV_LOOK_PICTURES");
  if (folder.isEmpty()) return;
  shot.save(folder + QLatin1Char('/') + name.replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".png"));
}

QString WithNumber(int id, const QString& number) {
  QString text = LoadKRString(id);
  text.replace(text.indexOf(QStringLiteral("%s")), 2, number);
  return text;
}

// ----- The screens -----

const QSize kScreens[] = {QSize(1024, 768), QSize(1600, 1200)};

CKRItem Bread(const char* code, const char* name, double price) {
  CKRItem item;
  item.m_strItemCode = QString::fromLatin1(code);
  item.m_strItemName = QString::fromLatin1(name);
  item.m_dUnitPrice = price;
  return item;
}

class CheckoutLook : public ::testing::Test {
 protected:
  CheckoutLook() {
    CKRSettings& s = S();
    // Four sizes that tell the fonts apart; the list's font is below the
    // smallest font on the base display.
    s.FONT_SIZE = 18;
    s.FONT_SIZE_MESSAGE = 28;
    s.FONT_SIZE_SUM_PRICE = 24;
    s.FONT_SIZE_CORRECT_LIST = 7;
    s.FONT_SIZE_MIN = 12;
    s.BASE_DISPLAY_SIZE = QSize(1024, 768);
    s.TAX_TYPE = 1;
    s.PLU_EXPORT_TYPE = 1;
    s.SPLIT_COMBINE_MODE = 1;
    s.SWITCH_RECOG_BUTTON_DISP = 0;
    // The main screen's guide band across the top is on in every test.
    s.SHOW_GUIDANCE_LABEL = 1;
    s.SUB_WINDOW_WAIT_WALLPAPER_TIME = 0;
    s.BACK_GROUND_COLOR = KRRgb(255, 255, 255);
    fonts = std::make_unique<mv::test::FrameWithFonts>(s);
    doc.m_bDataReady.store(1);
    doc.m_pApp = &app;
    {
      std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
      doc.m_ItemMaster.push_back(Bread("100", "Anpan", 100));
      doc.m_ItemMaster.push_back(Bread("200", "Melonpan", 120));
      doc.m_ItemMaster.push_back(Bread("300", "Rye", 140));
    }
    doc.RecalcItemListForSale();
  }

  CKRSettings& S() { return *terminal.settings; }
  // A font of points scaled for a screen of width w, never below the
  // smallest font.
  int Px(int points, int w) const {
    const double scale = w / 1024.0;
    return std::max(static_cast<int>(KRPointToPixel(points) * scale), terminal.settings->FONT_SIZE_MIN);
  }

  // The current tray recognised: three breads in the upper half of a light
  // 400 x 300 tray, 360 in all.
  void RecognisedTray() {
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.Clear();
    list.m_imgTray = cv::Mat(300, 400, CV_8UC3, cv::Scalar(240, 240, 240));
    list.m_imgWork = list.m_imgTray;
    const char* codes[3] = {"100", "200", "300"};
    for (int i = 0; i < 3; ++i) {
      const int x = 150 + 70 * i, y = 30;
      cv::rectangle(list.m_imgTray, cv::Rect(x, y, 60, 60), cv::Scalar(220, 220, 220), cv::FILLED);
      CKRResult r;
      r.m_resultData.m_strItemCode = QString::fromLatin1(codes[i]);
      r.m_resultData.m_dDistance = 1.0;
      r.m_ptArr.m_points = {{x, y}, {x + 60, y}, {x + 60, y + 60}, {x, y + 60}};
      r.m_nStage = RESULT_STAGE_RECOGNIZED;
      list.push_back(std::move(r));
    }
    list.m_nStage = RESULT_STAGE_RECOGNIZED;
    list.m_dAmount = 360;
    list.m_dTax = 0;
  }

  // The current tray recognised with one bread in each rectangle (tray
  // pixels), the items of the item master in turn.
  void BreadsAt(const std::vector<QRect>& breads) {
    RecognisedTray();
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    const CKRResult model = list[0];
    list.clear();
    list.m_dAmount = 0;
    std::lock_guard<std::recursive_mutex> items(doc.m_ItemMaster.m_lock);
    for (size_t i = 0; i < breads.size(); ++i) {
      const QRect& b = breads[i];
      const CKRItem& item = doc.m_ItemMaster[i % doc.m_ItemMaster.size()];
      CKRResult r = model;
      r.m_resultData.m_strItemCode = item.m_strItemCode;
      r.m_ptArr.m_points = {{b.left(), b.top()}, {b.right(), b.top()}, {b.right(), b.bottom()}, {b.left(), b.bottom()}};
      list.push_back(std::move(r));
      list.m_dAmount += item.m_dUnitPrice;
    }
  }

  // The screen at size w x h as the frame shows it.
  static void Show(CKRClientView& screen, QSize size) {
    screen.resize(size);
    screen.show();
    screen.OnInitialUpdate();
  }

  static std::vector<CKRButton*> VisibleButtons(QWidget& screen) {
    std::vector<CKRButton*> out;
    for (QWidget* w : screen.findChildren<QWidget*>()) {
      auto* b = dynamic_cast<CKRButton*>(w);
      if (b != nullptr && b->isVisible()) out.push_back(b);
    }
    return out;
  }

  // The screen painted without its buttons (the ink of the boxes whole,
  // wherever they lie), the buttons shown again after.
  static QImage ShotWithoutButtons(QWidget& screen, const std::vector<CKRButton*>& buttons) {
    for (CKRButton* b : buttons) b->hide();
    const QImage shot = screen.grab().toImage();
    for (CKRButton* b : buttons) b->show();
    return shot;
  }

  // A box's text found in area of the screen painted without its buttons:
  // in the painter's font, whole on the screen as the clerk sees it, inside
  // the screen and under no visible button.
  void ExpectBox(QWidget& screen, const CKRViewData& painter, const QImage& shot, const QImage& bare,
                 const QRect& area, const QString& text, int px, const std::vector<CKRButton*>& buttons) {
    SCOPED_TRACE(text.toStdString());
    const Ink drawn = InkIn(bare, area);
    QFont font = painter.m_font;
    font.setPixelSize(px);
    ASSERT_TRUE(SameText(drawn, TextInk(text, font, painter.m_nTextThickness, painter.m_nOutlinePenWidth), text));
    EXPECT_TRUE(screen.rect().contains(drawn.box));
    for (CKRButton* b : buttons) {
      EXPECT_FALSE(b->geometry().intersects(drawn.box))
          << "under \"" << b->GetWindowText().toStdString() << "\" at " << b->geometry().x() << ","
          << b->geometry().y();
    }
    EXPECT_TRUE(SameText(InkIn(shot, drawn.box), drawn, text)) << "as the clerk sees it";
  }

  // Every visible button shows its caption in font px, with the painter's
  // corner, border, thickness and halo, inside the screen; no two overlap.
  void ExpectButtons(QWidget& screen, const CKRViewData& painter, const QImage& shot, int px) {
    const std::vector<CKRButton*> buttons = VisibleButtons(screen);
    EXPECT_FALSE(buttons.empty());
    for (size_t i = 0; i < buttons.size(); ++i) {
      CKRButton* b = buttons[i];
      const QString caption = b->GetWindowText();
      SCOPED_TRACE(caption.toStdString());
      EXPECT_TRUE(screen.rect().contains(b->geometry()));
      EXPECT_EQ(screen.childAt(b->geometry().center()), b) << "a tap at its centre reaches it";
      EXPECT_EQ(b->m_nEllipseWidth, painter.Length(KR_LEN_CORNER_WIDTH));
      EXPECT_EQ(b->m_nEllipseHeight, painter.Length(KR_LEN_CORNER_HEIGHT));
      EXPECT_EQ(b->m_nBorderWidth, painter.Length(KR_LEN_BORDER_WIDTH));
      for (size_t j = i + 1; j < buttons.size(); ++j) {
        EXPECT_FALSE(b->geometry().intersects(buttons[j]->geometry())) << buttons[j]->GetWindowText().toStdString();
      }
      if (caption.isEmpty()) continue;
      // The caption inside the border band and the rounded corners.
      const int side = b->m_nBorderWidth + 2;
      const int cap = std::max(side, b->m_nEllipseHeight / 2) + 1;
      const QRect text = b->geometry().adjusted(side, cap, -side, -cap);
      QFont font = b->m_font;
      font.setPixelSize(px);
      EXPECT_TRUE(SameText(InkIn(shot, text), TextInk(caption, font, painter.m_nTextThickness,
                                                       painter.m_nOutlinePenWidth),
                           caption));
    }
  }

  // A label's text in font px, found in area (by default the label's
  // rectangle).
  static void ExpectLabel(const QImage& shot, const CKRViewData& painter, CKRWnd* label, int px, QRect area = {}) {
    ASSERT_NE(label, nullptr);
    const QString text = KRDisplayText(label->GetWindowText());
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(label->isVisible());
    QFont font = label->m_font;
    font.setPixelSize(px);
    if (area.isNull()) area = label->geometry();
    EXPECT_TRUE(SameText(InkIn(shot, area),
                         TextInk(label->GetWindowText(), font, painter.m_nTextThickness, painter.m_nOutlinePenWidth),
                         text));
  }

  shelltest::Terminal terminal;
  std::unique_ptr<mv::test::FrameWithFonts> fonts;
  CKRClientDoc doc{terminal.settings.get()};
  CKRClientAppData app;
};

// ----- The main screen -----

// Gathered trays: the second tray is being photographed. The tray number
// counts it ("2枚目") and stands right of the recognise buttons; the total
// of the first tray stands left of the account button; the buttons, the
// labels and both boxes are in the screen's fonts.
TEST_F(CheckoutLook, MainScreenBoxesBesideTheButtonsInTheScreensFonts) {
  S().IS_GATHER_ACCOUNT = 1;
  S().SHOW_RECOGNIZE_FILE_BUTTON = 1;
  S().SHOW_MAINTENANCE_BUTTON = 1;
  RecognisedTray();
  ASSERT_TRUE(doc.AddResultList());
  for (const QSize size : kScreens) {
    SCOPED_TRACE(size.width());
    CKRMainView main(&doc);
    ASSERT_TRUE(main.Created());
    Show(main, size);
    main.OnSwitchView(true);
    ASSERT_TRUE(main.m_btnAccount1->isVisible());
    const QImage shot = main.grab().toImage();
    const std::vector<CKRButton*> buttons = VisibleButtons(main);
    const QImage bare = ShotWithoutButtons(main, buttons);
    const int cx = size.width(), cy = size.height();
    const QRect left(0, cy / 2, cx / 2, cy / 2), right(cx / 2, cy / 2, cx / 2, cy / 2);
    const int sum = Px(S().FONT_SIZE_SUM_PRICE, cx);
    EXPECT_EQ(main.m_font.pixelSize(), sum);
    ExpectBox(main, main, shot, bare, left, WithNumber(40328, FormatInteger(2)), sum, buttons);
    ExpectBox(main, main, shot, bare, right, main.TotalLines(3, 360, 0).back().value, sum, buttons);
    ExpectButtons(main, main, shot, Px(S().FONT_SIZE, cx));
    EXPECT_EQ(main.m_wndImage->m_font.pixelSize(), Px(S().FONT_SIZE, cx)) << "names and prices of live regions";
    for (CKRStatic* label : {main.m_stcGuide.data(), main.m_stcMessage.data(), main.m_stcCameraState.data()}) {
      EXPECT_EQ(label->m_font.pixelSize(), Px(S().FONT_SIZE_MESSAGE, cx));
    }
    main.ShowMessage(QStringLiteral("商品データ送信完了"), 0);
    const int frame = main.m_stcMessage->m_nFrameWidth + 1;  // inside its frame
    ExpectLabel(main.grab().toImage(), main, main.m_stcMessage, Px(S().FONT_SIZE_MESSAGE, cx),
                main.m_stcMessage->geometry().adjusted(frame, frame, -frame, -frame));
  }
}

// The guide band across the top with the buttons of the top right corner,
// in every combination the clerk meets: maintenance, cancel (gathered trays
// with a tray kept), back (link mode, item-image capture). Every shown
// button is painted whole, lies on no other and takes the taps at its
// centre, and the guide's text is on the screen.
TEST_F(CheckoutLook, TheGuideBandLeavesTheTopRightButtonsToTheClerk) {
  constexpr int kLink = CKRSettings::kCmdLinkMode;
  struct Case {
    const char* what;
    int gather;
    bool kept;  // a recognised tray kept among the gathered ones
    int linkPos;
    int maintenance;
    int mode;
  } cases[] = {
      {"maintenance and cancel", 1, true, 0, 1, 0},
      {"back in link mode", 0, true, kLink, 0, 0},
      {"back and maintenance in link mode", 0, true, kLink, 1, 0},
      {"gathered trays in link mode, none kept yet", 1, false, kLink, 1, 0},
      {"cancel and back in link mode", 1, true, kLink, 0, 0},
      {"cancel, back and maintenance in link mode", 1, true, kLink, 1, 0},
      {"item-image capture in link mode", 1, true, kLink, 1, 2},
      {"item-image capture", 0, false, 0, 1, 2},
  };
  for (const Case& c : cases) {
    S().IS_GATHER_ACCOUNT = c.gather;
    S().LINK_POS = c.linkPos;
    S().SHOW_MAINTENANCE_BUTTON = c.maintenance;
    // A settled tray and the next one being photographed (cancel drops both).
    doc.ClearResultList();
    if (c.kept) {
      RecognisedTray();
      ASSERT_TRUE(doc.AddResultList());
    }
    for (const QSize size : kScreens) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width()));
      CKRMainView main(&doc);
      ASSERT_TRUE(main.Created());
      if (c.mode != 0) {
        mv::CaptureModeRequest request;
        request.captureMode = c.mode;
        main.Port().SetCaptureMode(request);
      }
      Show(main, size);
      main.OnSwitchView(true);
      const bool checkout = c.mode == 0;
      ASSERT_EQ(main.m_stcGuide->isVisible(), checkout);
      ASSERT_EQ(main.m_btnMaintenance->isVisible(), checkout && c.maintenance != 0);
      ASSERT_EQ(main.m_btnCancel->isVisible(), checkout && c.gather != 0 && c.kept);
      ASSERT_EQ(main.m_btnBack->isVisible(), c.linkPos != 0 || c.mode == 2);
      for (CKRButton* b : {main.m_btnMaintenance.data(), main.m_btnCancel.data(), main.m_btnBack.data()}) {
        if (!b->isVisible()) continue;
        EXPECT_FALSE(b->geometry().intersects(main.m_stcGuide->geometry())) << b->GetWindowText().toStdString();
      }
      const QImage shot = main.grab().toImage();
      ExpectButtons(main, main, shot, Px(S().FONT_SIZE, size.width()));
      if (checkout) {
        EXPECT_FALSE(InkIn(shot, main.m_stcGuide->geometry()).empty()) << "the guide's text";
        // Without a camera the guide's text fills its band, and its halo
        // reaches past it: it leaves the buttons' borders whole.
        main.m_stcGuide->hide();
        const QImage withoutGuide = main.grab().toImage();
        main.m_stcGuide->show();
        for (CKRButton* b : VisibleButtons(main)) {
          const QRect r = b->geometry();
          int changed = 0;
          for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) changed += shot.pixel(x, y) != withoutGuide.pixel(x, y) ? 1 : 0;
          }
          EXPECT_EQ(changed, 0) << "the guide over \"" << b->GetWindowText().toStdString() << "\"";
        }
      }
    }
  }
  S().LINK_POS = 0;
}

// Learning capture started by the POS or the item screens: the capture
// label, the learnt item's name and its picture at the top left, the
// learned count above the shoot buttons.
TEST_F(CheckoutLook, MainScreenLearningCaptureShowsTheItemAndTheLearnedCount) {
  S().SHOW_RECOGNIZE_FILE_BUTTON = 1;
  CKRItem item = Bread("200", "Anpan", 120);
  item.m_imgItem = cv::Mat(60, 80, CV_8UC3, cv::Scalar(0, 0, 255));
  doc.m_nLearnCount.store(12);
  for (const QSize size : kScreens) {
    SCOPED_TRACE(size.width());
    CKRMainView main(&doc);
    mv::CaptureModeRequest request;
    request.captureMode = 1;
    request.masterMode = 1;
    request.exitScreen = KR_VIEW_MAINTENANCE;
    request.item = &item;
    main.Port().SetCaptureMode(request);
    Show(main, size);
    main.OnSwitchView(true);
    const QImage shot = main.grab().toImage();
    const std::vector<CKRButton*> buttons = VisibleButtons(main);
    const QImage bare = ShotWithoutButtons(main, buttons);
    const int cx = size.width(), cy = size.height(), px = Px(S().FONT_SIZE, cx);
    ExpectBox(main, main, shot, bare, QRect(0, cy / 2, cx / 2, cy / 2), WithNumber(40398, FormatInteger(12)),
              Px(S().FONT_SIZE_SUM_PRICE, cx), buttons);
    EXPECT_EQ(main.m_stcCaptureMode->GetWindowText(), LoadKRString(40062));
    // A line and its halo are taller than these labels: the text spills
    // into the gap between them.
    const int spill = main.Length(KR_LEN_MARGIN) / 2 - 1;
    ExpectLabel(shot, main, main.m_stcCaptureMode, px, main.m_stcCaptureMode->geometry().adjusted(0, -spill, 0, spill));
    ExpectLabel(shot, main, main.m_stcItemInfo, px, main.m_stcItemInfo->geometry().adjusted(0, -spill, 0, spill));
    const QRect picture = main.m_wndItemImage->geometry();
    ASSERT_TRUE(main.m_wndItemImage->isVisible());
    EXPECT_NEAR(picture.width() * 60.0 / 80.0, picture.height(), 2.0) << "the picture fitted, not stretched";
    EXPECT_EQ(shot.pixel(picture.center()), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(picture.left() - 1, picture.center().y()), qRgb(0, 0, 0)) << "framed";
    for (CKRWnd* w : {main.m_stcCaptureMode.data(), main.m_stcItemInfo.data(),
                      static_cast<CKRWnd*>(main.m_wndItemImage.data())}) {
      EXPECT_TRUE(main.rect().contains(w->geometry()));
      for (CKRButton* b : buttons) EXPECT_FALSE(b->geometry().intersects(w->geometry()));
    }
  }
}

// ----- The recognition screen -----

class RecognitionLook : public CheckoutLook {
 protected:
  std::unique_ptr<CKRRecognizeView> Screen(QSize size) {
    auto view = std::make_unique<CKRRecognizeView>(&doc);
    view->m_pApp = &app;
    view->m_switchView = [](int) {};
    Show(*view, size);
    view->OnSwitchView(true);
    return view;
  }
};

// Checkout: the totals (of this tray, or of the gathered trays with the
// tray number) lie beside the account and retry buttons, whichever of them
// are shown; names, prices and buttons are in the screen's fonts.
TEST_F(RecognitionLook, TotalsAndTrayNumberBesideTheButtonsInTheScreensFonts) {
  struct Case {
    const char* name;
    int gather;
    int plu;
  } cases[] = {{"one tray, one account button", 0, 1}, {"one tray, both account buttons", 0, 3},
               {"gathered trays", 1, 1}};
  RecognisedTray();
  for (const Case& c : cases) {
    S().IS_GATHER_ACCOUNT = c.gather;
    S().PLU_EXPORT_TYPE = c.plu;
    for (const QSize size : kScreens) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()));
      std::unique_ptr<CKRRecognizeView> view = Screen(size);
      ASSERT_TRUE(view->m_btnAccount1->isVisible());
      EXPECT_EQ(view->m_btnNewTray->isVisible(), c.gather != 0);
      const QImage shot = view->grab().toImage();
      const std::vector<CKRButton*> buttons = VisibleButtons(*view);
      const QImage bare = ShotWithoutButtons(*view, buttons);
      const int cx = size.width(), cy = size.height(), sum = Px(S().FONT_SIZE_SUM_PRICE, cx);
      EXPECT_EQ(view->m_font.pixelSize(), sum);
      const QRect right(cx / 2, cy / 2, cx / 2, cy / 2);
      ExpectBox(*view, *view, shot, bare, right, view->TotalLines(3, 360, 0).back().value, sum, buttons);
      if (c.gather != 0) {
        ExpectBox(*view, *view, shot, bare, QRect(0, cy / 2, cx / 2, cy / 2), WithNumber(40328, FormatInteger(1)),
                  sum, buttons);
      } else {
        EXPECT_TRUE(InkIn(bare, QRect(0, cy / 2, cx / 2, cy / 2)).empty()) << "no tray number";
      }
      const int px = Px(S().FONT_SIZE, cx);
      ExpectButtons(*view, *view, shot, px);
      // The first bread's name and price, stacked on the bread.
      CKRResultList& list = doc.GetCurrentResultList();
      const std::vector<KRNamePriceLabel> labels =
          view->CalcNamePriceLabels(list, doc.m_ItemListForSale, *view->m_wndImage, mv::Rect::FromQRect(view->rect()), 0);
      ASSERT_EQ(labels.size(), 3u);
      QFont font = view->m_wndImage->m_font;
      font.setPixelSize(px);
      const std::vector<Ink> texts = InkBlocks(shot, labels[0].box.ToQRect().adjusted(-4, -4, 4, 4));
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_TRUE(SameText(texts[0], TextInk(labels[0].nameText, font, 1, view->m_nOutlinePenWidth), "name"));
      EXPECT_TRUE(SameText(texts[1], TextInk(labels[0].priceText, font, 1, view->m_nOutlinePenWidth), "price"));
      EXPECT_EQ(view->m_stcMessage->m_font.pixelSize(), Px(S().FONT_SIZE_MESSAGE, cx));
    }
  }
}

// Breads at the bottom of the tray, under the buttons and the totals, alone
// or close together, or at its top left under the training mode's label:
// every bread's name and price is painted whole in a place of its own, and
// the buttons, the boxes and the mode label look as they do without any
// label.
TEST_F(RecognitionLook, NamesAndPricesStayClearOfTheButtonsAndBoxes) {
  struct Layout {
    const char* name;
    std::vector<QRect> breads;  // tray pixels (400 x 300, fitted to fill both screens)
    std::vector<int> gather;    // IS_GATHER_ACCOUNT: one tray, gathered trays
    int taxType = 1;            // 3: the tax and the grand total above the subtotal
    int training = 0;           // the mode label at the top left
  } layouts[] = {
      {"one under the next tray button, one under the totals",
       {QRect(85, 245, 45, 45), QRect(255, 262, 45, 30)},
       {1, 0}},
      // Gathered trays: the most on the screen (totals, tray number, next tray).
      {"two one above the other under the totals", {QRect(255, 238, 45, 24), QRect(255, 266, 45, 26)}, {1}},
      {"several close breads under the totals",
       {QRect(200, 236, 45, 24), QRect(250, 236, 45, 24), QRect(205, 266, 45, 26), QRect(255, 266, 45, 26),
        QRect(300, 250, 25, 20)},
       {1}},
      // Three lines of totals over four breads, their neighbours' labels
      // taking the room around them.
      {"a crowd under the totals",
       {QRect(200, 252, 40, 30), QRect(245, 256, 40, 30), QRect(290, 250, 30, 36), QRect(150, 240, 40, 40),
        QRect(195, 208, 45, 36), QRect(245, 206, 45, 40), QRect(295, 210, 40, 32), QRect(340, 225, 40, 30)},
       {0, 1},
       3},
      {"three under the training mode's label",
       {QRect(20, 2, 45, 24), QRect(75, 6, 40, 22), QRect(125, 2, 45, 26)},
       {0},
       1,
       1},
  };
  // The mode label reads the modes of the installed application.
  SetKRAppData(&app);
  const std::shared_ptr<void> uninstall(nullptr, [](void*) { SetKRAppData(nullptr); });
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
    doc.m_ItemMaster.push_back(Bread("400", "Baguette", 160));
    doc.m_ItemMaster.push_back(Bread("500", "Scone", 180));
    doc.m_ItemMaster.push_back(Bread("600", "Bagel", 130));
    doc.m_ItemMaster.push_back(Bread("700", "Brioche", 150));
    doc.m_ItemMaster.push_back(Bread("800", "Pretzel", 170));
  }
  doc.RecalcItemListForSale();
  for (const Layout& layout : layouts) {
    BreadsAt(layout.breads);
    S().TAX_TYPE = layout.taxType;
    {
      CKRResultList& list = doc.GetCurrentResultList();
      list.m_dTax = layout.taxType == 3 ? list.m_dAmount / 10 : 0;
    }
    app.m_bTrainingMode.store(layout.training);
    for (const int gather : layout.gather) {
      S().IS_GATHER_ACCOUNT = gather;
      for (const QSize size : kScreens) {
        SCOPED_TRACE(std::string(layout.name) + (gather != 0 ? ", gathered trays" : ", one tray") + " at " +
                     std::to_string(size.width()));
        std::unique_ptr<CKRRecognizeView> view = Screen(size);
        EXPECT_EQ(view->m_btnNewTray->isVisible(), gather != 0);
        ASSERT_EQ(view->m_stcMode->isVisible(), layout.training != 0);
        const int cx = size.width(), cy = size.height();
        const QImage shot = view->grab().toImage();
        SaveForLooking(shot, QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(layout.name)).arg(gather).arg(cx));
        const std::vector<KRNamePriceLabel> drawn = view->m_placedLabels;
        S().SHOW_NAME = 0;
        S().SHOW_PRICE = 0;
        const QImage unlabelled = view->grab().toImage();
        const std::vector<CKRButton*> buttons = VisibleButtons(*view);
        const QImage boxesAlone = ShotWithoutButtons(*view, buttons);
        S().SHOW_NAME = 1;
        S().SHOW_PRICE = 1;
        // What the labels must leave as it is: every button and the ink of
        // the boxes, each with a margin (a halo's width around the ink).
        EXPECT_FALSE(InkIn(boxesAlone, QRect(cx / 2, cy / 2, cx / 2, cy / 2)).empty()) << "the totals";
        std::vector<uint8_t> guarded(static_cast<size_t>(cx) * cy, 0);
        const auto guard = [&](const QRect& r) {
          const QRect area = r.intersected(shot.rect());
          for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) guarded[static_cast<size_t>(y) * cx + x] = 1;
          }
        };
        for (CKRButton* b : buttons) guard(b->geometry().adjusted(-2, -2, 2, 2));
        if (view->m_stcMode->isVisible()) guard(view->m_stcMode->geometry().adjusted(-2, -2, 2, 2));
        const int around = view->m_nOutlinePenWidth;
        const InkMap boxInk = InkMapOf(boxesAlone);
        for (int y = 0; y < cy; ++y) {
          for (int x = 0; x < cx; ++x) {
            if (boxInk.At(x, y)) guard(QRect(x - around, y - around, 2 * around + 1, 2 * around + 1));
          }
        }
        int touched = 0;
        QRect where;
        for (int y = 0; y < cy; ++y) {
          for (int x = 0; x < cx; ++x) {
            if (guarded[static_cast<size_t>(y) * cx + x] == 0 || shot.pixel(x, y) == unlabelled.pixel(x, y)) continue;
            ++touched;
            where |= QRect(x, y, 1, 1);
          }
        }
        EXPECT_EQ(touched, 0) << "a label over a button or box at " << where.x() << "," << where.y();
        // Every name and price whole on the screen, none sharing its place,
        // in the screen's font or (a label with no room near its bread in
        // it) smaller, down to half of it.
        CKRResultList& list = doc.GetCurrentResultList();
        const std::vector<KRNamePriceLabel> labels = view->CalcNamePriceLabels(
            list, doc.m_ItemListForSale, *view->m_wndImage, mv::Rect::FromQRect(view->rect()), 0);
        ASSERT_EQ(labels.size(), layout.breads.size());
        ASSERT_EQ(drawn.size(), labels.size());
        const InkMap ink = InkMapOf(shot);
        InkMap added = InkMapOf(unlabelled);
        for (size_t i = 0; i < added.ink.size(); ++i) added.ink[i] = ink.ink[i] != 0 && added.ink[i] == 0 ? 1 : 0;
        std::vector<std::pair<QString, QRect>> places;
        for (size_t i = 0; i < labels.size(); ++i) {
          const KRNamePriceLabel& l = labels[i];
          EXPECT_EQ(drawn[i].nameText, l.nameText);
          QFont font = view->m_wndImage->m_font;
          const int px = Px(S().FONT_SIZE, cx);
          EXPECT_LE(drawn[i].font.pixelSize(), px);
          EXPECT_GE(drawn[i].font.pixelSize(), px / 2);
          font.setPixelSize(drawn[i].font.pixelSize());
          for (const QString& text : {l.nameText, l.priceText}) {
            const Found found = FindText(ink, added, TextInk(text, font, 1, view->m_nOutlinePenWidth));
            EXPECT_TRUE(found.whole) << "\"" << text.toStdString() << "\" is covered: " << found.differ
                                     << " pixels differ";
            places.emplace_back(text, found.box);
          }
        }
        for (size_t i = 0; i < places.size(); ++i) {
          for (size_t j = i + 1; j < places.size(); ++j) {
            EXPECT_FALSE(places[i].second.intersects(places[j].second))
                << places[i].first.toStdString() << " and " << places[j].first.toStdString();
          }
        }
        if (!view->m_stcMode->isVisible()) continue;
        const int halo = view->m_wndImage->m_nOutlineWidth + view->m_wndImage->m_nThickness;
        for (const KRNamePriceLabel& l : drawn) {
          EXPECT_FALSE(l.box.ToQRect().adjusted(-halo, -halo, halo, halo).intersects(view->m_stcMode->geometry()))
              << "\"" << l.nameText.toStdString() << "\" under the mode label";
        }
      }
    }
  }
}

// An item deleted from the master while its bread is on the screen: the
// bread is outlined in the excluded colour and marked "未登録の商品" in it,
// whole, in the screen's font; the totals count what is sold and, on a line
// above them, the bread that is not; the other breads keep their outline and
// label.
TEST_F(RecognitionLook, ABreadWhoseItemIsGoneIsMarkedAndCountedApart) {
  S().EXCLUDED_COLOR = KRRgb(255, 0, 0);
  BreadsAt({QRect(30, 40, 120, 70), QRect(200, 40, 120, 70), QRect(30, 150, 120, 70)});  // 100, 200, 300
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
    doc.m_ItemMaster.erase(doc.m_ItemMaster.begin() + 1);
  }
  doc.RecalcItemListForSale();
  for (const QSize size : kScreens) {
    SCOPED_TRACE(size.width());
    std::unique_ptr<CKRRecognizeView> view = Screen(size);
    const QImage shot = view->grab().toImage();
    SaveForLooking(shot, QStringLiteral("item-gone-%1").arg(size.width()));
    const int cx = size.width(), cy = size.height();
    const std::vector<KRNamePriceLabel>& drawn = view->m_placedLabels;
    ASSERT_EQ(drawn.size(), 3u);
    const KRNamePriceLabel& mark = drawn[1];
    ASSERT_FALSE(mark.sold);
    ASSERT_FALSE(mark.hidden);
    EXPECT_TRUE(drawn[0].sold && drawn[2].sold);
    QFont font = view->m_wndImage->m_font;
    font.setPixelSize(Px(S().FONT_SIZE, cx));
    const QString text = LoadKRString(41501);
    EXPECT_TRUE(SameText(InkIn(shot, mark.box.ToQRect().adjusted(-4, -4, 4, 4), IsRedInk),
                         TextInk(text, font, 1, view->m_nOutlinePenWidth, KRRgb(255, 0, 0), IsRedInk), text));
    EXPECT_TRUE(mark.region.ToQRect().contains(mark.box.ToQRect())) << "in its bread";
    // The outlines, at the middle of each bread's top edge.
    for (size_t i = 0; i < drawn.size(); ++i) {
      const mv::Rect& r = drawn[i].region;
      EXPECT_EQ(shot.pixel((r.left + r.right) / 2, r.top) == qRgb(255, 0, 0), i == 1) << "outline of bread " << i;
    }
    // The totals: the bread not sold on its line above what is sold.
    const std::vector<CKRButton*> buttons = VisibleButtons(*view);
    const QImage bare = ShotWithoutButtons(*view, buttons);
    const std::vector<Ink> lines = InkBlocks(bare, QRect(cx / 2, cy / 2, cx / 2, cy / 2));
    ASSERT_EQ(lines.size(), 2u);
    QFont sum = view->m_font;
    sum.setPixelSize(Px(S().FONT_SIZE_SUM_PRICE, cx));
    const QString unsold = view->UnsoldLine(1).value, total = view->TotalLines(2, 240, 0).back().value;
    EXPECT_TRUE(SameText(lines[0], TextInk(unsold, sum, 1, view->m_nOutlinePenWidth), unsold));
    EXPECT_TRUE(SameText(lines[1], TextInk(total, sum, 1, view->m_nOutlinePenWidth), total));
  }
}

// The sale worker's messages on the recognition screen. A failure shows the
// error picture, keyed on its blue, in the room its text leaves for it: the
// picture and the text side by side are centred in the label, the text in
// the message font (smaller only when the two do not fit the label). A
// message without a picture has its text centred, in the message font.
TEST_F(RecognitionLook, AMessageShowsItsPictureInTheRoomItsTextLeaves) {
  RecognisedTray();
  const QString failure = LoadKRString(40279);
  struct Case {
    const char* what;
    QString text;
    int picture;
    bool fits;  // in the message font beside the picture
  } cases[] = {
      {"a failure", failure, 4, true},
      {"a failure on two lines", failure + QStringLiteral("\n") + LoadKRString(40241), 4, false},
      {"a message without a picture", LoadKRString(40052), 0, true},
  };
  const auto isRed = [](QRgb p) { return qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90; };
  for (const QSize size : kScreens) {
    std::unique_ptr<CKRRecognizeView> view = Screen(size);
    CKRStatic* label = view->m_stcMessage;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width()));
      view->ShowMessage(c.text, c.picture);
      ASSERT_TRUE(label->isVisible());
      const QImage shot = view->grab().toImage();
      const int frame = label->m_nFrameWidth + 1;
      const QRect area = label->geometry().adjusted(frame, frame, -frame, -frame);
      QRect red;
      int keyed = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          const QRgb p = shot.pixel(x, y);
          if (isRed(p)) red |= QRect(x, y, 1, 1);
          keyed += p == KRToQColor(KR_KEY_BLUE).rgb() ? 1 : 0;
        }
      }
      EXPECT_EQ(keyed, 0) << "the picture's key colour shows";
      const Ink text = InkIn(shot, area);
      ASSERT_FALSE(text.empty());
      QFont font = label->m_font;
      font.setPixelSize(Px(S().FONT_SIZE_MESSAGE, size.width()));
      const Ink inFont = TextInk(c.text, font, view->m_nTextThickness, view->m_nOutlinePenWidth);
      if (c.fits) {
        EXPECT_TRUE(SameText(text, inFont, c.text)) << "drawn smaller than its font";
      } else {
        EXPECT_LT(text.box.height(), inFont.box.height()) << "drawn smaller to fit beside the picture";
      }
      EXPECT_TRUE(area.contains(text.box));
      if (c.picture == 0) {
        EXPECT_TRUE(red.isEmpty()) << "a picture without being asked";
        EXPECT_NEAR((text.box.left() + text.box.right()) / 2.0, area.center().x(), 3.0) << "not centred";
        continue;
      }
      // The error picture, fitted into its room: as high as the label less
      // the padding, and no larger than the picture's own size.
      ASSERT_FALSE(red.isEmpty()) << "no error picture";
      const int pad = label->m_nPadding;
      const QRect whole = label->geometry();
      const int room = std::min(label->m_nIconSize, std::min(whole.width(), whole.height()) - 2 * pad);
      const QImage& picture = KRBuiltInPicture(IDB_MSG_ERROR);
      QRect redInPicture;
      for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          if (isRed(picture.pixel(x, y))) redInPicture |= QRect(x, y, 1, 1);
        }
      }
      EXPECT_NEAR(red.width(), redInPicture.width() * room / double(picture.width()), 3.0) << "the picture's size";
      EXPECT_NEAR(red.center().y(), whole.center().y(), 2.0) << "the picture centred down the label";
      // The room ends the padding left of the text; the picture and the text
      // side by side are centred in the label (the text's box as measured:
      // its ink stops short of the full-width stop's cell).
      const double roomCentre = (red.left() + red.right() + 1) / 2.0;
      // (A glyph's ink starts a little inside its cell.)
      EXPECT_NEAR(roomCentre + room / 2.0 + pad + 3, text.box.left(), 5.0) << "the picture away from its text";
      if (c.fits) {
        const int measured = KRMeasureText(c.text, font).width();
        const double contentLeft = roomCentre - room / 2.0;
        const double contentRight = contentLeft + room + pad + measured;
        EXPECT_NEAR((contentLeft + contentRight) / 2.0, whole.left() + whole.width() / 2.0, 3.0)
            << "not centred together";
      } else {
        EXPECT_GE(text.box.width(), (whole.width() - room - 3 * pad) * 9 / 10) << "smaller than it needs to be";
      }
    }
  }
}

// Seeded trays as the clerk meets them, each on the base display and on a
// 1600 x 1200 one: the tray picture filling the screen or narrower than it
// (bands beside it), one tray or gathered trays, in training mode or not
// (its label at the top left), the totals on one line or on three (the tax
// apart), breads of many sizes with short and long (two-line) names; spread
// over the tray, near its bottom (under the totals and the buttons), or
// crowded at its bottom, where the room around a bread is taken by its
// neighbours' labels. On every tray every bread's name and price is drawn,
// inside the tray picture, with no pixel of it (halo included) on a button,
// the mode label or the ink of the totals or the tray number, and on no
// other label. (How near its bread each one stays is checked against every
// place there is in the painter's own tests.)
TEST_F(RecognitionLook, SeededTraysKeepEveryLabelClearOfTheBoxesAndOfOneAnother) {
  const char* const names[] = {"Rye", "Scone", "Baguette", "Croissant", "Pain au chocolat", "Curry bread",
                               "Cinnamon roll with raisins", "\xe3\x82\xaf\xe3\x83\xad\xe3\x83\xaf\xe3\x83\x83\xe3"
                               "\x82\xb5\xe3\x83\xb3\xe3\x83\xbb\xe3\x82\xaa\xe3\x83\xbb\xe3\x82\xb6\xe3\x83\x9e"
                               "\xe3\x83\xb3\xe3\x83\x89"};
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
    doc.m_ItemMaster.clear();
    for (size_t i = 0; i < std::size(names); ++i) {
      CKRItem item = Bread(std::to_string(100 * (i + 1)).c_str(), "", 80 + 40 * static_cast<double>(i));
      item.m_strItemName = QString::fromUtf8(names[i]);
      doc.m_ItemMaster.push_back(item);
    }
  }
  doc.RecalcItemListForSale();
  struct Tray {
    int shape;    // index into kTrays
    int gather;   // IS_GATHER_ACCOUNT
    int training;  // the training mode, on every third tray
    int taxType;  // TAX_TYPE: 3 shows the tax and the grand total above the subtotal
    std::vector<std::pair<QRect, int>> breads;  // tray pixels, item
  };
  struct Family {
    const char* name;
    unsigned seed;
    int trays;
    int fewest, most;       // breads a tray is given
    int smallest, largest;  // a bread's sides, tray pixels
    int below;              // percent of the tray's height the breads lie below (as far as they fit)
    int apart;              // pixels at least between two breads
  } families[] = {
      {"spread", 5512, 300, 1, 10, 24, 100, 0, 3},
      {"near the bottom", 59, 150, 3, 10, 24, 100, 55, 3},
      {"crowded at the bottom", 591, 150, 10, 20, 24, 60, 45, 2},
  };
  const QSize kTrays[] = {QSize(400, 300), QSize(324, 400)};
  const auto makeTrays = [&](const Family& family) {
    std::mt19937 random(family.seed);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Tray> trays(family.trays);
    for (Tray& tray : trays) {
      tray.training = (&tray - trays.data()) % 3 == 0 ? 1 : 0;
      tray.shape = uniform(0, 1);
      tray.gather = uniform(0, 1);
      const QSize size = kTrays[tray.shape];
      const int count = uniform(family.fewest, family.most);
      // A bread that finds no room after a few tries is left out.
      for (int tries = 0; tries < 6 * family.most && static_cast<int>(tray.breads.size()) < count; ++tries) {
        const int w = uniform(family.smallest, family.largest), h = uniform(family.smallest, family.largest);
        const int top = std::min(size.height() * family.below / 100, size.height() - h);
        const QRect bread(uniform(0, size.width() - w), uniform(top, size.height() - h), w, h);
        bool apart = true;
        const int a = family.apart;
        for (const auto& [other, item] : tray.breads) apart = apart && !other.adjusted(-a, -a, a, a).intersects(bread);
        if (apart) tray.breads.emplace_back(bread, uniform(0, static_cast<int>(std::size(names)) - 1));
      }
      tray.taxType = uniform(0, 1) != 0 ? 3 : 1;
    }
    return trays;
  };
  const auto putOnScreen = [&](const Tray& tray) {
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.Clear();
    const QSize size = kTrays[tray.shape];
    list.m_imgTray = cv::Mat(size.height(), size.width(), CV_8UC3, cv::Scalar(240, 240, 240));
    list.m_imgWork = list.m_imgTray;
    std::lock_guard<std::recursive_mutex> items(doc.m_ItemMaster.m_lock);
    for (const auto& [b, item] : tray.breads) {
      CKRResult r;
      r.m_resultData.m_strItemCode = doc.m_ItemMaster[item].m_strItemCode;
      r.m_resultData.m_dDistance = 1.0;
      r.m_ptArr.m_points = {{b.left(), b.top()}, {b.right(), b.top()}, {b.right(), b.bottom()}, {b.left(), b.bottom()}};
      r.m_nStage = RESULT_STAGE_RECOGNIZED;
      list.push_back(std::move(r));
      list.m_dAmount += doc.m_ItemMaster[item].m_dUnitPrice;
    }
    list.m_dTax = tray.taxType == 3 ? list.m_dAmount / 10 : 0;
    list.m_nStage = RESULT_STAGE_RECOGNIZED;
    S().TAX_TYPE = tray.taxType;
  };
  // What the trays showed: labels moved, drawn smaller or further than their
  // reach, and the faults, each of which must be absent.
  struct Tally {
    int labels = 0, moved = 0, smaller = 0, far = 0;
    int onABox = 0, overlapping = 0, outside = 0, notDrawn = 0;
    std::vector<std::string> examples;
    int Faults() const { return onABox + overlapping + outside + notDrawn; }
    void Fault(int& kind, const std::string& what) {
      ++kind;
      if (examples.size() < 8) examples.push_back(what);
    }
  };
  // The mode label reads the modes of the installed application.
  SetKRAppData(&app);
  const std::shared_ptr<void> uninstall(nullptr, [](void*) { SetKRAppData(nullptr); });
  for (const Family& family : families) {
    const std::vector<Tray> trays = makeTrays(family);
    for (const QSize size : kScreens) {
      const int cx = size.width(), cy = size.height();
      SCOPED_TRACE(std::string(family.name) + " at " + std::to_string(cx));
      Tally tally;
      for (int shape = 0; shape < 2; ++shape) {
        for (int kind = 0; kind < 4; ++kind) {
          const int gather = kind % 2, training = kind / 2;
          S().IS_GATHER_ACCOUNT = gather;
          app.m_bTrainingMode.store(training);
          std::unique_ptr<CKRRecognizeView> view;
          for (size_t t = 0; t < trays.size(); ++t) {
            const Tray& tray = trays[t];
            if (tray.shape != shape || tray.gather != gather || tray.training != training) continue;
            const std::string where = "tray " + std::to_string(t) + ": ";
            putOnScreen(tray);
            if (view == nullptr) view = Screen(size);  // fitted to this shape of tray
            const QRect picture = view->m_wndImage->geometry().intersected(view->rect());
            ASSERT_EQ(shape == 0, picture == view->rect()) << "the narrow tray leaves bands beside it";
            ASSERT_EQ(view->m_stcMode->isVisible(), training != 0);
            // The flat tray picture holds no ink: it is left out but for the
            // pictures to look at.
            const auto paint = [&](bool withPicture) {
              QImage shot(size, QImage::Format_RGB32);
              shot.fill(Qt::white);
              view->m_wndImage->setVisible(withPicture);
              QPainter painter(&shot);
              view->DrawContents(painter, mv::Rect{0, 0, cx, cy});
              view->m_wndImage->show();
              return shot;
            };
            // The boxes: the ink of the screen without labels and buttons.
            const std::vector<CKRButton*> buttons = VisibleButtons(*view);
            S().SHOW_NAME = 0;
            S().SHOW_PRICE = 0;
            for (CKRButton* b : buttons) b->hide();
            const InkMap boxes = InkMapOf(paint(false));
            for (CKRButton* b : buttons) b->show();
            S().SHOW_NAME = 1;
            S().SHOW_PRICE = 1;
            const auto onABox = [&](const mv::Rect& r) {
              for (int y = std::max(r.top, 0); y < std::min(r.bottom, cy); ++y) {
                for (int x = std::max(r.left, 0); x < std::min(r.right, cx); ++x) {
                  if (boxes.At(x, y)) return true;
                }
              }
              if (view->m_stcMode->isVisible() && r.ToQRect().intersects(view->m_stcMode->geometry())) return true;
              return std::any_of(buttons.begin(), buttons.end(),
                                 [&](CKRButton* b) { return r.ToQRect().intersects(b->geometry()); });
            };
            // The first trays of each family.
            const bool look = t < 12 && qEnvironmentVariableIsSet("MV_LOOK_PICTURES");
            const QImage shot = paint(look);
            if (look) SaveForLooking(shot, QStringLiteral("%1-%2-tray%3").arg(QString::fromLatin1(family.name)).arg(cx).arg(t));
            const std::vector<KRNamePriceLabel> labels = view->m_placedLabels;
            CKRResultList& list = doc.GetCurrentResultList();
            const std::vector<KRNamePriceLabel> placed =
                view->CalcNamePriceLabels(list, doc.m_ItemListForSale, *view->m_wndImage, mv::Rect{0, 0, cx, cy}, 0);
            ASSERT_EQ(labels.size(), tray.breads.size());
            ASSERT_EQ(placed.size(), labels.size());
            const int halo = view->m_wndImage->m_nOutlineWidth + view->m_wndImage->m_nThickness;
            for (size_t i = 0; i < labels.size(); ++i) {
              const KRNamePriceLabel& l = labels[i];
              const std::string label = where + "\"" + l.nameText.simplified().toStdString() + "\"";
              ++tally.labels;
              if (l.hidden) {
                tally.Fault(tally.notDrawn, label + " not drawn");
                continue;
              }
              tally.moved += l.box != placed[i].box || l.font != placed[i].font ? 1 : 0;
              tally.smaller += l.font != placed[i].font ? 1 : 0;
              if (!picture.contains(l.box.ToQRect())) tally.Fault(tally.outside, label + " outside the tray picture");
              const mv::Rect withHalo{l.box.left - halo, l.box.top - halo, l.box.right + halo, l.box.bottom + halo};
              if (onABox(withHalo)) tally.Fault(tally.onABox, label + " on a button or box");
              for (size_t j = i + 1; j < labels.size(); ++j) {
                if (labels[j].hidden || !l.box.ToQRect().intersects(labels[j].box.ToQRect())) continue;
                tally.Fault(tally.overlapping,
                            label + " and \"" + labels[j].nameText.simplified().toStdString() + "\" overlap");
              }
              const mv::Rect& r = l.region;
              const int gap = std::max({0, r.left - l.box.right, l.box.left - r.right, r.top - l.box.bottom,
                                        l.box.top - r.bottom});
              tally.far += gap > view->LabelReach(placed[i]) ? 1 : 0;
            }
          }
        }
      }
      std::cout << family.name << " at " << cx << ": " << tally.labels << " labels, " << tally.moved << " moved, "
                << tally.smaller << " smaller, " << tally.far << " further than their reach; " << tally.onABox
                << " on a box or button, " << tally.overlapping << " overlapping pairs, " << tally.outside
                << " outside the picture, " << tally.notDrawn << " not drawn\n";
      EXPECT_EQ(tally.Faults(), 0) << [&] {
        std::string all;
        for (const std::string& e : tally.examples) all += "\n  " + e;
        return all;
      }();
      // The trays put many labels on the buttons and boxes, past the
      // picture's edge or on one another.
      EXPECT_GT(tally.moved * 10, tally.labels);
    }
  }
}

// Learning capture: the capture label, the item's name and picture at the
// top left above the pens' buttons; the count of this tray beside retry and
// learning, the learned count above them.
TEST_F(RecognitionLook, LearningCaptureShowsTheItemAndBothCounts) {
  RecognisedTray();
  doc.m_nLearnCount.store(12);
  CKRItem item = Bread("200", "Anpan", 120);
  item.m_imgItem = cv::Mat(60, 80, CV_8UC3, cv::Scalar(0, 0, 255));
  for (const QSize size : kScreens) {
    SCOPED_TRACE(size.width());
    auto view = std::make_unique<CKRRecognizeView>(&doc);
    view->m_pApp = &app;
    view->m_nCaptureMode = 1;
    view->SetMasterMode(1);
    view->SetCaptureItem(&item);
    Show(*view, size);
    view->OnSwitchView(true);
    ASSERT_TRUE(view->m_btnLearning->isVisible());
    const QImage shot = view->grab().toImage();
    const std::vector<CKRButton*> buttons = VisibleButtons(*view);
    const QImage bare = ShotWithoutButtons(*view, buttons);
    const int cx = size.width(), cy = size.height(), sum = Px(S().FONT_SIZE_SUM_PRICE, cx);
    const int m = view->Length(KR_LEN_MARGIN);
    const int above = view->m_btnRetry->geometry().top() - m / 4;
    ExpectBox(*view, *view, shot, bare, QRect(0, above, cx / 2, cy - above),
              LoadKRString(40159) + WithNumber(40160, FormatInteger(3)), sum, buttons);
    ExpectBox(*view, *view, shot, bare, QRect(0, cy / 2, cx / 2, above - cy / 2), WithNumber(40398, FormatInteger(12)),
              sum, buttons);
    const int px = Px(S().FONT_SIZE, cx);
    EXPECT_EQ(view->m_stcCaptureMode->GetWindowText(), LoadKRString(40062));
    const int spill = m / 2 - 1;
    ExpectLabel(shot, *view, view->m_stcCaptureMode, px, view->m_stcCaptureMode->geometry().adjusted(0, -spill, 0, spill));
    ExpectLabel(shot, *view, view->m_stcItemInfo, px, view->m_stcItemInfo->geometry().adjusted(0, -spill, 0, spill));
    ASSERT_TRUE(view->m_wndItemImage->isVisible());
    const QRect picture = view->m_wndItemImage->geometry();
    EXPECT_NEAR(picture.width() * 60.0 / 80.0, picture.height(), 2.0) << "the picture fitted, not stretched";
    EXPECT_EQ(shot.pixel(picture.center()), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(picture.left() - 1, picture.center().y()), qRgb(0, 0, 0)) << "framed";
    for (CKRWnd* w : {view->m_stcCaptureMode.data(), view->m_stcItemInfo.data(),
                      static_cast<CKRWnd*>(view->m_wndItemImage.data())}) {
      EXPECT_TRUE(view->rect().contains(w->geometry()));
      for (CKRButton* b : buttons) EXPECT_FALSE(b->geometry().intersects(w->geometry())) << b->GetWindowText().toStdString();
    }
    ExpectButtons(*view, *view, shot, px);
  }
}

// ----- The correction screen -----

// The tapped bread's name and price over the darkened tray, the buttons and
// the page label in the screen's fonts; the candidate list in its own font,
// here at the smallest font on the base display.
TEST_F(CheckoutLook, CorrectionScreenInTheScreensFonts) {
  RecognisedTray();
  CKRResultList& list = doc.GetCurrentResultList();
  for (CKRResult& r : list) {
    double distance = 1.0;
    for (const char* code : {"100", "200", "300"}) {
      CKRResultData candidate;
      candidate.m_strItemCode = QString::fromLatin1(code);
      candidate.m_dDistance = distance++;
      r.m_listCandidate.insert(candidate);
    }
  }
  list.m_nSelected = 1;
  for (const QSize size : kScreens) {
    SCOPED_TRACE(size.width());
    CKRCorrectView view(&doc);
    Show(view, size);
    view.OnSwitchView(true);
    const QImage shot = view.grab().toImage();
    const int cx = size.width(), px = Px(S().FONT_SIZE, cx), listPx = Px(S().FONT_SIZE_CORRECT_LIST, cx);
    ExpectButtons(view, view, shot, px);
    EXPECT_EQ(view.m_lstCandidate->m_font.pixelSize(), listPx);
    EXPECT_EQ(view.m_lstCandidate->m_nOutlineWidth, view.m_nOutlinePenWidth);
    EXPECT_TRUE(view.rect().contains(view.m_lstCandidate->geometry()));
    ExpectLabel(shot, view, view.m_stcPage, listPx);
    // Name over price beside the bread, on the tray left of the list.
    const QRect tray(0, 0, view.m_lstCandidate->geometry().left() - 2, view.m_stcBottom->geometry().top() - 2);
    const std::vector<Ink> texts = InkBlocks(shot, tray);
    ASSERT_EQ(texts.size(), 2u);
    QFont font = view.m_wndImage->m_font;
    font.setPixelSize(px);
    EXPECT_TRUE(SameText(texts[0], TextInk(QStringLiteral("Melonpan"), font, 1, view.m_nOutlinePenWidth), "name"));
    const QString price = S().GetMonetaryUnit() + FormatPrice(120, S().DECIMAL_PLACES, S().TAX_ITEM_ROUND_TYPE);
    EXPECT_TRUE(SameText(texts[1], TextInk(price, font, 1, view.m_nOutlinePenWidth), "price"));
  }
}

// ----- The link-wait screen -----

TEST_F(CheckoutLook, LinkWaitScreenInTheScreensFont) {
  for (const QSize size : kScreens) {
    SCOPED_TRACE(size.width());
    CKRLinkWaitView view(&doc);
    Show(view, size);
    view.OnSwitchView(true);
    ASSERT_FALSE(VisibleButtons(view).empty());
    ExpectButtons(view, view, view.grab().toImage(), Px(S().FONT_SIZE, size.width()));
  }
}

}  // namespace
