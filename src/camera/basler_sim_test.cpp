/*
 * Exercises the simulated Basler camera and the scene it looks at, from node rules and frame
 * brightness to the thread that draws the trays. The fixture installs a manual clock and a
 * recording sleeper, so exposure settling and time-outs pass in simulated time and can be checked
 * to the millisecond. The scene tests work on SimScene directly, with given pictures, a folder or
 * synthetic trays. The last three tests concern threads and processes: whose processor time a grab
 * uses, what a forked copy does, and how a program ends during decoding.
 */
#include "camera/basler_sim.h"

#include "camera/camera_devices.h"
#include "camera/camera_test_support.h"
#include "camera/mcm4302_layer.h"
#include "camera/sim_scene.h"

#include <QFile>
#include <QTemporaryDir>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mv {
namespace {

// Member order matters: sleeper takes the address of clock and cameras takes the address of scene,
// so each is declared after the one it points to. The picture is a uniform grey of 100, which lets
// the tests work out expected pixel values by hand.
class BaslerSim : public ::testing::Test {
 protected:
  BaslerSim() : scene({}), cameras(&scene) {
    setSleeper(&sleeper);
    setClock(&clock);
    scene.SetPictures({cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(100, 100, 100))});
  }
  ~BaslerSim() override {
    // The destructor body runs before the members are destroyed, so the installed pointers are
    // cleared while clock and sleeper still exist.
    setClock(nullptr);
    setSleeper(nullptr);
  }

  // Opens the one enumerated device. The EXPECT does not stop the test, so an empty list still has
  // to be handled here; callers get null then, or whatever OpenDevice returned on failure.
  std::unique_ptr<GenICamCamera> open() {
    CameraError error;
    const auto list = cameras.EnumerateDevices();
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? nullptr : cameras.OpenDevice(list.front().id, error);
  }

  ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
  RecordingSleeper sleeper{&clock};
  SimScene scene;
  BaslerSimSystem cameras;
};

TEST_F(BaslerSim, VerifiedWritesFollowTheCamerasRules) {
  const auto camera = open();
  ASSERT_TRUE(camera);
  CameraNodeMap& n = camera->NodeMap();
  int64_t v = 0;
  ASSERT_TRUE(n.getInt(QStringLiteral("WidthMax"), v));
  EXPECT_EQ(v, 2592);
  EXPECT_FALSE(n.setInt(QStringLiteral("WidthMax"), 100)) << "read-only";

  struct Write {
    const char* feature;
    int64_t value;
    bool ok;
  };
  // The order of the writes is part of the test, as each is judged against the values already
  // taken. Offset plus width may not exceed 2592: with Width 1124, OffsetX can reach 1468, so 1470
  // is refused, and at 1468 a Width of 1126 would end at 2594. A Width of 1123 would fit, ending
  // at 2591, so its refusal is not a matter of room.
  for (const Write& w : {Write{"OffsetX", 0, true}, Write{"Width", 1124, true}, Write{"OffsetX", 1470, false},
                         Write{"OffsetX", 1468, true}, Write{"Width", 1126, false}, Write{"Width", 1123, false},
                         Write{"Height", 14, false}, Write{"DeviceLinkThroughputLimit", 32000000, false}}) {
    EXPECT_EQ(n.setInt(QString::fromLatin1(w.feature), w.value), w.ok) << w.feature << " " << w.value;
  }
  // The same limit value was refused in the table above; switching the mode on is what makes it
  // writable.
  ASSERT_TRUE(n.setEnum(QStringLiteral("DeviceLinkThroughputLimitMode"), QStringLiteral("On")));
  EXPECT_TRUE(n.setInt(QStringLiteral("DeviceLinkThroughputLimit"), 32000000));

  EXPECT_TRUE(n.setFloat(QStringLiteral("Gain"), 12.0));
  EXPECT_FALSE(n.setFloat(QStringLiteral("Gain"), 24.5));
  EXPECT_FALSE(n.setFloat(QStringLiteral("ExposureTime"), 34.0));
  ASSERT_TRUE(n.setEnum(QStringLiteral("GainAuto"), QStringLiteral("Continuous")));
  EXPECT_EQ(n.access(QStringLiteral("Gain")), NodeAccess::ReadOnly);
  EXPECT_FALSE(n.setFloat(QStringLiteral("Gain"), 3.0)) << "locked by its automatic mode";
  EXPECT_FALSE(n.setEnum(QStringLiteral("GainAuto"), QStringLiteral("Sometimes")));

  // BalanceRatio is one node that stands for the channel chosen by the selector. Blue gets 2.5,
  // and Red must still read 1.0 once it is selected.
  ASSERT_TRUE(n.setEnum(QStringLiteral("BalanceRatioSelector"), QStringLiteral("Blue")));
  ASSERT_TRUE(n.setFloat(QStringLiteral("BalanceRatio"), 2.5));
  ASSERT_TRUE(n.setEnum(QStringLiteral("BalanceRatioSelector"), QStringLiteral("Red")));
  double ratio = 0;
  ASSERT_TRUE(n.getFloat(QStringLiteral("BalanceRatio"), ratio));
  EXPECT_EQ(ratio, 1.0) << "each channel has its own ratio";

  // 5000 µs is a value the camera otherwise takes, as FramesFollowExposureGainAndRatios shows, so
  // the refusal comes from RefuseWrites and not from a range check.
  cameras.RefuseWrites(QStringLiteral("ExposureTime"));
  EXPECT_FALSE(n.setFloat(QStringLiteral("ExposureTime"), 5000.0));
  EXPECT_FALSE(n.lastError().isEmpty());
}

TEST_F(BaslerSim, TheSelectorCanBeReadOnlyOrAbsent) {
  BaslerSimDevice device;
  device.selectorAccess = NodeAccess::ReadOnly;
  cameras.SetDevice(device);
  auto camera = open();
  EXPECT_FALSE(camera->NodeMap().setEnum(QStringLiteral("BalanceRatioSelector"), QStringLiteral("Blue")));
  device.selectorAccess = NodeAccess::NotAvailable;
  cameras.SetDevice(device);
  // The new camera is opened before the assignment releases the old one, so for a moment both
  // exist. Reopening is what gives the test a camera made from the changed device.
  camera = open();
  EXPECT_EQ(camera->NodeMap().access(QStringLiteral("BalanceRatio")), NodeAccess::NotAvailable);
}

TEST_F(BaslerSim, FramesFollowExposureGainAndRatios) {
  const auto camera = open();
  CameraNodeMap& n = camera->NodeMap();
  ASSERT_TRUE(n.setInt(QStringLiteral("Width"), 640));
  ASSERT_TRUE(n.setInt(QStringLiteral("Height"), 480));
  // An ASSERT inside this lambda returns from the lambda only. A failed write is recorded, but the
  // test itself goes on.
  const auto ratio = [&](const char* channel, double value) {
    ASSERT_TRUE(n.setEnum(QStringLiteral("BalanceRatioSelector"), QString::fromLatin1(channel)));
    ASSERT_TRUE(n.setFloat(QStringLiteral("BalanceRatio"), value));
  };
  ratio("Red", 1.6);
  ratio("Blue", 1.5);
  cv::Mat frame;
  CameraError error;
  ASSERT_EQ(camera->GrabOne(1000, frame, error), GrabStatus::Ok);
  EXPECT_EQ(frame.size(), cv::Size(640, 480));
  // This fixes the reference for the later sums: at 10000 µs, gain 0 and ratios 1.6 and 1.5, the
  // scene's 100 comes out as 100 in each channel.
  EXPECT_EQ(frame.at<cv::Vec3b>(10, 10), cv::Vec3b(100, 100, 100)) << "these ratios make the sensor neutral";

  EXPECT_EQ(camera->LastFrameExposureUs(), 10000.0);
  EXPECT_EQ(camera->ExposureSettleMs(), 0);

  ASSERT_TRUE(n.setFloat(QStringLiteral("ExposureTime"), 5000.0));
  ASSERT_TRUE(n.setFloat(QStringLiteral("Gain"), 20.0));  // x 10
  ratio("Red", 0.8);
  // A new exposure reaches the frames a frame period and its own length
  // later (71.429 + 5 ms, rounded up); until then they keep the old one.
  EXPECT_EQ(camera->ExposureSettleMs(), 77);
  clock.advanceMs(76);
  ASSERT_EQ(camera->GrabOne(1000, frame, error), GrabStatus::Ok);
  EXPECT_EQ(camera->LastFrameExposureUs(), 10000.0);
  // Gain and ratio act at once while the exposure lags. Red is 100 x 10 for the gain x 0.5 for the
  // halved ratio = 500, which clips to 255.
  EXPECT_EQ(frame.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255)) << "still at 10000 µs: red saturated too";
  EXPECT_EQ(camera->ExposureSettleMs(), 1);
  clock.advanceMs(1);
  EXPECT_EQ(camera->ExposureSettleMs(), 0);
  ASSERT_EQ(camera->GrabOne(1000, frame, error), GrabStatus::Ok);
  EXPECT_EQ(camera->LastFrameExposureUs(), 5000.0);
  // Now the exposure is halved as well: green and blue give 100 x 0.5 x 10 = 500 and clip, while
  // red gives 100 x 0.5 x 10 x 0.5 = 250 and stays just below the limit.
  EXPECT_EQ(frame.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 250)) << "saturated; red at half its ratio";
  // One entry per grabbed frame, in order, holding the exposure the frame was really taken with
  // rather than the value last written.
  EXPECT_EQ(cameras.FrameExposures(), std::vector<double>({10000.0, 10000.0, 5000.0}));

  // White balance "Once" balances and reads back "Off" after two polls.
  ASSERT_TRUE(n.setFloat(QStringLiteral("Gain"), 0.0));
  ASSERT_TRUE(n.setEnum(QStringLiteral("BalanceWhiteAuto"), QStringLiteral("Once")));
  QString mode;
  // Each read of the node counts as a poll, so the two reads are deliberate: the first still sees
  // "Once", the second sees "Off". An extra read in between would break the test.
  ASSERT_TRUE(n.getEnum(QStringLiteral("BalanceWhiteAuto"), mode));
  EXPECT_EQ(mode, QStringLiteral("Once"));
  ASSERT_TRUE(n.getEnum(QStringLiteral("BalanceWhiteAuto"), mode));
  EXPECT_EQ(mode, QStringLiteral("Off"));
  // Without the balancing, 5000 µs at 0 dB would give 50 in blue and green but 25 in red, because
  // the red ratio is still 0.8. Red within 1 of green therefore shows that the ratio was changed.
  ASSERT_EQ(camera->GrabOne(1000, frame, error), GrabStatus::Ok);
  const cv::Vec3b p = frame.at<cv::Vec3b>(10, 10);
  EXPECT_NEAR(p[2], p[1], 1);
  EXPECT_NEAR(p[0], p[1], 1);
}

TEST_F(BaslerSim, InjectedFaults) {
  auto camera = open();
  cv::Mat frame;
  CameraError error;
  // Faults queue up and are used one per grab in the order given; the fourth grab finds the queue
  // empty and succeeds. A time-out is reported as GrabStatus::Error, and it is the only one of the
  // three that pauses.
  cameras.FailNextGrabs(SimGrabFault::NoFrame, 1);
  cameras.FailNextGrabs(SimGrabFault::Failed, 1);
  cameras.FailNextGrabs(SimGrabFault::Timeout, 1);
  std::vector<GrabStatus> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(camera->GrabOne(700, frame, error));
  EXPECT_EQ(seen, (std::vector<GrabStatus>{GrabStatus::NoFrame, GrabStatus::Failed, GrabStatus::Error, GrabStatus::Ok}));
  EXPECT_EQ(sleeper.pauses(), (std::vector<int>{700})) << "a time-out waits its time";

  cameras.SetUnplugged(true);
  EXPECT_EQ(camera->GrabOne(700, frame, error), GrabStatus::Error);
  EXPECT_TRUE(cameras.EnumerateDevices().empty());
  EXPECT_FALSE(cameras.OpenDevice(QStringLiteral("Simulated-21870001"), error));
  cameras.SetUnplugged(false);
  // The injected failure is used up by one open, so the same id opens on the second try.
  cameras.FailNextOpens(1);
  EXPECT_FALSE(cameras.OpenDevice(QStringLiteral("Simulated-21870001"), error));
  EXPECT_FALSE(error.description.isEmpty());
  EXPECT_TRUE(cameras.OpenDevice(QStringLiteral("Simulated-21870001"), error));
}

TEST(SimScene, PicturesAreFittedToWhereTheCameraLooks) {
  SimScene scene({});
  // cv::Mat takes rows first, so this picture is 200 wide and 100 high. The view asked for below
  // is 100 wide and 200 high, which is why it has to be turned.
  cv::Mat landscape(100, 200, CV_8UC3, cv::Scalar(0, 0, 0));
  landscape(cv::Rect(0, 0, 100, 100)).setTo(cv::Scalar(255, 255, 255));  // left half white
  cv::Mat exact(60, 80, CV_8UC3, cv::Scalar(1, 2, 3));
  scene.SetPictures({exact, landscape});
  EXPECT_EQ(cv::norm(scene.View(cv::Size(80, 60)), exact, cv::NORM_INF), 0.0) << "taken as it is";
  scene.NextTray();
  const cv::Mat portrait = scene.View(cv::Size(100, 200));
  ASSERT_EQ(portrait.size(), cv::Size(100, 200));
  // Turned counter-clockwise: the left half is now the bottom half.
  EXPECT_EQ(portrait.at<cv::Vec3b>(190, 50), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(portrait.at<cv::Vec3b>(10, 50), cv::Vec3b(0, 0, 0));
  scene.NextTray();
  EXPECT_EQ(scene.View(cv::Size(80, 60)).at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3)) << "the pictures cycle";
}

TEST(SimScene, SyntheticTraysChangeWithEachTrayAndCanCarryTheBoard) {
  SimScene::Options options;
  options.chessboard = true;
  SimScene scene(options);
  // The clone keeps this tray's pixels for the later comparisons, whatever the scene does with its
  // own buffer.
  const cv::Mat first = scene.View(cv::Size(640, 480)).clone();
  EXPECT_EQ(cv::norm(scene.View(cv::Size(640, 480)), first, cv::NORM_INF), 0.0) << "the same tray until the next";
  scene.NextTray();
  EXPECT_GT(cv::norm(scene.View(cv::Size(640, 480)), first, cv::NORM_L1), 0.0);
  std::vector<cv::Point2f> corners;
  // The size counts inner corners, so 10 x 6 means a board of 11 x 7 squares.
  EXPECT_TRUE(cv::findChessboardCorners(first, cv::Size(10, 6), corners, cv::CALIB_CB_ADAPTIVE_THRESH));
}

TEST(SimScene, AFolderOfTraysInNameOrder) {
  QTemporaryDir dir;
  // b.png is written before a.png, so a scene that followed the order of creation would show 20
  // first and fail. PNG is lossless, which allows exact comparison of the values.
  cv::imwrite(QFile::encodeName(dir.filePath(QStringLiteral("b.png"))).toStdString(),
              cv::Mat(30, 40, CV_8UC3, cv::Scalar(20, 20, 20)));
  cv::imwrite(QFile::encodeName(dir.filePath(QStringLiteral("a.png"))).toStdString(),
              cv::Mat(30, 40, CV_8UC3, cv::Scalar(10, 10, 10)));
  SimScene::Options options;
  options.folder = dir.path();
  SimScene scene(options);
  EXPECT_EQ(scene.View(cv::Size(40, 30)).at<cv::Vec3b>(5, 5)[0], 10);
  scene.NextTray();
  EXPECT_EQ(scene.View(cv::Size(40, 30)).at<cv::Vec3b>(5, 5)[0], 20);
  scene.NextTray();
  EXPECT_EQ(scene.View(cv::Size(40, 30)).at<cv::Vec3b>(5, 5)[0], 10);
}

// Processor time in milliseconds: 2 s and 500000000 ns give 2500. Time spent waiting does not
// count, so a caller that only waits for another thread adds almost nothing to its own clock.
double cpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A real camera computes its picture in itself: the grabbing worker, which
// runs at the lowest priority, only waits. The simulated cameras leave the
// tray's picture and its light to the scene's own thread, made at the
// scene's maker's priority; the grab's caller spends next to nothing of it.
TEST(SimScene, AGrabLeavesTheCamerasComputingToTheScenesThread) {
  struct Camera {
    const char* name;
    std::function<bool(SimScene&, cv::Mat&)> grab;
  };
  const Camera cameras[] = {
      {"Basler",
       [](SimScene& scene, cv::Mat& frame) {
         BaslerSimSystem system(&scene);
         CameraError error;
         const auto list = system.EnumerateDevices();
         auto camera = list.empty() ? nullptr : system.OpenDevice(list.front().id, error);
         return camera && camera->GrabOne(1000, frame, error) == GrabStatus::Ok;
       }},
      {"video input",
       [](SimScene& scene, cv::Mat& frame) {
         Mcm4302Sim boards;
         SimVideoInputs inputs(scene, boards);
         auto stream = inputs.Open(0);
         if (!stream) return false;
         stream->SetFrameSize(2592, 1944);
         return stream->Read(frame);
       }},
  };
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.name);
    SimScene scene({});  // synthetic trays: each new tray is drawn
    // On Linux the nice value belongs to the thread, and PRIO_PROCESS with a thread id reads just
    // that one.
    const int makerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // Nice values run from -20 to 19, so -100 cannot be mistaken for a real result if the work
    // never runs.
    int workNice = -100;
    double callerMs = 0, processMs = 0;
    bool grabbed = false;
    cv::Mat frame;
    // The grab gets a thread of its own so that the lowered priority ends with it; a process
    // without privileges could not raise it again for the next round. The join comes before the
    // results are read, and the assertions run on the test's thread.
    std::thread([&] {
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);  // as the live workers run
      const double caller0 = cpuMs(CLOCK_THREAD_CPUTIME_ID), process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
      grabbed = c.grab(scene, frame);
      callerMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - caller0;
      processMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
      scene.RunAsCamera([&] { workNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
    }).join();
    ASSERT_TRUE(grabbed);
    EXPECT_GT(cv::norm(frame, cv::NORM_L1), 0.0);
    EXPECT_EQ(workNice, makerNice) << "the scene's work runs at its maker's priority, not the caller's";
    // The process clock covers all threads, the caller included. If the caller used 2 ms, the
    // process must have used more than 20 ms.
    EXPECT_LT(callerMs * 10, processMs) << "the caller drew the tray itself: " << callerMs << " of " << processMs
                                        << " ms";
  }
}

TEST(SimScene, TheCamerasWorkHandsBackItsFailureAndRunsOnTheCallerInAForkedProcess) {
  SimScene scene({});
  // The exception has to travel from the scene's thread back to the caller of RunAsCamera; left
  // uncaught on that thread, it would terminate the program.
  EXPECT_THROW(scene.RunAsCamera([] { throw std::runtime_error("no picture"); }), std::runtime_error);
  int runs = 0;
  scene.RunAsCamera([&] { ++runs; });
  EXPECT_EQ(runs, 1) << "the scene works on after a failed work";

  // A forked copy has no scene thread: waiting for it would never end.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit code alone: 0 if the work ran in its own process. It
    // leaves by _exit, which skips the exit handlers and destructors it inherited from the test
    // program.
    const pid_t self = getpid();
    pid_t ranIn = 0;
    scene.RunAsCamera([&] { ranIn = getpid(); });
    _exit(ranIn == self ? 0 : 1);
  }
  int status = 0;
  // The deadline turns an endless wait in the child into a failed test instead of a hanging one.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Zero means the child is still running. If the loop has already collected it, this call fails
  // with -1 and status keeps the value from the loop.
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked process waited for a thread it does not have";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A scene held as the program's own: never destroyed, but not leaked
// (volatile: the store that holds it is not optimised away).
SimScene* volatile keptScene = nullptr;

// The program's own scene is never destroyed, and its first picture is read
// ahead on a thread of its own: a program that ends while that picture is
// still being decoded ends cleanly, at any moment of the decoding, the
// image library's decoders outliving it.
TEST(SimScene, AProgramEndingWhileTheFirstPictureIsDecodedEndsCleanly) {
  QTemporaryDir dir;
  // Noise does not compress: a picture whose decoding takes a while.
  cv::Mat noise(768, 1024, CV_8UC3);
  // The upper bound of randu is exclusive, so 256 is needed for the value 255 to occur.
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
  ASSERT_TRUE(cv::imwrite(QFile::encodeName(dir.filePath(QStringLiteral("tray.png"))).toStdString(), noise));
  SimScene::Options options;
  options.folder = dir.path();
  // Each end in a process of its own started afresh: a forked copy of this
  // one would end without the image library's worker threads it thinks it
  // has.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first half millisecond, when the decoding begins, was where it
  // crashed most often.
  for (int waitUs = 0; waitUs < 510; waitUs += 34) {
    SCOPED_TRACE(waitUs);
    // The statement runs in a fresh start of the test program, which executes this test again up
    // to here. It ends with std::exit and not _exit because the exit handlers and static
    // destructors, run while the scene's thread may be decoding, are what is being tested.
    EXPECT_EXIT(
        {
          keptScene = new SimScene(options);
          std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace mv
