#include "shell/ui/view_data.h"

#include "shell/ui/kr_wnd.h"
#include "shell/ui/ui_test_support.h"

#include "foundation/kr_utility.h"
#include "foundation/system_services.h"
#include "model/item.h"
#include "model/result_list.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

// Records every line the painter measures (texts are measured before they
// are drawn).
class RecordingMeasurer : public mv::FixedTextMeasurer {
 public:
  int LineWidth(const QString& line, const QFont& font) override {
    lines.append(line);
    return FixedTextMeasurer::LineWidth(line, font);
  }
  QStringList lines;
};

CKRResult Region(const QString& code, int left, int top, int right, int bottom, int dataType = 0, int candidates = 2) {
  CKRResult r;
  r.m_resultData.SetItemCode(code);
  r.m_ptArr.m_points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  r.m_ptArrTurned.m_points = {{1000 - right, 1000 - bottom}, {1000 - left, 1000 - bottom}, {1000 - left, 1000 - top}};
  r.m_nDataType = dataType;
  for (int i = 0; i < candidates; ++i) r.m_listCandidate.insert(CKRResultData(code, 10.0 + i));
  return r;
}

CKRItem Item(const QString& code, const QString& name, double price) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = name;
  item.m_dUnitPrice = price;
  return item;
}

class ViewDataTest : public mv::WithTestApp, public ::testing::Test {
 protected:
  ViewDataTest() : settings(0) {
    painter.m_pSettings = &settings;
    settings.MONETARY_UNIT = QStringLiteral("￥");
    settings.DECIMAL_PLACES = 0;
    settings.TAX_TYPE = 0;
    items.push_back(Item(QStringLiteral("1"), QStringLiteral("Ampan"), 100));
    items.push_back(Item(QStringLiteral("2"), QStringLiteral("Melon"), 150));
  }

  std::vector<KRNamePriceLabel> Labels(const CKRResultList& list, const mv::Rect& bounds, int* passes = nullptr) {
    return painter.CalcNamePriceLabels(list, items, text, bounds, 0, passes);
  }

  RecordingMeasurer measurer;  // 10 pixels a character, lines 20 high
  CKRSettings settings;
  CKRViewData painter;
  CKRItemList items;
  CKRWnd text;
};

TEST_F(ViewDataTest, LayoutScalesLengthsWithTheirFloors) {
  settings.BASE_DISPLAY_SIZE = QSize(1024, 768);
  struct Case {
    int cx, cy;
    double scale;
    int margin, pen, inset, border, title, listItemWidth;
  } cases[] = {
      {1024, 768, 1.0, 16, 8, 10, 3, 70, 243},
      {1280, 1024, 1.25, 20, 10, 12, 3, 87, 303},
      {160, 120, 0.15625, 2, 4, 10, 1, 10, 37},
      {2048, 100, 100.0 / 768, 2, 4, 10, 1, 9, 31},  // the height decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
    painter.CalcLayout(c.cx, c.cy);
    EXPECT_NEAR(painter.m_dLayoutScale, c.scale, 0.002);
    EXPECT_EQ(painter.Length(KR_LEN_MARGIN), c.margin);
    EXPECT_EQ(painter.m_nOutlinePenWidth, c.pen);
    EXPECT_EQ(painter.Length(KR_LEN_TEXT_INSET), c.inset);
    EXPECT_EQ(painter.Length(KR_LEN_BORDER_WIDTH), c.border);
    EXPECT_EQ(painter.Length(KR_LEN_TITLE_HEIGHT), c.title);
    EXPECT_EQ(painter.ListLength(KR_LIST_ITEM_CELL_WIDTH), c.listItemWidth);
    EXPECT_EQ(painter.m_nTextThickness, 1);
  }
}

TEST_F(ViewDataTest, BaseTableAndScaledPoints) {
  const int* base = KRBaseListLengths();
  const int expected[KR_LIST_LENGTH_COUNT] = {0, 614, 291, 321, 243, 287, 192, 192, 192, 192, 190, 178};
  for (int i = 1; i < KR_LIST_LENGTH_COUNT; ++i) EXPECT_EQ(base[i], expected[i]) << i;

  painter.m_mapBaseLayoutPoint[7] = {100, 50};
  painter.m_mapBaseLayoutPoint[8] = {-10, 3};
  painter.CalcLayout(512, 384);
  EXPECT_EQ(painter.LayoutPoint(7), std::make_pair(50, 25));
  EXPECT_EQ(painter.LayoutPoint(8), std::make_pair(0, 1));  // negative becomes 0
  EXPECT_EQ(painter.LayoutPoint(9), std::make_pair(0, 0));
}

TEST_F(ViewDataTest, BaseSizeFromPrimaryMonitorWhenUnset) {
  settings.BASE_DISPLAY_SIZE = QSize(0, 768);
  CKRUtility::MonitorInfo primary;
  primary.rcMonitor = QRect(0, 0, 800, 600);
  primary.dwFlags = CKRUtility::MONITORINFOF_PRIMARY;
  mv::FakeMonitorSource monitors({primary});
  mv::setMonitorSource(&monitors);
  CKRUtility::ResetMonitorTable();
  CKRUtility::EnumMonitors();
  painter.CalcLayout(1600, 1200);
  EXPECT_DOUBLE_EQ(painter.m_dLayoutScale, 2.0);
  // Without any primary monitor the base layout's 1024 x 768 is used.
  CKRUtility::ResetMonitorTable();
  painter.CalcLayout(2048, 1536);
  EXPECT_DOUBLE_EQ(painter.m_dLayoutScale, 2.0);
  mv::setMonitorSource(nullptr);
}

TEST_F(ViewDataTest, ImageMappingRoundTrips) {
  const mv::Rect fitted = painter.FitImageRect(1600, 1200, 800, 800);
  EXPECT_EQ(fitted, (mv::Rect{0, 100, 800, 700}));
  EXPECT_DOUBLE_EQ(painter.m_dImageScale, 0.5);
  const KRPoints screen = painter.ImageToScreen({{0, 0}, {1599, 1199}, {3, 3}});
  EXPECT_EQ(screen, (KRPoints{{0, 100}, {800, 700}, {2, 102}}));
  EXPECT_EQ(painter.ScreenToImage({{0, 100}, {400, 400}}), (KRPoints{{0, 0}, {800, 600}}));
  EXPECT_EQ(painter.ImageRectToScreen(mv::Rect{200, 200, 0, 0}), (mv::Rect{0, 100, 100, 200}));
  EXPECT_EQ(painter.ImageRectToScreen(mv::Rect{0, 0, 0, 0}), (mv::Rect{}));
}

TEST_F(ViewDataTest, OutlineColourRules) {
  settings.EXCLUDED_COLOR = KRRgb(1, 0, 0);
  settings.CORRECTED_COLOR = KRRgb(2, 0, 0);
  settings.EXTRACT_REGION_COLOR = KRRgb(3, 0, 0);
  settings.HIGH_RELIABILITY_COLOR = KRRgb(4, 0, 0);
  settings.LOW_RELIABILITY_COLOR = KRRgb(5, 0, 0);
  struct Case {
    int type;
    int candidates;
    KRColor color;
  } cases[] = {
      {DATA_TYPE_EXCLUDED | DATA_TYPE_CORRECTED, 1, KRRgb(1, 0, 0)},
      {DATA_TYPE_CORRECTED | DATA_TYPE_HIGH_RELIABILITY, 2, KRRgb(2, 0, 0)},
      {DATA_TYPE_HIGH_RELIABILITY, 1, KRRgb(3, 0, 0)},
      {DATA_TYPE_HIGH_RELIABILITY, 2, KRRgb(4, 0, 0)},
      {DATA_TYPE_LOW_RELIABILITY, 2, KRRgb(5, 0, 0)},
      {0, 2, KRRgb(0, 255, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(painter.RegionColor(Region(QStringLiteral("1"), 0, 0, 9, 9, c.type, c.candidates)), c.color)
        << c.type << " " << c.candidates;
  }
}

TEST_F(ViewDataTest, OutlinesDrawnInTheirColourOnTheScreen) {
  settings.REGION_WIDTH = 3;
  settings.EXCLUDED_COLOR = KRRgb(255, 0, 0);
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 20, 20, 60, 60, DATA_TYPE_EXCLUDED));
  list.push_back(Region(QStringLiteral("2"), 100, 20, 140, 60, DATA_TYPE_LOW_RELIABILITY));
  settings.LOW_RELIABILITY_COLOR = KRRgb(255, 255, 0);
  CKRResultList single;
  single.push_back(Region(QStringLiteral("1"), 0, 0, 0, 0));
  single[0].m_ptArr.m_points.resize(1);
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter p(&image);
    painter.DrawRegion(p, &list, 0);
    painter.DrawRegion(p, &single, 0);  // one point: nothing
    painter.DrawRegion(p, nullptr, 0);
  }
  EXPECT_EQ(image.pixel(40, 20), qRgb(255, 0, 0));    // the excluded one's top edge
  EXPECT_EQ(image.pixel(140, 40), qRgb(255, 255, 0));  // the other's right edge
  EXPECT_EQ(image.pixel(40, 40), qRgb(0, 0, 0));       // no fill
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
}

// Region outlines are stroked once and the kept stroke filled on later
// repaints: the pixels are those of drawing the polygon with the wide
// round-joined pen, smoothed or not, sharp corners included.
TEST_F(ViewDataTest, KeptOutlineStrokesDrawWhatThePenDraws) {
  struct Case {
    const char* name;
    KRPoints points;
    int width;
    bool smooth;
  };
  const KRPoints square{{20, 20}, {80, 20}, {80, 80}, {20, 80}};
  KRPoints spiky;
  for (int i = 0; i < 24; ++i) {
    const double angle = i * CV_PI / 12, radius = i % 2 == 0 ? 40 : 12;
    spiky.emplace_back(100 + static_cast<int>(radius * std::cos(angle)), 50 + static_cast<int>(radius * std::sin(angle)));
  }
  const Case cases[] = {
      {"square, wide pen", square, 10, false},
      {"spiky, wide pen", spiky, 10, false},
      {"spiky, smoothed", spiky, 7, true},
      {"square, two pixels", square, 2, false},
      {"square, hairline", square, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKRResultList list;
    list.push_back(Region(QStringLiteral("1"), 0, 0, 1, 1));
    list[0].m_ptArr.m_points = c.points;
    settings.REGION_WIDTH = c.width;
    const QColor colour = KRToQColor(painter.RegionColor(list[0]));
    auto render = [&](bool byPen) {
      QImage image(200, 100, QImage::Format_RGB32);
      image.fill(Qt::black);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing, c.smooth);
      if (byPen) {
        QPolygon polygon;
        for (const cv::Point& pt : c.points) polygon << QPoint(pt.x, pt.y);
        p.setPen(QPen(colour, c.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(polygon);
      } else {
        painter.DrawRegion(p, &list, 0);
      }
      return image;
    };
    const QImage byPen = render(true);
    EXPECT_EQ(render(false), byPen);  // stroked and kept
    EXPECT_EQ(render(false), byPen);  // from the kept stroke
  }
}

TEST_F(ViewDataTest, CentredLabelsStackNameAboveAndPriceBelowTheCentre) {
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 100, 100, 199, 199));
  const auto labels = Labels(list, mv::Rect{0, 0, 1000, 1000});
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].region, (mv::Rect{100, 100, 200, 200}));
  EXPECT_EQ(labels[0].nameText, QStringLiteral("Ampan"));
  EXPECT_EQ(labels[0].priceText, QStringLiteral("￥１００"));
  EXPECT_EQ(labels[0].name, (mv::Rect{125, 130, 175, 150}));
  EXPECT_EQ(labels[0].price, (mv::Rect{130, 150, 170, 170}));
  EXPECT_EQ(labels[0].box, (mv::Rect{125, 130, 175, 170}));
}

TEST_F(ViewDataTest, LabelTextsFollowTheSettings) {
  items[0].m_strItemName = QStringLiteral("A&B");
  settings.MONETARY_UNIT = QStringLiteral("%s%%");  // never a format
  settings.TAX_TYPE = 2;
  settings.TAX_RATE = 8;
  settings.CORRECTED_FONT_COLOR = KRRgb(9, 9, 9);
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 0, 0, 99, 99, DATA_TYPE_CORRECTED | DATA_TYPE_LOW_RELIABILITY));
  list.push_back(Region(QStringLiteral("9"), 0, 0, 99, 99));  // not in the item list: no label
  list.push_back(Region(QStringLiteral("2"), 0, 0, 99, 99, DATA_TYPE_EXCLUDED));
  auto labels = Labels(list, mv::Rect{0, 0, 1000, 1000});
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].nameText, QStringLiteral("A&&B"));
  EXPECT_EQ(labels[0].priceText, QStringLiteral("%s%１０８"));
  EXPECT_EQ(labels[0].color, KRRgb(9, 9, 9));

  settings.SHOW_NAME = 0;
  labels = Labels(list, mv::Rect{0, 0, 1000, 1000});
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_TRUE(labels[0].name.IsEmpty());
  EXPECT_EQ(labels[0].box, labels[0].price);
  settings.SHOW_PRICE = 0;
  EXPECT_TRUE(Labels(list, mv::Rect{0, 0, 1000, 1000}).empty());
}

TEST_F(ViewDataTest, OverlappingLabelsAreSeparatedByTheVerticalAlignment) {
  settings.ADJUST_NAME_AND_PRICE = 1;
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 100, 100, 199, 199));
  list.push_back(Region(QStringLiteral("2"), 100, 100, 199, 199));
  const mv::Rect bounds{0, 0, 1000, 1000};
  struct Case {
    int align;
    int firstTop, secondTop;
  } cases[] = {
      {0x00, 140, 100},  // equal tops: the first of the pair moves down by the overlap
      {0x10, 150, 110},  // the lower (the first) down by the rest, the upper up by half
      {0x20, 160, 120},  // the upper (the second) moves up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    settings.NAME_PRICE_ALIGN = c.align;
    int passes = 0;
    const auto labels = Labels(list, bounds, &passes);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].box.top, c.firstTop);
    EXPECT_EQ(labels[1].box.top, c.secondTop);
    EXPECT_FALSE(labels[0].box.left < 0);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(labels[0].name.top, labels[0].box.top);
  }
}

TEST_F(ViewDataTest, LabelsStayInsideTheBoundsAndReturnToTheirRegion) {
  settings.ADJUST_NAME_AND_PRICE = 1;
  settings.NAME_PRICE_ALIGN = 0x00;
  CKRResultList list;
  // A thin region at the top edge: the first label pushed below it comes
  // back to touch it.
  list.push_back(Region(QStringLiteral("1"), 100, 0, 199, 9));
  list.push_back(Region(QStringLiteral("2"), 100, 0, 199, 9));
  // A label past the right edge, and one below the bottom.
  list.push_back(Region(QStringLiteral("1"), 480, 300, 579, 399));
  list.push_back(Region(QStringLiteral("2"), 300, 490, 399, 589));
  const auto labels = Labels(list, mv::Rect{0, 0, 500, 500});
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0].box.top, 10);  // moved down by 40, then back to the region's bottom
  EXPECT_EQ(labels[1].box.top, 0);
  EXPECT_EQ(labels[2].box.right, 500);
  EXPECT_EQ(labels[3].box.bottom, 500);
  for (const auto& l : labels) {
    EXPECT_GE(l.box.left, 0);
    EXPECT_LE(l.box.right, 500);
  }
}

TEST_F(ViewDataTest, UnknownVerticalAlignmentRunsToThePassLimit) {
  settings.ADJUST_NAME_AND_PRICE = 1;
  settings.NAME_PRICE_ALIGN = 0x31;
  CKRResultList list;
  for (int i = 0; i < 20; ++i) list.push_back(Region(QStringLiteral("1"), 100, 100, 199, 199));
  int passes = 0;
  const auto labels = Labels(list, mv::Rect{0, 0, 1000, 1000}, &passes);
  EXPECT_EQ(passes, CKRViewData::kMaxLabelPasses);
  EXPECT_EQ(labels.size(), 20u);
}

// A label of a name over a price filling box.
KRNamePriceLabel LabelAt(const mv::Rect& box) {
  KRNamePriceLabel label;
  label.region = box;
  label.box = box;
  const int middle = (box.top + box.bottom) / 2;
  label.name = mv::Rect{box.left, box.top, box.right, middle};
  label.price = mv::Rect{box.left + 4, middle, box.right - 4, box.bottom};
  return label;
}

mv::Rect Scaled(const mv::Rect& r, double f) {
  return mv::Rect{static_cast<int>(r.left * f), static_cast<int>(r.top * f), static_cast<int>(r.right * f),
                  static_cast<int>(r.bottom * f)};
}

int OverlapOf(const mv::Rect& a, const mv::Rect& b) {
  const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

bool Meet(const mv::Rect& a, const mv::Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The gap between a label and its bread, across or down.
int GapOf(const mv::Rect& label, const mv::Rect& region) {
  return std::max({0, region.left - label.right, label.left - region.right, region.top - label.bottom,
                   label.top - region.bottom});
}

// The nearest clear places for a box of box's size, found by trying every
// place inside bounds that meets none of the rectangles: the shortest step
// to one no further from region than reach, and the least gap to region of
// any (INT_MAX: none).
struct Nearest {
  int step = INT_MAX;
  int gap = INT_MAX;
};
Nearest NearestByTrying(const mv::Rect& box, const mv::Rect& region, const std::vector<mv::Rect>& inTheWay,
                        const mv::Rect& bounds, int reach) {
  Nearest nearest;
  const int w = box.Width(), h = box.Height();
  for (int top = bounds.top; top + h <= bounds.bottom; ++top) {
    for (int left = bounds.left; left + w <= bounds.right; ++left) {
      const mv::Rect place{left, top, left + w, top + h};
      if (std::any_of(inTheWay.begin(), inTheWay.end(), [&](const mv::Rect& r) { return Meet(place, r); })) continue;
      const int gap = GapOf(place, region);
      nearest.gap = std::min(nearest.gap, gap);
      if (gap <= reach) nearest.step = std::min(nearest.step, std::abs(left - box.left) + std::abs(top - box.top));
    }
  }
  return nearest;
}

// Breads on the totals (bottom right, left of a button) or with their
// labels on one another or side by side, at the label sizes of the base
// display and of a 1600 x 1200 one. A label off the boxes and the halo's gap
// away from the labels before it stays; every other one moves, taking its name and price along, clear of the
// boxes, of the labels that stay and of those moved before it by the halo's
// gap, and as near its bread as room allows (checked against every place
// there is): by the shortest step to a place within its reach, or, where it
// has none (these labels have no smaller size), at the clear place nearest
// its bread, further away, rather than on another label.
TEST_F(ViewDataTest, LabelsMovedOffTheBoxesKeepClearOfOneAnother) {
  const mv::Rect screen{0, 0, 1024, 768};
  const mv::Rect totals{560, 690, 840, 752}, button{848, 632, 1008, 752};
  struct Case {
    const char* what;
    std::vector<mv::Rect> labels;  // base display
    std::vector<bool> moves;
    size_t further;  // the label with no clear place within its reach (none: past the end)
  } cases[] = {
      {"two breads one above the other", {{650, 640, 750, 700}, {650, 702, 750, 762}}, {true, true}, 2},
      // Two stay (off the totals), four move. The third moved one finds the
      // places above the totals taken: the nearest clear one is past its
      // reach.
      {"several close breads",
       {{600, 540, 700, 600}, {580, 620, 680, 680}, {700, 640, 800, 700}, {600, 700, 700, 760},
        {720, 705, 820, 765}, {470, 690, 570, 750}},
       {false, false, true, true, true, true},
       4},
      {"two labels on one another off the boxes", {{100, 100, 200, 160}, {120, 130, 220, 190}}, {false, true}, 2},
      // The second's text within the first's halo.
      {"two labels side by side, touching", {{100, 100, 200, 160}, {200, 110, 300, 170}}, {false, true}, 2},
      {"two labels one above the other, a few pixels apart", {{100, 100, 200, 160}, {100, 165, 200, 225}},
       {false, true}, 2},
  };
  for (const Case& c : cases) {
    for (const double f : {1.0, 1600.0 / 1024.0}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(f));
      painter.CalcLayout(static_cast<int>(1024 * f), static_cast<int>(768 * f));
      const int gap = static_cast<int>(12 * f);
      const mv::Rect bounds = Scaled(screen, f);
      const std::vector<mv::Rect> boxes{Scaled(totals, f), Scaled(button, f)};
      std::vector<KRNamePriceLabel> labels;
      for (const mv::Rect& r : c.labels) labels.push_back(LabelAt(Scaled(r, f)));
      const std::vector<KRNamePriceLabel> before = labels;
      painter.KeepLabelsClear(labels, boxes, bounds, gap);
      for (size_t i = 0; i < labels.size(); ++i) {
        const KRNamePriceLabel& l = labels[i];
        SCOPED_TRACE(i);
        ASSERT_FALSE(l.hidden);
        EXPECT_EQ(l.box != before[i].box, c.moves[i]) << "moved";
        EXPECT_FALSE(Meet(l.box, boxes[0]) || Meet(l.box, boxes[1])) << "on the totals or the button";
        EXPECT_TRUE(l.box.left >= 0 && l.box.top >= 0 && l.box.right <= bounds.right && l.box.bottom <= bounds.bottom);
        const int dx = l.box.left - before[i].box.left, dy = l.box.top - before[i].box.top;
        EXPECT_EQ(l.name, (mv::Rect{before[i].name.left + dx, before[i].name.top + dy, before[i].name.right + dx,
                                    before[i].name.bottom + dy}));
        EXPECT_EQ(l.price.top - l.name.top, before[i].price.top - before[i].name.top);
        EXPECT_LE(painter.LabelReach(l), static_cast<int>(64 * f));
        for (size_t j = 0; j < labels.size(); ++j) {
          if (j == i) continue;
          const mv::Rect& o = labels[j].box;
          EXPECT_FALSE(Meet(mv::Rect{l.box.left - gap, l.box.top - gap, l.box.right + gap, l.box.bottom + gap}, o))
              << "label " << j << " within the halo of label " << i;
        }
        if (!c.moves[i]) continue;
        // What was in its way when it moved: the boxes, the labels that stay
        // and those moved before it.
        std::vector<mv::Rect> inTheWay = boxes;
        for (size_t j = 0; j < labels.size(); ++j) {
          const mv::Rect& o = labels[j].box;
          if (j != i && (!c.moves[j] || j < i)) inTheWay.push_back(mv::Rect{o.left - gap, o.top - gap, o.right + gap, o.bottom + gap});
        }
        const int reach = painter.LabelReach(l);
        const Nearest nearest = NearestByTrying(before[i].box, l.region, inTheWay, bounds, reach);
        if (i == c.further) {
          EXPECT_EQ(nearest.step, INT_MAX) << "a place within its reach was left";
          EXPECT_EQ(GapOf(l.box, l.region), nearest.gap) << "not the clear place nearest its bread";
          EXPECT_GT(nearest.gap, reach);
        } else {
          EXPECT_EQ(std::abs(dx) + std::abs(dy), nearest.step) << "not the shortest step";
          EXPECT_LE(GapOf(l.box, l.region), reach) << "far from its bread";
        }
      }
    }
  }
}

// No room clear of the box for two labels: the first goes just above the
// box; the second, with no clear place anywhere, is marked hidden and not
// drawn, rather than covering the first or the box.
TEST_F(ViewDataTest, ALabelWithoutRoomAnywhereIsNotDrawn) {
  const mv::Rect bounds{0, 0, 200, 100};
  const std::vector<mv::Rect> boxes{{0, 50, 200, 100}};  // the lower half is taken
  std::vector<KRNamePriceLabel> labels{LabelAt({40, 55, 160, 95}), LabelAt({40, 60, 160, 100})};
  painter.KeepLabelsClear(labels, boxes, bounds);
  EXPECT_FALSE(labels[0].hidden);
  EXPECT_EQ(labels[0].box, (mv::Rect{40, 10, 160, 50})) << "just above the box";
  EXPECT_TRUE(labels[1].hidden);

  // Two breads in a picture with room for one label: the screen shows the
  // first bread's label and nothing of the second's.
  settings.ADJUST_NAME_AND_PRICE = 0;
  CKRResultList both, first;
  both.push_back(Region(QStringLiteral("1"), 0, 0, 59, 44));
  both.push_back(Region(QStringLiteral("2"), 0, 0, 59, 44));
  first.push_back(both[0]);
  const mv::Rect picture{0, 0, 60, 45};
  const auto paint = [&](const CKRResultList& list) {
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter p(&image);
    painter.DrawNamePriceClearOf(p, &list, &items, &text, picture, 0, {});
    return image;
  };
  const QImage one = paint(first);
  const QImage two = paint(both);
  ASSERT_EQ(painter.m_placedLabels.size(), 2u);
  EXPECT_FALSE(painter.m_placedLabels[0].hidden);
  EXPECT_TRUE(painter.m_placedLabels[1].hidden);
  EXPECT_EQ(two, one);
}

// Text metrics that follow the font: a character half the pixel size wide,
// a line as high as the pixel size.
class ScalingMeasurer : public mv::FixedTextMeasurer {
 public:
  int LineWidth(const QString& line, const QFont& font) override {
    return font.pixelSize() * static_cast<int>(line.size()) / 2;
  }
  int LineHeight(const QFont& font) override { return font.pixelSize(); }
  int Ascent(const QFont& font) override { return font.pixelSize() * 3 / 4; }
};

// A bread under a button, the places around the button taken by other
// labels but for a strip above it too low for the bread's label: the label
// is drawn smaller in the strip, next to its bread, rather than moved to
// the first place far away that its size fits.
TEST_F(ViewDataTest, ALabelWithoutRoomNearItsBreadIsDrawnSmallerThere) {
  ScalingMeasurer scaling;
  settings.FONT_SIZE_MIN = 8;
  text.m_font.setPixelSize(20);
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 100, 100, 199, 159));
  const mv::Rect bounds{0, 0, 1000, 1000};
  std::vector<KRNamePriceLabel> labels = Labels(list, bounds);
  ASSERT_EQ(labels.size(), 1u);
  ASSERT_EQ(labels[0].box, (mv::Rect{125, 110, 175, 150}));  // "Ampan" over "￥１００", 20 px
  const mv::Rect button{80, 90, 220, 170};
  const mv::Rect strip{80, 60, 220, 90};  // 30 high
  for (const mv::Rect& other : {mv::Rect{40, 20, 260, 60}, mv::Rect{20, 60, 80, 230}, mv::Rect{220, 60, 280, 230},
                                mv::Rect{80, 170, 220, 230}}) {
    labels.push_back(LabelAt(other));
  }
  const std::vector<KRNamePriceLabel> before = labels;
  painter.KeepLabelsClear(labels, {button}, bounds);
  const KRNamePriceLabel& l = labels[0];
  EXPECT_FALSE(l.hidden);
  EXPECT_LT(l.font.pixelSize(), 20);
  EXPECT_GE(l.font.pixelSize(), 14) << "no smaller than it must be";
  EXPECT_TRUE(l.box.left >= strip.left && l.box.top >= strip.top && l.box.right <= strip.right &&
              l.box.bottom <= strip.bottom)
      << l.box.left << "," << l.box.top << " " << l.box.right << "," << l.box.bottom;
  // Name over price, measured in the smaller font.
  EXPECT_EQ(l.name.Height(), l.font.pixelSize());
  EXPECT_EQ(l.name.bottom, l.price.top);
  EXPECT_EQ(l.box, KRUnionRect(l.name, l.price));
  for (size_t i = 1; i < labels.size(); ++i) EXPECT_EQ(labels[i].box, before[i].box) << "the others stay";
}

// A bread deep under a box, no place within its label's reach: the label
// goes to the clear place nearest its bread (just below the box, straight
// down), in the largest size that fits there: its own where the room below
// is open, smaller where only a low strip is left.
TEST_F(ViewDataTest, ALabelWithoutRoomWithinItsReachGoesToTheNearestClearPlace) {
  ScalingMeasurer scaling;
  settings.FONT_SIZE_MIN = 8;
  text.m_font.setPixelSize(20);
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 100, 100, 199, 159));
  const mv::Rect bounds{0, 0, 1000, 1000};
  const std::vector<KRNamePriceLabel> placed = Labels(list, bounds);
  ASSERT_EQ(placed.size(), 1u);
  ASSERT_EQ(placed[0].box, (mv::Rect{125, 110, 175, 150}));
  ASSERT_LT(placed[0].region.bottom + painter.LabelReach(placed[0]), 330);
  const mv::Rect box{0, 0, 1000, 330};
  struct Case {
    const char* what;
    std::vector<mv::Rect> boxes;
    int px;
  } cases[] = {
      {"open below", {box}, 20},
      {"a strip 25 high below", {box, mv::Rect{0, 355, 1000, 1000}}, 12},  // 24 high in 12 px
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KRNamePriceLabel> labels = placed;
    painter.KeepLabelsClear(labels, c.boxes, bounds);
    const KRNamePriceLabel& l = labels[0];
    ASSERT_FALSE(l.hidden);
    EXPECT_EQ(l.font.pixelSize(), c.px);
    EXPECT_EQ(l.box.top, 330);
    EXPECT_EQ(l.box.Height(), 2 * c.px);
    EXPECT_EQ((l.box.left + l.box.right) / 2, 150) << "straight down";
  }
}

// The picture fitted narrower than the screen: a label reaching past the
// picture's edge moves into it by the shortest step.
TEST_F(ViewDataTest, ALabelReachingOutOfThePictureMovesIntoIt) {
  const mv::Rect screen{0, 0, 1000, 1000};
  ASSERT_EQ(painter.FitImageRect(500, 1000, 1000, 1000), (mv::Rect{250, 0, 750, 1000}));
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 0, 100, 29, 159));    // "Ampan" 50 wide on a bread 30 wide
  list.push_back(Region(QStringLiteral("2"), 200, 100, 259, 159));  // inside
  const std::vector<KRNamePriceLabel> placed = Labels(list, screen);
  ASSERT_EQ(placed[0].box.left, 240);
  const std::vector<KRNamePriceLabel> labels = painter.CalcNamePriceLabelsClearOf(list, items, text, screen, 0, {});
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].box, (mv::Rect{250, placed[0].box.top, 300, placed[0].box.bottom}));
  EXPECT_EQ(labels[0].name.left - labels[0].box.left, placed[0].name.left - placed[0].box.left);
  EXPECT_EQ(labels[1].box, placed[1].box);
}

// A recognised bread whose item is gone from the prices (deleted from the
// master while the tray is on the screen) sells nothing: the screen marks it
// "未登録の商品" in the excluded colour, a label of one line in its bread's
// box, among the other labels in the list's order and whatever lines the
// settings show of theirs. An excluded bread is no sale either but has no
// mark; a tray still being recognised has none; and the plain labels (the
// saved checkout picture, the live regions) stay the sold ones.
TEST_F(ViewDataTest, ABreadThatSellsNothingIsMarked) {
  settings.EXCLUDED_COLOR = KRRgb(200, 0, 0);
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 0, 0, 99, 99));
  list.push_back(Region(QStringLiteral("9"), 200, 0, 299, 99));                       // its item gone
  list.push_back(Region(QStringLiteral("9"), 400, 0, 499, 99, DATA_TYPE_EXCLUDED));  // excluded
  list.push_back(Region(QStringLiteral("2"), 600, 0, 699, 99));
  list.m_nStage = RESULT_STAGE_RECOGNIZED;
  const mv::Rect bounds{0, 0, 800, 200};
  const QString mark = QStringLiteral("未登録の商品");
  struct Case {
    int showName, showPrice;
    size_t labels;
  } cases[] = {{1, 1, 3}, {0, 1, 3}, {0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.showName) + std::to_string(c.showPrice));
    settings.SHOW_NAME = c.showName;
    settings.SHOW_PRICE = c.showPrice;
    const auto labels = painter.CalcNamePriceLabelsClearOf(list, items, text, bounds, 0, {});
    ASSERT_EQ(labels.size(), c.labels);
    const auto found = std::find_if(labels.begin(), labels.end(), [](const KRNamePriceLabel& l) { return !l.sold; });
    ASSERT_NE(found, labels.end());
    EXPECT_EQ(found->result, 1);
    EXPECT_EQ(found - labels.begin(), c.labels == 3 ? 1 : 0) << "in the list's order";
    EXPECT_EQ(found->nameText, mark);
    EXPECT_TRUE(found->priceText.isEmpty());
    EXPECT_EQ(found->color, KRRgb(200, 0, 0));
    EXPECT_FALSE(found->hidden);
    EXPECT_EQ(found->box, (mv::Rect{220, 40, 280, 60})) << "one line of 6 characters, centred";
    EXPECT_EQ(found->name, found->box);
    for (const KRNamePriceLabel& l : labels) EXPECT_EQ(l.sold, l.result != 1);
  }
  settings.SHOW_NAME = 1;
  settings.SHOW_PRICE = 1;

  // Painted: the mark's text in its colour, where it was placed.
  QImage image(bounds.Width(), bounds.Height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    painter.DrawNamePriceClearOf(p, &list, &items, &text, bounds, 0, {});
  }
  int marked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(200, 0, 0)) continue;
      ++marked;
      EXPECT_TRUE(x >= 200 && x < 300) << x << "," << y << " outside the mark's bread";
    }
  }
  EXPECT_GT(marked, 20) << "the mark is not painted";

  EXPECT_EQ(painter.CalcNamePriceLabels(list, items, text, bounds, 0).size(), 2u) << "the plain labels";
  list.m_nStage = RESULT_STAGE_FEATURE;
  EXPECT_EQ(painter.CalcNamePriceLabelsClearOf(list, items, text, bounds, 0, {}).size(), 2u) << "being recognised";
}

// With the prices, a recognised bread that sells nothing at them is
// outlined in the excluded colour; the sold ones keep theirs, and so does
// every bread of a tray still being recognised.
TEST_F(ViewDataTest, ABreadThatSellsNothingIsOutlinedAsAnExcludedOne) {
  settings.REGION_WIDTH = 3;
  settings.EXCLUDED_COLOR = KRRgb(255, 0, 0);
  settings.LOW_RELIABILITY_COLOR = KRRgb(255, 255, 0);
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 20, 20, 60, 60, DATA_TYPE_LOW_RELIABILITY));
  list.push_back(Region(QStringLiteral("9"), 100, 20, 140, 60, DATA_TYPE_LOW_RELIABILITY));  // its item gone
  struct Case {
    int stage;
    const CKRItemList* prices;
    QRgb gone;
  } cases[] = {
      {RESULT_STAGE_RECOGNIZED, &items, qRgb(255, 0, 0)},
      {RESULT_STAGE_FEATURE, &items, qRgb(255, 255, 0)},
      {RESULT_STAGE_RECOGNIZED, nullptr, qRgb(255, 255, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    list.m_nStage = c.stage;
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
      QPainter p(&image);
      painter.DrawRegionAt(p, &list, c.prices, 0);
    }
    EXPECT_EQ(image.pixel(40, 20), qRgb(255, 255, 0)) << "the sold one";
    EXPECT_EQ(image.pixel(120, 20), c.gone) << "the one whose item is gone";
  }
}

TEST_F(ViewDataTest, IndexNumbersSkipExcludedResults) {
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 0, 0, 99, 99));
  list.push_back(Region(QStringLiteral("2"), 0, 0, 99, 99, DATA_TYPE_EXCLUDED));
  list.push_back(Region(QStringLiteral("9"), 0, 0, 99, 99));
  QImage image(200, 200, QImage::Format_RGB32);
  QPainter p(&image);
  measurer.lines.clear();
  painter.DrawIndex(p, &list, &text, 0);
  measurer.lines.removeDuplicates();
  EXPECT_EQ(measurer.lines, (QStringList{QStringLiteral("[1]"), QStringLiteral("[2]")}));
}

TEST_F(ViewDataTest, TotalLinesByTaxTypeAndFlags) {
  settings.SHOW_COUNT = 1;
  settings.SHOW_SUM_PRICE = 1;
  settings.TAX_TYPE = 3;
  auto lines = painter.TotalLines(3, 1000, 80);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].label, QStringLiteral("合計"));
  EXPECT_EQ(lines[0].value, QStringLiteral("￥１０８０"));
  EXPECT_EQ(lines[1].label, QStringLiteral("消費税"));
  EXPECT_EQ(lines[1].value, QStringLiteral("￥８０"));
  EXPECT_EQ(lines[2].value, QStringLiteral("小計 ３点　￥１０００"));

  settings.TAX_TYPE = 2;
  lines = painter.TotalLines(3, 1000, 80);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value, QStringLiteral("計 ３点　￥１０８０"));

  settings.SHOW_SUM_PRICE = 0;
  EXPECT_EQ(painter.TotalLines(3, 1000, 80)[0].value, QStringLiteral("計 ３点"));
  settings.SHOW_COUNT = 0;
  EXPECT_TRUE(painter.TotalLines(3, 1000, 80).empty());
}

// Whether drawing changed any pixel of a blank picture.
template <class Draw>
bool Draws(Draw&& draw) {
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  {
    QPainter p(&image);
    draw(p);
  }
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(1, 2, 3)) return true;
    }
  }
  return false;
}

// The totals box shows what a tray (or the gathered trays) sells, as the
// document prices it; a tray that sells nothing shows none. The learning
// count box counts the recognised regions that are not excluded.
TEST_F(ViewDataTest, TotalsOfWhatIsSoldAndCountsOfRecognisedTrays) {
  settings.SHOW_COUNT = 1;
  settings.SHOW_SUM_PRICE = 1;
  const mv::Rect bounds{0, 0, 400, 300};
  CKRResultList list;
  list.push_back(Region(QStringLiteral("1"), 0, 0, 9, 9, DATA_TYPE_EXCLUDED));
  list.m_nStage = RESULT_STAGE_RECOGNIZED;
  EXPECT_FALSE(Draws([&](QPainter& p) { painter.DrawTotal(p, KRTrayPrice{}, bounds, nullptr, 0); }));
  EXPECT_TRUE(painter.TotalRect(KRTrayPrice{}, bounds, 0).IsEmpty());
  EXPECT_FALSE(Draws([&](QPainter& p) { painter.DrawCountBox(p, &list, bounds, &text, 0); }));
  list.push_back(Region(QStringLiteral("2"), 0, 0, 9, 9));
  EXPECT_TRUE(Draws([&](QPainter& p) { painter.DrawTotal(p, KRTrayPrice{1, 100.0, 0.0}, bounds, nullptr, 0); }));
  EXPECT_FALSE(painter.TotalRect(KRTrayPrice{1, 100.0, 0.0}, bounds, 0).IsEmpty());
  EXPECT_TRUE(Draws([&](QPainter& p) { painter.DrawCountBox(p, &list, bounds, &text, 0); }));
  list.m_nStage = RESULT_STAGE_FEATURE;
  EXPECT_FALSE(Draws([&](QPainter& p) { painter.DrawCountBox(p, &list, bounds, &text, 0); }));

  measurer.lines.clear();
  QImage image(400, 300, QImage::Format_RGB32);
  QPainter p(&image);
  painter.DrawTotal(p, KRTrayPrice{2, 500.0, 0.0}, bounds, nullptr, 0);
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("計 ２点　￥５００")));
}

// On the clerk's screens the totals tell how many breads sell nothing, on a
// line of their own above the totals, right-aligned with them (alone when
// no bread sells); elsewhere they show what is sold only.
TEST_F(ViewDataTest, TheTotalsTellHowManyBreadsSellNothing) {
  settings.SHOW_COUNT = 1;
  settings.SHOW_SUM_PRICE = 0;
  const mv::Rect bounds{0, 0, 400, 300};
  const QString unsold = QStringLiteral("未登録の商品 ２点");
  const auto measured = [&](const KRTrayPrice& price) {
    measurer.lines.clear();
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter p(&image);
    painter.DrawTotal(p, price, bounds, nullptr, 0);
    return measurer.lines;
  };
  const KRTrayPrice sold{2, 500.0, 0.0, 0}, some{2, 500.0, 0.0, 2}, none{0, 0.0, 0.0, 2};
  EXPECT_FALSE(measured(some).contains(unsold));
  EXPECT_EQ(painter.TotalRect(some, bounds, 0), painter.TotalRect(sold, bounds, 0));
  EXPECT_FALSE(Draws([&](QPainter& p) { painter.DrawTotal(p, none, bounds, nullptr, 0); }));

  painter.m_bShowUnsoldCount = true;
  EXPECT_EQ(painter.UnsoldLine(2).value, unsold);
  const QStringList lines = measured(some);
  EXPECT_TRUE(lines.contains(unsold));
  EXPECT_TRUE(lines.contains(QStringLiteral("計 ２点")));
  EXPECT_FALSE(measured(sold).contains(unsold));
  const mv::Rect totals = painter.TotalRect(sold, bounds, 0), withUnsold = painter.TotalRect(some, bounds, 0);
  EXPECT_EQ(withUnsold.bottom, totals.bottom);
  EXPECT_EQ(withUnsold.right, totals.right);
  EXPECT_EQ(withUnsold.top, totals.top - 20 - painter.Length(KR_LEN_MARGIN)) << "a line above";
  const int halo = painter.m_nOutlinePenWidth + painter.m_nTextThickness;
  EXPECT_EQ(withUnsold.left, totals.right - halo - 90 - halo) << "right-aligned with them, wider";
  EXPECT_EQ(measured(none), QStringList{unsold}) << "alone";
  EXPECT_FALSE(painter.TotalRect(none, bounds, 0).IsEmpty());
}

TEST_F(ViewDataTest, SmallBoxTexts) {
  const mv::Rect bounds{0, 0, 400, 300};
  QImage image(400, 300, QImage::Format_RGB32);
  QPainter p(&image);
  measurer.lines.clear();
  painter.DrawTrayNumberBox(p, 0, bounds, &text, 0);
  painter.DrawLearnCountBox(p, -3, bounds, &text, 10, 10);
  painter.DrawTrayNumberBox(p, 12, bounds, nullptr, 0);
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("１枚目")));
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("０ 個学習")));
  EXPECT_TRUE(measurer.lines.contains(QStringLiteral("１２枚目")));
}

}  // namespace
