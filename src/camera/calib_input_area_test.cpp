/*
 * Checks the input-area geometry with exact numbers, then the save through simulated cameras and
 * the written settings file. Most geometry cases share one area and one image, so a result can be
 * followed from hit test to drag, panel and drawing. Frames smaller than the minimum size get
 * cases of their own. The save tests read the ini file back from disk, so they cover the route
 * from display area to stored text as well as the sets in memory.
 */
#include "camera/calib_input_area.h"

#include "camera/calib_test_support.h"
#include "foundation/cap_param_web.h"
#include "platform/ini_file.h"

namespace {

// Leaves 100 pixels free left, right and below and 50 above, so each edge can be dragged outward
// as well as inward. Its input area is (120, 70, 880, 680).
const KRArea kArea{100, 50, 900, 700};
const cv::Size kImage(1000, 800);

TEST(InputArea, HitTestCornersBeforeEdges) {
  struct Case {
    cv::Point p;
    int state;
  };
  // Pairs on either side of a limit pin the comparisons: 80 is 30 below the top and still grabs,
  // 81 does not. A grab also works from outside the area, as at x 70. (880, 60) is about 22 from
  // its corner. x 1000 is already outside an image 1000 wide.
  const Case cases[] = {
      {{129, 50}, KR_DRAG_TOP_LEFT},     // 29 along the top: the corner
      {{130, 50}, KR_DRAG_LEFT},         // 30 along: not the corner; the left edge comes before the top
      {{500, 50}, KR_DRAG_TOP},          {{500, 80}, KR_DRAG_TOP},       {{500, 81}, KR_DRAG_NONE},
      {{500, 699}, KR_DRAG_BOTTOM},      {{899, 300}, KR_DRAG_RIGHT},    {{70, 300}, KR_DRAG_LEFT},
      {{880, 60}, KR_DRAG_TOP_RIGHT},    {{110, 690}, KR_DRAG_BOTTOM_LEFT},
      {{900, 700}, KR_DRAG_BOTTOM_RIGHT}, {{500, 400}, KR_DRAG_NONE},
      {{-1, 300}, KR_DRAG_NONE},         {{1000, 300}, KR_DRAG_NONE},    {{500, 800}, KR_DRAG_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(KRInputAreaHitTest(kArea, c.p, kImage), c.state) << c.p;
}

TEST(InputArea, DragClampsEachEdge) {
  struct Case {
    int state;
    cv::Point p;
    KRArea expected;
  };
  // Left dragged to 850 stops at 900 - 200 = 700, and right dragged to 50 stops at 100 + 200 =
  // 300. In the bottom-right case the axes clamp apart: x 300 is just allowed, while y 240 is
  // raised to 250.
  const Case cases[] = {
      {KR_DRAG_TOP, {500, 600}, {100, 500, 900, 700}},     // at most bottom - 200
      {KR_DRAG_TOP, {500, -40}, {100, 0, 900, 700}},       // not above the frame
      {KR_DRAG_BOTTOM, {500, 900}, {100, 50, 900, 800}},   // not below it
      {KR_DRAG_BOTTOM, {500, 100}, {100, 50, 900, 250}},   // at least top + 200
      {KR_DRAG_LEFT, {850, 10}, {700, 50, 900, 700}},
      {KR_DRAG_RIGHT, {50, 10}, {100, 50, 300, 700}},
      {KR_DRAG_RIGHT, {1200, 10}, {100, 50, 1000, 700}},
      {KR_DRAG_TOP_LEFT, {-10, -10}, {0, 0, 900, 700}},
      {KR_DRAG_BOTTOM_RIGHT, {300, 240}, {100, 50, 300, 250}},
      {KR_DRAG_NONE, {0, 0}, kArea},
  };
  for (const Case& c : cases) {
    const KRArea a = KRInputAreaDrag(kArea, c.state, c.p, kImage);
    EXPECT_TRUE(a == c.expected) << "state " << c.state << " to " << c.p << ": " << a.left << ", " << a.top << ", "
                                 << a.right << ", " << a.bottom;
  }
  // A frame smaller than 200 keeps the whole frame.
  const KRArea small{0, 0, 150, 120};
  // The minimum size here is the frame's own 150 x 120, so no edge has room to move.
  EXPECT_TRUE(KRInputAreaDrag(small, KR_DRAG_TOP, {60, 60}, {150, 120}) == small);
  EXPECT_TRUE(KRInputAreaDrag(small, KR_DRAG_BOTTOM_RIGHT, {10, 10}, {150, 120}) == small);
}

TEST(InputArea, DashesOfASide) {
  using Dashes = std::vector<std::pair<cv::Point, cv::Point>>;
  EXPECT_EQ(KRDashSegments({0, 0}, {100, 0}), (Dashes{{{0, 0}, {20, 0}}, {{40, 0}, {60, 0}}, {{80, 0}, {100, 0}}}));
  EXPECT_EQ(KRDashSegments({0, 0}, {90, 0}), (Dashes{{{0, 0}, {20, 0}}, {{40, 0}, {60, 0}}, {{80, 0}, {90, 0}}}));
  // A side drawn backwards starts its dashes at its own first point, here x 100.
  EXPECT_EQ(KRDashSegments({100, 7}, {0, 7}), (Dashes{{{100, 7}, {80, 7}}, {{60, 7}, {40, 7}}, {{20, 7}, {0, 7}}}));
  // Length 50 gives steps of (0.6, 0.8) per pixel: 20 along is (12, 16), 40 along is (24, 32), and
  // the dash that would end at 60 stops at b.
  EXPECT_EQ(KRDashSegments({0, 0}, {30, 40}), (Dashes{{{0, 0}, {12, 16}}, {{24, 32}, {30, 40}}}));
  EXPECT_TRUE(KRDashSegments({5, 5}, {5, 5}).empty());
}

TEST(InputArea, ActivationAreaMappingPanelAndDrawing) {
  // INPUT_IMAGE_RECT grown by 20; outside the frame or too small: the frame.
  EXPECT_TRUE(KRInitialDisplayArea(QRect(120, 70, 760, 610), kImage) == kArea);
  // x 10 less 20 is -10, outside the frame.
  EXPECT_TRUE(KRInitialDisplayArea(QRect(10, 70, 760, 610), kImage) == (KRArea{0, 0, 1000, 800}));
  // Width 150 grows to 190, still under 200.
  EXPECT_TRUE(KRInitialDisplayArea(QRect(120, 70, 150, 610), kImage) == (KRArea{0, 0, 1000, 800}));
  EXPECT_TRUE(KRInputAreaOf(kArea) == (KRArea{120, 70, 880, 680}));

  const QRect window(50, 20, 500, 400);
  EXPECT_EQ(KRViewToImagePoint({50, 20}, window, kImage), cv::Point(0, 0));
  EXPECT_EQ(KRViewToImagePoint({300, 220}, window, kImage), cv::Point(500, 400));
  // The window is half the image's size, so its last pixel, 499 from the left, maps to 998 and not
  // 999.
  EXPECT_EQ(KRViewToImagePoint({549, 419}, window, kImage), cv::Point(998, 798));
  EXPECT_EQ(KRViewToImagePoint({300, 220}, window, cv::Size()), cv::Point(-1, -1));
  EXPECT_EQ(KRViewToImagePoint({300, 220}, QRect(), kImage), cv::Point(-1, -1));

  const KRPanelRanges r = KRPanelRangesOf(kArea, kImage);
  EXPECT_EQ(r.xMax, 200);
  EXPECT_EQ(r.yMax, 150);
  EXPECT_EQ(r.widthMin, 200);
  EXPECT_EQ(r.widthMax, 900);
  EXPECT_EQ(r.heightMax, 750);
  // The position gives way to the minimum size: x 950 moves back to 800 and y 700 to 600, and the
  // size rises to 200 x 200.
  EXPECT_TRUE(KRPanelRead({950, 700, 100, 100}, kImage) == (KRArea{800, 600, 1000, 800}));
  EXPECT_TRUE(KRPanelRead({-5, -5, 5000, 5000}, kImage) == (KRArea{0, 0, 1000, 800}));
  // The height is cut to the 700 left below y 100, and the width stays as typed.
  EXPECT_TRUE(KRPanelRead({100, 100, 300, 5000}, kImage) == (KRArea{100, 100, 400, 800}));
  // A frame smaller than 200: no range goes negative, the area is the frame.
  const KRPanelRanges tiny = KRPanelRangesOf({0, 0, 150, 120}, {150, 120});
  for (int v : {tiny.xMax, tiny.yMax, tiny.widthMin, tiny.heightMin}) EXPECT_GE(v, 0);
  EXPECT_LE(tiny.widthMin, tiny.widthMax);
  EXPECT_LE(tiny.heightMin, tiny.heightMax);
  // With the minimum size equal to the frame, x and y can only be 0, so the typed y of 30 is
  // dropped.
  EXPECT_TRUE(KRPanelRead({-5, 30, 10, 10}, {150, 120}) == (KRArea{0, 0, 150, 120}));
  const KRPanelValues v = KRPanelOf(kArea);
  EXPECT_EQ(std::vector<int>({v.x, v.y, v.width, v.height}), std::vector<int>({100, 50, 800, 650}));

  cv::Mat image(kImage, CV_8UC3, cv::Scalar::all(0));
  KRDrawInputArea(image, kArea, KR_DRAG_TOP);
  EXPECT_EQ(image.at<cv::Vec3b>(50, 500), cv::Vec3b(0, 0, 255)) << "the grabbed top in red";
  EXPECT_EQ(image.at<cv::Vec3b>(400, 100), cv::Vec3b(0, 255, 0)) << "the display area in green";
  // The inner top side starts at x 120, so its first dash runs to 140 and the next starts at 160;
  // x 130 and x 150 fall mid-dash and mid-gap, clear of the line's thickness.
  EXPECT_EQ(image.at<cv::Vec3b>(70, 130), cv::Vec3b(0, 255, 0)) << "a dash of the input area";
  EXPECT_EQ(image.at<cv::Vec3b>(70, 150), cv::Vec3b(0, 0, 0)) << "a gap between dashes";
}

class InputAreaSave : public calibtest::CaptureFixture {};

// (100, 50, 900, 700) saves "120, 70, 880, 680" and margins "0, 0, 0, 0"
// into the Basler section, and the next grabs crop to it.
TEST_F(InputAreaSave, BaslerSetAndTheCaptureFollow) {
  // The frame matches kImage, so kArea means the same here as in the geometry tests.
  std::unique_ptr<CKRCapture> capture = open(1000, 800);
  QString failed;
  ASSERT_TRUE(KRSaveInputArea(*capture, settings, kArea, &failed));
  mv::IniFile ini(settings.GetIniPath());
  ASSERT_TRUE(ini.load());
  EXPECT_EQ(ini.readString("BASLER", "INPUT_IMAGE_RECT"), QStringLiteral("120, 70, 880, 680"));
  EXPECT_EQ(ini.readString("BASLER", "INPUT_IMAGE_MARGIN"), QStringLiteral("0, 0, 0, 0"));
  // The input image has the size of the saved rectangle: 880 - 120 by 680 - 70.
  EXPECT_EQ(capture->CloneImages().input.size(), cv::Size(760, 610));

  // The working image keeps its buffer from frame to frame.
  cv::Mat working;
  ASSERT_TRUE(KRCopyCorrectedFrame(*capture, working));
  const uchar* buffer = working.data;
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  ASSERT_TRUE(KRCopyCorrectedFrame(*capture, working));
  EXPECT_EQ(working.data, buffer);
  EXPECT_EQ(working.size(), cv::Size(1000, 800));
  // After the cleanup there is no corrected frame to copy, so the call fails and the working image
  // keeps its last buffer.
  capture->Cleanup();
  EXPECT_FALSE(KRCopyCorrectedFrame(*capture, working));
  EXPECT_EQ(working.data, buffer);
}

// A plain video camera without a board: its own web entry, a new
// "CAMERA_%d" section for a new name; with a board the MCM4302 set.
TEST_F(InputAreaSave, WebCameraEntryByNameAndTheBoardSet) {
  // With no board present, the DirectShow camera counts as a plain one and its settings go by
  // camera name.
  for (int b = 0; b < 4; ++b) sim.devices.Boards().SetPresent(b, false);
  CKRCapture web(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  ASSERT_FALSE(web.IsMCM4302());
  web.m_pCapParam->m_strCameraName = QStringLiteral("Counter Cam");
  EXPECT_EQ(KRSettingsCapParam(web, settings), settings.FindWebCameraParam(QStringLiteral("Counter Cam")));
  // Drops the entry from the lookup above, so the single entry counted below comes from the save
  // itself.
  settings.m_webCameraParams.clear();
  KRSaveInputArea(web, settings, kArea);
  ASSERT_EQ(settings.m_webCameraParams.size(), 1u);
  mv::IniFile ini(settings.GetIniPath());
  ASSERT_TRUE(ini.load());
  QString section;
  // Finds the section by its NAME value, so the test does not depend on the number in the
  // section's title. Without a match the string stays empty and the assertion stops the test
  // before the read.
  for (const QString& s : ini.sections()) {
    if (s.startsWith(QStringLiteral("CAMERA_")) && ini.readString(s, "NAME") == QStringLiteral("Counter Cam")) section = s;
  }
  ASSERT_FALSE(section.isEmpty()) << "a CAMERA_%d section for the new camera";
  EXPECT_EQ(ini.readString(section, "INPUT_IMAGE_RECT"), QStringLiteral("120, 70, 880, 680"));

  // With a board present, the same camera type uses one fixed member of the settings instead of a
  // named entry, as the Basler camera does.
  sim.devices.Boards().SetPresent(0, true);
  CKRCapture board(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  ASSERT_TRUE(board.IsMCM4302());
  EXPECT_EQ(KRSettingsCapParam(board, settings), &settings.m_mcm4302Param);
  CKRCapture basler(KR_CAMERA_TYPE_BASLER, 0, 0);
  EXPECT_EQ(KRSettingsCapParam(basler, settings), &settings.m_baslerParam);
}

}  // namespace
