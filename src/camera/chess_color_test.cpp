/*
 * Checks the chessboard colour fit from the cell masks to the values in the settings file.
 * Rendered boards and painted patches have known greys, so the expected gains and offsets can be
 * worked out by hand. The quick look is compared with the full search on installed photographs as
 * well, and the test fails if one of these cannot be read. Refused input is checked by looking for
 * values that are still at their defaults.
 */
#include "camera/chess_color.h"

#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"
#include "camera/calib_common.h"
#include "camera/camera_calib.h"
#include "model/point_arr.h"
#include "testsupport/chessboard_render.h"
#include "testsupport/synthetic_tray.h"

#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// A board of 9 x 6 inner corners, dark cells 70 and bright cells 190 in
// every channel, seen at four times the size the fit works on.
cv::Mat GreyBoard(int darkValue, int brightValue) {
  mv::ChessboardSpec spec;
  // Both values must lie in 0 to 255, as the cast would wrap others.
  spec.dark = cv::Vec3b::all(static_cast<uchar>(darkValue));
  spec.light = cv::Vec3b::all(static_cast<uchar>(brightValue));
  // The four points form a slightly uneven quadrilateral, so the cells are not aligned with the
  // pixel grid.
  const cv::Matx33d h = mv::BoardToImage(spec, {200, 180}, {1080, 200}, {1060, 760}, {220, 740});
  return mv::RenderChessboard(spec, cv::Size(1280, 960), h).image;
}

// A settings store whose file lives in a temporary data root.
class ChessColor : public ::testing::Test {
 protected:
  // Reads the file and not the settings object, so it proves the save. A missing key becomes NaN,
  // which matches no expected number and fails the comparison.
  double Saved(const char* key) const {
    return mv::IniFile::getString(settings.GetIniPath(), QStringLiteral("BASLER"), QLatin1String(key),
                                  QStringLiteral("nan"))
        .toDouble();
  }

  // Members are built in this order and destroyed in reverse, so the temporary data root exists
  // before settings is constructed and outlasts it.
  camtest::TempDataRoot root;
  camtest::LogCapture log;
  camtest::SimScope sim;
  CKRSettings settings{0};
};

TEST_F(ChessColor, BoardOf70And190FitsTheTargets60And200) {
  const cv::Mat board = GreyBoard(70, 190);
  cv::Mat quarter;
  cv::resize(board, quarter, cv::Size(board.cols / 4, board.rows / 4), 0, 0, cv::INTER_CUBIC);
  cv::Mat dark, bright;
  // Rows come first: the board of 9 x 6 inner corners is asked for as 6, 9.
  ASSERT_TRUE(mv::FindChessCellMasks(quarter, 6, 9, dark, bright));
  EXPECT_GT(cv::countNonZero(dark), 0);
  EXPECT_EQ(cv::countNonZero(dark & bright), 0) << "a cell is in one mask only";
  // A mean within 1 of the painted grey shows that the blurred cell edges were eroded away. One
  // channel is enough on a grey board.
  EXPECT_NEAR(cv::mean(quarter, dark)[0], 70, 1.0);
  EXPECT_NEAR(cv::mean(quarter, bright)[0], 190, 1.0);

  CKRCapture capture(1, 0, 0);
  capture.m_calib.m_nRowCount = 6;
  capture.m_calib.m_nColumnCount = 9;
  ASSERT_TRUE(mv::NormalizeImageColorByChessboard(board, &capture, settings));
  const CCapParamBasler& s = settings.m_baslerParam;
  // The gain is (200 - 60) / (190 - 70) = 1.1667. The bright cells confirm the offset: 200 - 190 *
  // 1.1667 = -21.667. The targets come from the medians in a fresh settings object.
  for (double a : {s.m_dNormalizeImageColorParamAR, s.m_dNormalizeImageColorParamAG, s.m_dNormalizeImageColorParamAB}) {
    EXPECT_NEAR(a, 1.1667, 1e-3);
  }
  for (double b : {s.m_dNormalizeImageColorParamBR, s.m_dNormalizeImageColorParamBG, s.m_dNormalizeImageColorParamBB}) {
    EXPECT_NEAR(b, -21.667, 1e-2);
  }
  EXPECT_NEAR(capture.BaslerParam()->m_dNormalizeImageColorParamAG, 1.1667, 1e-3) << "the capture's set";
  EXPECT_NEAR(Saved("NORMALIZE_IMAGE_COLOR_PARAM_B_B"), -21.667, 1e-2) << "saved";

  // Run after a successful fit, so the 1 and 0 below must have replaced other values. They are
  // copied and not computed, hence the exact comparisons; s refers to the live set and shows the
  // change.
  ASSERT_TRUE(mv::ResetNormalizeImageColorParam(&capture, settings));
  EXPECT_EQ(s.m_dNormalizeImageColorParamAR, 1.0);
  EXPECT_EQ(s.m_dNormalizeImageColorParamBB, 0.0);
  EXPECT_EQ(capture.BaslerParam()->m_dNormalizeImageColorParamAR, 1.0);
  EXPECT_EQ(Saved("NORMALIZE_IMAGE_COLOR_PARAM_A_G"), 1.0);
}

// The recognise press's quick look that turns trays away must not turn away
// a board the full corner search finds: the calibration photographs of the
// opencv-doc package, the rendered board, and a tray without a board.
TEST_F(ChessColor, TheQuickLookForABoardAgreesWithTheFullSearch) {
  const QString photos = QStringLiteral("/usr/share/doc/opencv-doc/examples/data");
  std::vector<std::pair<QString, cv::Mat>> pictures;
  // The number is padded to two digits, so 3 becomes left03.jpg; the list goes from 9 straight to
  // 11.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}) {
    const QString name = QStringLiteral("%1/left%2.jpg").arg(photos).arg(n, 2, 10, QLatin1Char('0'));
    const cv::Mat photo = cv::imread(QFile::encodeName(name).toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty()) << name.toStdString() << " (the opencv-doc package, scripts/install-deps)";
    pictures.emplace_back(name, photo);
  }
  cv::Mat rendered;
  // 320 x 240 is the quarter size that the recognise check would search for this board.
  cv::resize(GreyBoard(70, 190), rendered, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
  pictures.emplace_back(QStringLiteral("rendered board"), rendered);
  mv::SynthTrayOptions tray;
  tray.width = 281;
  tray.height = 347;
  pictures.emplace_back(QStringLiteral("tray"), mv::RenderSyntheticTray(tray).image);
  int found = 0;
  for (const auto& [name, picture] : pictures) {
    CKRCameraCalib finder;
    finder.m_nRowCount = 6;
    finder.m_nColumnCount = 9;
    CPointArr corners;
    // The reference search uses the same lightness and geometry but no quick look, so a board that
    // the quick look turns away shows up as a difference.
    const bool full = finder.FindChessboard(KRSharpenedLightness(picture), corners, true) == KR_CHESS_FOUND;
    cv::Mat dark, bright;
    EXPECT_EQ(mv::FindChessCellMasks(picture, 6, 9, dark, bright, true), full) << name.toStdString();
    found += full ? 1 : 0;
  }
  // Agreement alone would also hold if both searches found nothing. Of the 15 pictures at least 10
  // must therefore show a board.
  EXPECT_GE(found, 10) << "most photographs show the board whole";
}

TEST_F(ChessColor, NoBoardOrNoCaptureStoresNothing) {
  // One flat colour has no corners to find.
  const cv::Mat plain(960, 1280, CV_8UC3, cv::Scalar(120, 130, 125));
  CKRCapture capture(1, 0, 0);
  capture.m_calib.m_nRowCount = 6;
  capture.m_calib.m_nColumnCount = 9;
  EXPECT_FALSE(mv::NormalizeImageColorByChessboard(plain, &capture, settings));
  // The board itself is good here; without a capture there is no board geometry to search with, so
  // the call stops before the search.
  EXPECT_FALSE(mv::NormalizeImageColorByChessboard(GreyBoard(70, 190), nullptr, settings));
  EXPECT_EQ(settings.m_baslerParam.m_dNormalizeImageColorParamAR, 1.0);
  EXPECT_FALSE(QFile::exists(settings.GetIniPath())) << "nothing saved";
}

TEST_F(ChessColor, FitIgnoresPixelsOutsideTheMasksAndRefusesUnusableGains) {
  cv::Mat image(20, 20, CV_8UC3);
  // The noise makes a leak visible: an unmasked pixel that entered the fit would shift the lines.
  cv::randu(image, 0, 255);
  cv::Mat dark = cv::Mat::zeros(image.size(), CV_8UC1), bright = dark.clone();
  // Each patch has a single colour, so every channel has just two distinct points and the line
  // passes through both.
  image(cv::Rect(0, 0, 5, 5)).setTo(cv::Scalar(40, 80, 70));  // blue, green, red
  dark(cv::Rect(0, 0, 5, 5)).setTo(255);
  image(cv::Rect(10, 10, 5, 5)).setTo(cv::Scalar(200, 180, 190));
  bright(cv::Rect(10, 10, 5, 5)).setTo(255);
  const auto fit = mv::FitNormalizeColor(image, dark, bright, 60, 200);
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->a[0], 140.0 / 120.0, 1e-4);  // red 70 -> 60, 190 -> 200
  // Green goes from 80 to 60 and from 180 to 200: gain 1.4, offset 60 - 112 = -52.
  EXPECT_NEAR(fit->b[1], 60 - 80 * (140.0 / 100.0), 1e-3);
  // Blue comes last in the fit but first in cv::Scalar: 40 to 60 and 200 to 200 give 0.875.
  EXPECT_NEAR(fit->a[2], 140.0 / 160.0, 1e-4);

  struct Case {
    const char* name;
    cv::Scalar darkColour, brightColour;
  } cases[] = {
      {"one value for both cells: a vertical fit", {90, 90, 90}, {90, 90, 90}},
      {"dark cells brighter than bright ones: a negative gain", {200, 200, 200}, {40, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The masks stay as they are; new colours under them make the case. In the second one 200
    // should become 60 and 40 should become 200, a gain of -140 / 160 = -0.875.
    image(cv::Rect(0, 0, 5, 5)).setTo(c.darkColour);
    image(cv::Rect(10, 10, 5, 5)).setTo(c.brightColour);
    EXPECT_FALSE(mv::FitNormalizeColor(image, dark, bright, 60, 200).has_value());
    CKRCapture capture(1, 0, 0);
    EXPECT_FALSE(mv::CalcNormalizeImageColorParam(dark, bright, image, &capture, settings));
    EXPECT_EQ(settings.m_baslerParam.m_dNormalizeImageColorParamAR, 1.0) << "nothing stored";
  }
}

TEST_F(ChessColor, AnotherCameraTypeGivesTheStoreOnlyTheSixValues) {
  CKRCapture capture(0, 0, 0);
  // A marker value: copying the capture's whole set would overwrite it.
  settings.m_baslerParam.m_dGain = 7.5;
  mv::NormalizeColorFit fit;
  // Index 1 is green and index 2 is blue; the other four values keep their identity defaults.
  fit.a[1] = 1.25;
  fit.b[2] = -4;
  ASSERT_TRUE(mv::StoreNormalizeColor(&capture, settings, fit));
  EXPECT_EQ(settings.m_baslerParam.m_dNormalizeImageColorParamAG, 1.25);
  EXPECT_EQ(settings.m_baslerParam.m_dNormalizeImageColorParamBB, -4);
  EXPECT_EQ(settings.m_baslerParam.m_dGain, 7.5) << "the rest of the Basler set is kept";
}

}  // namespace
