#include "checkout/main_view.h"

#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "camera/capture_lock_test_support.h"
#include "foundation/kr_messages.h"
#include "foundation/settings.h"
#include "model/tray_picture_file.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "poslink/export_recog_item.h"
#include "poslink/sale_journal.h"
#include "foundation/kr_utility.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/link_commands.h"
#include "shell/main_screen_port.h"
#include "shell/seam_doubles.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/shell_test_support.h"
#include "shell/ui/app_test_support.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sanitizer builds run several times slower: real-time bounds stretch.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kTimeScale = 5;
#else
constexpr int kTimeScale = 1;
#endif

QStringList FilesUnder(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next();
  return out;
}

// The simulated devices and a recording sleeper for one test.
struct SimScope {
  SimScope() {
    mv::setSleeper(&sleeper);
    mv::setCameraDevices(&devices);
  }
  ~SimScope() {
    mv::setCameraDevices(nullptr);
    mv::setSleeper(nullptr);
  }
  mv::RecordingSleeper sleeper;
  mv::SimulatedCameraDevices devices;
};

// The main screen over the simulated Basler camera, without a frame.
class MainViewTest : public ::testing::Test {
 protected:
  MainViewTest() {
    CKRSettings& s = *terminal.settings;
    s.CAMERA_TYPE = 1;
    s.SHOW_RECOGNIZE_CAMERA_BUTTON = 1;
    s.IS_NORMALIZE_IMAGE_COLOR = 0;
    s.TERMINAL_CODE = "T1";
    s.LAST_RECOG_NO = 41;
  }
  CKRSettings& S() { return *terminal.settings; }

  mv::WithTestApp qt;
  shelltest::Terminal terminal;
  SimScope sim;
  CKRClientDoc doc{terminal.settings.get()};
};

TEST_F(MainViewTest, CameraStartOpensTheSimulatedCameraAndClampsTheInputRectangle) {
  S().m_baslerParam.m_rcInputImage = QRect(-40, 10, 400, 300);
  CKRMainView view(&doc);
  ASSERT_TRUE(view.Created());
  EXPECT_TRUE(view.InitCamera(false));
  EXPECT_EQ(doc.m_bCameraReady.load(), 1);
  ASSERT_NE(view.m_pCapture, nullptr);
  std::lock_guard<std::recursive_mutex> lock(view.m_pCapture->m_csParam);
  EXPECT_EQ(view.m_pCapture->m_pCapParam->m_rcInputImage.left(), 0) << "a negative left edge is clamped";
}

TEST_F(MainViewTest, NoCameraButtonMeansNoCaptureObject) {
  S().SHOW_RECOGNIZE_CAMERA_BUTTON = 0;
  CKRMainView view(&doc);
  EXPECT_FALSE(view.InitCamera(false));
  EXPECT_EQ(view.m_pCapture, nullptr);
  EXPECT_EQ(doc.m_bCameraReady.load(), 0);
}

ino_t Inode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A dual shot fills the third slot and keeps the regular and the dual
// picture; the kept pictures carry "_0042".
TEST_F(MainViewTest, DualShotFillsThreeSlotsAndKeepsNumberedPictures) {
  S().IS_DUAL_SHOT = 1;
  S().SAVE_AT_RECOG_CAMERA = 1;
  CKRMainView view(&doc);
  ASSERT_TRUE(view.InitCamera(false));
  sim.sleeper.clear();
  CKRResultList& list = doc.GetCurrentResultList();
  ASSERT_TRUE(view.SetImageCapture(&list));
  EXPECT_FALSE(list.m_imgWork.empty());
  EXPECT_FALSE(list.m_imgThird.empty()) << "the first shot of the dual shot";
  const QStringList kept = FilesUnder(terminal.root);
  auto has = [&](const QString& folder) {
    for (const QString& f : kept) {
      if (f.contains(folder) && f.contains("_0042.")) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("RecogImagesPreCvt")) << kept.join('\n').toStdString();
  EXPECT_TRUE(has("RecogImagesDual"));
}

// The pictures a capture keeps are new files: a second tray taken within the
// same second, under the same names, leaves the first one's files as they
// were (a sale's record may keep such a file by a hard link).
TEST_F(MainViewTest, KeptCapturePicturesAreNewFilesNeverWrittenOver) {
  S().IS_DUAL_SHOT = 1;
  S().SAVE_AT_RECOG_CAMERA = 1;
  mv::ManualClock clock(QDateTime(QDate(2026, 3, 14), QTime(10, 0, 3)));
  mv::setClock(&clock);
  CKRMainView view(&doc);
  ASSERT_TRUE(view.InitCamera(false));
  CKRResultList first;
  ASSERT_TRUE(view.SetImageCapture(&first));
  const QStringList kept = FilesUnder(terminal.root).filter("_0042.");
  ASSERT_EQ(kept.size(), 3) << kept.join('\n').toStdString();
  const QString links = terminal.root + "/links";
  QDir().mkpath(links);
  std::vector<QByteArray> before;
  for (int i = 0; i < kept.size(); ++i) {
    before.push_back(shelltest::ReadBytes(kept[i]));
    ASSERT_EQ(::link(QFile::encodeName(kept[i]).constData(), QFile::encodeName(links + "/" + QString::number(i)).constData()), 0);
  }
  CKRResultList second;
  ASSERT_TRUE(view.SetImageCapture(&second));
  for (int i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(kept[i].toStdString());
    EXPECT_TRUE(QFileInfo::exists(kept[i]));
    EXPECT_NE(Inode(kept[i]), Inode(links + "/" + QString::number(i))) << "a new file under the name";
    EXPECT_EQ(shelltest::ReadBytes(links + "/" + QString::number(i)), before[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(FilesUnder(terminal.root).filter(".tmp."), QStringList());
  mv::setClock(nullptr);
}

// Every tray picture is taken at its own exposure, never at one still
// settling: the regular picture at EXPOSURE_TIME, the dual one at
// DUAL_SHOT_EXPOSURE_TIME, for a camera that tells when its exposure settled
// (however slowly: a long frame period) and for one that cannot tell (the
// bounded wait). Two trays follow each other at once, so the second regular
// shot comes while the first tray's restore may still be settling. Time
// passes only in the pauses (a manual clock the sleeper moves on), so the
// pictures show exactly which exposure each was taken at: a grey scene of
// 100 reads 100 at 10000 µs and 60 at 6000 µs.
TEST_F(MainViewTest, TrayPicturesAreTakenOnlyAtTheirSettledExposure) {
  struct Case {
    const char* what;
    int framePeriodUs;
    bool tellsExposure;
    int dualShot;
  };
  mv::ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
  mv::RecordingSleeper sleeper(&clock);
  mv::setClock(&clock);
  mv::setSleeper(&sleeper);
  for (const Case& c : {Case{"14 frames a second", 71429, true, 1}, Case{"5 frames a second", 200000, true, 1},
                        Case{"a camera that cannot tell", 71429, false, 1},
                        Case{"no dual shot", 200000, true, 0}}) {
    SCOPED_TRACE(c.what);
    mv::BaslerSimDevice device;
    device.framePeriodUs = c.framePeriodUs;
    device.tellsExposure = c.tellsExposure;
    sim.devices.Basler().SetDevice(device);
    const int width = S().m_baslerParam.m_nWidth, height = S().m_baslerParam.m_nHeight;
    sim.devices.Scene().SetPictures({cv::Mat(height, width, CV_8UC3, cv::Scalar(100, 100, 100))});
    S().IS_DUAL_SHOT = c.dualShot;
    S().m_baslerParam.m_dExposureTime = 10000;
    S().m_baslerParam.m_dDualShotExposureTime = 6000;
    {
      CKRMainView view(&doc);
      ASSERT_TRUE(view.InitCamera(false));
      clock.advanceMs(1000);  // whatever the start wrote has settled
      for (int tray = 0; tray < 2; ++tray) {
        CKRResultList list;
        ASSERT_TRUE(view.SetImageCapture(&list)) << "tray " << tray;
        ASSERT_FALSE(list.m_imgWork.empty());
        const cv::Point centre(list.m_imgWork.cols / 2, list.m_imgWork.rows / 2);
        EXPECT_NEAR(list.m_imgWork.at<cv::Vec3b>(centre)[1], 100, 2) << "regular picture, tray " << tray;
        if (c.dualShot == 0) {
          EXPECT_TRUE(list.m_imgThird.empty());
          continue;
        }
        ASSERT_FALSE(list.m_imgThird.empty()) << "tray " << tray;
        EXPECT_NEAR(list.m_imgThird.at<cv::Vec3b>(centre)[1], 60, 2) << "dual picture, tray " << tray;
      }
    }
  }
  mv::setSleeper(&sim.sleeper);
  mv::setClock(nullptr);
}

// A sleeper whose first pause off the UI thread holds until the test opens
// it, so a tray capture stands still inside its grab. A bound opens it
// anyway. Pauses on the UI thread (a worker's start waits for it briefly)
// are only noted and taken as they are.
class GatedSleeper : public mv::Sleeper {
 public:
  void sleepMs(int ms) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_open) return;
    if (std::this_thread::get_id() == m_uiThread) {
      m_pausedOnUi = true;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    m_waiting = true;
    m_timedOut = !m_wake.wait_for(lock, std::chrono::milliseconds(shelltest::kHangGuardMs), [this] { return m_open; });
    m_waiting = false;
    m_open = true;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_wake.notify_all();
  }
  bool Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timedOut;
  }
  bool PausedOnUi() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pausedOnUi;
  }

 private:
  const std::thread::id m_uiThread = std::this_thread::get_id();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_open = false, m_waiting = false, m_timedOut = false, m_pausedOnUi = false;
};

// Once a capture started by `who` stands still in its grab, the UI thread
// must still run queued events.
void ExpectEventsRunWhileTheGrabWaits(GatedSleeper& gate, const char* who) {
  ASSERT_TRUE(shelltest::PumpUntil([&] { return gate.Waiting(); }))
      << "the " << who << " returned before the grab ended";
  bool ticked = false;
  QTimer::singleShot(0, [&] { ticked = true; });
  EXPECT_TRUE(shelltest::PumpUntil([&] { return ticked; })) << "events run while the grab waits";
}

// A recognise press whose capture then stands still in its grab.
void PressAndHoldTheGrab(CKRMainView& view, GatedSleeper& gate) {
  mv::setSleeper(&gate);
  view.OnBnClickBtnRecognizeCamera();
  ExpectEventsRunWhileTheGrabWaits(gate, "press");
}

// The recognise press only starts the capture: while the grab stands still
// the UI thread goes on handling events, a second press starts nothing, and
// the tray reaches the list through the dispatcher; a screen left meanwhile
// (or closed, or the program closing) drops that tray.
TEST_F(MainViewTest, TrayCaptureRunsOffTheUiThread) {
  enum class Then { Wait, LeaveScreen, CloseScreen, CloseProgram };
  struct Case {
    const char* what;
    Then then;
  };
  S().IS_DUAL_SHOT = 1;
  for (const Case& c : {Case{"the tray arrives", Then::Wait}, Case{"the screen is left", Then::LeaveScreen},
                        Case{"the screen is closed", Then::CloseScreen},
                        Case{"the program begins to close", Then::CloseProgram}}) {
    SCOPED_TRACE(c.what);
    CKRResultList& list = doc.GetCurrentResultList();
    list.Clear(true);
    doc.m_bExiting.store(0);
    GatedSleeper gate;
    std::thread opener;
    {
      CKRMainView view(&doc);
      ASSERT_TRUE(view.InitCamera(false));
      mv::setSleeper(&gate);
      view.OnBnClickBtnRecognizeCamera();
      ExpectEventsRunWhileTheGrabWaits(gate, "press");
      ASSERT_FALSE(HasFatalFailure());
      view.OnBnClickBtnRecognizeCamera();
      EXPECT_TRUE(gate.Waiting()) << "a second press neither waits for nor ends the first capture";
      if (c.then == Then::CloseScreen) {
        // The screen goes while the grab still waits; it ends once the grab does.
        opener = std::thread([&gate] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          gate.Open();
        });
      } else {
        if (c.then == Then::LeaveScreen) view.OnSwitchView(false);
        if (c.then == Then::CloseProgram) doc.m_bExiting.store(1);
        gate.Open();
        // A tray that must come is waited for until it does; one that must
        // not, for a second.
        const bool handed = shelltest::PumpUntil([&] { return !list.m_imgWork.empty(); },
                                                 c.then == Then::Wait ? shelltest::kHangGuardMs : 1000 * kTimeScale);
        EXPECT_EQ(handed, c.then == Then::Wait) << "the tray is handed over unless the screen was left";
      }
    }
    if (opener.joinable()) opener.join();
    shelltest::PumpUntil([] { return false; }, 100);
    mv::setSleeper(&sim.sleeper);
    EXPECT_FALSE(gate.PausedOnUi()) << "the UI thread never waits in the grab";
    EXPECT_FALSE(gate.TimedOut());
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    EXPECT_EQ(list.m_imgWork.empty(), c.then != Then::Wait);
    EXPECT_EQ(list.m_imgThird.empty(), c.then != Then::Wait);
  }
}

// File operations that hold the sync of a tray picture's own file until the
// test lets it go (a bound lets it go anyway), and note which picture files
// were opened and how many syncs of them ended.
class HeldPictureSync : public mv::FileOps {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = FileOps::open(path, flags, mode);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fd >= 0 && QByteArray(path).endsWith(".raw")) {
      m_files.insert(fd);
      m_opened << QFile::decodeName(path);
    }
    return fd;
  }
  int fsync(int fd) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool picture = m_files.count(fd) > 0;
    if (picture) {
      m_held = true;
      m_wake.wait_for(lock, std::chrono::milliseconds(shelltest::kHangGuardMs), [this] { return m_released; });
    }
    lock.unlock();
    const int result = FileOps::fsync(fd);
    if (picture) {
      std::lock_guard<std::mutex> done(m_mutex);
      ++m_synced;
    }
    return result;
  }
  QStringList Opened() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
  }
  int Synced() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_synced;
  }
  int close(int fd) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.erase(fd);
    return FileOps::close(fd);
  }
  bool Held() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_wake.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::set<int> m_files;
  QStringList m_opened;
  int m_synced = 0;
  bool m_held = false;
  bool m_released = false;
};

// The tray picture gets a file of its own, written and synced on the capture
// worker after the tray reached the screens: the screens have the tray while
// the sync still runs, and the file counts as the tray's picture only once
// synced. It holds exactly that picture, and goes with the tray.
TEST_F(MainViewTest, TheTrayPictureIsWrittenToItsOwnFileAfterTheTrayReachedTheScreens) {
  HeldPictureSync held;
  mv::setFileOps(&held);
  CKRResultList& list = doc.GetCurrentResultList();
  list.Clear(true);
  std::shared_ptr<const KRTrayPictureFile> file;
  auto picture = [&] {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    return list.m_imgTray;
  };
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    view.OnBnClickBtnRecognizeCamera();
    ASSERT_TRUE(shelltest::PumpUntil([&] { return !picture().empty() && held.Held(); }))
        << "the tray reaches the list while its picture's sync runs";
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      file = list.m_pTrayPictureFile;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->Holds(picture())) << "not complete before its sync";
    held.Release();
    EXPECT_TRUE(shelltest::PumpUntil([&] { return file->Holds(picture()); }));
  }
  mv::setFileOps(nullptr);
  const QString path = file->Path();
  EXPECT_TRUE(path.startsWith(CKRUtility::GetTmpDir() + "/"));
  const cv::Mat written = KRReadRawPicture(path);
  ASSERT_EQ(written.size(), picture().size());
  EXPECT_EQ(cv::norm(written, picture(), cv::NORM_INF), 0.0);
  file.reset();
  doc.m_EditHistMan.Clear();
  list.Clear(true);
  EXPECT_FALSE(QFileInfo::exists(path)) << "gone with the tray";
}

// The UI thread never waits for a tray picture's sync: while the last
// tray's picture is still being synced (a slow disk), the next press takes
// its tray at once, and that tray's picture follows the first one's.
TEST_F(MainViewTest, TheNextPressNeverWaitsForTheLastPicturesSync) {
  HeldPictureSync held;
  mv::setFileOps(&held);
  CKRResultList& list = doc.GetCurrentResultList();
  list.Clear(true);
  const auto file = [&] {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    return list.m_pTrayPictureFile;
  };
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    view.OnBnClickBtnRecognizeCamera();
    ASSERT_TRUE(shelltest::PumpUntil([&] { return file() != nullptr && held.Held(); }))
        << "the first tray's picture is being synced";
    const std::shared_ptr<const KRTrayPictureFile> first = file();
    view.OnBnClickBtnRecognizeCamera();
    EXPECT_EQ(held.Synced(), 0) << "the press returned before the first picture's sync ended";
    EXPECT_TRUE(shelltest::PumpUntil([&] { return file() != first; }))
        << "the next tray is taken while the sync is held";
    EXPECT_EQ(held.Synced(), 0);
    held.Release();
    const std::shared_ptr<const KRTrayPictureFile> next = file();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(shelltest::PumpUntil(
        [&] {
          std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
          return next->Holds(list.m_imgTray);
        }));
  }
  mv::setFileOps(nullptr);
  doc.m_EditHistMan.Clear();
  list.Clear(true);
}

// The recognition screen's retry takes its tray the same way: the grab
// waits on the worker while the UI thread goes on, and the pictures land
// only while the screen still wants them (not after it was left).
TEST_F(MainViewTest, TheRetrysCaptureRunsOffTheUiThreadAndLandsOnlyWhileWanted) {
  using End = KRRecognizeTraySource::CaptureEnd;
  S().IS_DUAL_SHOT = 1;
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "wanted" : "no longer wanted");
    CKRResultList& list = doc.GetCurrentResultList();
    list.Clear(true);
    GatedSleeper gate;
    std::vector<End> ends;
    {
      CKRMainView view(&doc);
      ASSERT_TRUE(view.InitCamera(false));
      mv::setSleeper(&gate);
      bool asked = false;
      view.StartImageCapture([&] { return asked = true, wanted; }, [&](End end) { ends.push_back(end); });
      ExpectEventsRunWhileTheGrabWaits(gate, "retry");
      ASSERT_FALSE(HasFatalFailure());
      gate.Open();
      EXPECT_TRUE(shelltest::PumpUntil([&] { return asked; }));
      shelltest::PumpUntil([] { return false; }, 100);
    }
    mv::setSleeper(&sim.sleeper);
    EXPECT_FALSE(gate.PausedOnUi()) << "the UI thread never waits in the grab";
    EXPECT_EQ(ends, wanted ? std::vector<End>{End::Captured} : std::vector<End>{});
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    EXPECT_EQ(list.m_imgWork.empty(), !wanted);
    EXPECT_EQ(list.m_imgThird.empty(), !wanted);
  }
}

// A Basler camera whose grabs time out keeps a tray capture retrying and
// reconnecting (two passes of tries: many seconds) under the capture lock.
// Leaving the screen, or the camera's reconnect command, aborts it: the lock
// comes free (the reconnect returns) within about one grab time-out, and once
// the tray capture has ended the camera grabs again.
TEST_F(MainViewTest, AStopEndsATrayCaptureWhoseGrabsTimeOutWithinAGrabTimeOut) {
  enum class Then { LeaveScreen, Reconnect };
  struct Case {
    const char* what;
    Then then;
  };
  mv::setSleeper(nullptr);  // real time: the camera waits out its time-outs
  for (const Case& c : {Case{"the screen is left", Then::LeaveScreen}, Case{"the camera is reconnected", Then::Reconnect}}) {
    SCOPED_TRACE(c.what);
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    CKRCapture* capture = view.m_pCapture.get();
    {
      std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
      capture->BaslerParam()->m_nMaxExposureTime = 300;  // the grab's time-out (ms)
    }
    const int grabs = sim.devices.Basler().GrabCount();
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
    view.OnBnClickBtnRecognizeCamera();
    ASSERT_TRUE(shelltest::PumpUntil([&] { return sim.devices.Basler().GrabCount() >= grabs + 2; }))
        << "inside the retries";
    // Counted in grabs, not in time: the stop ends the tries with the grab
    // under way (a grab that began just before the stop may follow), where
    // the retries would go on for many more.
    const int grabsAtStop = sim.devices.Basler().GrabCount();
    if (c.then == Then::LeaveScreen) {
      view.OnSwitchView(false);
      EXPECT_TRUE(shelltest::PumpUntil([&] {
        std::unique_lock<std::recursive_mutex> lock(capture->m_csCapture, std::try_to_lock);
        return lock.owns_lock();
      })) << "the capture lock comes free";
    } else {
      view.OnMenuCommand(32927);
      capture = view.m_pCapture.get();
    }
    EXPECT_LE(sim.devices.Basler().GrabCount(), grabsAtStop + 1) << "the lock came free within a grab time-out";
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
    EXPECT_TRUE(shelltest::PumpUntil([&] { return !capture->IsAborted(); }))
        << "taken back once the tray capture ended";
    auto lock = capture->LockCapture();
    EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  }
  mv::setSleeper(&sim.sleeper);
}

// A Basler camera whose grabs time out holds the live worker in its grab's
// time-out (aborted, it still waits it out). Leaving the screen and the
// camera's reconnect command (32927) wait for it on the user-interface
// thread at most about half a second (a call that waits longer sees the held
// time-out end before it comes back): the worker ends on its own and its
// abort is taken back then; the reconnect asks the technician to wait and
// opens the camera again once the worker has ended, the live picture after.
TEST_F(MainViewTest, LeavingOrReconnectingWaitsForALateLiveWorkerAtMostHalfASecond) {
  enum class Then { LeaveScreen, Reconnect };
  struct Case {
    const char* what;
    Then then;
  };
  for (const Case& c : {Case{"the screen is left", Then::LeaveScreen}, Case{"the camera is reconnected", Then::Reconnect}}) {
    SCOPED_TRACE(c.what);
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    CKRCapture* capture = view.m_pCapture.get();
    {
      std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
      capture->BaslerParam()->m_nMaxExposureTime = 1500;  // the grab's time-out (ms)
    }
    // Real time, but the worker's grab time-out lasts until the test ends it.
    camtest::GrabTimeOutHold hold(1500);
    view.StartThread(KR_THREAD_CAPTURE);
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
    ASSERT_TRUE(shelltest::PumpUntil([&] { return hold.Holding(); })) << "inside a grab's time-out";
    const int opens = sim.devices.Basler().OpenCount();
    hold.Call([&] {
      if (c.then == Then::LeaveScreen) {
        view.OnSwitchView(false);
      } else {
        view.OnMenuCommand(32927);
      }
    });
    EXPECT_TRUE(hold.Holding()) << "the user-interface thread returned before the worker's grab ended";
    EXPECT_FALSE(hold.TimeOutOnMakersThread());
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
    hold.End();
    if (c.then == Then::LeaveScreen) {
      EXPECT_TRUE(shelltest::PumpUntil(
          [&] { return !view.Workers().IsUnderWay(KRMainWorker::Capture) && !capture->IsAborted(); }))
          << "the worker ends and its abort is taken back";
      EXPECT_EQ(sim.devices.Basler().OpenCount(), opens);
    } else {
      EXPECT_TRUE(view.m_stcMessage->isVisibleTo(&view));
      EXPECT_EQ(view.m_stcMessage->GetWindowText(), LoadKRString(40030));
      EXPECT_TRUE(shelltest::PumpUntil([&] { return sim.devices.Basler().OpenCount() > opens; }))
          << "opened again once the worker has ended";
      EXPECT_FALSE(view.m_stcMessage->isVisibleTo(&view));
      EXPECT_TRUE(shelltest::PumpUntil([&] { return view.Workers().IsUnderWay(KRMainWorker::Capture); }))
          << "the live picture again";
      view.StopThread(KR_THREAD_CAPTURE, true);
    }
    auto lock = capture->LockCapture();
    EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  }
}

// The reconnect command (32927) given while a tray capture is inside a grab
// of a camera that does not answer: aborted, the grab still waits out its
// time-out. The command waits for it, the wait text shown, one grab
// time-out and the capture's stop bound more, and opens the camera again
// once the capture has ended: nobody needs to be told.
TEST_F(MainViewTest, AReconnectDuringATrayCapturesTimeOutReconnectsOnceTheCaptureEnded) {
  mv::setSleeper(nullptr);  // real time: the camera waits out its time-outs
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    view.m_nCaptureStopBoundMs = 300 * kTimeScale;
    CKRCapture* capture = view.m_pCapture.get();
    {
      std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
      capture->BaslerParam()->m_nMaxExposureTime = 1500;  // the grab's time-out (ms)
    }
    const int grabs = sim.devices.Basler().GrabCount();
    const int opens = sim.devices.Basler().OpenCount();
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
    view.OnBnClickBtnRecognizeCamera();
    ASSERT_TRUE(shelltest::PumpUntil([&] { return sim.devices.Basler().GrabCount() > grabs; }))
        << "inside the capture's first grab";
    view.OnMenuCommand(32927);
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
    EXPECT_EQ(view.m_stcMessage->GetWindowText(), LoadKRString(40030));
    EXPECT_TRUE(shelltest::PumpUntil([&] { return sim.devices.Basler().OpenCount() > opens; }))
        << "opened again once the capture has ended";
    EXPECT_EQ(terminal.LogCount("a tray capture did not end"), 0);
    EXPECT_TRUE(terminal.messages.shown.empty());
    view.StopThread(KR_THREAD_CAPTURE, true);
  }
  mv::setSleeper(&sim.sleeper);
}

// A tray capture whose grab does not end at all (here: a pause that ignores
// the abort) holds the reconnect only for its bound: the command returns,
// the camera object is kept for the capture still using it, the technician
// is told that the camera was not reconnected, and the capture ends
// normally once its grab does.
TEST_F(MainViewTest, AReconnectWaitsForAStuckTrayCaptureOnlyWithinItsBound) {
  S().IS_DUAL_SHOT = 1;
  GatedSleeper gate;
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    view.m_nCaptureStopBoundMs = 300;
    {
      std::lock_guard<std::recursive_mutex> lock(view.m_pCapture->m_csParam);
      view.m_pCapture->BaslerParam()->m_nMaxExposureTime = 100;  // the grab's time-out (ms)
    }
    const CKRCapture* before = view.m_pCapture.get();
    PressAndHoldTheGrab(view, gate);
    ASSERT_FALSE(HasFatalFailure());
    view.OnMenuCommand(32927);
    EXPECT_TRUE(gate.Waiting()) << "the command returned while the grab still stood";
    EXPECT_TRUE(shelltest::PumpUntil([&] { return terminal.LogCount("a tray capture did not end") == 1; }));
    EXPECT_TRUE(gate.Waiting()) << "the grab still stands";
    EXPECT_EQ(view.m_pCapture.get(), before) << "the object the capture uses is kept";
    ASSERT_EQ(terminal.messages.shown.size(), 1u) << "the technician is told";
    EXPECT_EQ(terminal.messages.shown[0].text, LoadKRString(41401));
    EXPECT_FALSE(view.m_stcMessage->isVisibleTo(&view)) << "the wait text is gone";
    gate.Open();
    shelltest::PumpUntil([] { return false; }, 200);
  }
  mv::setSleeper(&sim.sleeper);
  EXPECT_FALSE(gate.TimedOut());
  EXPECT_TRUE(doc.GetCurrentResultList().m_imgWork.empty()) << "the reconnect dropped the tray";
}

// While the recognise press takes the tray, the account buttons are refused
// (no box, no hand-over), and キャンセル drops the capture in flight: its
// picture never lands in the emptied list nor goes on to recognition. A
// recognise press while the cancelled capture still ends its aborted grab is
// refused with the wait message at once (it neither waits for that capture
// nor starts one that the old abort would end); once the cancelled capture
// has ended, the next press takes the tray.
TEST_F(MainViewTest, CancelDropsTheTrayInFlightAndTheNextPressWaitsForItsEnd) {
  S().IS_DUAL_SHOT = 1;
  CKRResultList& list = doc.GetCurrentResultList();
  GatedSleeper gate;
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    PressAndHoldTheGrab(view, gate);
    ASSERT_FALSE(HasFatalFailure());
    for (const int variant : {1, 2}) view.OnBnClickBtnAccount(variant);
    EXPECT_TRUE(terminal.messages.shown.empty()) << "refused without a box";
    EXPECT_FALSE(view.Workers().IsHandOverRunning());
    EXPECT_FALSE(view.Workers().m_thExportRecogItem.IsThreadCreated());
    view.OnBnClickBtnCancel();
    view.OnBnClickBtnRecognizeCamera();
    EXPECT_TRUE(gate.Waiting()) << "the press returned while the cancelled grab still stood";
    EXPECT_TRUE(view.m_stcMessage->isVisibleTo(&view));
    EXPECT_EQ(view.m_stcMessage->GetWindowText(), LoadKRString(40030));
    gate.Open();
    EXPECT_TRUE(shelltest::PumpUntil([&] { return !view.m_pCapture->IsAborted(); }))
        << "the aborted grabs are taken back after the capture";
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      EXPECT_TRUE(list.m_imgWork.empty()) << "the cancelled tray's picture";
      EXPECT_TRUE(list.m_imgThird.empty());
    }
    view.OnBnClickBtnRecognizeCamera();
    EXPECT_TRUE(shelltest::PumpUntil([&] { return !list.m_imgWork.empty(); }))
        << "the next press takes the tray";
  }
  mv::setSleeper(&sim.sleeper);
  EXPECT_FALSE(gate.TimedOut());
}

// The main screen of a link-mode terminal: the application's link half with
// a recording frame.
class LinkModeMainViewTest : public MainViewTest {
 protected:
  LinkModeMainViewTest() {
    terminal.LinkMode();
    app.m_pSettings = terminal.settings.get();
    app.SetFrame(&frame, 0);
    doc.m_pApp = &app;
  }
  ~LinkModeMainViewTest() override { doc.m_pApp = nullptr; }

  // A command file as a POS puts it in the link folder.
  void PosCommand(const char* name) {
    ASSERT_TRUE(shelltest::PosWrites(terminal.InLink(QString::fromLatin1(name)), shelltest::PosFile({""})));
  }
  // The POS's start.txt served, the grab of its tray standing still.
  void StartAndHoldTheGrab(mv::LinkCommandHandlers& handlers, GatedSleeper& gate) {
    mv::setSleeper(&gate);
    ASSERT_NO_FATAL_FAILURE(PosCommand("start.txt"));
    handlers.OnMessage(WM_KR_LINK_START);
    ExpectEventsRunWhileTheGrabWaits(gate, "start");
  }
  int RecognisePresses() const {
    return static_cast<int>(
        terminal.LogLines().filter(QStringLiteral("[CKRMainView::OnBnClickBtnRecognizeCamera] START")).size());
  }

  CKRClientAppData app;
  mv::RecordingFramePort frame;
};

// The POS's start.txt that comes while a dropped capture still ends its
// aborted grab is not refused like a press (a POS writes it once and does
// not press again): it waits, and is served once the capture has ended.
TEST_F(LinkModeMainViewTest, AStartThatMeetsADroppedCaptureIsServedWhenTheCaptureHasEnded) {
  CKRResultList& list = doc.GetCurrentResultList();
  GatedSleeper gate;
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    mv::LinkCommandHandlers handlers(app, doc, frame, view.Port());
    handlers.Register();
    PressAndHoldTheGrab(view, gate);
    ASSERT_FALSE(HasFatalFailure());
    view.OnBnClickBtnCancel();
    ASSERT_TRUE(view.Port().IsTrayCaptureEnding());

    ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("start.txt")), shelltest::PosFile({""})));
    handlers.OnMessage(WM_KR_LINK_START);
    EXPECT_TRUE(gate.Waiting()) << "the dropped grab still stands";
    EXPECT_FALSE(view.m_stcMessage->isVisibleTo(&view)) << "no wait message for a POS";
    EXPECT_TRUE(terminal.LogHas(QStringLiteral("a dropped tray capture is still ending; the command waits for it")));

    gate.Open();
    EXPECT_TRUE(shelltest::PumpUntil([&] { return !list.m_imgWork.empty(); }))
        << "the start is served: its tray is taken";
    EXPECT_EQ(terminal.LogLines().filter(QStringLiteral("[CMainFrame::OnStartFileCreated] START")).size(), 2)
        << "once waiting, once served";
    shelltest::PumpUntil([] { return false; }, 200 * kTimeScale);
  }
  mv::setSleeper(&sim.sleeper);
  EXPECT_FALSE(gate.TimedOut());
}

// The POS writes start.txt again a moment after the first, while the camera
// still takes the first one's tray: that tray belongs to the customer the
// second start ends. It is dropped as 取消 drops it (its picture never lands
// in the emptied trays), and the second start is served once its grabs have
// ended; its press is never turned away as one made during a capture.
TEST_F(LinkModeMainViewTest, ASecondStartWhileTheTrayIsTakenDropsThatCaptureAndIsServed) {
  CKRResultList& list = doc.GetCurrentResultList();
  GatedSleeper gate;
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    mv::LinkCommandHandlers handlers(app, doc, frame, view.Port());
    handlers.Register();
    StartAndHoldTheGrab(handlers, gate);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_NO_FATAL_FAILURE(PosCommand("start.txt"));
    handlers.OnMessage(WM_KR_LINK_START);
    EXPECT_TRUE(view.Port().IsTrayCaptureEnding()) << "the first start's capture is dropped";
    EXPECT_TRUE(terminal.LogHas(QStringLiteral("a dropped tray capture is still ending; the command waits for it")));

    gate.Open();
    EXPECT_TRUE(shelltest::PumpUntil([&] { return RecognisePresses() == 2 && !list.m_imgWork.empty(); }))
        << "the second start is served: its tray is taken";
    EXPECT_FALSE(terminal.LogHas(QStringLiteral("a tray is being captured: press ignored.")));
    shelltest::PumpUntil([] { return false; }, 200 * kTimeScale);
  }
  mv::setSleeper(&sim.sleeper);
  EXPECT_FALSE(gate.TimedOut());
}

// A capture dropped before its tray reached the screens (取消, 戻る, the
// POS's next start.txt) writes no picture file: the only picture written is
// that of the tray the screens have.
TEST_F(LinkModeMainViewTest, ADroppedCaptureWritesNoPicture) {
  const struct {
    const char* what;
    std::function<void(CKRMainView&, mv::LinkCommandHandlers&)> drop;
    bool nextTray;  // the drop serves the next customer, whose tray is taken
  } cases[] = {
      {"取消", [](CKRMainView& view, mv::LinkCommandHandlers&) { view.OnBnClickBtnCancel(); }, false},
      {"戻る",
       [](CKRMainView& view, mv::LinkCommandHandlers&) {
         view.OnBnClickBtnBack();
         view.OnSwitchView(false);  // the frame shows the link-wait screen
       },
       false},
      {"the next start.txt",
       [this](CKRMainView&, mv::LinkCommandHandlers& handlers) {
         ASSERT_NO_FATAL_FAILURE(PosCommand("start.txt"));
         handlers.OnMessage(WM_KR_LINK_START);
       },
       true},
  };
  CKRResultList& list = doc.GetCurrentResultList();
  const auto trayFile = [&]() -> QString {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    return list.m_pTrayPictureFile != nullptr && list.m_pTrayPictureFile->Holds(list.m_imgTray)
               ? list.m_pTrayPictureFile->Path()
               : QString();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldPictureSync files;
    files.Release();  // nothing held: the files are only noted
    mv::setFileOps(&files);
    doc.DropTrays();
    GatedSleeper gate;
    {
      CKRMainView view(&doc);
      ASSERT_TRUE(view.InitCamera(false));
      mv::LinkCommandHandlers handlers(app, doc, frame, view.Port());
      handlers.Register();
      StartAndHoldTheGrab(handlers, gate);
      ASSERT_FALSE(HasFatalFailure());
      c.drop(view, handlers);
      ASSERT_FALSE(HasFatalFailure());
      gate.Open();
      if (c.nextTray) {
        EXPECT_TRUE(shelltest::PumpUntil([&] { return !view.IsTrayCaptureUnderWay() && !trayFile().isEmpty(); }))
            << "the next customer's tray and its picture";
      }
      ASSERT_TRUE(shelltest::PumpUntil([&] { return !view.IsTrayCaptureUnderWay(); }));
    }
    // The screen has gone: its capture worker and its picture writer have ended.
    mv::setSleeper(&sim.sleeper);
    mv::setFileOps(nullptr);
    const QString kept = trayFile();
    EXPECT_EQ(kept.isEmpty(), !c.nextTray);
    EXPECT_EQ(files.Opened().join(QLatin1Char(' ')).toStdString(), kept.toStdString()) << "the picture files written";
    EXPECT_FALSE(gate.TimedOut());
  }
  doc.DropTrays();
}

// 戻る and 取消 in link mode remove the start.txt the terminal served and
// nothing the POS wrote since: a start.txt renamed over it meanwhile (the
// next customer's) stays, and its message serves it.
TEST_F(LinkModeMainViewTest, BackAndCancelInLinkModeRemoveOnlyTheStartTheyServed) {
  const QString start = terminal.InLink(QStringLiteral("start.txt"));
  CKRResultList& list = doc.GetCurrentResultList();
  const auto trayTaken = [&] {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    return !list.m_imgWork.empty();
  };
  const struct {
    const char* name;
    void (CKRMainView::*press)();
    bool nextStartWritten;
  } cases[] = {{"戻る", &CKRMainView::OnBnClickBtnBack, false},
               {"戻る, the next start.txt written meanwhile", &CKRMainView::OnBnClickBtnBack, true},
               {"取消", &CKRMainView::OnBnClickBtnCancel, false},
               {"取消, the next start.txt written meanwhile", &CKRMainView::OnBnClickBtnCancel, true}};
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    mv::LinkCommandHandlers handlers(app, doc, frame, view.Port());
    handlers.Register();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      doc.DropTrays();
      ASSERT_NO_FATAL_FAILURE(PosCommand("start.txt"));
      handlers.OnMessage(WM_KR_LINK_START);
      ASSERT_TRUE(shelltest::PumpUntil(trayTaken)) << "the customer's tray is taken";
      if (c.nextStartWritten) {
        ASSERT_NO_FATAL_FAILURE(PosCommand("start.txt"));
      }

      (view.*c.press)();
      EXPECT_EQ(QFile::exists(start), c.nextStartWritten);
      if (!c.nextStartWritten) continue;
      const int presses = RecognisePresses();
      doc.DropTrays();
      handlers.OnMessage(WM_KR_LINK_START);
      EXPECT_TRUE(shelltest::PumpUntil([&] { return RecognisePresses() > presses && trayTaken(); }))
          << "the next customer's start is served";
      EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_RECOGNIZE);
      EXPECT_TRUE(QFile::exists(start)) << "it stays until its tray is settled";
    }
    shelltest::PumpUntil([] { return false; }, 100 * kTimeScale);
  }
}

// In link mode the screen takes no live picture: a start.txt's tray is taken
// at once. Left on show while the POS's customer waits (the next tray of
// gathered trays, the way back from the maintenance menu), it shows the
// camera live, once the command that showed it has returned; never while a
// tray is being taken, nor with the customer answered. A sale settled from
// the screen that failed asks for the live picture again: the same rule.
TEST_F(MainViewTest, InLinkModeTheLivePictureRunsWhileTheCustomerWaits) {
  terminal.LinkMode();
  CKRClientAppData app;
  app.m_pSettings = terminal.settings.get();
  mv::RecordingFramePort frame;
  app.SetFrame(&frame, 0);
  doc.m_pApp = &app;
  const QString start = terminal.InLink(QStringLiteral("start.txt"));
  const struct {
    const char* what;
    int linkState;
    bool startWaits;
    bool live;
  } rows[] = {
      {"the customer waits", KR_LINK_STATE_RECOGNIZE, true, true},
      {"the customer was answered", KR_LINK_STATE_RECOGNIZE, false, false},
      {"no customer", KR_LINK_STATE_NONE, true, false},
  };
  GatedSleeper gate;
  {
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    view.m_bActive = 1;
    const auto live = [&] { return view.Workers().IsUnderWay(KRMainWorker::Capture); };
    // Live where it should be once the events have run; where it should
    // not be, still not after a while of events.
    const auto settle = [&](bool wanted) {
      if (wanted) {
        EXPECT_TRUE(shelltest::PumpUntil(live));
      } else {
        shelltest::PumpUntil([] { return false; }, 200 * kTimeScale);
      }
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      view.StopThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION, true);
      app.m_nLinkState = row.linkState;
      QFile::remove(start);
      if (row.startWaits) {
        ASSERT_TRUE(shelltest::WriteBytes(start, shelltest::PosFile({""})));
      }
      view.OnSwitchView(true);
      EXPECT_FALSE(live()) << "not while the command that showed the screen runs";
      settle(row.live);
      EXPECT_EQ(live(), row.live);

      // A sale of the screen's trays failed (its worker's error display ends).
      view.StopThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION, true);
      view.ResumeLive();
      settle(row.live);
      EXPECT_EQ(live(), row.live) << "after a failed sale";
    }

    // Shown and its tray taken at once, as the start.txt handler does.
    view.StopThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION, true);
    app.m_nLinkState = KR_LINK_STATE_RECOGNIZE;
    ASSERT_TRUE(shelltest::WriteBytes(start, shelltest::PosFile({""})));
    view.OnSwitchView(true);
    PressAndHoldTheGrab(view, gate);
    ASSERT_FALSE(HasFatalFailure());
    settle(false);
    EXPECT_FALSE(live()) << "the live workers started beside the tray being taken";
    gate.Open();
    EXPECT_TRUE(shelltest::PumpUntil([&] { return !view.IsTrayCaptureUnderWay(); }));
  }
  doc.m_pApp = nullptr;
  mv::setSleeper(&sim.sleeper);
  EXPECT_FALSE(gate.TimedOut());
}

// The live regions are the tray on the camera while the screen is shown.
// Left, the screen keeps none of them: the next customer's start.txt (or the
// next press) takes its own picture instead of the tray that stood there
// then. So also when the region worker was past its last stop check when
// the screen was left, and ends its pass (writes its list) only after the
// screen was shown again: the leave does not wait for it that long.
TEST_F(MainViewTest, TheLiveRegionsOfAScreenLeftAreNeverTheNextCustomersTray) {
  terminal.LinkMode();
  S().REAL_TIME_RECOG_TYPE = 1;
  CKRClientAppData app;
  app.m_pSettings = terminal.settings.get();
  mv::RecordingFramePort frame;
  app.SetFrame(&frame, 0);
  doc.m_pApp = &app;
  const int width = S().m_baslerParam.m_nWidth, height = S().m_baslerParam.m_nHeight;
  const auto centre = [](const cv::Mat& picture) { return picture.at<cv::Vec3b>(picture.rows / 2, picture.cols / 2)[1]; };
  const QString start = terminal.InLink(QStringLiteral("start.txt"));
  CKRResultList& list = doc.GetCurrentResultList();
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "the region worker writes after the screen was shown again" : "the region worker stopped");
    doc.ClearResultList();
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    // A pass held right before it writes its list while the test says so
    // (as an idle-priority worker on a busy machine stands still).
    shelltest::Gate hold;
    view.Workers().m_thExtractRegion.m_onPassFinished = [&hold] { hold.Pass(); };
    mv::LinkCommandHandlers handlers(app, doc, frame, view.Port());
    handlers.Register();

    // The customer waits on the main screen, which shows the tray live.
    sim.devices.Scene().SetPictures({cv::Mat(height, width, CV_8UC3, cv::Scalar(100, 100, 100))});
    app.m_nLinkState = KR_LINK_STATE_RECOGNIZE;
    ASSERT_TRUE(shelltest::WriteBytes(start, shelltest::PosFile({""})));
    app.SetServedLinkCommands(app.LinkCommandFilesNow());  // as its handler records it
    view.m_bActive = 1;
    view.OnSwitchView(true);
    ASSERT_TRUE(shelltest::PumpUntil(
        [&] {
          std::lock_guard<std::recursive_mutex> lock(view.m_resultRealtime.m_csDisplay);
          return view.m_resultRealtime.m_nStage >= RESULT_STAGE_REGION;
        }))
        << "the live regions of the tray then (their worker runs at idle priority: last on a loaded machine)";
    if (late) {
      hold.Close();
      ASSERT_TRUE(shelltest::PumpUntil([&] { return hold.Waiting() > 0; })) << "a pass of that tray about to be written";
    }

    // 戻る answers the POS; the link-wait screen is shown.
    view.OnBnClickBtnBack();
    ASSERT_FALSE(QFile::exists(start));
    view.m_bActive = 0;
    view.OnSwitchView(false);

    // Another tray, another customer. The held pass ends only once the main
    // screen is shown again (as the frame shows it between customers).
    sim.devices.Scene().SetPictures({cv::Mat(height, width, CV_8UC3, cv::Scalar(150, 150, 150))});
    if (late) {
      view.m_bActive = 1;
      view.OnSwitchView(true);
      hold.Open();
      ASSERT_TRUE(shelltest::PumpUntil([&] { return !view.Workers().IsUnderWay(KRMainWorker::ExtractRegion); }))
          << "the held pass ended";
    }
    ASSERT_TRUE(shelltest::WriteBytes(start, shelltest::PosFile({""})));
    handlers.OnMessage(WM_KR_LINK_START);
    ASSERT_TRUE(shelltest::PumpUntil([&] { return !list.m_imgWork.empty(); }));
    EXPECT_NEAR(centre(list.m_imgWork), 150, 2) << "the tray of the customer before";
    hold.Open();
    shelltest::PumpUntil([] { return false; }, 200 * kTimeScale);
  }
  doc.m_pApp = nullptr;
}

// A dual shot whose EXPOSURE_TIME cannot be put back fails its tray; the
// next grab writes EXPOSURE_TIME again first, so that it is taken at
// EXPOSURE_TIME (a grey scene of 100 reads 100 at 10000 µs and 60 at the
// dual 6000 µs): the next tray's regular shot, or before it the grabs with
// shot 0 of the live picture (and with it the live list a press may use
// without a shot), the chessboard picture and the calibration screens. While
// the write still fails the next tray fails too. A real-time press, which
// takes the live list without a shot of its own, does not take it while the
// exposure is owed (the live pictures may be dark): it takes its own tray.
TEST_F(MainViewTest, AFailedExposureRestoreIsWrittenAgainBeforeTheNextGrab) {
  // Refuses ExposureTime writes from the first pause on (the dual shot's
  // settle wait, after its exposure was written), moving the clock as the
  // recording sleeper does.
  class RefusingSleeper : public mv::RecordingSleeper {
   public:
    RefusingSleeper(mv::ManualClock* clock, mv::BaslerSimSystem& basler) : RecordingSleeper(clock), m_basler(basler) {}
    void sleepMs(int ms) override {
      if (armed.exchange(false)) m_basler.RefuseWrites(QStringLiteral("ExposureTime"));
      RecordingSleeper::sleepMs(ms);
    }
    std::atomic<bool> armed{false};

   private:
    mv::BaslerSimSystem& m_basler;
  };
  struct Case {
    const char* what;
    bool writesAgain;
    bool liveGrabFirst;
    bool realTimePress = false;  // the next tray by a press that has a live list
  };
  mv::ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
  RefusingSleeper sleeper(&clock, sim.devices.Basler());
  mv::setClock(&clock);
  mv::setSleeper(&sleeper);
  S().IS_DUAL_SHOT = 1;
  S().m_baslerParam.m_dExposureTime = 10000;
  S().m_baslerParam.m_dDualShotExposureTime = 6000;
  const int width = S().m_baslerParam.m_nWidth, height = S().m_baslerParam.m_nHeight;
  sim.devices.Scene().SetPictures({cv::Mat(height, width, CV_8UC3, cv::Scalar(100, 100, 100))});
  const auto centre = [](const cv::Mat& picture) { return picture.at<cv::Vec3b>(picture.rows / 2, picture.cols / 2)[1]; };
  for (const Case& c : {Case{"the write works again", true, false}, Case{"live grabs come first", true, true},
                        Case{"the write still fails", false, false},
                        Case{"a real-time press, the write works again", true, false, true},
                        Case{"a real-time press, the write still fails", false, false, true}}) {
    SCOPED_TRACE(c.what);
    sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"), false);
    CKRMainView view(&doc);
    ASSERT_TRUE(view.InitCamera(false));
    clock.advanceMs(1000);  // whatever the start wrote has settled
    sleeper.armed = true;
    CKRResultList failed;
    EXPECT_FALSE(view.SetImageCapture(&failed)) << "the tray whose restore failed";
    ASSERT_FALSE(sleeper.armed) << "the dual shot waited for its exposure";
    sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"), !c.writesAgain);
    for (int grab = 0; c.liveGrabFirst && grab < 2; ++grab) {
      auto lock = view.m_pCapture->LockCapture();
      ASSERT_TRUE(view.m_pCapture->CapCamera(KR_SHOT_NORMAL));
      EXPECT_NEAR(centre(view.m_pCapture->m_pImgInput), 100, 2) << "live grab " << grab;
    }
    CKRResultList own;
    CKRResultList& next = c.realTimePress ? doc.GetCurrentResultList() : own;
    terminal.messages.shown.clear();
    bool captured = false;
    if (c.realTimePress) {
      // The live list holds regions of a dark live picture.
      S().REAL_TIME_RECOG_TYPE = 1;
      next.Clear(true);
      {
        std::lock_guard<std::recursive_mutex> lock(view.m_resultRealtime.m_csDisplay);
        view.m_resultRealtime.m_imgWork = cv::Mat(height, width, CV_8UC3, cv::Scalar(60, 60, 60));
        view.m_resultRealtime.m_nStage = RESULT_STAGE_REGION;
      }
      const int failures = terminal.LogCount("can not get capture image from camera");
      view.OnBnClickBtnRecognizeCamera();
      ASSERT_TRUE(shelltest::PumpUntil(
          [&] { return !next.m_imgWork.empty() || terminal.LogCount("can not get capture image from camera") > failures; }));
      captured = !next.m_imgWork.empty();
      S().REAL_TIME_RECOG_TYPE = 0;
    } else {
      captured = view.SetImageCapture(&next);
    }
    EXPECT_EQ(captured, c.writesAgain);
    if (!c.writesAgain) {
      EXPECT_TRUE(next.m_imgWork.empty()) << "no picture at a wrong exposure";
      continue;
    }
    ASSERT_FALSE(next.m_imgWork.empty());
    EXPECT_NEAR(centre(next.m_imgWork), 100, 2) << "the regular shot at EXPOSURE_TIME";
    ASSERT_FALSE(next.m_imgThird.empty());
    EXPECT_NEAR(centre(next.m_imgThird), 60, 2) << "the dual shot still at its own";
  }
  sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"), false);
  mv::setSleeper(&sim.sleeper);
  mv::setClock(nullptr);
}

// The chessboard check (32947) and the colour window's measurement, made as
// the screen paints, wait for the capture lock only within a bound: a grab
// may hold it for many seconds.
TEST_F(MainViewTest, TheChessboardCheckAndTheColourWindowWaitForTheCaptureLockOnlyWithinABound) {
  CKRMainView view(&doc);
  ASSERT_TRUE(view.InitCamera(false));
  view.resize(1024, 768);
  view.OnInitialUpdate();
  view.OnMenuCommand(32949);  // the colour window
  camtest::CaptureLockHolder holder(*view.m_pCapture);
  view.OnMenuCommand(32947);
  // Not a command that silently did nothing: the technician is asked to wait.
  EXPECT_TRUE(view.m_stcMessage->isVisibleTo(&view));
  EXPECT_EQ(view.m_stcMessage->GetWindowText(), LoadKRString(40030));
  EXPECT_TRUE(terminal.messages.shown.empty()) << "no box for a busy camera";
  (void)view.grab();
  EXPECT_GE(terminal.LogCount("capture lock not free"), 2) << "the check and the paint gave up the lock";
  EXPECT_FALSE(holder.GaveUp()) << "both returned while the grab held the lock";
  holder.Release();
  // A grab of a normal length is waited out: the check answers.
  {
    camtest::CaptureLockHolder grab(*view.m_pCapture);
    std::thread ends([&grab] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      grab.Release();
    });
    view.OnMenuCommand(32947);
    ends.join();
  }
  EXPECT_EQ(terminal.messages.shown.size(), 1u) << "the check's answer";
  view.OnMenuCommand(32949);
}

TEST_F(MainViewTest, RecogniseWhileClosingDoesNothing) {
  CKRMainView view(&doc);
  ASSERT_TRUE(view.InitCamera(false));
  doc.m_bExiting.store(1);
  view.OnBnClickBtnRecognizeCamera();
  CKRResultList& list = doc.GetCurrentResultList();
  EXPECT_TRUE(list.m_imgWork.empty()) << "no picture taken";
}

// The first of the gathered trays as the sale journal holds it after a
// main-screen sale that the POS got and whose own steps failed; forgotten
// again when the guard goes.
class FirstTrayHeldAtPos {
 public:
  explicit FirstTrayHeldAtPos(const CKRClientDoc& doc) : sale_(std::make_shared<SaleJournal::HeldSale>()) {
    sale_->key.trays.resize(1);
    {
      std::lock_guard<std::recursive_mutex> trays(doc.m_csResultListArr);
      const CKRResultList& first = doc.m_ResultListArr[0];
      std::lock_guard<std::recursive_mutex> lock(first.m_csImage);
      sale_->key.trays[0].identity = TrayIdentity::Of(first);
    }
    SharedSaleJournal().Hold(sale_, true);
    SharedSaleJournal().MarkHandedOver(sale_->key);
  }
  ~FirstTrayHeldAtPos() { SharedSaleJournal().Forget(sale_->key); }
  FirstTrayHeldAtPos(const FirstTrayHeldAtPos&) = delete;
  FirstTrayHeldAtPos& operator=(const FirstTrayHeldAtPos&) = delete;

 private:
  std::shared_ptr<SaleJournal::HeldSale> sale_;
};

// Gathered trays settled with the main screen's 登録 whose sale the POS got
// while its own steps failed stay on the screen, and that sale is sold as
// it was recorded: the main screen's next tray (識別, the right button, the
// file button) is refused with the reason, as every change of a held tray
// is, and no tray is taken beside them (it would be totalled with them yet
// sold alone). With no recorded sale on the screen each press takes its
// tray.
TEST_F(MainViewTest, NoTrayIsTakenBesideAHeldSale) {
  S().IS_GATHER_ACCOUNT = 1;
  S().SHOW_RECOGNIZE_FILE_BUTTON = 1;
  const QString refusal = QStringLiteral("この会計はすでにPOSに送信済みのため、訂正できません。");
  CKRMainView view(&doc);
  ASSERT_TRUE(view.InitCamera(false));
  const auto pictureTaken = [this](CKRMainView&) {
    const CKRResultList& list = doc.GetCurrentResultList();
    return shelltest::PumpUntil(
        [&] {
          std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
          return !list.m_imgWork.empty();
        });
  };
  const struct {
    const char* name;
    std::function<void(CKRMainView&)> press;
    std::function<bool(CKRMainView&)> tookEffect;
  } presses[] = {
      {"recognise", [](CKRMainView& v) { v.OnBnClickBtnRecognizeCamera(); }, pictureTaken},
      {"right button", [](CKRMainView& v) { v.RBtnUp(0, 0, 0); }, pictureTaken},
      {"file button", [](CKRMainView& v) { v.OnBnClickBtnRecognizeFile(); },
       [this](CKRMainView&) { return terminal.files.requests.size() == 1; }},
  };
  for (const auto& p : presses) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(std::string(p.name) + (held ? ", held" : ", not held"));
      doc.ClearResultList();
      {
        CKRResultList& first = doc.GetCurrentResultList();
        std::lock_guard<std::recursive_mutex> lock(first.m_csImage);
        first.push_back(CKRResult());
        first[0].m_resultData.m_strItemCode = QStringLiteral("100");
        first.m_tmRecog = mv::clock().now();
        first.m_nStage = RESULT_STAGE_RECOGNIZED;
      }
      ASSERT_TRUE(doc.AddResultList());
      std::optional<FirstTrayHeldAtPos> sale;
      if (held) sale.emplace(doc);
      terminal.messages.shown.clear();
      terminal.files.requests.clear();

      p.press(view);
      if (!held) {
        EXPECT_TRUE(p.tookEffect(view));
        EXPECT_TRUE(terminal.messages.shown.empty());
        shelltest::PumpUntil([&] { return !view.IsTrayCaptureUnderWay(); });
        continue;
      }
      ASSERT_EQ(terminal.messages.shown.size(), 1u);
      EXPECT_EQ(terminal.messages.shown[0].text, refusal);
      EXPECT_EQ(terminal.messages.shown[0].type, MB_ICONWARNING);
      EXPECT_FALSE(view.IsTrayCaptureUnderWay()) << "no tray taken";
      EXPECT_TRUE(terminal.files.requests.empty()) << "no picture asked for";
      shelltest::PumpUntil([] { return false; }, 200 * kTimeScale);
      EXPECT_EQ(doc.m_nResultListCount.load(), 2);
      const CKRResultList& next = doc.GetCurrentResultList();
      std::lock_guard<std::recursive_mutex> lock(next.m_csImage);
      EXPECT_TRUE(next.m_imgWork.empty()) << "the empty slot stays empty";
      EXPECT_TRUE(next.empty());
    }
  }
}

// Back on the main screen from the maintenance menu, the customer's trays
// that waited aside are on it again as they were: the count of trays, 取消
// and 登録, and the next tray taken is sold with them. A learning capture the
// menu leads to leaves them waiting.
TEST_F(MainViewTest, TheGatheredTraysThatWaitedAsideAreOnTheScreenAgain) {
  S().IS_GATHER_ACCOUNT = 1;
  S().PLU_EXPORT_TYPE = 1;
  CKRItem bun;
  bun.m_strItemCode = QStringLiteral("100");
  bun.m_dUnitPrice = 120;
  doc.m_ItemMaster.push_back(bun);
  doc.RecalcItemListForSale();
  doc.m_bDataReady = 1;
  {
    CKRResultList& first = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(first.m_csImage);
    first.push_back(CKRResult());
    first[0].m_resultData.m_strItemCode = QStringLiteral("100");
    first.m_nStage = RESULT_STAGE_RECOGNIZED;
  }
  ASSERT_TRUE(doc.AddResultList());
  // What the maintenance menu does on its way in.
  ASSERT_TRUE(doc.SetTraysAside());
  doc.ClearResultList();
  CKRMainView view(&doc);
  view.m_nCaptureMode = 1;
  view.OnSwitchView(true);
  EXPECT_TRUE(doc.HasTraysAside()) << "not back at the checkout yet";
  view.OnSwitchView(false);

  view.m_nCaptureMode = 0;
  view.OnSwitchView(true);
  EXPECT_FALSE(doc.HasTraysAside());
  EXPECT_EQ(doc.m_nResultListCount.load(), 2);
  EXPECT_EQ(doc.m_nResultListIndex.load(), 1);
  EXPECT_TRUE(view.m_btnCancel->isVisibleTo(&view));
  EXPECT_TRUE(view.m_btnAccount1->isVisibleTo(&view));
  KRTrayPrice sum;
  ASSERT_TRUE(doc.PriceOfTrays(sum));
  EXPECT_EQ(sum.amount, 120.0);
  view.OnSwitchView(false);
  doc.ClearResultList();
}

// Account with nothing to settle: 40162 (40163 in learning capture), and
// no hand-over starts. Gathered trays whose every bread's item is gone sell
// nothing: they are answered alike, never settled as an empty sale.
TEST_F(MainViewTest, AccountWithAnEmptyTrayShowsTheMessageAndStartsNothing) {
  CKRMainView view(&doc);
  view.OnBnClickBtnAccount(1);
  ASSERT_EQ(terminal.messages.shown.size(), 1u);
  EXPECT_EQ(terminal.messages.shown[0].text, LoadKRString(40162));
  EXPECT_FALSE(view.Workers().m_thExportRecogItem.IsThreadCreated());
  view.m_nCaptureMode = 1;
  view.OnBnClickBtnAccount(2);
  ASSERT_EQ(terminal.messages.shown.size(), 2u);
  EXPECT_EQ(terminal.messages.shown[1].text, LoadKRString(40163));

  view.m_nCaptureMode = 0;
  CKRItem bun;
  bun.m_strItemCode = QStringLiteral("100");
  bun.m_dUnitPrice = 120;
  doc.m_ItemMaster.push_back(bun);
  doc.RecalcItemListForSale();
  {
    CKRResultList& tray = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
    tray.push_back(CKRResult());
    tray[0].m_resultData.m_strItemCode = QStringLiteral("200");  // an item no longer in the master
    tray.m_nStage = RESULT_STAGE_RECOGNIZED;
  }
  view.OnBnClickBtnAccount(1);
  ASSERT_EQ(terminal.messages.shown.size(), 3u);
  EXPECT_EQ(terminal.messages.shown[2].text, LoadKRString(40162));
  EXPECT_FALSE(view.Workers().m_thExportRecogItem.IsThreadCreated());
  doc.ClearResultList();
}

// Deleting learning results without a database and without sample files
// deletes the model file, clears the learner and reports success; the live
// workers come back.
TEST_F(MainViewTest, DeleteLearningResultsWithoutSamples) {
  S().DB_USED = 0;
  const QString model = CKRUtility::GetLearningResultFile(S().m_learnParam.LEARNING_RECOGNIZE_MODE);
  QDir().mkpath(QFileInfo(model).absolutePath());
  ASSERT_TRUE(shelltest::WriteBytes(model, "model"));
  CKRMainView view(&doc);
  terminal.messages.QueueAnswer(IDYES);
  view.OnDeleteLearningResult();
  EXPECT_FALSE(QFileInfo::exists(model));
  ASSERT_EQ(terminal.messages.shown.size(), 2u);
  EXPECT_EQ(terminal.messages.shown[1].text, LoadKRString(40047));
}

// The openers of other screens' dialogs a test installs, put back after it.
struct DialogsScope {
  DialogsScope() : kept(KRCheckoutDialogsOf()) {}
  ~DialogsScope() { KRCheckoutDialogsOf() = kept; }
  KRCheckoutDialogs kept;
};

// The recognise press and the recognition screen's retry search the tray's
// regular picture for the chessboard, while the dual exposure settles where
// there is a dual shot: a board opens the chessboard screen with a fresh
// picture, a tray does not.
TEST_F(MainViewTest, TheRecognisePressAndTheRetryOpenTheChessboardScreenOnlyForABoard) {
  using End = KRRecognizeTraySource::CaptureEnd;
  S().IS_NORMALIZE_IMAGE_COLOR = 1;
  for (const bool retry : {false, true}) {
    for (const int dualShot : {1, 0}) {
      for (const bool board : {true, false}) {
        SCOPED_TRACE(QStringLiteral("%1, dual shot %2, %3")
                         .arg(retry ? "retry" : "recognise press")
                         .arg(dualShot)
                         .arg(board ? "board" : "tray")
                         .toStdString());
        S().IS_DUAL_SHOT = dualShot;
        sim.devices.Scene().SetChessboard(board, S().CHESSBOARD_COLUMN_COUNT, S().CHESSBOARD_ROW_COUNT);
        DialogsScope dialogs;
        int opened = 0;
        cv::Mat picture;
        KRCheckoutDialogsOf().chessboardScreen = [&](const cv::Mat& shown, int) {
          ++opened;
          picture = shown.clone();
        };
        CKRResultList& list = doc.GetCurrentResultList();
        list.Clear(true);
        CKRMainView view(&doc);
        ASSERT_TRUE(view.InitCamera(false));
        std::vector<End> ends;
        if (retry) {
          view.StartImageCapture([] { return true; }, [&](End end) { ends.push_back(end); });
        } else {
          view.OnBnClickBtnRecognizeCamera();
        }
        // The chessboard screen opens in the same step that hands the tray over.
        ASSERT_TRUE(shelltest::PumpUntil([&] { return !list.m_imgWork.empty(); }));
        EXPECT_EQ(list.m_imgThird.empty(), dualShot == 0);
        EXPECT_EQ(opened, board ? 1 : 0);
        EXPECT_EQ(picture.empty(), !board) << "the chessboard screen shows a fresh picture";
        if (retry) EXPECT_EQ(ends, std::vector<End>{board ? End::Chessboard : End::Captured});
      }
    }
  }
  sim.devices.Scene().SetChessboard(false);
}

// A camera that failed to open leaves no capture object; reconnecting still
// offers the cameras there are, and the one chosen opens.
TEST_F(MainViewTest, AfterACameraFailedToOpenReconnectOffersTheCamerasThereAre) {
  S().CAMERA_TYPE = 0;
  S().CAMERA_INDEX = 2;  // no camera there
  CKRMainView view(&doc);
  ASSERT_FALSE(view.InitCamera(false));
  ASSERT_EQ(view.m_pCapture, nullptr);
  DialogsScope dialogs;
  QStringList offered;
  KRCheckoutDialogsOf().cameraChoice = [&](QWidget*, const QStringList& names, int) {
    offered = names;
    return 0;
  };
  view.OnReconnectCamera();
  ASSERT_EQ(offered.size(), 4);
  EXPECT_FALSE(offered[0].isEmpty()) << "the camera of the first board";
  EXPECT_TRUE(offered[2].isEmpty());
  EXPECT_EQ(S().CAMERA_INDEX, 0);
  EXPECT_TRUE(view.IsCameraAvailable());
}

// Leaving a learning capture in link mode asks whether to apply the samples
// now, No reading "あとで反映する"; Yes has the learning result screen apply
// them and return to the link-wait screen.
TEST_F(MainViewTest, ExitLearningInLinkModeAsksWithApplyLaterAndOpensTheLearningResultScreen) {
  terminal.LinkMode();
  CKRMainView view(&doc);
  view.m_nCaptureMode = 1;
  view.m_nExitScreen = KR_VIEW_LINK_WAIT;
  DialogsScope dialogs;
  std::vector<std::pair<int, bool>> opened;
  KRCheckoutDialogsOf().learningResultScreen = [&](int back, bool now) { opened.emplace_back(back, now); };
  terminal.messages.QueueAnswer(IDYES);
  view.OnBnClickBtnExitLearning();
  ASSERT_EQ(terminal.messages.shown.size(), 1u);
  EXPECT_EQ(terminal.messages.shown[0].captions.no, LoadKRString(40415));
  EXPECT_EQ(opened, (std::vector<std::pair<int, bool>>{{KR_VIEW_LINK_WAIT, true}}));
  EXPECT_EQ(view.m_nExitScreen, KR_VIEW_LEARNING_RESULT);
}

// The main screen's own sale: its worker learns of the customer window,
// which the frame makes after the screens, and the customer keeps seeing
// the settled tray after the main screen is shown again.
TEST_F(MainViewTest, AfterItsOwnSaleTheCustomerKeepsTheSettledTray) {
  mv::EnsureDispatcher();
  S().SUB_WINDOW_DISP_TIME = 60000;
  CKRItem bun;
  bun.m_strItemCode = QStringLiteral("100");
  bun.m_strItemName = QStringLiteral("Bun");
  bun.m_dUnitPrice = 120;
  doc.m_ItemMaster.push_back(bun);
  doc.RecalcItemListForSale();
  CKRMainView view(&doc);
  ASSERT_TRUE(view.InitCamera(false));
  mv::FakeMonitorSource monitors{{{0, QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), mv::kMonitorPrimary},
                                  {0, QRect(1024, 0, 640, 480), QRect(1024, 0, 640, 480), 0}}};
  mv::setMonitorSource(&monitors);
  CMainFrame frame(&doc);
  frame.Create();
  auto* sub = new CDlgSubWindow(&frame);  // the frame deletes it
  ASSERT_TRUE(sub->Create());
  frame.m_pSubWindow = sub;
  {
    CKRResultList& tray = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
    CKRResult r;
    r.m_resultData.m_strItemCode = bun.m_strItemCode;
    r.m_ptArr.m_points = {{25, 100}, {75, 100}, {75, 150}, {25, 150}};
    r.m_imgRegion = cv::Mat(50, 50, CV_8UC3, cv::Scalar(0, 120, 200));
    r.m_imgMask = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
    tray.push_back(r);
    tray.m_imgTray = cv::Mat(300, 400, CV_8UC3, cv::Scalar(40, 40, 40));
    tray.m_pLearnParam = &S().m_learnParam;
    tray.m_nStage = RESULT_STAGE_RECOGNIZED;
  }
  view.OnBnClickBtnAccount(1);
  ASSERT_TRUE(mv::PumpUntil([&] { return !view.Workers().IsHandOverRunning(); }, 20000));
  mv::PumpUntil([] { return false; }, 50);  // the worker's posted calls
  EXPECT_FALSE(doc.IsResultExist()) << "sold";
  EXPECT_EQ(sub->m_bRefresh.load(), 0);
  EXPECT_EQ(frame.m_nLiveTimer, TIMER_KR_SUB_WINDOW_LIVE);
  view.OnSwitchView(true);  // the main screen for the next tray
  EXPECT_EQ(sub->m_bRefresh.load(), 0) << "the live picture waits for the timer";
  view.OnSwitchView(false);
  mv::setMonitorSource(nullptr);
}

// A learning capture keeps the item it was started for. The POS's
// master.txt hands the main screen a pointer into the item master; a refresh
// of the master while the capture runs (a second master.txt, a parent's
// sync, a POS import swapping the list) neither makes the capture name
// another item nor leaves it reading freed storage (the suite also runs
// under ASan).
TEST_F(MainViewTest, LearningCaptureKeepsItsItemThroughAMasterRefresh) {
  const auto bread = [](const char* code, const char* name) {
    CKRItem item;
    item.m_strItemCode = QString::fromLatin1(code);
    item.m_strItemName = QString::fromLatin1(name);
    item.m_imgItem = cv::Mat(30, 40, CV_8UC3, cv::Scalar(code[0], 0, 0));
    return item;
  };
  CKRItemList& master = doc.m_ItemMaster;
  {
    std::lock_guard<std::recursive_mutex> lock(master.m_lock);
    master.push_back(bread("100", "Anpan"));
    master.push_back(bread("200", "Melonpan"));
  }
  CKRMainView view(&doc);
  {
    std::lock_guard<std::recursive_mutex> lock(master.m_lock);
    mv::CaptureModeRequest request;
    request.captureMode = 1;
    request.masterMode = 1;
    request.item = master.FindItem(QStringLiteral("100"));
    view.Port().SetCaptureMode(request);
  }
  const auto expectAnpan = [&](const char* after) {
    view.UpdateCaptureModeInfo();
    ASSERT_NE(view.m_pItem, nullptr) << after;
    EXPECT_EQ(view.m_pItem->m_strItemCode, QStringLiteral("100")) << after;
    EXPECT_EQ(view.m_stcItemInfo->GetWindowText(), QStringLiteral("Anpan")) << after;
    ASSERT_NE(view.m_wndItemImage->m_ppImage, nullptr) << after;
    EXPECT_EQ((*view.m_wndItemImage->m_ppImage).at<cv::Vec3b>(0, 0)[0], '1') << after;
  };
  {
    // Re-read in another order into the same storage.
    std::lock_guard<std::recursive_mutex> lock(master.m_lock);
    CKRItemList reread;
    reread.push_back(bread("200", "Melonpan"));
    reread.push_back(bread("100", "Anpan"));
    master = reread;
  }
  expectAnpan("a master read again in another order");
  {
    // Swapped for a larger list; the old storage is freed.
    std::lock_guard<std::recursive_mutex> lock(master.m_lock);
    CKRItemList imported;
    for (int i = 0; i < 64; ++i) imported.push_back(bread("300", "Rye"));
    master.swap(imported);
  }
  expectAnpan("a master swapped for an import");
}

}  // namespace
