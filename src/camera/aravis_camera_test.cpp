#include "camera/aravis_camera.h"

#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "camera/v4l2_input.h"
#include "foundation/cap_param_basler.h"

namespace mv {
namespace {

// Aravis's fake camera, described with the Basler feature names, as the only
// GenICam camera.
class AravisFakeDevices : public CameraDevices {
 public:
  // The fake camera is enabled before any enumeration, and the other interfaces are turned off, so
  // real hardware on the machine cannot change the results.
  AravisFakeDevices() : inputs_(noV4l2_) {
    AravisSystem::EnableFakeCamera(QStringLiteral(MV_TESTDATA_DIR "/basler_fake.xml"), true);
  }
  VideoInputSystem& VideoInputs() override { return inputs_; }
  GenICamSystem& GenICam() override { return aravis_; }
  Mcm4302U& Mcm() override { return boards_; }
  bool IsSimulated() const override { return false; }

 private:
  // Must stay above inputs_, which is constructed from it.
  RecordedV4l2Api noV4l2_;
  V4l2VideoInputs inputs_;
  AravisSystem aravis_;
  Mcm4302Sim boards_;
};

class AravisCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    setSleeper(&sleeper);
    setCameraDevices(&devices);
  }
  void TearDown() override {
    // The installed objects are members of this fixture and die with it, so the global pointers
    // are taken back first. Captures local to a test body are already gone by then.
    setCameraDevices(nullptr);
    setSleeper(nullptr);
  }

  // A Basler capture of the fake camera (serial "1") with this window.
  std::unique_ptr<CKRCapture> capture(const QString& serial, int width, int height, int offsetX, int offsetY) {
    auto c = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = c->BaslerParam();
    p->m_strSerialNumber = serial;
    p->m_nWidth = width;
    p->m_nHeight = height;
    p->m_nOffsetX = offsetX;
    p->m_nOffsetY = offsetY;
    p->m_rcInputImage = QRect(0, 0, width, height);
    // Gain and ratios are sums of halves and quarters, which a double holds exactly, so reading
    // them back can be compared strictly.
    p->m_dGain = 5.5;
    p->m_dExposureTime = 12345.0;
    p->m_dBalanceRatioR = 1.75;
    p->m_dBalanceRatioG = 1.0;
    p->m_dBalanceRatioB = 2.25;
    return c;
  }

  camtest::LogCapture log;
  RecordingSleeper sleeper;
  AravisFakeDevices devices;
};

TEST_F(AravisCapture, ListsTheFakeCameraAndOpensItBySerialNumber) {
  const std::vector<CameraDeviceInfo> list = devices.GenICam().EnumerateDevices();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().serialNumber, QStringLiteral("1"));

  auto c = capture(QStringLiteral("1"), 640, 480, 100, 50);
  ASSERT_TRUE(c->InitCamera());
  EXPECT_TRUE(c->IsCameraAvailable());
  EXPECT_EQ(log.matching(QStringLiteral("カメラオープン成功:")).size(), 1);
  EXPECT_EQ(log.matching(QStringLiteral("BslUSBSpeedMode_LowSpeed")).size(), 1);

  const auto nodes = c->NodeMap();
  ASSERT_TRUE(nodes);
  int64_t v = 0;
  for (const auto& [feature, expected] : std::vector<std::pair<QString, int64_t>>{
           {"Width", 640}, {"Height", 480}, {"OffsetX", 100}, {"OffsetY", 50}, {"DeviceLinkThroughputLimit", 32000000}}) {
    // Asserted, because after a failed read v could still hold the previous feature's value.
    ASSERT_TRUE(nodes->getInt(feature, v)) << feature.toStdString();
    EXPECT_EQ(v, expected) << feature.toStdString();
  }
  QString mode;
  ASSERT_TRUE(nodes->getEnum(QStringLiteral("DeviceLinkThroughputLimitMode"), mode));
  EXPECT_EQ(mode, QStringLiteral("On")) << "below SuperSpeed the link is limited";
  EXPECT_EQ(nodes->access(QStringLiteral("WidthMax")), NodeAccess::ReadOnly);
  EXPECT_EQ(nodes->access(QStringLiteral("NoSuchFeature")), NodeAccess::NotAvailable);

  // What SetProperties wrote reads back.
  CCapParamBasler readBack;
  ASSERT_TRUE(readBack.GetProperties(*nodes));
  EXPECT_DOUBLE_EQ(readBack.m_dGain, 5.5);
  EXPECT_DOUBLE_EQ(readBack.m_dExposureTime, 12345.0);
  EXPECT_DOUBLE_EQ(readBack.m_dBalanceRatioR, 1.75);
  EXPECT_DOUBLE_EQ(readBack.m_dBalanceRatioB, 2.25);
  EXPECT_FALSE(nodes->setFloat(QStringLiteral("Gain"), 30.0)) << "range checks are on";
  EXPECT_FALSE(nodes->setEnum(QStringLiteral("BslUSBSpeedMode"), QStringLiteral("SuperSpeed"))) << "access checks";

  ASSERT_TRUE(c->CapCamera(KR_SHOT_NORMAL));
  const CKRCapture::Images images = c->CloneImages();
  EXPECT_EQ(images.raw.size(), cv::Size(640, 480));
  // Three channels are expected whichever pixel format was agreed on, since conversion to BGR
  // happens during the grab.
  EXPECT_EQ(images.raw.type(), CV_8UC3);
  EXPECT_EQ(images.normalize.size(), cv::Size(640, 480));
}

TEST_F(AravisCapture, AWindowBeyondTheSensorOrAnUnknownSerialFailsTheOpen) {
  {
    // A width of 1200 fits by itself and leaves room for an offset of at most 848, so it is the
    // OffsetX write that is refused and named in the log.
    auto c = capture(QStringLiteral("1"), 1200, 480, 1000, 0);  // 1000 + 1200 > 2048
    EXPECT_FALSE(c->InitCamera());
    EXPECT_FALSE(c->IsCameraAvailable());
    EXPECT_FALSE(c->NodeMap()) << "the camera is released";
    EXPECT_EQ(log.matching(QStringLiteral("カメラオープンエラー [OffsetX]")).size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("カメラオープンリトライエラー")).size(), 1);
  }
  {
    // The first capture has left its scope by now. The log is shared by both parts, so this search
    // uses a text that contains the serial number.
    auto c = capture(QStringLiteral("XYZ"), 640, 480, 0, 0);
    EXPECT_FALSE(c->InitCamera());
    EXPECT_EQ(log.matching(QStringLiteral("カメラオープンエラー SerialNumber:XYZ")).size(), 1);
  }
}

}  // namespace
}  // namespace mv
