#include "model/file_name_part.h"
#include "model/result_list.h"
#include "model/test_support.h"

#include "foundation/kr_utility.h"
#include "foundation/learn_param.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// Points the data root at a temporary folder ($HOME/KRClientData).
class TrayExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(tmp_.path() + "/bin"));
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(tmp_.path()));
    CKRUtility::SetModuleDir(tmp_.path() + "/bin");
    CKRUtility::ResetBootstrapCacheForTest();
    root_ = tmp_.path() + "/KRClientData";
  }
  void TearDown() override {
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
    qputenv("HOME", oldHome_);
  }

  static CKRResult region(const QString& code, double distance, int word, KRPoints outline) {
    CKRResult r;
    r.m_resultData = CKRResultData(code, distance);
    r.m_nDataType = word;
    r.m_ptArr.m_points = std::move(outline);
    r.m_imgRegion = cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 200));
    r.m_imgMask = cv::Mat(8, 8, CV_8UC1, cv::Scalar(0));
    r.m_imgMask(cv::Rect(2, 2, 4, 4)).setTo(255);
    return r;
  }

  CKRResultList threeRegionTray() {
    CKRResultList tray;
    tray.m_pLearnParam = &param_;
    tray.SetImage(cv::Mat(30, 40, CV_8UC3, cv::Scalar(50, 60, 70)), cv::Mat(30, 40, CV_8UC3, cv::Scalar(50, 60, 70)));
    CKRResult a = region("A", 5.0, 0x101, {{2, 2}, {10, 2}, {10, 10}, {2, 10}});
    a.m_listCandidate.insert(CKRResultData("A", 5.0));
    a.m_listCandidate.insert(CKRResultData("B", 9.0));
    CKRResult b = region("B", 150.0, 0x210, {{12, 2}, {20, 2}, {20, 10}, {12, 10}});
    CKRResult c = region("C/../x", 7.0, 0x100, {{22, 2}, {38, 2}, {38, 28}, {22, 28}});
    c.m_ptArr.m_holes.push_back({{28, 10}, {32, 10}, {32, 20}, {28, 20}});
    c.m_listCandidate.insert(CKRResultData("A", 3.0));
    tray.push_back(a);
    tray.push_back(b);
    tray.push_back(c);
    return tray;
  }

  QTemporaryDir tmp_;
  QByteArray oldHome_;
  QString root_;
  CLearnParam param_;
};

QStringList lines(const QString& path) {
  const QByteArray b = mvtest::readBytes(path);
  if (b.size() < 2) return {};
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2).split("\r\n");
}

TEST_F(TrayExportTest, ThreeRegionTrayWritesWhatItShould) {
  CKRResultList tray = threeRegionTray();
  ASSERT_TRUE(tray.SaveRecogData(true, "T1", 5, true, "png", 15, 0, "20240305-120000", 1));

  const QString images = root_ + "/RecogData/RecogImages/20240305";
  EXPECT_TRUE(QFile::exists(images + "/Recog_T1_20240305-120000_0005.png"));

  // Masks: the excluded far region gets none, so the second mask is of the
  // third region; the item code cannot leave the mask folder.
  const QDir maskDir(images + "-Mask");
  EXPECT_EQ(maskDir.entryList(QDir::Files),
            QStringList({"Recog_T1_20240305-120000_0005#01@A.png", "Recog_T1_20240305-120000_0005#02@C%2F..%2Fx.png"}));
  const cv::Mat mask2 = cv::imread(maskDir.filePath("Recog_T1_20240305-120000_0005#02@C%2F..%2Fx.png").toStdString(),
                                   cv::IMREAD_UNCHANGED);
  ASSERT_EQ(mask2.type(), CV_8UC1);
  EXPECT_EQ(mask2.size(), cv::Size(40, 30));
  EXPECT_EQ(mask2.at<uchar>(5, 25), 255);
  EXPECT_EQ(mask2.at<uchar>(15, 30), 0);  // hole
  EXPECT_EQ(mask2.at<uchar>(5, 5), 0);    // another region

  const QStringList rows = lines(root_ + "/RecogData/RecogItem_T1_20240305.csv");
  ASSERT_EQ(rows.size(), 4);  // header, two rows, empty tail
  CKRResult first, third;
  ASSERT_TRUE(first.ParseRecogItemCsv(rows[1], 0));
  ASSERT_TRUE(third.ParseRecogItemCsv(rows[2], 0));
  EXPECT_EQ(first.m_nItemNumber, 1);
  EXPECT_EQ(first.m_nRank, 1);
  EXPECT_EQ(first.m_nDataType, 0x100);  // kind set to checkout
  EXPECT_EQ(first.m_nRecogNumber, 5);
  EXPECT_EQ(third.m_nItemNumber, 3);
  EXPECT_EQ(third.m_nRank, -1);  // not among its candidates
  EXPECT_EQ(third.m_resultData.m_strItemCode, "C/../x");
  EXPECT_EQ(tray[2].m_nSynced, 1);

  const QStringList candidates = lines(root_ + "/RecogCandidate/RecogCandidate_T1_20240305.csv");
  ASSERT_EQ(candidates.size(), 4);
  EXPECT_EQ(candidates[1].count(u',') + 1, 8 + 1 + 4);
  EXPECT_EQ(candidates[2].count(u',') + 1, 8 + 1 + 2);

  const QString pictures = root_ + "/RecogData/RecogItemImages/20240305";
  EXPECT_EQ(QDir(pictures).entryList(QDir::Files),
            QStringList({"RecogItem_T1_20240305-120000_0005_01_00.jpg", "RecogItem_T1_20240305-120000_0005_03_00.jpg"}));
  const cv::Mat pic = cv::imread(pictures.toStdString() + "/RecogItem_T1_20240305-120000_0005_01_00.jpg");
  ASSERT_FALSE(pic.empty());
  EXPECT_GT(pic.at<cv::Vec3b>(0, 0)[0], 230);  // white outside the mask
  EXPECT_LT(pic.at<cv::Vec3b>(4, 4)[0], 40);   // region colour inside
  EXPECT_GT(pic.at<cv::Vec3b>(4, 4)[2], 160);
}

// A tray stored again after its first store stopped part-way: the rows the
// files already hold (read back by their keys) are not appended again, the
// missing ones are, and a temporary picture a kill left is taken over.
TEST_F(TrayExportTest, ATrayStoredAgainWritesOnlyTheRowsItsFilesLack) {
  CKRResultList tray = threeRegionTray();
  KRSetTrayRowHook([](KRTrayRow row, int) { return row != KRTrayRow::Candidate; });
  EXPECT_FALSE(tray.SaveRecogData(true, "T1", 5, true, "png", 15, 0, "20240305-120000", 1));
  KRSetTrayRowHook(nullptr);
  const QString items = root_ + "/RecogData/RecogItem_T1_20240305.csv";
  const QString candidates = root_ + "/RecogCandidate/RecogCandidate_T1_20240305.csv";
  EXPECT_EQ(CKRResultList::StoredRowKeys(items, "T1", 5), (std::set<std::pair<int, int>>{{1, 0}}));
  EXPECT_EQ(CKRResultList::StoredRowKeys(candidates, "T1", 5), (std::set<std::pair<int, int>>{{1, 0}}));
  // Another tray's rows in the same files are not this tray's.
  CKRResultList other = threeRegionTray();
  ASSERT_TRUE(other.SaveRecogData(true, "T1", 6, true, "png", 15, 0, "20240305-120001", 1));
  EXPECT_EQ(CKRResultList::StoredRowKeys(items, "T2", 5), (std::set<std::pair<int, int>>{}));
  EXPECT_EQ(CKRResultList::StoredRowKeys(root_ + "/none.csv", "T1", 5), (std::set<std::pair<int, int>>{}));

  const QString picture = root_ + "/RecogData/RecogImages/20240305/Recog_T1_20240305-120000_0005.png";
  ASSERT_TRUE(mvtest::writeBytes(picture + ".tmp", "half a picture"));
  const int itemLines = lines(items).size();
  const int candidateLines = lines(candidates).size();
  ASSERT_TRUE(tray.SaveRecogData(true, "T1", 5, true, "png", 15, 0, "20240305-120000", 1));
  EXPECT_EQ(lines(items).size(), itemLines + 1) << "only the third region's row";
  EXPECT_EQ(lines(candidates).size(), candidateLines + 1) << "only the third region's row";
  EXPECT_EQ(CKRResultList::StoredRowKeys(items, "T1", 5), (std::set<std::pair<int, int>>{{1, 0}, {3, 0}}));
  EXPECT_FALSE(QFile::exists(picture + ".tmp"));
  ASSERT_TRUE(tray.SaveRecogData(true, "T1", 5, true, "png", 15, 0, "20240305-120000", 1));
  EXPECT_EQ(lines(items).size(), itemLines + 1) << "nothing more once every row is there";
  EXPECT_EQ(lines(candidates).size(), candidateLines + 1);
}

// Candidate rows without key columns cannot be told apart: each is taken as
// there when its region's sample row is, so a tray stored again never writes
// one twice.
TEST_F(TrayExportTest, CandidateRowsWithoutKeysFollowTheirSampleRows) {
  CKRResultList tray = threeRegionTray();
  int rows = 0;
  KRSetTrayRowHook([&](KRTrayRow, int) { return ++rows != 2; });  // after the first region's rows
  EXPECT_FALSE(tray.SaveRecogData(true, "T1", 5, true, "png", 14, 0, "20240305-120000", 1));
  KRSetTrayRowHook(nullptr);
  ASSERT_TRUE(tray.SaveRecogData(true, "T1", 5, true, "png", 14, 0, "20240305-120000", 1));
  const QStringList candidates = lines(root_ + "/RecogCandidate/RecogCandidate_T1_20240305.csv");
  ASSERT_EQ(candidates.size(), 4);  // header, two rows, empty tail
  EXPECT_TRUE(candidates[1].startsWith("\"5\",\"A\"")) << candidates[1].toStdString();
  EXPECT_TRUE(candidates[2].startsWith("\"7\",\"A\"")) << candidates[2].toStdString();
  EXPECT_EQ(lines(root_ + "/RecogData/RecogItem_T1_20240305.csv").size(), 4);
}

// A write that fails part-way (a full disk, a kill) leaves no partial
// picture under the tray's or a region's name.
TEST_F(TrayExportTest, APictureWriteThatFailsPartWayLeavesNoPartialPicture) {
  for (const char* part : {"RecogImages/20240305/", "-Mask/", "RecogItemImages/"}) {
    SCOPED_TRACE(part);
    QDir(root_).removeRecursively();
    mv::FaultyFileOps faulty;
    faulty.failNth(mv::FaultyFileOps::Write, 1, ENOSPC, QString::fromLatin1(part));
    mv::setFileOps(&faulty);
    CKRResultList tray = threeRegionTray();
    tray.SaveRecogData(true, "T1", 5, true, "png", 15, 0, "20240305-120000", 1);
    mv::setFileOps(nullptr);
    ASSERT_TRUE(faulty.struck());
    QDirIterator it(root_, {"*.png", "*.jpg", "*.tmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      EXPECT_FALSE(path.endsWith(".tmp")) << path.toStdString();
      EXPECT_FALSE(cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED).empty())
          << path.toStdString();
    }
  }
}

// The masks of a tray from a file are named after that file; what its name
// and the item codes hold reaches the mask names unchanged, and the code reads
// back from the name.
TEST_F(TrayExportTest, MaskNamesKeepPercentSignsAndAtSignsApart) {
  CKRResultList tray = threeRegionTray();
  tray.resize(1);
  tray[0].m_resultData.m_strItemCode = "A@1%2";
  const QString source = tmp_.path() + "/tray%1 %2@x.png";
  ASSERT_TRUE(cv::imwrite(QFile::encodeName(source).toStdString(), tray.m_imgTray));
  tray.m_strImageFile = source;
  tray.m_nSource = 0;
  ASSERT_TRUE(tray.SaveRecogData(true, "T1", 5, false, "jpg", 0, 0, "20240305-120000", 0));
  const QStringList masks = QDir(root_ + "/RecogData/RecogImages/20240305-Mask").entryList(QDir::Files);
  ASSERT_EQ(masks, QStringList{"tray%1 %2@x#01@A%401%252.png"});
  QString base = masks[0];
  CKRUtility::GetFileBaseName(base);
  EXPECT_EQ(KRUnescapeFileNamePart(base.mid(base.lastIndexOf(u'@') + 1)), "A@1%2");
}

TEST_F(TrayExportTest, NothingWrittenWithoutTrayImageOrParameters) {
  CKRResultList tray = threeRegionTray();
  tray.m_imgTray.release();
  EXPECT_FALSE(tray.SaveRecogData(true, "T1", 1, true, "png", 1, 0, "20240305-120000", 0));
  tray = threeRegionTray();
  tray.m_pLearnParam = nullptr;
  EXPECT_FALSE(tray.SaveRecogData(false, "T1", 1, true, "png", 1, 0, "20240305-120000", 0));
  EXPECT_FALSE(QDir(root_).exists());

  // Without images and without a candidate mask only the sample rows go out.
  tray = threeRegionTray();
  ASSERT_TRUE(tray.SaveRecogData(false, "T1", 1, false, "png", 0, 7, "20240305-120000", 0));
  EXPECT_EQ(lines(root_ + "/RecogData/RecogItem_T1_20240305.csv").size(), 4);
  EXPECT_FALSE(QDir(root_ + "/RecogCandidate").exists());
  EXPECT_EQ(tray[0].m_nDataType & 0xF, 2);  // other kinds become 2
}

}  // namespace
