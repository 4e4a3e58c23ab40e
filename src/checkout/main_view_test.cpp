#include "checkout/main_view.h"

#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "foundation/kr_messages.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "foundation/kr_utility.h"
#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/shell_test_support.h"
#include "shell/ui/ui_test_support.h"

#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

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

// A dual shot takes the first picture at the dual exposure, then the
// regular one, each after its pause; the kept pictures carry "_0042".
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
  int pauses100 = 0;
  for (int p : sim.sleeper.pauses()) pauses100 += p == 100 ? 1 : 0;
  EXPECT_GE(pauses100, 2) << "a pause before each shot";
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

TEST_F(MainViewTest, RecogniseWhileClosingDoesNothing) {
  CKRMainView view(&doc);
  ASSERT_TRUE(view.InitCamera(false));
  doc.m_bExiting.store(1);
  view.OnBnClickBtnRecognizeCamera();
  CKRResultList& list = doc.GetCurrentResultList();
  EXPECT_TRUE(list.m_imgWork.empty()) << "no picture taken";
}

// Account with nothing to settle: 40162 (40163 in learning capture), and
// no hand-over starts.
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
