#include "shell/ui/dlg_sub_window.h"

#include "shell/ui/app_test_support.h"
#include "shell/ui/main_frame.h"

#include "shell/client_doc.h"

#include "foundation/system_services.h"
#include "model/result_list.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class FakeFrameSource : public KRLiveFrameSource {
 public:
  bool IsCameraAvailable() override { return available; }
  cv::Size FrameSize() override { return frame.size(); }
  bool CopyFrame(cv::Mat& into) override {
    if (frame.empty()) return false;
    ++copies;
    frame.copyTo(into);
    return true;
  }
  bool available = true;
  cv::Mat frame;
  int copies = 0;
};

CKRUtility::MonitorInfo Monitor(const QRect& rect, bool primary) {
  CKRUtility::MonitorInfo m;
  m.rcMonitor = rect;
  m.dwFlags = primary ? CKRUtility::MONITORINFOF_PRIMARY : 0;
  return m;
}

// Left half red, right half green (BGR).
cv::Mat TwoColourFrame(int w, int h) {
  cv::Mat frame(h, w, CV_8UC3, cv::Scalar(0, 0, 255));
  frame(cv::Rect(w / 2, 0, w - w / 2, h)).setTo(cv::Scalar(0, 255, 0));
  return frame;
}

class SubWindowTest : public mv::WithTestApp, public ::testing::Test {
 protected:
  SubWindowTest()
      : monitors({Monitor(QRect(0, 0, 1024, 768), true), Monitor(QRect(1024, 0, 640, 480), false)}),
        doc(terminal.settings.get()),
        frame(&doc) {
    mv::setMonitorSource(&monitors);
    CKRUtility::ResetMonitorTable();
    CKRUtility::EnumMonitors();
    terminal.settings->BACK_GROUND_COLOR = KRRgb(1, 2, 3);
    frame.Create();
    sub = std::make_unique<CDlgSubWindow>(&frame);
    sub->SetFrameSource(&source);
    source.frame = TwoColourFrame(200, 150);
    sub->Create();
    sub->resize(400, 300);
    QResizeEvent resize(QSize(400, 300), QSize());
    QApplication::sendEvent(sub.get(), &resize);
  }
  ~SubWindowTest() override {
    sub.reset();
    mv::setMonitorSource(nullptr);
  }

  QImage Paint() {
    QImage image(sub->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    sub->DrawWindow(painter);
    return image;
  }

  shelltest::Terminal terminal;
  mv::FakeMonitorSource monitors;
  mv::RecordingCursor cursor;
  CKRClientDoc doc;
  CMainFrame frame;
  FakeFrameSource source;
  std::unique_ptr<CDlgSubWindow> sub;
};

TEST_F(SubWindowTest, LiveFrameFittedAndKeptWhenCopyingStops) {
  terminal.settings->CUSTOMER_DISPLAY_TYPE = 1;
  EXPECT_EQ(sub->m_wndTrayImage.GetParentRect(), (mv::Rect{0, 0, 400, 300}));
  sub->m_bShowTray = 1;
  sub->m_bCopyLive = 1;
  QImage image = Paint();
  EXPECT_EQ(image.pixel(100, 150), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(300, 150), qRgb(0, 255, 0));

  // The camera moves on, but the window no longer follows it.
  source.frame.setTo(cv::Scalar(255, 0, 0));
  sub->m_bCopyLive = 0;
  image = Paint();
  EXPECT_EQ(image.pixel(100, 150), qRgb(255, 0, 0));
  EXPECT_EQ(source.copies, 1);
}

TEST_F(SubWindowTest, CopiesReuseTheBufferOnceItsSizeIsKnown) {
  sub->m_bShowTray = 1;
  sub->m_bCopyLive = 1;
  Paint();
  const uchar* buffer = sub->m_pTrayImage.data;
  for (int i = 0; i < 3; ++i) Paint();
  EXPECT_EQ(sub->m_pTrayImage.data, buffer);
  EXPECT_EQ(source.copies, 4);
  // A frame of another size is placed anew.
  source.frame = TwoColourFrame(400, 150);
  Paint();
  EXPECT_EQ(sub->m_wndTrayImage.GetParentRect(), (mv::Rect{0, 75, 400, 225}));
}

TEST_F(SubWindowTest, CustomerOppositeTheClerkSeesTrayAndOutlinesTurned) {
  terminal.settings->EXCLUDED_COLOR = KRRgb(0, 0, 255);
  terminal.settings->REGION_WIDTH = 3;
  CKRResult region;
  region.m_nDataType = DATA_TYPE_EXCLUDED;
  region.m_ptArr.m_points = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
  region.m_ptArrTurned.m_points = {{160, 110}, {190, 110}, {190, 140}, {160, 140}};
  doc.m_ResultListArr[0].push_back(region);
  sub->m_bShowTray = 1;
  sub->m_bCopyLive = 1;

  terminal.settings->CUSTOMER_DISPLAY_TYPE = 1;
  QImage image = Paint();
  EXPECT_EQ(image.pixel(100, 150), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(50, 20), qRgb(0, 0, 255));   // the outline's top edge, at (25, 10) of the image
  EXPECT_NE(image.pixel(350, 220), qRgb(0, 0, 255));

  terminal.settings->CUSTOMER_DISPLAY_TYPE = 2;
  image = Paint();
  EXPECT_EQ(image.pixel(100, 150), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(300, 150), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(350, 220), qRgb(0, 0, 255));  // the second outline
  EXPECT_NE(image.pixel(50, 20), qRgb(0, 0, 255));
}

TEST_F(SubWindowTest, WallpaperCentredOrFittedAndNeverTurned) {
  terminal.settings->CUSTOMER_DISPLAY_TYPE = 2;
  sub->m_pWallPaper = TwoColourFrame(100, 50);
  sub->LayoutControls(400, 300);
  EXPECT_EQ(sub->m_wndWallPaper.GetParentRect(), (mv::Rect{150, 125, 250, 175}));
  QImage image = Paint();
  EXPECT_EQ(image.pixel(160, 150), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(10, 10), qRgb(1, 2, 3));

  sub->m_pWallPaper = TwoColourFrame(800, 300);
  sub->LayoutControls(400, 300);
  EXPECT_EQ(sub->m_wndWallPaper.GetParentRect(), (mv::Rect{0, 75, 400, 225}));
}

TEST_F(SubWindowTest, WithoutAWallpaperTheBuiltInPictureIsShown) {
  ASSERT_FALSE(sub->m_fallback.isNull());
  const QImage image = Paint();
  int painted = 0;
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) painted += image.pixel(x, y) != qRgb(1, 2, 3) ? 1 : 0;
  }
  EXPECT_GT(painted, 100);
}

TEST_F(SubWindowTest, TapsNearTheEdgeDoNothingFurtherInTheWindowGoesFullScreen) {
  frame.m_pSubWindow = sub.get();
  sub->setGeometry(100, 100, 400, 300);
  sub->show();
  QTest::mouseClick(sub.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 150));
  EXPECT_EQ(sub->geometry(), QRect(100, 100, 400, 300));
  QTest::mouseClick(sub.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
  EXPECT_EQ(sub->geometry(), QRect(1024, 0, 640, 480));
  frame.m_pSubWindow = nullptr;
}

TEST_F(SubWindowTest, GatheredAccountTotalsEveryTray) {
  mv::RecordingTextMeasurer measurer;
  terminal.settings->SHOW_COUNT = 1;
  terminal.settings->SHOW_SUM_PRICE = 1;
  terminal.settings->TAX_TYPE = 0;
  for (const auto& [code, price] : {std::pair{"A", 200.0}, std::pair{"B", 100.0}}) {
    CKRItem item;
    item.m_strItemCode = QString::fromLatin1(code);
    item.m_dUnitPrice = price;
    doc.m_ItemMaster.push_back(item);
  }
  doc.RecalcItemListForSale();
  for (const char* code : {"A", "B"}) {
    if (doc.GetCurrentResultList().m_nStage > 0) ASSERT_TRUE(doc.AddResultList());
    CKRResultList& list = doc.GetCurrentResultList();
    list.push_back(CKRResult());
    list.back().m_resultData.m_strItemCode = QString::fromLatin1(code);
    list.m_nStage = RESULT_STAGE_RECOGNIZED;
  }
  sub->m_bShowTray = 1;
  terminal.settings->IS_GATHER_ACCOUNT = 0;
  Paint();
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("計 １点　￥１００")));  // the current tray
  measurer.lines.clear();
  terminal.settings->IS_GATHER_ACCOUNT = 1;
  Paint();
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("計 ２点　￥３００"))) << measurer.lines.join(QLatin1Char('|')).toStdString();
}

// A bread whose item is gone from the prices the tray is sold at (deleted
// from the master while the tray is on the screen) is shown to the customer
// as the clerk sees it: outlined in the excluded colour, marked "未登録の商品"
// in that colour, and counted apart above the total of what is sold.
TEST_F(SubWindowTest, ABreadWhoseItemIsGoneIsShownAsTheClerkSeesIt) {
  mv::RecordingTextMeasurer measurer;
  CKRSettings& s = *terminal.settings;
  s.CUSTOMER_DISPLAY_TYPE = 1;  // beside the clerk: not turned
  s.SHOW_NAME = 1;
  s.SHOW_PRICE = 1;
  s.SHOW_COUNT = 1;
  s.SHOW_SUM_PRICE = 1;
  s.TAX_TYPE = 0;
  s.REGION_WIDTH = 3;
  s.EXCLUDED_COLOR = KRRgb(255, 0, 255);
  s.EXTRACT_REGION_COLOR = KRRgb(0, 255, 255);
  for (const auto& [code, price] : {std::pair{"A", 100.0}, std::pair{"B", 250.0}}) {
    CKRItem item;
    item.m_strItemCode = QString::fromLatin1(code);
    item.m_strItemName = QStringLiteral("item ") + item.m_strItemCode;
    item.m_dUnitPrice = price;
    doc.m_ItemMaster.push_back(item);
  }
  CKRResultList& list = doc.GetCurrentResultList();
  for (const auto& [code, left] : {std::pair{"A", 10}, std::pair{"B", 110}}) {
    CKRResult bread;
    bread.m_resultData.m_strItemCode = QString::fromLatin1(code);
    bread.m_ptArr.m_points = {{left, 10}, {left + 30, 10}, {left + 30, 40}, {left, 40}};
    list.push_back(bread);
  }
  list.m_nStage = RESULT_STAGE_RECOGNIZED;
  doc.m_ItemMaster.erase(doc.m_ItemMaster.begin() + 1);  // B's item is gone
  doc.RecalcItemListForSale();
  sub->m_bShowTray = 1;
  sub->m_bCopyLive = 1;

  const QImage image = Paint();
  // The window shows the 200 x 150 frame at twice its size: bread A's box is
  // (20, 20)-(80, 80), B's (220, 20)-(280, 80).
  EXPECT_EQ(image.pixel(50, 20), qRgb(0, 255, 255)) << "the sold bread in its own colour";
  EXPECT_EQ(image.pixel(250, 20), qRgb(255, 0, 255)) << "the bread that sells nothing as excluded";
  const auto excludedInk = [&](const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb p = image.pixel(x, y);
        ink += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) > 200 ? 1 : 0;
      }
    }
    return ink;
  };
  EXPECT_GT(excludedInk(QRect(185, 25, 130, 50)), 20) << "its mark is drawn in the excluded colour";
  EXPECT_EQ(excludedInk(QRect(0, 25, 150, 50)), 0);
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("未登録の商品"))) << "the mark";
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("未登録の商品 １点"))) << "counted apart";
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("計 １点　￥１００")))
      << "the total of what is sold: " << measurer.lines.join(QLatin1Char('|')).toStdString();
}

// Breads side by side whose labels are wider than they are: the customer
// sees every label and mark clear of the others and of the totals, placed as
// the clerk's screen places them for the same tray (the shared placement):
// the sold labels and the marks together, in the list's order, turned for a
// customer opposite the clerk. Before, the marks were drawn where their
// breads' boxes put them, one over the other and over the sold labels.
TEST_F(SubWindowTest, LabelsAndMarksOfBreadsSideBySideAreKeptClearAsOnTheClerksScreen) {
  mv::FixedTextMeasurer measurer;  // 10 pixels a character, lines 20 high
  CKRSettings& s = *terminal.settings;
  s.SHOW_NAME = 1;
  s.SHOW_PRICE = 1;
  s.SHOW_COUNT = 1;
  s.SHOW_SUM_PRICE = 1;
  s.TAX_TYPE = 0;
  s.REGION_WIDTH = 2;
  s.EXCLUDED_COLOR = KRRgb(255, 0, 255);
  CKRItem item;
  item.m_strItemCode = QStringLiteral("A");
  item.m_strItemName = QStringLiteral("item A");
  item.m_dUnitPrice = 100;
  doc.m_ItemMaster.push_back(item);
  doc.RecalcItemListForSale();
  sub->m_bShowTray = 1;
  sub->m_bCopyLive = 1;
  // The 200 x 150 frame at twice its size: a bread 20 x 30 in the frame is
  // 40 x 60 on the window, a mark ("未登録の商品") 60 wide. The right bread
  // comes first in the list: where their boxes alone put the marks, the left
  // one's, drawn after it, lies over its 「未登」.
  struct Case {
    const char* name;
    const char* right;  // item codes ("X": none, its bread sells nothing)
    const char* left;
    int x, y;  // the right bread's top left in the frame
    int displayType;
    int marks;
  } cases[] = {
      {"two breads that sell nothing", "X", "X", 90, 60, 1, 2},
      {"the same, opposite the clerk", "X", "X", 90, 60, 2, 2},
      {"a sold bread and one that sells nothing", "A", "X", 90, 60, 1, 1},
      {"the same under the totals", "A", "X", 150, 115, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.CUSTOMER_DISPLAY_TYPE = c.displayType;
    CKRResultList& list = doc.GetCurrentResultList();
    list.clear();
    for (const auto& [code, x] : {std::pair{c.right, c.x}, std::pair{c.left, c.x - 20}}) {
      CKRResult bread;
      bread.m_resultData.m_strItemCode = QString::fromLatin1(code);
      bread.m_ptArr.m_points = {{x, c.y}, {x + 20, c.y}, {x + 20, c.y + 30}, {x, c.y + 30}};
      // Turned by 180 degrees in the frame.
      for (const cv::Point& p : bread.m_ptArr.m_points) bread.m_ptArrTurned.m_points.emplace_back(200 - p.x, 150 - p.y);
      list.push_back(bread);
    }
    list.m_nStage = RESULT_STAGE_RECOGNIZED;

    // The clerk's screen's placement of the same tray on the same picture,
    // clear of the totals.
    CKRViewData clerk;
    clerk.m_pSettings = &s;
    clerk.m_bShowUnsoldCount = true;
    clerk.CalcLayout(sub->width(), sub->height());
    clerk.FitImageRectAt(mv::Rect{0, 0, sub->width(), sub->height()}, 200, 150);
    const mv::Rect client{0, 0, sub->width(), sub->height()};
    const mv::Rect totals = clerk.TotalRect(doc.PriceOf(list), client, 0);
    const std::vector<KRNamePriceLabel> placed = clerk.CalcNamePriceLabelsClearOf(
        list, *doc.PricesOf(list), sub->m_wndTrayImage, client, c.displayType == 2 ? 1 : 0, {totals});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(std::count_if(placed.begin(), placed.end(), [](const KRNamePriceLabel& l) { return !l.sold; }), c.marks);
    const int gap = sub->m_wndTrayImage.m_nOutlineWidth + sub->m_wndTrayImage.m_nThickness;
    const auto grown = [&](const mv::Rect& r) { return r.ToQRect().adjusted(-gap, -gap, gap, gap); };
    for (const KRNamePriceLabel& l : placed) EXPECT_FALSE(l.hidden) << l.result;
    EXPECT_FALSE(grown(placed[0].box).intersects(placed[1].box.ToQRect())) << "the labels meet";

    // The window paints the labels' halos there and nowhere else.
    const QImage image = Paint();
    int stray = 0;
    std::vector<int> halo(placed.size(), 0);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != qRgb(255, 255, 255)) continue;
        bool inLabel = false;
        for (size_t i = 0; i < placed.size(); ++i) {
          if (!grown(placed[i].box).contains(x, y)) continue;
          ++halo[i];
          inLabel = true;
        }
        if (!inLabel && !totals.ToQRect().contains(x, y)) ++stray;
      }
    }
    for (size_t i = 0; i < placed.size(); ++i) EXPECT_GT(halo[i], 20) << "label " << i << " is not painted";
    EXPECT_EQ(stray, 0) << "a label is painted outside its place";
    // And records them as placed, to the pixel and the font.
    ASSERT_EQ(sub->m_placedLabels.size(), placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
      const KRNamePriceLabel& painted = sub->m_placedLabels[i];
      EXPECT_EQ(painted.result, placed[i].result);
      EXPECT_EQ(painted.box, placed[i].box) << i;
      EXPECT_EQ(painted.name, placed[i].name) << i;
      EXPECT_EQ(painted.price, placed[i].price) << i;
      EXPECT_EQ(painted.font, placed[i].font) << i;
    }
  }
}

}  // namespace
