/*
 * Exercises the progress, splash and eject dialogs as real widgets. Progress is checked by reading
 * values back, the splash by sampling pixels of a grabbed picture. The eject tests put doubles for
 * the media, the message box and the sleeper behind the shell's seams, click the button or call
 * its handler, and then compare the list, the messages and the unmounts that were asked for.
 */
#include "shell/ui/dlg_eject.h"
#include "shell/ui/dlg_progress.h"
#include "shell/ui/dlg_splash.h"

#include "shell/ui/ui_test_support.h"

#include "foundation/system_services.h"
#include "platform/clock.h"
#include "shell/seam_doubles.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ProgressDialogTest, DoesNothingWithoutItsWindowAndRepaintsWithIt) {
  mv::TestApp();
  CDlgProgress dialog;
  EXPECT_FALSE(dialog.Exists());
  dialog.SetRange(0, 31);
  dialog.SetPos(12);
  dialog.SetMsg(QStringLiteral("x"));
  EXPECT_EQ(dialog.GetPos(), 0);
  EXPECT_EQ(dialog.GetMsg(), QString());
  // Both start at -1 so that a result of 0 shows GetRange wrote them.
  int low = -1, high = -1;
  dialog.GetRange(&low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);

  ASSERT_TRUE(dialog.Create());
  EXPECT_TRUE(dialog.Exists());
  EXPECT_FALSE(dialog.isVisible());  // hidden until a caller shows it
  EXPECT_EQ(dialog.GetMsg(), QStringLiteral("しばらくお待ちください ..."));
  dialog.SetRange(0, 31);
  dialog.SetPos(30);
  EXPECT_EQ(dialog.GetPos(), 30);
  dialog.SetPos(40);  // held at the end of the range
  EXPECT_EQ(dialog.GetPos(), 31);
  dialog.SetMsg(QStringLiteral("商品マスタを読み込んでいます ..."));
  EXPECT_EQ(dialog.GetMsg(), QStringLiteral("商品マスタを読み込んでいます ..."));
  // Init clears the text and the position but leaves the range as it was.
  dialog.Init();
  EXPECT_EQ(dialog.GetMsg(), QString());
  EXPECT_EQ(dialog.GetPos(), 0);
  dialog.GetRange(&low, &high);
  EXPECT_EQ(high, 31);

  // White behind everything, whatever the style's colours.
  dialog.Show(true);
  const QImage shot = dialog.grab().toImage();
  EXPECT_EQ(shot.pixel(dialog.width() - 2, dialog.height() - 2), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(100, 20), qRgb(255, 255, 255));  // inside the empty label

  // Positions from a worker reach the bar on the UI thread through the
  // shell's adapter.
  mv::UiDispatcher::Install();
  mv::ProgressSinkAdapter sink(dialog);
  EXPECT_TRUE(sink.usable());
  EXPECT_EQ(sink.upper(), 31);
  // On the UI thread the position arrives at once; from the worker it waits in the event queue, so
  // the bar still reads 7 after join() and 9 only after processEvents().
  sink.setPosition(7);
  EXPECT_EQ(dialog.GetPos(), 7);
  std::thread worker([&] { sink.setPosition(9); });
  worker.join();
  EXPECT_EQ(dialog.GetPos(), 7);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.GetPos(), 9);

  dialog.DestroyWindow();
  EXPECT_FALSE(dialog.Exists());
  EXPECT_EQ(dialog.GetPos(), 0);
}

TEST(SplashTest, BuiltInPictureCentredOnWhiteOrFitted) {
  mv::TestApp();
  CDlgSplash splash;
  ASSERT_FALSE(splash.m_pBuiltIn->isNull());
  EXPECT_EQ(splash.m_pBuiltIn->size(), QSize(800, 600));
  // The 800 x 600 picture sits 100 pixels in from each side: window (150, 150) is picture (50,
  // 50), and (900, 700) is the first point past its corner.
  splash.resize(1000, 800);
  QImage shot = splash.grab().toImage();
  EXPECT_EQ(shot.pixel(50, 50), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(150, 150), splash.m_pBuiltIn->pixel(50, 50));
  EXPECT_EQ(shot.pixel(899, 699), splash.m_pBuiltIn->pixel(799, 599));
  EXPECT_EQ(shot.pixel(900, 700), qRgb(255, 255, 255));

  splash.resize(400, 400);  // fitted: 400 x 300 in the middle
  shot = splash.grab().toImage();
  // At 400 x 300 the picture covers rows 50 to 349, so row 20 is background.
  EXPECT_EQ(shot.pixel(200, 20), qRgb(255, 255, 255));
  EXPECT_NE(shot.pixel(200, 200), qRgb(255, 255, 255));

  // A loaded picture fills the window.
  cv::Mat picture(30, 40, CV_8UC3, cv::Scalar(0, 0, 255));
  splash.SetImage(&picture);
  EXPECT_EQ(splash.m_wndImage.m_ppImage, &picture);
  shot = splash.grab().toImage();
  // Points near two opposite corners are both red, so a 4:3 picture is stretched to the square
  // window without margins.
  EXPECT_EQ(shot.pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(395, 395), qRgb(255, 0, 0));
}

struct EjectFixture : mv::WithTestApp, ::testing::Test {
  // The doubles are members, so they exist before this body runs and are still alive when the
  // destructor's body takes them out of the seams.
  EjectFixture() {
    mv::setRemovableMedia(&media);
    mv::setMessageBox(&box);
    mv::setSleeper(&sleeper);
  }
  ~EjectFixture() override {
    mv::setRemovableMedia(nullptr);
    mv::setMessageBox(nullptr);
    mv::setSleeper(nullptr);
  }
  mv::FakeRemovableMedia media;
  mv::RecordingMessageBox box;
  mv::RecordingSleeper sleeper;
};

TEST_F(EjectFixture, NoRemovableDriveMeansAnEmptyListAndNoEject) {
  media.addMount("/dev/sda1", "/", false);
  CDlgEject dialog;
  EXPECT_EQ(dialog.List()->count(), 0);
  // With no line to act on, the handler returns before any message or unmount.
  QTest::mouseClick(dialog.EjectButton(), Qt::LeftButton);
  EXPECT_TRUE(box.shown.empty());
  EXPECT_EQ(media.unmountCalls(), 0);
}

TEST_F(EjectFixture, EjectingTheLastLineShrinksTheListAndSelectsTheNewLast) {
  media.addMount("/dev/sda1", "/", false);
  media.addMount("/dev/sdb1", "/media/a", true);
  media.addMount("/dev/sdc1", "/media/b", true);
  CDlgEject dialog;
  ASSERT_EQ(dialog.m_arrDrive, (QStringList{"/media/a", "/media/b"}));
  dialog.List()->setCurrentRow(1);
  QTest::mouseClick(dialog.EjectButton(), Qt::LeftButton);
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].text, LoadKRString(40316));
  EXPECT_EQ(box.shown[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(media.poweredOff(), QStringList{"/dev/sdc1"});
  EXPECT_EQ(dialog.m_arrDrive, QStringList{"/media/a"});
  // Row 1 is asked for again after the refresh, but one line is left: min(1, 1 - 1) selects row 0.
  EXPECT_EQ(dialog.List()->currentRow(), 0);

  // A drive that stays in use: the failure is shown, the list kept.
  media.setUnmountFailures(-1);
  QTest::mouseClick(dialog.EjectButton(), Qt::LeftButton);
  ASSERT_EQ(box.shown.size(), 2u);
  EXPECT_EQ(box.shown[1].text, LoadKRString(40317));
  EXPECT_EQ(box.shown[1].type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(dialog.List()->count(), 1);
  EXPECT_EQ(dialog.List()->currentRow(), 0);
}

TEST_F(EjectFixture, NothingHappensWhenTheListAndTheDrivesDisagree) {
  media.addMount("/dev/sdb1", "/media/a", true);
  CDlgEject dialog;
  dialog.List()->setCurrentRow(0);
  // Two drives against one list line stop the first call; with the sizes equal again, row -1 stops
  // the second.
  dialog.m_arrDrive.append(QStringLiteral("/media/x"));
  dialog.OnBnClickedButtonEject();
  EXPECT_EQ(media.unmountCalls(), 0);
  dialog.m_arrDrive.removeLast();
  dialog.List()->setCurrentRow(-1);
  dialog.OnBnClickedButtonEject();
  EXPECT_EQ(media.unmountCalls(), 0);
  EXPECT_TRUE(box.shown.empty());
}

}  // namespace
