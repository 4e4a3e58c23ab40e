// The about box names the platform the program runs on.

#include "shell/ui/about_dlg.h"

#include "shell/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(AboutDlg, TheLibraryLineNamesThisPlatform) {
  mv::TestApp();
  CAboutDlg about;
  EXPECT_EQ(KRPlatformName().toStdString(), "Linux");
  EXPECT_EQ(about.Text(IDC_ABOUT_LIBRARY).toStdString(), "5, 1, 1, 181026 (Linux)");
  EXPECT_FALSE(about.Text(IDC_ABOUT_NAME).isEmpty());
}

}  // namespace
