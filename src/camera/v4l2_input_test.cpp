/*
 * Checks the V4L2 device layer without hardware, by feeding it a recorded set of nodes. The first
 * tests ask V4l2VideoInputs directly about numbering, frame sizes and properties; the last one
 * puts the same recording behind a capture object and reads the device names through it. Each test
 * builds its own copy of the recording, so controls added or changed in one do not reach another.
 */
#include "camera/v4l2_input.h"

#include "camera/camera_test_support.h"
#include "camera/capture.h"

#include <linux/videodev2.h>

namespace mv {
namespace {

// The device answers by default and has no controls; tests add those they need.
RecordedV4l2Api::Device device(const char* path, int minor, const char* card, uint32_t caps,
                               std::vector<V4l2FrameSize> sizes = {}) {
  RecordedV4l2Api::Device d;
  d.node = {QString::fromLatin1(path), minor};
  d.cap = {QString::fromLatin1(card), caps};
  d.sizes = std::move(sizes);
  return d;
}

// A laptop with a UVC camera (capture node and its metadata node), a USB
// camera plugged in later with a lower minor number than its node name
// suggests, and a node that no longer answers.
RecordedV4l2Api recordedSystem() {
  RecordedV4l2Api api;
  const uint32_t mjpg = V4L2_PIX_FMT_MJPEG, yuyv = V4L2_PIX_FMT_YUYV;
  // The list is deliberately out of minor order and starts with the metadata node, so filtering
  // and sorting both have work to do. Positions here are not device numbers: devices[1] is device
  // 0, and devices[2] (video10) becomes device 1.
  api.devices = {
      device("/dev/video1", 1, "Integrated Camera: Metadata", V4L2_CAP_META_CAPTURE),
      device("/dev/video0", 0, "Integrated Camera: Integrated C", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING,
             {{yuyv, true, 1280, 720}, {yuyv, true, 640, 480}, {mjpg, true, 1280, 720}, {mjpg, true, 1600, 1200},
              {mjpg, true, 640, 360}}),
      device("/dev/video10", 3, "MCM4302 USB Camera", V4L2_CAP_VIDEO_CAPTURE, {{yuyv, false, 2048, 1536}}),
      device("/dev/video2", 2, "gone", V4L2_CAP_VIDEO_CAPTURE),
  };
  // With minor 2 this node would come between the two cameras; because it does not answer, video10
  // moves up to number 1.
  api.devices[3].answers = false;
  return api;
}

TEST(V4l2VideoInputs, CaptureNodesInMinorOrderWithoutMetadataNodes) {
  RecordedV4l2Api api = recordedSystem();
  V4l2VideoInputs inputs(api);
  EXPECT_EQ(inputs.DeviceName(0), QStringLiteral("Integrated Camera: Integrated C"));
  EXPECT_EQ(inputs.DevicePath(0), QStringLiteral("/dev/video0"));
  EXPECT_EQ(inputs.DeviceName(1), QStringLiteral("MCM4302 USB Camera")) << "video10 has minor 3";
  EXPECT_EQ(inputs.DevicePath(1), QStringLiteral("/dev/video10"));
  EXPECT_EQ(inputs.DeviceName(2), QString());
  EXPECT_EQ(inputs.DeviceName(-1), QString());
}

TEST(V4l2VideoInputs, DiscreteSizesSortedOnceRangesOnlyCannotBeChecked) {
  RecordedV4l2Api api = recordedSystem();
  V4l2VideoInputs inputs(api);
  std::vector<QSize> sizes;
  ASSERT_TRUE(inputs.FrameSizes(0, sizes));
  // Five recorded entries give four sizes: 1280 x 720 appears in both formats and is merged.
  EXPECT_EQ(sizes, (std::vector<QSize>{{640, 360}, {640, 480}, {1280, 720}, {1600, 1200}}));
  // A marker value, to show that a failed call does not clear or overwrite the caller's list.
  sizes = {{1, 1}};
  EXPECT_FALSE(inputs.FrameSizes(1, sizes)) << "stepwise sizes only";
  EXPECT_EQ(sizes, (std::vector<QSize>{{1, 1}})) << "left alone";
  EXPECT_FALSE(inputs.FrameSizes(5, sizes));
}

TEST(V4l2VideoInputs, PropertiesMapToTheirControls) {
  RecordedV4l2Api api = recordedSystem();
  api.devices[1].controls[V4L2_CID_GAIN] = {0, 255, 1, 64};
  // Automatic gain defaults to 1, so the manual result below can only come from SetProperty having
  // written the switch to 0.
  api.devices[1].controls[V4L2_CID_AUTOGAIN] = {0, 1, 1, 1};
  V4l2VideoInputs inputs(api);
  EXPECT_TRUE(inputs.SetProperty(0, 9, 100, false));
  int value = 0;
  // Starts as true, so the false expected later must have been written by GetProperty.
  bool automatic = true;
  ASSERT_TRUE(inputs.GetProperty(0, 9, value, automatic));
  EXPECT_EQ(value, 100);
  EXPECT_FALSE(automatic);
  EXPECT_FALSE(inputs.SetProperty(0, 9, 300, false)) << "outside the control's range";
  EXPECT_FALSE(inputs.GetProperty(0, 6, value, automatic)) << "colour enable has no control";
  EXPECT_FALSE(inputs.GetProperty(0, 0, value, automatic)) << "the device has no brightness";
}

// Devices whose video inputs answer from a recording.
class RecordedDevices : public CameraDevices {
 public:
  // inputs_ keeps a reference to the member api_, not to the parameter. The members must stay
  // declared in this order, so that api_ is built before inputs_ and destroyed after it.
  explicit RecordedDevices(RecordedV4l2Api api) : api_(std::move(api)), inputs_(api_), basler_(nullptr) {}
  VideoInputSystem& VideoInputs() override { return inputs_; }
  GenICamSystem& GenICam() override { return basler_; }
  Mcm4302U& Mcm() override { return boards_; }
  bool IsSimulated() const override { return false; }

 private:
  RecordedV4l2Api api_;
  V4l2VideoInputs inputs_;
  BaslerSimSystem basler_;
  Mcm4302Sim boards_;
};

TEST(V4l2VideoInputs, TheCaptureListsFourNamesWithOrWithoutCameras) {
  RecordingSleeper sleeper;
  // Replaces real pauses, so the test does not wait. The pointer refers to a local object and is
  // reset at the end, before that object goes away.
  setSleeper(&sleeper);
  for (const bool cameras : {true, false}) {
    RecordedDevices devices(cameras ? recordedSystem() : RecordedV4l2Api());
    setCameraDevices(&devices);
    CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    // The old entry shows that the list is replaced rather than appended to; two cameras, or none,
    // are filled up to four names with empty strings.
    QStringList names = {QStringLiteral("old")};
    capture.GetDeviceName(names);
    if (cameras) {
      EXPECT_EQ(names, QStringList({"Integrated Camera: Integrated C", "MCM4302 USB Camera", "", ""}));
    } else {
      EXPECT_EQ(names, QStringList({"", "", "", ""}));
      EXPECT_FALSE(capture.GetDPI());
    }
    // The devices object lives for one pass of the loop, so the global pointer is taken back
    // before it is destroyed.
    setCameraDevices(nullptr);
  }
  setSleeper(nullptr);
}

}  // namespace
}  // namespace mv
