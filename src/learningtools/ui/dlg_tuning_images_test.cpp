/*
 * Drives the extraction, split and shape-match dialogs by calling their handlers and moving their
 * controls from code. Each test hands the fixture's settings to a dialog through SetIniFile; the
 * checks then read the dialog's working values, the recorded message boxes or, after an accepted
 * OK, the settings themselves. A refused OK is recognised by a result that is still 0 and by the
 * recorded text.
 */
#include "learningtools/ui/dlg_extract_region.h"
#include "learningtools/ui/dlg_shape_match.h"
#include "learningtools/ui/dlg_split_region.h"
#include "learningtools/ui/lt_ui_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QStackedWidget>

namespace {

class TuningDialogs : public lttest::DialogFixture {
 protected:
  CKRSettings settings{0};
};

TEST_F(TuningDialogs, ExtractionRefusesEvenSizesAndSetsDualShot) {
  settings.m_extractRegionParam.ThresholdParams.ADAPTIVE_BLOCK_SIZE = 12;  // from a hand-edited file
  settings.CAMERA_TYPE = 1;
  CDlgExtractRegion dlg;
  // The notice needs a non-zero target and non-zero flags, so both are set before OK.
  dlg.m_nNotifyTarget = receiver;
  dlg.m_nNotifyFlags = 3;
  dlg.SetIniFile(&settings);
  dlg.OnOK();
  EXPECT_EQ(Texts(), std::vector<QString>{"ブロックのサイズは奇数を設定してください。"});
  EXPECT_EQ(dlg.result(), 0);
  // Position 7 maps to 2 * 7 + 1 = 15, so a value that comes from the slider is odd.
  dlg.findChild<QSlider*>("1007")->setValue(7);  // a slider move makes it odd
  EXPECT_EQ(dlg.m_param.ThresholdParams.ADAPTIVE_BLOCK_SIZE, 15);
  dlg.TypeCombo()->setCurrentIndex(4);
  EXPECT_EQ(dlg.Groups()->currentIndex(), 3);  // only the watershed group
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(settings.IS_DUAL_SHOT, 1);
  EXPECT_EQ(settings.m_extractRegionParam.EXTRACT_REGION_TYPE, 4);
  // The notice is queued, so it arrives only once events are processed. One entry, although OnOK
  // ran twice, shows that the refused OK posted nothing.
  Pump();
  EXPECT_EQ(posted, std::vector<int>{3});
}

TEST_F(TuningDialogs, ExtractionPreviewFollowsTheRateAndRectangle) {
  CDlgExtractRegion dlg;
  dlg.SetIniFile(&settings);
  dlg.findChild<QSlider*>("1063")->setValue(50);
  dlg.SetImage(cv::Mat(480, 640, CV_8UC3, cv::Scalar(200, 210, 220)), cv::Rect(600, 400, 400, 400));
  // 640 - 600 leaves 40 columns and 480 - 400 leaves 80 rows.
  EXPECT_EQ(dlg.m_rcExtract, cv::Rect(600, 400, 40, 80));  // clamped to the picture
  // The rate of 50 % was set before the picture arrived and halves both sides.
  EXPECT_EQ(dlg.Reduced().size(), cv::Size(320, 240));
  for (const cv::Mat& m : dlg.Preview().inputs) EXPECT_EQ(m.size(), cv::Size(320, 240));
  dlg.SetImage(cv::Mat(), cv::Rect(1, 1, 5, 5));
  EXPECT_TRUE(dlg.m_rcExtract.empty());
  EXPECT_TRUE(dlg.Reduced().empty());
}

TEST_F(TuningDialogs, SplitCheckAndNoPictureSave) {
  CDlgSplitRegion dlg;
  settings.m_splitRegionParam.SPLIT_REGION_MODE = 0x13;
  dlg.SetIniFile(&settings);
  // Unchecking clears the low bits of 0x13 and keeps 0x10. Checking again sets just bit 0, giving
  // 0x11, so the earlier 0x13 does not come back.
  dlg.OnBnClickedCheckSplit(false);
  EXPECT_EQ(dlg.m_values.split.SPLIT_REGION_MODE, 0x10);
  dlg.OnBnClickedCheckSplit(true);
  EXPECT_EQ(dlg.m_values.split.SPLIT_REGION_MODE, 0x11);
  dlg.OnBnClickedBtnSaveImg();
  EXPECT_EQ(Texts(), std::vector<QString>{"画像ファイルを選択してください。"});
  dlg.m_seed = [] { return 5u; };
  dlg.SetImage(cv::Mat(240, 320, CV_8UC3, cv::Scalar(240, 240, 240)), cv::Rect());
  // 320 * 0.9 = 288 and 240 * 0.9 = 216.
  EXPECT_EQ(dlg.DrawImage().size(), cv::Size(288, 216));  // 90 %
  dlg.OnOK();
  EXPECT_EQ(settings.m_splitRegionParam.SPLIT_REGION_MODE, 0x11);
}

TEST_F(TuningDialogs, ShapeMatchTemplates) {
  CDlgShapeMatch dlg;
  dlg.m_strListFile = root.filePath("ShapeMatch/ShapeMatch.csv");
  dlg.SetIniFile(&settings);
  dlg.OnBnClickedButtonAdd();
  dlg.OnBnClickedButtonAdd();
  EXPECT_EQ(dlg.m_arrTemplate.m_params[1].m_strItemCode, "0002");
  EXPECT_EQ(dlg.FileEdit()->text(), "0002.png");
  // A changed ID keeps the file name; an emptied one takes the ID's.
  dlg.IdEdit()->setText("A12");
  // setText does not move the focus, so the handler is called by hand.
  dlg.OnKillFocusId();
  EXPECT_EQ(dlg.FileEdit()->text(), "0002.png");
  dlg.FileEdit()->clear();
  dlg.OnKillFocusId();
  EXPECT_EQ(dlg.FileEdit()->text(), "A12.png");
  dlg.ThresholdSlider()->setValue(90);
  EXPECT_EQ(dlg.ThresholdText()->text(), "0.90");
  // OK: the selected template needs an image.
  dlg.OnOK();
  EXPECT_EQ(Texts().back(), "テンプレート画像を設定してください。");
  // With images in place, the next refusal can come only from the file names.
  for (auto& t : dlg.m_arrTemplate.m_params) t.SetImage(cv::Mat(20, 20, CV_8UC1, 255));
  // Two templates under one file name are refused by name.
  dlg.FileEdit()->setText("0001.png");
  dlg.OnOK();
  EXPECT_EQ(Texts().back(), "画像ファイル名が正しくありません。\n0001.png");
  EXPECT_EQ(dlg.result(), 0);
  dlg.FileEdit()->setText("A12.png");
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(settings.m_shapeMatchParamArr.m_params.size(), 2u);
  EXPECT_DOUBLE_EQ(settings.m_shapeMatchParamArr.m_params[1].threshold, 0.90);
  EXPECT_TRUE(QFile::exists(root.filePath("ShapeMatch/A12.png")));

  // Deleting the last selects the new last; deleting the only one leaves none.
  box.QueueAnswer(IDOK);
  dlg.OnBnClickedButtonDelete();
  EXPECT_EQ(dlg.m_nSel, 0);
  box.QueueAnswer(IDOK);
  dlg.OnBnClickedButtonDelete();
  EXPECT_EQ(dlg.m_nSel, -1);
  EXPECT_TRUE(dlg.IdEdit()->text().isEmpty());
  // With no template selected the threshold text reads 0.80, not the 0.90 set earlier.
  EXPECT_EQ(dlg.ThresholdText()->text(), "0.80");
}

}  // namespace
