/*
 * Checks the common camera parameter set and its web and Basler kinds, mostly by tables of input
 * and expected result. The two text scanners come first, then ini sections, rectangle arithmetic,
 * and copying and comparing sets. Texts reach ReadIni through a temporary file made by IniFixture,
 * and written sets are judged by the lines of the saved file. Each test builds its own sets and
 * files, so none depends on another.
 */
#include "foundation/cap_param.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/cap_param_test_support.h"
#include "foundation/cap_param_text.h"
#include "foundation/cap_param_web.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using captest::IniFixture;

// Writes a rectangle as its four edges with right and bottom exclusive, the counterpart of ltrb.
// QRect::right() would give one less than x plus width. An empty QRect() comes out as (0, 0, 0,
// 0).
std::string str(const QRect& r) {
  return QStringLiteral("(%1, %2, %3, %4)")
      .arg(r.x())
      .arg(r.y())
      .arg(r.x() + r.width())
      .arg(r.y() + r.height())
      .toStdString();
}

// Rectangle from edges, right and bottom exclusive.
QRect ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// ---- the scanners behind the readers ----

TEST(CapParamText, ScanIntListFollowsTheCScanRules) {
  struct Case {
    const char* text;
    int count;
    int values[4];
  };
  // White space before a number is skipped, but a space before the comma ends the scan, and so
  // does a sign without a digit directly after it. Numbers too large for an int stop at INT_MAX or
  // INT_MIN and still count.
  const Case cases[] = {
      {"1, 2, 3, 4", 4, {1, 2, 3, 4}},
      {"1,2,3,4", 4, {1, 2, 3, 4}},
      {"  -1,\t+2,   3,4 trailing", 4, {-1, 2, 3, 4}},
      {"1 , 2, 3, 4", 1, {1, -1, -1, -1}},  // the comma must follow the number
      {"1, 2, x, 4", 2, {1, 2, -1, -1}},
      {"1, 2, 3", 3, {1, 2, 3, -1}},
      {"", 0, {-1, -1, -1, -1}},
      {"abc", 0, {-1, -1, -1, -1}},
      {"- 1, 2, 3, 4", 0, {-1, -1, -1, -1}},
      {"99999999999, -99999999999999999999999, 0, 0", 4, {INT_MAX, INT_MIN, 0, 0}},
  };
  for (const Case& c : cases) {
    // Filled with -1 so that entries beyond the returned count can be seen to be untouched: "1, 2,
    // x, 4" gives 2 and leaves 1, 2, -1, -1.
    int v[4] = {-1, -1, -1, -1};
    EXPECT_EQ(mv::capparam::scanIntList(QString::fromLatin1(c.text), v, 4), c.count) << c.text;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.values[i]) << c.text << " #" << i;
  }
}

TEST(CapParamText, ScanLeadingRealTakesTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // An exponent without digits is ignored, so 2e is 2, and a comma ends the number, so 3,5 is 3.
  // Words such as inf and nan are refused, and so is 1e999, which is beyond a double.
  const Case cases[] = {
      {"1.6", true, 1.6},       {"  -12.5", true, -12.5}, {"+4", true, 4.0},
      {".5", true, 0.5},        {"5.", true, 5.0},        {"1e2", true, 100.0},
      {"2e", true, 2.0},        {"1.6000xyz", true, 1.6}, {"3,5", true, 3.0},
      {"", false, 0},           {"abc", false, 0},        {"-", false, 0},
      {".", false, 0},          {"+-5", false, 0},        {"inf", false, 0},
      {"nan", false, 0},        {"1e999", false, 0},
  };
  for (const Case& c : cases) {
    // A failed scan must not write its result, which the -7 left in place shows.
    double v = -7.0;
    EXPECT_EQ(mv::capparam::scanLeadingReal(QString::fromLatin1(c.text), v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -7.0) << c.text;
  }
}

// ---- reading ----

TEST(CapParam, SizesBelowOneReadAsTheDefault) {
  struct Case {
    const char* width;
    const char* height;
    int w, h;
  };
  const Case cases[] = {{"0", "-5", 640, 480}, {"-5", "0", 640, 480}, {"800", "1", 800, 1}};
  for (const Case& c : cases) {
    IniFixture fx;
    mv::IniFile ini = fx.section(QStringLiteral("CAMERA_1"), {QStringLiteral("WIDTH=%1").arg(c.width),
                                                              QStringLiteral("HEIGHT=%1").arg(c.height),
                                                              QStringLiteral("OFFSET_X=-7")});
    CCapParam p;
    p.ReadIni(ini, QStringLiteral("CAMERA_1"));
    EXPECT_EQ(p.m_nWidth, c.w) << c.width;
    EXPECT_EQ(p.m_nHeight, c.h) << c.height;
    EXPECT_EQ(p.m_nOffsetX, -7);  // offsets are taken as read
  }
}

TEST(CapParam, InputRectangleReadingRules) {
  const QRect def = ltrb(0, 0, 640, 480);
  struct Case {
    const char* text;
    QRect expected;
  };
  // A negative left, top or bottom, or a right of 0, makes the whole rectangle fall back to the
  // default. A negative right passes, and swapped edges are put in order: 10 and -5 become left -5
  // and right 10.
  const Case cases[] = {
      {"100, 50, 20, 300", ltrb(20, 50, 100, 300)},  // normalised
      {"10, 10, -5, 100", ltrb(-5, 10, 10, 100)},    // a negative right is taken
      {"10, 300, 20, 50", ltrb(10, 50, 20, 300)},
      {"5,6,7,8", ltrb(5, 6, 7, 8)},
      {"5, 0, 5, 10", ltrb(5, 0, 5, 10)},  // zero width is kept as written
      {"0, 0, 0, 100", def},               // right 0
      {"-1, 0, 10, 10", def},
      {"0, -1, 10, 10", def},
      {"0, 0, 10, -1", def},
      {"1, 2, 3", def},
      {"1 , 2, 3, 4", def},
      {"", def},
      {"abc", def},
  };
  for (const Case& c : cases) {
    IniFixture fx;
    mv::IniFile ini =
        fx.section(QStringLiteral("CAMERA_1"), {QStringLiteral("INPUT_IMAGE_RECT=%1").arg(c.text)});
    CCapParam p;
    // This is neither the default nor an expected value, which shows that a refused text sets the
    // default and does not just keep the old rectangle.
    p.m_rcInputImage = ltrb(1, 1, 2, 2);
    p.ReadIni(ini, QStringLiteral("CAMERA_1"));
    EXPECT_EQ(str(p.m_rcInputImage), str(c.expected)) << c.text;
  }
}

TEST(CapParam, MarginsAreTakenOnlyWhenAllFourAreValid) {
  struct Case {
    const char* text;
    int left, top, right, bottom;
  };
  // One missing or negative number discards all four, so 1, 2, -3, 4 gives 20 on every side and no
  // mixture. Zero is valid.
  const Case cases[] = {
      {"1, 2, 3, 4", 1, 2, 3, 4},
      {"0, 0, 0, 0", 0, 0, 0, 0},
      {"1, 2, 3", 20, 20, 20, 20},
      {"1, 2, -3, 4", 20, 20, 20, 20},
      {"", 20, 20, 20, 20},
  };
  for (const Case& c : cases) {
    IniFixture fx;
    mv::IniFile ini =
        fx.section(QStringLiteral("CAMERA_1"), {QStringLiteral("INPUT_IMAGE_MARGIN=%1").arg(c.text)});
    CCapParam p;
    p.ReadIni(ini, QStringLiteral("CAMERA_1"));
    EXPECT_EQ(p.m_nMarginLeft, c.left) << c.text;
    EXPECT_EQ(p.m_nMarginTop, c.top) << c.text;
    EXPECT_EQ(p.m_nMarginRight, c.right) << c.text;
    EXPECT_EQ(p.m_nMarginBottom, c.bottom) << c.text;
  }
}

// ---- writing ----

TEST(CapParam, WritesTheCommonKeysInOrder) {
  IniFixture fx;
  mv::IniFile ini = fx.fresh();
  CCapParam p;
  p.m_strCameraName = QStringLiteral("USB Camera");
  p.m_nWidth = 1280;
  p.m_nHeight = 720;
  p.m_nOffsetX = -3;
  p.m_nOffsetY = 4;
  // Stored as edges, so the file holds 630 and 470 and not the width 620 and the height 450.
  p.m_rcInputImage = ltrb(10, 20, 630, 470);
  p.m_nMarginLeft = 1;
  p.m_nMarginTop = 2;
  p.m_nMarginRight = 3;
  p.m_nMarginBottom = 4;
  p.WriteIni(ini, QStringLiteral("CAMERA_1"));
  const QStringList expected = {
      QStringLiteral("[CAMERA_1]"),         QStringLiteral("NAME=USB Camera"),
      QStringLiteral("WIDTH=1280"),         QStringLiteral("HEIGHT=720"),
      QStringLiteral("OFFSET_X=-3"),        QStringLiteral("OFFSET_Y=4"),
      QStringLiteral("INPUT_IMAGE_RECT=10, 20, 630, 470"),
      QStringLiteral("INPUT_IMAGE_MARGIN=1, 2, 3, 4"),
  };
  EXPECT_EQ(fx.savedSection(ini, QStringLiteral("CAMERA_1")), expected);

  // Read back: an equal set, margins in the same places.
  mv::IniFile again(ini.path());
  ASSERT_TRUE(again.load());
  CCapParam q;
  q.ReadIni(again, QStringLiteral("CAMERA_1"));
  EXPECT_TRUE(q.IsEqual(p));
  EXPECT_EQ(q.m_nMarginTop, 2);
  EXPECT_EQ(q.m_nMarginBottom, 4);
}

// ---- input-area operations ----

TEST(CapParam, InputAreaOperations) {
  struct Case {
    const char* name;
    QRect rect;
    int margin;
    bool turned;
    QRect input, margins, extract;
  };
  // In the first row the frame is 640 by 480, so right edge 700 is cut to 640. The margin comes
  // off the uncut rectangle: 700 - 20 is 680, which the frame then cuts to 640, where taking it
  // off the cut edge would give 620. The extract rectangle is the margin rectangle measured from
  // the input corner: 120 - 100 is 20 and 640 - 100 is 540.
  const Case cases[] = {
      {"clipped to the frame", ltrb(100, 50, 700, 450), 20, false, ltrb(100, 50, 640, 450),
       ltrb(120, 70, 640, 430), ltrb(20, 20, 540, 380)},
      {"turned frame is 480 wide", ltrb(100, 50, 700, 450), 20, true, ltrb(100, 50, 480, 450),
       ltrb(120, 70, 480, 430), ltrb(20, 20, 380, 380)},
      {"margins larger than the rectangle", ltrb(100, 100, 200, 200), 60, false,
       ltrb(100, 100, 200, 200), QRect(), ltrb(0, 0, 100, 100)},
      {"no margins", ltrb(0, 0, 640, 480), 0, false, ltrb(0, 0, 640, 480), ltrb(0, 0, 640, 480),
       ltrb(0, 0, 640, 480)},
      {"outside the frame", ltrb(700, 500, 800, 600), 20, false, QRect(), QRect(), QRect()},
      {"huge margins do not overflow", ltrb(0, 0, 640, 480), INT_MAX, false, ltrb(0, 0, 640, 480),
       QRect(), ltrb(0, 0, 640, 480)},
  };
  for (const Case& c : cases) {
    CCapParam p;
    p.m_rcInputImage = c.rect;
    p.m_nMarginLeft = p.m_nMarginTop = p.m_nMarginRight = p.m_nMarginBottom = c.margin;
    EXPECT_EQ(str(p.GetInputImageRect(c.turned)), str(c.input)) << c.name;
    EXPECT_EQ(str(p.GetMarginRect(c.turned)), str(c.margins)) << c.name;
    // When the margins leave nothing, the extract rectangle is the whole input area moved to (0,
    // 0), as 60 on each side of a rectangle 100 wide shows. An input area outside the frame leaves
    // it empty.
    EXPECT_EQ(str(p.GetExtractRect(c.turned)), str(c.extract)) << c.name;
  }
}

// ---- values: copy and comparison ----

TEST(CapParam, CopyAndCompareThroughTheCommonBaseReachTheWholeSet) {
  CCapParamBasler a, b;
  b.m_dExposureTime = 1234.5;
  b.m_strSerialNumber = QStringLiteral("24000001");
  CCapParam& ra = a;
  const CCapParam& rb = b;
  EXPECT_FALSE(ra == rb);  // differs only in the Basler fields
  // Assigning through base references must reach the Basler fields as well; a plain base
  // assignment would copy the common part alone and the next checks would fail.
  ra = rb;
  EXPECT_EQ(a.m_dExposureTime, 1234.5);
  EXPECT_EQ(a.m_strSerialNumber, QStringLiteral("24000001"));
  EXPECT_TRUE(ra == rb);

  // Between different kinds only the common fields are copied and compared.
  CCapParamWeb w;
  w.m_nFocus = 3;
  CCapParam& rw = w;
  rw = rb;
  // 1124 is the width that came from the Basler set, in place of the web default 640; the focus
  // belongs to the web set and stays.
  EXPECT_EQ(w.m_nWidth, 1124);
  EXPECT_EQ(w.m_nFocus, 3);
  EXPECT_TRUE(rw == rb);
}

TEST(CapParamWeb, ReadingRules) {
  IniFixture fx;
  mv::IniFile ini = fx.load(QStringLiteral(
      "[CAMERA_1]\r\nNAME=Only a name\r\n"
      "[CAMERA_2]\r\nFPS=0\r\nEXPOSURE=-11\r\nAUTO_FOCUS=7\r\nWHITEBALANCE=abc\r\n"));

  CCapParamWeb onlyName;
  onlyName.m_nFocus = 1;
  onlyName.ReadIni(ini, QStringLiteral("CAMERA_1"));
  CCapParamWeb expected;
  expected.m_strCameraName = QStringLiteral("Only a name");
  EXPECT_TRUE(onlyName == expected);
  EXPECT_EQ(onlyName.m_nWidth, 640);

  CCapParamWeb p;
  // A key that is present but has no digits does not fall back to the default 5000, as a missing
  // key would. FPS 0 becomes 30, and the switch keeps 7 as read.
  p.ReadIni(ini, QStringLiteral("CAMERA_2"));
  EXPECT_EQ(p.m_nFps, 30);
  EXPECT_EQ(p.m_nExposure, -11);
  EXPECT_EQ(p.m_nAutoFocus, 7);
  EXPECT_EQ(p.m_nWhiteBalance, 0);  // no leading digits: the profile reader's 0
}

TEST(CapParamWeb, WritesItsKeysAfterTheCommonOnesWithSwitchesAsZeroOrOne) {
  IniFixture fx;
  mv::IniFile ini = fx.fresh();
  CCapParamWeb p;
  p.m_strCameraName = QStringLiteral("cam");
  // Reading keeps a 7, so the switch is brought to 1 on writing; the exposure is a number and goes
  // out as -11.
  p.m_nAutoFocus = 7;
  p.m_nAutoExposure = 0;
  p.m_nExposure = -11;
  p.WriteIni(ini, QStringLiteral("CAMERA_2"));
  const QStringList expected = {
      QStringLiteral("[CAMERA_2]"),
      QStringLiteral("NAME=cam"),
      QStringLiteral("WIDTH=640"),
      QStringLiteral("HEIGHT=480"),
      QStringLiteral("OFFSET_X=0"),
      QStringLiteral("OFFSET_Y=0"),
      QStringLiteral("INPUT_IMAGE_RECT=0, 0, 640, 480"),
      QStringLiteral("INPUT_IMAGE_MARGIN=20, 20, 20, 20"),
      QStringLiteral("FPS=30"),
      QStringLiteral("BRIGHTNESS=180"),
      QStringLiteral("WHITEBALANCE=5000"),
      QStringLiteral("AUTO_WHITEBALANCE=1"),
      QStringLiteral("EXPOSURE=-11"),
      QStringLiteral("AUTO_EXPOSURE=0"),
      QStringLiteral("FOCUS=9"),
      QStringLiteral("AUTO_FOCUS=1"),
  };
  EXPECT_EQ(fx.savedSection(ini, QStringLiteral("CAMERA_2")), expected);
}

TEST(CapParamWeb, CopyAndEquality) {
  CCapParamWeb a, b;
  b.m_nFocus = 12;
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  a = b;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.m_nFocus, 12);
  a.Copy(a);  // no-op on itself
  EXPECT_TRUE(a == b);
  // Copy construction has to carry over the web fields just as assignment does.
  const CCapParamWeb c(b);
  EXPECT_TRUE(c == b);
}

}  // namespace
