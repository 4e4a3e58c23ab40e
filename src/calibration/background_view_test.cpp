#include "calibration/background_view.h"
#include "calibration/calib_test_support.h"

#include "camera/capture_image_thread.h"
#include "shell/string_table.h"

#include <QFile>
#include <QFontMetrics>

#include <opencv2/imgproc.hpp>

namespace mv::calib::test {
namespace {

class Background : public CalibFixture {
 protected:
  Background() {
    OpenCamera(160, 120, cv::Mat(120, 160, CV_8UC3, cv::Scalar(120, 130, 140)));
    view = Make<CKRBackgroundParamSettingView>(KR_VIEW_BACKGROUND_PARAM_SETTING);
  }
  // The settings file as it stands ("" when there is none).
  QByteArray SavedSettings() {
    QFile f(S().GetIniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  CKRBackgroundParamSettingView* view = nullptr;
};

TEST_F(Background, OnlySmallRegionsFailAndNothingIsSaved) {
  CExtractRegionParam& p = S().m_extractRegionParam;
  p.EXTRACT_REGION_TYPE = 4;
  p.WatershedParams.WATERSHED_TRAY_MIN_REGION_AREA = 160 * 120;  // more than any region of the frame
  const int before = p.WatershedParams.WATERSHED_TRAY_REGION_AVG_L;
  capture->m_bDistortion = true;
  capture->m_bBirdsEye = false;
  const QByteArray saved = SavedSettings();
  ASSERT_TRUE(Enter(nav, *view));
  EXPECT_EQ(view->MessageText(), LoadKRString(40058));
  ASSERT_TRUE(Shoot(*view));
  EXPECT_EQ(view->MessageText(), LoadKRString(40344));
  EXPECT_EQ(p.WatershedParams.WATERSHED_TRAY_REGION_AVG_L, before);
  EXPECT_EQ(SavedSettings(), saved);
  // One registration per activation; the live image runs again.
  EXPECT_FALSE(view->ShotButton()->isVisibleTo(view));
  EXPECT_TRUE(view->BackButton()->isVisibleTo(view));
  EXPECT_TRUE(view->LiveWorker().IsThreadCreated());
  // The switches are left as they were, also when the screen is left.
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_TRUE(capture->m_bDistortion);
  EXPECT_FALSE(capture->m_bBirdsEye);
  ASSERT_TRUE(Enter(nav, *view));
  EXPECT_TRUE(view->ShotButton()->isVisibleTo(view));
}

TEST_F(Background, CentreColourIsStoredAndSaved) {
  S().m_extractRegionParam.EXTRACT_REGION_TYPE = 0;
  const QByteArray saved = SavedSettings();
  ASSERT_TRUE(Enter(nav, *view));
  ASSERT_TRUE(Shoot(*view));
  EXPECT_EQ(view->MessageText(), LoadKRString(40059));
  // The grey scene's Lab colour, in memory and in the file.
  cv::Mat lab;
  cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(120, 130, 140)), lab, cv::COLOR_BGR2Lab);
  EXPECT_NEAR(S().m_extractRegionParam.EdgeParams.BACK_COLOR_LAB[0], lab.at<cv::Vec3b>(0, 0)[0], 1);
  EXPECT_NE(SavedSettings(), saved);
}

// The done text says what was set, a switch of the extraction type
// included, on one line of the message window.
TEST_F(Background, TheDoneTextSaysWhatWasSetOnOneLine) {
  CExtractRegionParam& p = S().m_extractRegionParam;
  p.WatershedParams.WATERSHED_TRAY_MIN_REGION_AREA = 1000;  // the small frame's tray is large enough
  auto shoot = [&] {
    EXPECT_TRUE(Enter(nav, *view));
    EXPECT_TRUE(Shoot(*view));
    return view->MessageText();
  };
  auto filled = [](int id, std::initializer_list<int> numbers) {
    QString text = LoadKRString(id);
    for (const int n : numbers) text.replace(text.indexOf(QStringLiteral("%d")), 2, QString::number(n));
    return text;
  };
  auto fitsOneLine = [&](const QString& text) {
    for (CKRStatic* label : view->findChildren<CKRStatic*>()) {
      if (label->GetWindowText() != text) continue;
      const QFontMetrics metrics(label->m_font);
      return !text.contains(u'\n') && metrics.horizontalAdvance(text) <= label->width();
    }
    return false;
  };
  const tagWATERSHED_PARAMS& w = p.WatershedParams;

  p.EXTRACT_REGION_TYPE = 4;
  QString text = shoot();
  EXPECT_EQ(text, filled(40470, {w.WATERSHED_TRAY_REGION_AVG_L, w.WATERSHED_TRAY_REGION_TOLERANCE_L}));
  EXPECT_TRUE(fitsOneLine(text)) << text.toStdString();

  // The same grey taken for a dark tray: the threshold, from type 4 to 5.
  p.WatershedParams.WATERSHED_OBJECT_REGION_L = 250;
  text = shoot();
  ASSERT_EQ(p.EXTRACT_REGION_TYPE, 5);
  EXPECT_EQ(text, filled(40473, {4, 5, p.ThresholdParams.THRESHOLD}));
  EXPECT_TRUE(fitsOneLine(text)) << text.toStdString();
  text = shoot();
  EXPECT_EQ(text, filled(40472, {p.ThresholdParams.THRESHOLD}));

  // And back: labelling again.
  p.WatershedParams.WATERSHED_OBJECT_REGION_L = 120;
  text = shoot();
  ASSERT_EQ(p.EXTRACT_REGION_TYPE, 4);
  EXPECT_EQ(text, filled(40471, {5, 4, w.WATERSHED_TRAY_REGION_AVG_L, w.WATERSHED_TRAY_REGION_TOLERANCE_L}));
  EXPECT_TRUE(fitsOneLine(text)) << text.toStdString();
}

TEST_F(Background, WithoutCameraTheShotChangesNothing) {
  port.capture = nullptr;
  const QByteArray saved = SavedSettings();
  ASSERT_TRUE(Enter(nav, *view));
  view->OnBnClickBtnStart();
  EXPECT_EQ(view->MessageText(), LoadKRString(40058));
  EXPECT_EQ(SavedSettings(), saved);
  EXPECT_FALSE(view->LiveWorker().IsThreadCreated());
}

TEST_F(Background, BackGoesToTheMenuOrInLinkModeToTheLinkWait) {
  ASSERT_TRUE(Enter(nav, *view));
  view->OnBnClickBtnBack();
  EXPECT_EQ(nav.active, KR_VIEW_CAMERA_SETTING);
  terminal->LinkMode();
  QFile camera(terminal->InLink(QStringLiteral("camera.txt")));
  ASSERT_TRUE(camera.open(QIODevice::WriteOnly));
  camera.close();
  view->OnBnClickBtnBack();
  EXPECT_EQ(nav.active, KR_VIEW_LINK_WAIT);
  EXPECT_FALSE(QFile::exists(terminal->InLink(QStringLiteral("camera.txt"))));
}

}  // namespace
}  // namespace mv::calib::test
