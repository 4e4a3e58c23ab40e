/*
 * Pins the frame and menu geometry to exact pixels, with expected values worked out by hand from a
 * margin of 16, a title of 70 and a text line of 42. The tests call the layout functions directly
 * and need no widget or application object. Tables of cases cover the branches: camera or none,
 * frame or none, and gaps that fit or fall back to the margin.
 */
#include "calibration/calib_layout.h"

#include <gtest/gtest.h>

namespace mv::calib {
namespace {

FrameMetrics Metrics(QSize back, QSize shot) {
  FrameMetrics m;
  m.margin = 16;
  m.title = 70;
  m.line = 42;
  m.back = back;
  m.shot = shot;
  return m;
}

// Both buttons are expected to end at 752, one margin above the client's bottom, so the shorter
// picture is aligned by its lower edge and not centred in the bar.
TEST(CalibFrameLayout, BarFollowsTheTallerPictureAndButtonsSitOnIt) {
  struct Case {
    QSize back, shot;
    int bar;
  };
  const Case cases[] = {
      {QSize(100, 80), QSize(120, 60), 112},  // back taller
      {QSize(100, 50), QSize(120, 90), 122},  // shot taller
      {QSize(100, 70), QSize(), 102},         // no action button
  };
  for (const Case& c : cases) {
    const FrameRects r = LayoutFrame(1024, 768, Metrics(c.back, c.shot), false, {}, {});
    EXPECT_EQ(r.bar, c.bar);
    EXPECT_EQ(r.band, (Rect{0, 768 - c.bar, 1024, 768}));
    EXPECT_EQ(r.title, (Rect{0, 0, 1024, 70}));
    EXPECT_EQ(r.back, (Rect{16, 768 - 16 - c.back.height(), 16 + c.back.width(), 752}));
    // This holds without an action button too: the default QSize is -1 x -1, so left becomes 1009
    // and right is still 1008.
    EXPECT_EQ(r.shot.right, 1024 - 16);
    EXPECT_EQ(r.shot.bottom, 752);
  }
}

TEST(CalibFrameLayout, ImageFitsTheFrameBetweenTextAndBar) {
  const FrameRects r = LayoutFrame(1024, 768, Metrics(QSize(100, 80), QSize(120, 80)), true, QSize(640, 480), {});
  // The box: from (M, T + 2M + 1.5L) to (cx - M, cy - M - bar).
  const int boxTop = 70 + 32 + 63, boxBottom = 768 - 16 - 112;
  // The box is 992 x 475 and a 4:3 picture 475 high needs only about 633 in width, so height is
  // the limit and the image touches the box's top and bottom.
  EXPECT_EQ(r.image.top, boxTop);
  EXPECT_EQ(r.image.bottom, boxBottom);
  // The tolerance is for whole-pixel sides, which can't hit 4:3 exactly at a height of 475.
  EXPECT_NEAR(static_cast<double>(r.image.Width()) / r.image.Height(), 640.0 / 480.0, 0.01);
  EXPECT_EQ(r.image.left + r.image.right, 1024);  // centred
  EXPECT_EQ(r.message, (Rect{16, boxTop - 16 - 63, 1024 - 16, boxTop - 16}));
  // A narrow client fits the frame by its width.
  const FrameRects wide = LayoutFrame(400, 768, Metrics(QSize(100, 80), QSize(120, 80)), true, QSize(640, 480), {});
  EXPECT_EQ(wide.image.left, 16);
  EXPECT_EQ(wide.image.right, 400 - 16);
  // Here the box is 368 wide, which allows a height of only about 276, so the text has to be
  // checked against the image's own top and not against boxTop.
  EXPECT_EQ(wide.message.bottom, wide.image.top - 16);
}

TEST(CalibFrameLayout, WithoutCameraOrFrameTheImageWindowStaysAndTheTextGoesUnderTheTitle) {
  const Rect kept{30, 200, 500, 600};
  struct Case {
    bool camera;
    QSize frame;
  };
  // Either condition failing is enough to keep the old rectangle, so each is tried alone and then
  // both together.
  for (const Case& c : {Case{false, QSize(640, 480)}, Case{true, QSize()}, Case{false, QSize()}}) {
    const FrameRects r = LayoutFrame(1024, 768, Metrics(QSize(100, 80), QSize(120, 80)), c.camera, c.frame, kept);
    EXPECT_EQ(r.image, kept);
    EXPECT_EQ(r.message, (Rect{16, 86, 1008, 86 + 63}));
  }
}

TEST(CalibFrameLayout, LiveRateReadsValuesBelowOneAsThree) {
  // 1 is the smallest rate passed through unchanged; 0 and -4 lie on the replaced side.
  const std::pair<int, int> cases[] = {{0, 3}, {-4, 3}, {1, 1}, {3, 3}, {15, 15}};
  for (const auto& [setting, rate] : cases) EXPECT_EQ(LiveFrameRate(setting), rate) << setting;
}

TEST(CalibMenuLayout, TwoColumnsThreeRowsWithGapsOrMarginsWhenNarrow) {
  std::array<QSize, 6> pictures;
  pictures.fill(QSize(300, 150));
  struct Case {
    int cx, cy;
    int left, right;
    int tops[3];
  };
  const Case cases[] = {
      // Room for gaps: G = (1024 - 600) / 3, V = (768 - 450 - 70 - 32 - 80) / 4.
      {1024, 768, 141, 582, {104, 288, 472}},
      // Too narrow: G = M, pitch (600 - 3M) / 2 = 276; buttons keep their width.
      {600, 768, 16, 308, {104, 288, 472}},
      // Too low: V = M, row pitch (500 - 4M - 70 - 32 - 80) / 3 = 84.
      {1024, 500, 141, 582, {86, 186, 286}},
  };
  for (const Case& c : cases) {
    // At 1024 x 768 the gaps are 141 and 34, so the right column starts at 141 + 300 + 141 = 582
    // and the second row at 70 + 2 * 34 + 150 = 288.
    const MenuRects r = LayoutMenu(c.cx, c.cy, 16, 70, QSize(100, 80), pictures);
    for (int i = 0; i < 6; ++i) {
      const Rect& b = r.buttons[static_cast<size_t>(i)];
      EXPECT_EQ(b.left, i % 2 == 0 ? c.left : c.right) << c.cx << "x" << c.cy << " button " << i;
      EXPECT_EQ(b.top, c.tops[i / 2]) << c.cx << "x" << c.cy << " button " << i;
      EXPECT_EQ(b.Width(), 300);
      EXPECT_EQ(b.Height(), 150);
    }
    // The bar is 80 + 2 * 16 = 112 high in every case, as the fallbacks change only the button
    // grid.
    EXPECT_EQ(r.band, (Rect{0, c.cy - 112, c.cx, c.cy}));
    EXPECT_EQ(r.back, (Rect{16, c.cy - 96, 116, c.cy - 16}));
  }
}

}  // namespace
}  // namespace mv::calib
