/*
 * Checks the colour and text rules on hand-made samples, then the thumbnail cache against real
 * image files in a temporary folder. The second test depends on its order: a miss is provoked
 * first, the file is written afterwards, and only Reload makes it visible.
 */
#include "learningtools/ui/result_list_ctrl.h"

#include "foundation/kr_utility.h"
#include "shell/ui/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// Samples in one list differ only by number, which is enough to give each its own cache key and
// image file name.
CKRResult sample(int number, int dataType) {
  CKRResult r;
  r.m_strTerminalCode = "T1";
  r.m_strRecogDateTime = "20240601-101010";
  r.m_nRecogNumber = number;
  r.m_nItemNumber = 1;
  r.m_nSubNumber = 0;
  r.m_nDataType = dataType;
  r.m_arrFeature = {1.5, 2.5, 3.5};
  return r;
}

TEST(ResultListCtrl, RowColours) {
  const QColor hi(0, 0, 255), win(Qt::white);
  const CKRResult plain = sample(0, 0);
  EXPECT_EQ(KRResultRowColor(&plain, 0, false, hi, win), win);
  EXPECT_EQ(KRResultRowColor(&plain, 1, false, hi, win), QColor(245, 245, 245));
  // In these values 0x10 marks an excluded sample, 0x200 low reliability and 0x20 a correction, so
  // 0x220 is low but corrected: it loses the yellow and keeps its "L".
  const CKRResult excluded = sample(0, 0x10);
  EXPECT_EQ(KRResultRowColor(&excluded, 1, false, hi, win), QColor(255, 153, 153));
  EXPECT_EQ(KRResultRowColor(&excluded, 2, false, hi, win), QColor(255, 160, 160));
  const CKRResult low = sample(0, 0x200);
  EXPECT_EQ(KRResultRowColor(&low, 1, false, hi, win), QColor(255, 255, 153));
  const CKRResult lowCorrected = sample(0, 0x220);
  EXPECT_EQ(KRResultRowColor(&lowCorrected, 0, false, hi, win), win);
  EXPECT_EQ(KRResultCellText(lowCorrected, 0, 7), "L");
  EXPECT_EQ(KRResultCellText(lowCorrected, 0, 8), "▲");
  EXPECT_EQ(KRResultRowColor(nullptr, 3, false, hi, win), win);
  EXPECT_EQ(KRResultRowColor(&excluded, 3, true, hi, win), hi);
  EXPECT_EQ(KRResultCellText(plain, 4, 1), "5");
  // Column 14 is feature 14 - 12 = 2, the last of the three; column 15 lies past the end.
  EXPECT_EQ(KRResultCellText(plain, 0, 14), QString::asprintf("%13g", 3.5));
  EXPECT_EQ(KRResultCellText(plain, 0, 15), "");
}

TEST(ResultListCtrl, ThumbnailsAreCachedAndMissingFilesRemembered) {
  mv::TestApp();
  QTemporaryDir dir;
  CKRResultList list;
  for (int i = 0; i < 3; ++i) list.push_back(sample(i, 0));
  // An image for sample 0 only.
  const QString path = CKRUtility::MakeRecogItemImageFile("T1", "20240601", "20240601-101010", 0, 1, 0,
                                                          QStringLiteral("jpg"), dir.path());
  // imwrite does not create folders.
  QDir().mkpath(QFileInfo(path).path());
  ASSERT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), cv::Mat(300, 200, CV_8UC3, cv::Scalar(0, 0, 255))));
  KRResultListModel model;
  model.m_strImageFolder = dir.path();
  model.m_nThumbSize = 100;
  model.SetResultList(&list, 3);
  const QImage thumb = model.Thumbnail(0);
  ASSERT_FALSE(thumb.isNull());
  // The 300-pixel height is the longer side, so it is fitted to 100 - 4 = 96.
  EXPECT_LE(thumb.height(), 96);
  EXPECT_TRUE(list[0].m_imgRegion.empty());  // not kept in the sample
  EXPECT_TRUE(model.Thumbnail(1).isNull());
  // A file appearing later is not looked for until the reload.
  const QString path1 = CKRUtility::MakeRecogItemImageFile("T1", "20240601", "20240601-101010", 1, 1, 0,
                                                           QStringLiteral("jpg"), dir.path());
  ASSERT_TRUE(cv::imwrite(QFile::encodeName(path1).toStdString(), cv::Mat(30, 20, CV_8UC3)));
  // Still null although the file now exists: the miss is remembered.
  EXPECT_TRUE(model.Thumbnail(1).isNull());
  model.Reload();
  EXPECT_FALSE(model.Thumbnail(1).isNull());
  // Reload dropped sample 0's thumbnail, and only sample 1's has been loaded since.
  EXPECT_EQ(model.CachedThumbnails(), 1);
}

}  // namespace
