// Storing a settled tray in the database: images and masks as files, sample
// and candidate rows in one transaction.

#include "model/db_test_support.h"
#include "model/result_list.h"
#include "model/test_support.h"

#include "foundation/kr_utility.h"
#include "foundation/learn_param.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

namespace {

class TrayDbTest : public ::testing::Test {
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
    r.m_imgMask = cv::Mat(8, 8, CV_8UC1, cv::Scalar(255));
    r.m_arrFeature = {0.1, 1.0 / 3.0, -2.5};
    return r;
  }

  // A (stored), B (excluded and far: skipped), C (not among its candidates).
  CKRResultList tray() {
    CKRResultList t;
    t.m_pLearnParam = &param_;
    t.SetImage(cv::Mat(30, 40, CV_8UC3, cv::Scalar(50, 60, 70)), cv::Mat(30, 40, CV_8UC3, cv::Scalar(50, 60, 70)));
    CKRResult a = region("A", 5.0, 0x101, {{2, 2}, {10, 2}, {10, 10}, {2, 10}});
    a.m_listCandidate.insert(CKRResultData("B", 4.0));
    a.m_listCandidate.insert(CKRResultData("A", 5.0));
    CKRResult b = region("B", 150.0, DATA_TYPE_EXCLUDED, {{12, 2}, {20, 2}, {20, 10}, {12, 10}});
    CKRResult c = region("C", 7.0, 0x100, {{22, 2}, {38, 2}, {38, 28}, {22, 28}});
    c.m_listCandidate.insert(CKRResultData("A", 3.0));
    t.push_back(a);
    t.push_back(b);
    t.push_back(c);
    return t;
  }

  // Row counts of the two recognition tables, as fixed statements.
  int count(const KRDatabase& db, const QString& table) {
    const QString sql = table == "MV_RECOG_ITEM_FEATURE" ? QStringLiteral("SELECT COUNT(*) FROM MV_RECOG_ITEM_FEATURE")
                                                         : QStringLiteral("SELECT COUNT(*) FROM MV_RECOG_ITEM_CANDIDATE");
    return mvtest::Query(db, sql)[0][0].toInt();
  }

  // Every file below the recognition data folder, relative to it.
  QStringList files() const {
    const QString data = root_ + "/RecogData";
    QStringList out;
    QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(data).relativeFilePath(it.next());
    out.sort();
    return out;
  }

  QTemporaryDir tmp_;
  QByteArray oldHome_;
  QString root_;
  CLearnParam param_;
};

}  // namespace

TEST_F(TrayDbTest, RowsImagesAndMasksOfATray) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultList t = tray();
  ASSERT_TRUE(t.SaveRecogDataToDB(true, "T1", 5, true, "png", true, 7, "20240305-120000", 1, fresh.database()));

  const QString images = root_ + "/RecogData/RecogImages/20240305";
  EXPECT_TRUE(QFile::exists(images + "/Recog_T1_20240305-120000_0005.png"));
  EXPECT_EQ(QDir(images + "-Mask").entryList(QDir::Files).size(), 2);

  const auto rows = mvtest::Query(fresh.database(),
                                  "SELECT RECOG_ITEM_NUMBER, ITEM_CODE, RANK, DATA_TYPE, RECOG_NUMBER, IS_SYNCED,"
                                  " RECOG_SUB_NUMBER, FEATURE_2 FROM MV_RECOG_ITEM_FEATURE ORDER BY 1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].toInt(), 1);
  EXPECT_EQ(rows[0][1].toString(), "A");
  EXPECT_EQ(rows[0][2].toInt(), 2);
  // Any record kind but 0 and 1 is 2; the flags stay.
  EXPECT_EQ(rows[0][3].toInt(), 0x102);
  EXPECT_EQ(rows[0][4].toInt(), 5);
  EXPECT_EQ(rows[0][5].toInt(), 1);
  EXPECT_EQ(rows[0][6].toInt(), 0);
  EXPECT_EQ(rows[0][7].toDouble(), 1.0 / 3.0);
  EXPECT_EQ(rows[1][0].toInt(), 3);
  EXPECT_EQ(rows[1][2].toInt(), -1);
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_CANDIDATE"), 2);
  // Region pictures of the stored regions only.
  EXPECT_EQ(QDir(root_ + "/RecogData/RecogItemImages/20240305").entryList(QDir::Files).size(), 2);
}

TEST_F(TrayDbTest, AFailedRegionLeavesNoRowsNorPicturesAndTheTrayCanBeStoredAgain) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultList t = tray();
  // The third region's code does not fit its column: its insert fails after
  // the first region's rows and picture went in.
  t[2].m_resultData.m_strItemCode = QString(65, u'C');
  EXPECT_FALSE(t.SaveRecogDataToDB(true, "T1", 5, true, "png", true, 0, "20240305-120000", 0, fresh.database()));
  EXPECT_FALSE(t[2].m_strDbError.isEmpty());
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_FEATURE"), 0);
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_CANDIDATE"), 0);
  EXPECT_EQ(files(), QStringList());

  // The same tray again, mended: no duplicate keys.
  t[2].m_resultData.m_strItemCode = "C";
  ASSERT_TRUE(t.SaveRecogDataToDB(true, "T1", 5, true, "png", true, 0, "20240305-120000", 0, fresh.database()))
      << t[0].m_strDbError.toStdString();
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_FEATURE"), 2);
  const QStringList stored = files();
  EXPECT_EQ(stored.size(), 1 + 2 + 2);  // tray image, masks, region pictures

  // Stored once more under the same keys: refused, and the pictures of the
  // rows already there stay.
  EXPECT_FALSE(t.SaveRecogDataToDB(true, "T1", 5, true, "png", true, 0, "20240305-120000", 0, fresh.database()));
  EXPECT_EQ(files(), stored);
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_FEATURE"), 2);
  // Finished again after a kill: a tray whose rows are in is left as it is.
  EXPECT_TRUE(t.SaveRecogDataToDB(true, "T1", 5, true, "png", true, 0, "20240305-120000", 0, fresh.database(), true));
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_FEATURE"), 2);
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_CANDIDATE"), 2);
}

TEST_F(TrayDbTest, ADatabaseThatIsDownIsNeededOnlyForRows) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  const KRDatabase down("", fresh.folder() + "/none.fdb", "SYSDBA", "pw");
  // Rows to store: nothing is written while the database cannot be reached.
  CKRResultList t = tray();
  EXPECT_FALSE(t.SaveRecogDataToDB(true, "T1", 5, true, "png", true, 0, "20240305-120000", 0, down));
  EXPECT_EQ(files(), QStringList());

  // No row to store (every region excluded far off, or without a code): the
  // tray is done with its images, without a connection.
  CKRResultList nothing = tray();
  nothing[0].m_nDataType |= DATA_TYPE_EXCLUDED;
  nothing[0].m_resultData.m_dDistance = 500.0;
  nothing[2].m_resultData.m_strItemCode.clear();
  EXPECT_TRUE(nothing.SaveRecogDataToDB(true, "T1", 6, true, "png", true, 0, "20240305-120000", 0, down));
  EXPECT_EQ(files(), QStringList({"RecogImages/20240305-Mask/Recog_T1_20240305-120000_0006#01@.png",
                                  "RecogImages/20240305/Recog_T1_20240305-120000_0006.png"}));
}

TEST_F(TrayDbTest, NoCandidateRowsNoImagesAndBadInput) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultList t = tray();
  ASSERT_TRUE(t.SaveRecogDataToDB(false, "T1", 6, false, "png", false, 1, "20240305-120000", 0, fresh.database()));
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_FEATURE"), 2);
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_CANDIDATE"), 0);
  EXPECT_FALSE(QDir(root_ + "/RecogData/RecogImages").exists());

  // Images asked for without a tray image, or no learning parameters:
  // nothing at all.
  CKRResultList noImage = tray();
  noImage.m_imgTray.release();
  EXPECT_FALSE(noImage.SaveRecogDataToDB(true, "T1", 7, true, "png", true, 0, "20240305-120000", 0, fresh.database()));
  CKRResultList noParam = tray();
  noParam.m_pLearnParam = nullptr;
  EXPECT_FALSE(noParam.SaveRecogDataToDB(false, "T1", 7, false, "png", true, 0, "20240305-120000", 0, fresh.database()));
  // A database that cannot be reached, a date-time that is not one.
  CKRResultList t2 = tray();
  EXPECT_FALSE(t2.SaveRecogDataToDB(false, "T1", 7, false, "png", true, 0, "20240305-120000", 0,
                                    KRDatabase("", fresh.folder() + "/none.fdb", "SYSDBA", "pw")));
  EXPECT_FALSE(t2.SaveRecogDataToDB(false, "T1", 7, false, "png", true, 0, "2024-03-05", 0, fresh.database()));
  EXPECT_EQ(count(fresh.database(), "MV_RECOG_ITEM_FEATURE"), 2);
}
