/*
 * Checks the filter conversion, the headless answers and the two routes from a worker to the UI
 * thread, progress positions and messages. The threaded tests join the worker before they pump
 * events, which fixes the state in between: the call has returned, its job is queued and the
 * double is still untouched.
 */
#include "shell/shell_seams.h"

#include "foundation/kr_constants.h"
#include "shell/shell_test_support.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(ShellSeams, FileFiltersInQtForm) {
  const struct {
    QString system;
    const char* qt;
  } cases[] = {
      {KR_FILTER_ITEM_MASTER, "item master file (*.csv);;all files (*)"},
      {KR_FILTER_RECOG_RESULT_CSV, "recog result file (*.csv)"},
      {KR_FILTER_IMAGE,
       "image files (*.jpg *.jpeg *.bmp *.png);;jpeg file (*.jpg *.jpeg);;png file (*.png);;bmp file (*.bmp);;"
       "all files (*)"},
      {QStringLiteral("learning result file (*.YAML)|*.YAML|all files (*.*)|*.*||"),
       "learning result file (*.YAML);;all files (*)"},
      {QString(), ""},
  };
  // The empty filter splits into one part, too few for a pair, so the result is empty too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system.toStdString());
    EXPECT_EQ(mv::ToQtFileFilter(c.system), QString::fromLatin1(c.qt));
  }
}

TEST(ShellSeams, HeadlessDefaultsNeverAgreeToAQuestion) {
  shelltest::EnsureApp();
  // Slots are process-wide, so this reaches the default only while no other test has left a double
  // installed.
  mv::MessageBoxSeam& box = mv::messageBox();
  EXPECT_EQ(box.ShowMessage(QStringLiteral("note"), MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(box.ShowMessage(QStringLiteral("go on?"), MB_OKCANCEL), IDOK);
  EXPECT_EQ(box.ShowMessage(QStringLiteral("delete?"), MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(box.ShowMessage(QStringLiteral("save?"), MB_YESNOCANCEL), IDCANCEL);
  QStringList paths;
  EXPECT_FALSE(mv::fileDialog().GetFileNames(mv::FileDialogRequest{}, &paths));
  EXPECT_FALSE(mv::progressDialog().Exists());
  EXPECT_EQ(mv::progressDialog().GetPos(), 0);
  EXPECT_EQ(mv::childWaitDialog().WaitForButton(1000), mv::ChildWaitButton::Start);
}

TEST(ShellSeams, ProgressFromAWorkerReachesTheDialogOnTheUiThread) {
  shelltest::EnsureApp();
  mv::RecordingProgressDialog dialog;
  dialog.SetRange(0, 31);
  dialog.SetPos(4);
  mv::ProgressSinkAdapter sink(dialog);
  EXPECT_TRUE(sink.usable());
  EXPECT_EQ(sink.upper(), 31);
  EXPECT_EQ(sink.position(), 4);

  std::thread worker([&] {
    // Sixteen positions; with the 4 set above, the dialog would record 17 if each were sent on its
    // own, hence the bound below.
    for (int p = 5; p <= 20; ++p) sink.setPosition(p);
  });
  worker.join();
  EXPECT_EQ(sink.position(), 20);  // read back at once on any thread
  EXPECT_EQ(dialog.GetPos(), 4);   // the dialog only moves on the UI thread
  ASSERT_TRUE(shelltest::PumpUntil([&] { return dialog.GetPos() == 20; }));
  // Positions pending together reach the dialog as the newest one.
  EXPECT_LT(dialog.Positions().size(), 17u);
  for (int p : dialog.Positions()) EXPECT_TRUE(p == 4 || (p >= 5 && p <= 20));

  sink.setPosition(25);  // on the UI thread: at once
  EXPECT_EQ(dialog.GetPos(), 25);

  // A position still pending when the adapter goes is dropped.
  {
    mv::ProgressSinkAdapter shortLived(dialog);
    // Nothing pumps events before the block ends, so the job for 30 is still queued when the
    // adapter is destroyed. The Pump() below then runs it, and the dialog must stay at 25.
    std::thread late([&] { shortLived.setPosition(30); });
    late.join();
  }
  shelltest::Pump();
  EXPECT_EQ(dialog.GetPos(), 25);

  mv::RecordingProgressDialog none;
  // Set before the adapter is built, because usable() keeps what Exists() answered in the
  // constructor.
  none.exists = false;
  EXPECT_FALSE(mv::ProgressSinkAdapter(none).usable());
}

TEST(ShellSeams, MessagesAskedForOnAWorkerAreShownOnTheUiThread) {
  shelltest::EnsureApp();
  mv::RecordingMessageBox box;
  mv::setMessageBox(&box);
  std::thread worker([] { mv::ShowMessageFromAnyThread(QStringLiteral("from a worker"), MB_ICONWARNING); });
  worker.join();
  EXPECT_TRUE(box.shown.empty());
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !box.shown.empty(); }));
  EXPECT_EQ(box.shown[0].text, QStringLiteral("from a worker"));
  EXPECT_EQ(box.shown[0].type, MB_ICONWARNING);
  // The slot holds a bare pointer to a local, so it is reset before box goes out of scope.
  mv::setMessageBox(nullptr);
}

}  // namespace
