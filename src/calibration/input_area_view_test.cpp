#include "calibration/calib_test_support.h"
#include "calibration/input_area_view.h"

#include "platform/ini_file.h"

#include <QFile>

namespace mv::calib::test {
namespace {

class InputArea : public CalibFixture {
 protected:
  QByteArray SavedSettings() {
    QFile f(S().GetIniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The view point over image pixel (x, y) and the pixel it maps back to.
  QPoint Over(int x, int y) const {
    const mv::Rect w = view->ImageWindow()->GetParentRect();
    const cv::Size size = view->WorkingImage().size();
    return QPoint(w.left + x * w.Width() / size.width, w.top + y * w.Height() / size.height);
  }
  cv::Point Back(QPoint p) const {
    return KRViewToImagePoint(p, view->ImageWindow()->GetParentRect().ToQRect(), view->WorkingImage().size());
  }
  void Drag(QPoint from, QPoint to) {
    view->LBtnDown(0, from.x(), from.y());
    view->MouseMove(0, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    view->MouseMove(0, to.x(), to.y());
    view->LBtnUp(0, to.x(), to.y());
  }
  CKRInputImageAreaSettingView* view = nullptr;
};

TEST_F(InputArea, DraggedCornersAreSavedAsTheInputAreaInside) {
  OpenCamera(640, 480, cv::Mat(480, 640, CV_8UC3, cv::Scalar(200, 200, 200)));
  view = Make<CKRInputImageAreaSettingView>(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
  ASSERT_TRUE(Enter(nav, *view));
  // The input area fills the frame: grown by 20 it leaves the frame, so the
  // display area starts as the whole frame.
  EXPECT_EQ(view->DisplayArea(), (KRArea{0, 0, 640, 480}));

  const QPoint topLeft = Over(100, 50);
  view->LBtnDown(0, Over(3, 3).x(), Over(3, 3).y());
  EXPECT_EQ(view->DragState(), KR_DRAG_TOP_LEFT);
  view->MouseMove(0, topLeft.x(), topLeft.y());
  view->LBtnUp(0, topLeft.x(), topLeft.y());
  EXPECT_EQ(view->DragState(), KR_DRAG_NONE);
  const cv::Point a = Back(topLeft);
  Drag(Over(637, 477), Over(600, 450));
  const cv::Point b = Back(Over(600, 450));
  EXPECT_EQ(view->DisplayArea(), (KRArea{a.x, a.y, b.x, b.y}));
  // The rectangles are drawn on the working image: the display area's edge
  // is green.
  view->RefreshWorkingImage();
  EXPECT_EQ(view->WorkingImage().at<cv::Vec3b>(a.y + 1, (a.x + b.x) / 2), cv::Vec3b(0, 255, 0));

  // The save's grab runs on the shot worker; the menu follows it.
  view->OnBnClickBtnBack();
  ASSERT_TRUE(PumpUntil([&] { return nav.active == KR_VIEW_CAMERA_SETTING; }));
  const KRArea in{a.x + 20, a.y + 20, b.x - 20, b.y - 20};
  EXPECT_EQ(S().m_baslerParam.m_rcInputImage, QRect(in.left, in.top, in.width(), in.height()));
  EXPECT_EQ(mv::IniFile::getString(S().GetIniPath(), QStringLiteral("BASLER"), QStringLiteral("INPUT_IMAGE_RECT"),
                                   QString(), 256),
            QStringLiteral("%1, %2, %3, %4").arg(in.left).arg(in.top).arg(in.right).arg(in.bottom));
  // The capture crops to it at once.
  auto lock = capture->LockCapture();
  EXPECT_EQ(capture->m_pImgInput.cols, in.width());
  EXPECT_EQ(capture->m_pImgInput.rows, in.height());
}

TEST_F(InputArea, LiveFramesAreCopiedIntoTheSameWorkingImage) {
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(10, 20, 30)));
  view = Make<CKRInputImageAreaSettingView>(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
  ASSERT_TRUE(Enter(nav, *view));
  view->StopThread(KR_THREAD_CAPTURE, true);
  view->RefreshWorkingImage();
  const uchar* buffer = view->WorkingImage().data;
  ASSERT_NE(buffer, nullptr);
  for (int i = 0; i < 3; ++i) {
    {
      auto lock = capture->LockCapture();
      ASSERT_TRUE(capture->CapCamera(0));
    }
    view->RefreshWorkingImage();
    EXPECT_EQ(view->WorkingImage().data, buffer);
  }
}

// The screen whose entry finds no corrected frame (its first grab failed,
// or the capture lock was busy when it copied).
class InputAreaWithoutFirstFrame : public CKRInputImageAreaSettingView {
 public:
  using CKRInputImageAreaSettingView::CKRInputImageAreaSettingView;

 protected:
  void BeginCamera(CKRCapture& capture) override { capture.ResetBirdsView(); }
};

// The area is made from the first frame that comes; an empty or inverted
// area is never saved.
TEST_F(InputArea, AnEntryWithoutAFrameTakesTheAreaFromTheNextFrame) {
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(200, 200, 200)));
  auto* late = Make<InputAreaWithoutFirstFrame>(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
  view = late;
  nav.Switch(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
  ASSERT_TRUE(view->WorkingImage().empty());
  ASSERT_TRUE(PumpUntil([&] { return view->FramesShown() > 0; }));
  view->StopThread(KR_THREAD_CAPTURE, true);  // the copy then finds the lock free
  view->RefreshWorkingImage();
  ASSERT_FALSE(view->WorkingImage().empty());
  EXPECT_EQ(view->DisplayArea(), (KRArea{0, 0, 320, 240}));
  view->OnBnClickBtnBack();
  ASSERT_TRUE(PumpUntil([&] { return nav.active == KR_VIEW_CAMERA_SETTING; }));
  EXPECT_EQ(S().m_baslerParam.m_rcInputImage, QRect(20, 20, 280, 200));

  // Nothing saves an empty or inverted area.
  const QByteArray saved = SavedSettings();
  EXPECT_FALSE(KRSaveInputArea(*capture, S(), KRArea{0, 0, 0, 0}));
  EXPECT_EQ(S().m_baslerParam.m_rcInputImage, QRect(20, 20, 280, 200));
  EXPECT_EQ(SavedSettings(), saved);
}

TEST_F(InputArea, WithoutCameraDragsDoNothingAndBackWritesNothing) {
  view = Make<CKRInputImageAreaSettingView>(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
  const QByteArray saved = SavedSettings();
  ASSERT_TRUE(Enter(nav, *view));
  EXPECT_EQ(view->ImageWindow()->m_bNoImage, 1);
  view->LBtnDown(0, 300, 300);
  EXPECT_EQ(view->DragState(), KR_DRAG_NONE);
  view->OnBnClickBtnBack();
  EXPECT_EQ(nav.active, KR_VIEW_CAMERA_SETTING);
  EXPECT_EQ(SavedSettings(), saved);
}

}  // namespace
}  // namespace mv::calib::test
