// The screen's speed, offscreen at 1024 x 768, printed for the record:
// entering it (combos, the copy and decoding of a 1920 x 1080 wallpaper,
// UpdateDisp, layout), one layout, and a group switch to the painted frame.
// The bounds asserted are ten times the targets (100 ms, 2 ms, 16 ms), so
// that a slow or shared machine does not fail them.

#include "settingsview/environment_setting_view.h"

#include "settingsview/env_settings_ids.h"

#include "maintenance/maintenance_test_support.h"

#include "foundation/kr_utility.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

namespace mv::maint::test {
namespace {

using namespace mv::env;

double MedianMs(std::vector<qint64> ns) {
  std::sort(ns.begin(), ns.end());
  return static_cast<double>(ns[ns.size() / 2]) / 1e6;
}

class EnvViewSpeed : public ScreensFixture {};

TEST_F(EnvViewSpeed, ActivationLayoutAndGroupSwitchAreQuick) {
  // A photo-like 1920 x 1080 JPEG as the wallpaper.
  cv::Mat photo(1080, 1920, CV_8UC3);
  cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(photo, photo, cv::Size(9, 9), 0);
  ASSERT_TRUE(cv::imwrite(CKRUtility::GetWallPaperFile().toStdString(), photo));
  S().TERMINAL_CODE = "00001";
  auto* view = Make<CKREnvironmentSettingView>(KR_VIEW_ENVIRONMENT_SETTING);
  view->show();

  constexpr int kRuns = 21;
  std::vector<qint64> activation, layout, groupSwitch;
  QElapsedTimer t;
  for (int i = 0; i < kRuns; ++i) {
    view->OnSwitchView(false);
    t.start();
    view->OnSwitchView(true);
    activation.push_back(t.nsecsElapsed());
    ASSERT_EQ(view->PreviewPicture().cols, 1920);

    t.start();
    view->LayoutControls(1024, 768);
    layout.push_back(t.nsecsElapsed());

    QPixmap frame(view->size());
    const int group = i % 2 == 0 ? GROUP_DISP : GROUP_TAX;
    t.start();
    view->SetGroupIndex(group);
    view->render(&frame);
    groupSwitch.push_back(t.nsecsElapsed());
  }
  const double a = MedianMs(activation), l = MedianMs(layout), g = MedianMs(groupSwitch);
  std::printf("environment settings at 1024x768: activation %.2f ms, LayoutControls %.3f ms, group switch painted %.2f ms "
              "(medians of %d)\n",
              a, l, g, kRuns);
  EXPECT_LT(a, 1000.0);
  EXPECT_LT(l, 20.0);
  EXPECT_LT(g, 160.0);
}

}  // namespace
}  // namespace mv::maint::test
