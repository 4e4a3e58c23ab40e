#include "poslink/owed_sale_store.h"

#include "poslink/poslink_test_support.h"

#include "foundation/log_manager.h"
#include "model/tray_picture_file.h"
#include "platform/durable_file.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

namespace {

using namespace poslink_test;

const QString kRunStamp = QStringLiteral("20260314-100003");

// A sale of the run stamped kRunStamp, and its record's id.
OwedSaleInfo SaleFrom(int first) {
  OwedSaleInfo info;
  info.firstNumber = first;
  info.runStamp = kRunStamp;
  return info;
}

OwedSaleId IdOf(int first) { return OwedSaleId::Of(kRunStamp, first); }

// A tray as the camera gives it: its picture in memory, regions with
// outlines, features and candidates; the first region excluded.
CKRResultList CameraTray() {
  CKRResultList list = tray({"!123", "4901", "4902"});
  list.m_imgTray = cv::Mat(60, 80, CV_8UC3);
  cv::randu(list.m_imgTray, 0, 255);
  list.m_tmRecog = QDateTime(QDate(2026, 3, 14), QTime(9, 59, 3));
  list.m_tmCheckout = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 3));
  list.m_rcInput = cv::Rect(1, 2, 70, 50);
  list.m_nTrayId = 77;
  int x = 2;
  for (CKRResult& r : list) {
    r.m_ptArr.m_points = {{x, 5}, {x + 15, 5}, {x + 15, 30}, {x, 30}};
    r.m_ptArr.m_holes = {{{x + 4, 10}, {x + 6, 10}, {x + 6, 12}}};
    r.m_ptArrTurned.m_points = {{80 - x, 55}, {65 - x, 55}, {65 - x, 30}};
    r.m_arrFeature = {0.1 * x, 1.0 / 3.0, -2.5e-7};
    r.m_listCandidate.insert(CKRResultData(r.GetItemCode(), 12.5 + x));
    r.m_listCandidate.insert(CKRResultData(QStringLiteral("4903"), 40.25));
    r.m_resultData.m_dDistance = 12.5 + x;
    r.m_strLabelItemCode = QStringLiteral("4909");
    r.m_nStage = RESULT_STAGE_RECOGNIZED;
    x += 20;
  }
  return list;
}

void ExpectSameResults(const CKRResultList& read, const CKRResultList& written) {
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    const CKRResult& a = read[i];
    const CKRResult& b = written[i];
    EXPECT_EQ(a.GetItemCode(), b.GetItemCode());
    EXPECT_EQ(a.m_nDataType, b.m_nDataType);
    EXPECT_EQ(a.m_resultData.m_dDistance, b.m_resultData.m_dDistance);
    EXPECT_EQ(a.m_arrFeature, b.m_arrFeature) << "features round exactly";
    EXPECT_EQ(a.m_ptArr.m_points, b.m_ptArr.m_points);
    EXPECT_EQ(a.m_ptArr.m_holes, b.m_ptArr.m_holes);
    EXPECT_EQ(a.m_ptArrTurned.m_points, b.m_ptArrTurned.m_points);
    EXPECT_EQ(a.m_strLabelItemCode, b.m_strLabelItemCode);
    EXPECT_EQ(a.m_nStage, b.m_nStage);
    ASSERT_EQ(a.m_listCandidate.size(), b.m_listCandidate.size());
    EXPECT_EQ(a.m_listCandidate.GetAt(1)->m_strItemCode, b.m_listCandidate.GetAt(1)->m_strItemCode);
  }
}

// What a sale owes survives the start's sweep of the temporary folder: the
// results, times and pictures come back as they were written.
TEST(OwedSaleStore, ARecordComesBackWholeWithThePicturesItKept) {
  DataRoot data;
  const QString tmp = data.scratch() + "/Tmp";
  QDir().mkpath(tmp);
  OwedSaleStore store;

  CKRResultList camera = CameraTray();
  camera.m_strCheckoutImageFile = tmp + "/20260314-100003.jpg";
  ASSERT_TRUE(writeBytes(camera.m_strCheckoutImageFile, "checkout picture"));
  // A tray read from a file: the file is kept under its own name.
  CKRResultList fromFile = tray({"4904"});
  fromFile.m_nSource = 0;
  fromFile.m_strImageFile = tmp + "/queued tray.png";
  cv::Mat picture(30, 40, CV_8UC3, cv::Scalar(10, 200, 30));
  ASSERT_TRUE(cv::imwrite(fromFile.m_strImageFile.toStdString(), picture));
  fromFile.SetImageFile(fromFile.m_strImageFile, 0);
  fromFile[0].m_ptArr.m_points = {{1, 1}, {20, 1}, {20, 20}};

  OwedSaleInfo info;
  info.firstNumber = 42;
  info.terminalCode = "7";
  info.runStamp = kRunStamp;
  info.samplesDateTime = info.runStamp;
  info.captureMode = 0;
  info.makeSamples = true;
  info.linkType = "MVPOS";
  info.recordPath = data.scratch() + "/link/result.txt";
  info.recordTemp = data.scratch() + "/link/result.tmp";
  const std::vector<CKRResultList> trays{camera, fromFile};
  ASSERT_TRUE(store.Write(info, trays, goldenMaster()));
  // An unrelated second sale whose number shares digits with the first.
  ASSERT_TRUE(store.Write(SaleFrom(420), trays, goldenMaster()));
  QDir(tmp).removeRecursively();  // the start empties the temporary folder

  EXPECT_EQ(store.List(), (std::vector<OwedSaleId>{IdOf(42), IdOf(420)}));
  OwedSale read;
  QString error;
  ASSERT_TRUE(store.Read(IdOf(42), read, &error)) << error.toStdString();
  EXPECT_EQ(read.terminalCode, "7");
  EXPECT_EQ(read.runStamp, "20260314-100003");
  EXPECT_TRUE(read.makeSamples);
  EXPECT_EQ(read.linkType, "MVPOS");
  EXPECT_EQ(read.recordTemp, info.recordTemp);
  ASSERT_EQ(read.trays.size(), 2u);
  ExpectSameResults(read.trays[0], camera);
  EXPECT_EQ(read.trays[0].m_tmRecog, camera.m_tmRecog);
  EXPECT_EQ(read.trays[0].m_tmCheckout, camera.m_tmCheckout);
  EXPECT_EQ(read.trays[0].m_rcInput, camera.m_rcInput);
  EXPECT_EQ(read.trays[0].m_nTrayId, 77u);
  EXPECT_EQ(cv::norm(read.trays[0].m_imgTray, camera.m_imgTray, cv::NORM_INF), 0.0) << "the tray picture, lossless";
  EXPECT_EQ(readBytes(read.trays[0].m_strCheckoutImageFile), "checkout picture");
  // The regions' pictures are cut from the tray picture by their outlines.
  for (const CKRResult& r : read.trays[0]) {
    EXPECT_FALSE(r.m_imgRegion.empty());
    EXPECT_EQ(r.m_imgRegion.size(), r.m_imgMask.size());
  }
  EXPECT_EQ(QFileInfo(read.trays[1].m_strImageFile).fileName(), "queued tray.png") << "the masks are named after it";
  EXPECT_EQ(read.trays[1].m_nSource, 0);
  EXPECT_EQ(cv::norm(read.trays[1].m_imgTray, picture, cv::NORM_INF), 0.0);
  // Only the items the trays name are kept, at the prices sold.
  QStringList codes;
  for (const CKRItem& item : read.prices) codes.append(item.GetItemCode());
  codes.sort();
  EXPECT_EQ(codes, (QStringList{"123", "4901", "4902", "4904"}));
  EXPECT_EQ(read.prices.FindItem("123")->m_dUnitPrice, 98.5);

  store.Remove(IdOf(42));
  EXPECT_EQ(store.List(), std::vector<OwedSaleId>{IdOf(420)});
  EXPECT_FALSE(store.Exists(IdOf(42)));
  EXPECT_TRUE(store.Read(IdOf(420), read, &error)) << "another sale's record and pictures stay";
  EXPECT_EQ(readBytes(read.trays[0].m_strCheckoutImageFile), "checkout picture");
  EXPECT_EQ(QDir(store.Folder()).entryList({"Sale_20260314_0000000042*"}, QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
}

cv::Mat Noise(int rows, int cols) {
  cv::Mat picture(rows, cols, CV_8UC3);
  cv::randu(picture, 0, 255);
  return picture;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

ino_t Inode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The camera's picture, written to a file of its own when the tray was
// taken, is kept by a link to that file: the record holds none of its
// pixels, and the picture comes back from the link once the temporary folder
// is emptied. A file not complete yet, or of another picture, is not used:
// the record holds the picture itself. A kept file that is damaged reads as
// no picture, logged, and the rest of the sale is read.
TEST(OwedSaleStore, TheCamerasPictureIsKeptByALinkToTheFileWrittenWhenTheTrayWasTaken) {
  DataRoot data;
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
  OwedSaleStore store;
  CKRResultList camera = CameraTray();
  camera.m_imgTray = Noise(600, 500);
  const qint64 pixels = qint64(camera.m_imgTray.total() * camera.m_imgTray.elemSize());
  auto written = KRTrayPictureFile::InTemporaryFolder(camera.m_tmRecog);
  ASSERT_TRUE(written->Write(camera.m_imgTray));
  auto notYet = KRTrayPictureFile::InTemporaryFolder(camera.m_tmRecog);
  auto another = KRTrayPictureFile::InTemporaryFolder(camera.m_tmRecog);
  ASSERT_TRUE(another->Write(Noise(60, 80)));
  const struct {
    const char* what;
    int first;
    std::shared_ptr<KRTrayPictureFile> file;
    bool linked;
  } cases[] = {{"written", 10, written, true}, {"not written yet", 20, notYet, false}, {"of another picture", 30, another, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CKRResultList tray = camera;
    tray.m_pTrayPictureFile = c.file;
    ASSERT_TRUE(store.Write(SaleFrom(c.first), std::vector<CKRResultList>{tray}, goldenMaster()));
    const qint64 record = QFileInfo(store.SaleFolder(IdOf(c.first)) + ".dat").size();
    EXPECT_EQ(record < pixels, c.linked) << record << " bytes";
    const QString kept = store.SaleFolder(IdOf(c.first)) + "_1_tray.raw";
    EXPECT_EQ(QFileInfo::exists(kept), c.linked);
    if (c.linked) {
      EXPECT_EQ(Inode(kept), Inode(c.file->Path())) << "a link, not a copy";
    }
  }
  const QString tmp = CKRUtility::GetTmpDir();
  EXPECT_FALSE(QDir(tmp).isEmpty());
  QDir(tmp).removeRecursively();  // the start empties the temporary folder

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OwedSale read;
    QString error;
    ASSERT_TRUE(store.Read(IdOf(c.first), read, &error)) << error.toStdString();
    ASSERT_EQ(read.trays.size(), 1u);
    EXPECT_TRUE(Same(read.trays[0].m_imgTray, camera.m_imgTray));
    ExpectSameResults(read.trays[0], camera);
    EXPECT_FALSE(read.trays[0][1].m_imgRegion.empty()) << "the regions are cut from it";
  }

  ASSERT_TRUE(writeBytes(store.SaleFolder(IdOf(10)) + "_1_tray.raw", "cut"));
  OwedSale read;
  QString error;
  ASSERT_TRUE(store.Read(IdOf(10), read, &error)) << error.toStdString();
  ASSERT_EQ(read.trays.size(), 1u);
  EXPECT_TRUE(read.trays[0].m_imgTray.empty());
  ExpectSameResults(read.trays[0], camera);
  EXPECT_TRUE(logText(logs.path()).contains("the kept tray picture cannot be read")) << logText(logs.path()).toStdString();
  CKRLogManager::ResetForTest();
}

// Whatever writes the files a record keeps later, the record's pictures stay
// as they were: a checkout picture or a stored picture written durably under
// the same name, a tray's source replaced by a copy or rewritten in place (it
// is the user's file), a camera tray's file taken again under its name once
// it went.
TEST(OwedSaleStore, AKeptPictureStaysWhenItsSourceIsWrittenAgain) {
  DataRoot data;
  const QString tmp = CKRUtility::GetTmpDir();
  QDir().mkpath(tmp);
  OwedSaleStore store;

  CKRResultList camera = CameraTray();
  const cv::Mat taken = camera.m_imgTray.clone();
  camera.m_strCheckoutImageFile = tmp + "/20260314-100003.jpg";
  ASSERT_TRUE(writeBytes(camera.m_strCheckoutImageFile, "checkout picture"));
  auto file = KRTrayPictureFile::InTemporaryFolder(camera.m_tmRecog);
  ASSERT_TRUE(file->Write(camera.m_imgTray));
  const QString trayFile = file->Path();
  camera.m_pTrayPictureFile = std::move(file);
  CKRResultList fromFile = tray({"4904"});
  const QString source = tmp + "/queued tray.png";
  const cv::Mat loaded(30, 40, CV_8UC3, cv::Scalar(10, 200, 30));
  ASSERT_TRUE(cv::imwrite(source.toStdString(), loaded));
  fromFile.SetImageFile(source, 0);
  CKRResultList fromFileRewritten = tray({"4903"});
  const QString rewritten = tmp + "/scanned tray.png";
  const cv::Mat scanned(30, 40, CV_8UC3, cv::Scalar(200, 20, 90));
  ASSERT_TRUE(cv::imwrite(rewritten.toStdString(), scanned));
  fromFileRewritten.SetImageFile(rewritten, 0);
  ASSERT_TRUE(
      store.Write(SaleFrom(42), std::vector<CKRResultList>{camera, fromFile, fromFileRewritten}, goldenMaster()));

  ASSERT_TRUE(mv::writeFileDurably(camera.m_strCheckoutImageFile, "another checkout picture"));
  const QString other = data.scratch() + "/other.png";
  ASSERT_TRUE(cv::imwrite(other.toStdString(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(0, 0, 255))));
  ASSERT_TRUE(CKRUtility::CopyFileRetry(other, source));
  const ino_t inode = Inode(rewritten);
  QFile inPlace(rewritten);
  ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_GT(inPlace.write(readBytes(other)), 0);
  inPlace.close();
  ASSERT_EQ(Inode(rewritten), inode) << "the same file";
  camera.Clear(true);
  ASSERT_FALSE(QFileInfo::exists(trayFile)) << "gone with the tray";
  KRTrayPictureFile again(trayFile);
  ASSERT_TRUE(again.Write(Noise(60, 80)));

  OwedSale read;
  QString error;
  ASSERT_TRUE(store.Read(IdOf(42), read, &error)) << error.toStdString();
  ASSERT_EQ(read.trays.size(), 3u);
  EXPECT_EQ(readBytes(read.trays[0].m_strCheckoutImageFile), "checkout picture");
  EXPECT_TRUE(Same(read.trays[0].m_imgTray, taken));
  EXPECT_TRUE(Same(read.trays[1].m_imgTray, loaded));
  EXPECT_TRUE(Same(read.trays[2].m_imgTray, scanned));
}

TEST(OwedSaleStore, TheRegistersShareAndADamagedRecord) {
  DataRoot data;
  OwedSaleStore store;
  EXPECT_FALSE(store.ReadSerial(IdOf(5)).has_value()) << "nothing sent";
  SerialLineSettings line;
  line.prefix = "G";
  line.codeDigits = 8;
  ASSERT_TRUE(store.WriteSerial(IdOf(5), OwedSerial{line, 37, false}));
  const std::optional<OwedSerial> serial = store.ReadSerial(IdOf(5));
  ASSERT_TRUE(serial.has_value());
  EXPECT_EQ(serial->bytes, 37);
  EXPECT_FALSE(serial->whole);
  EXPECT_EQ(serial->line.prefix, "G");
  EXPECT_EQ(serial->line.codeDigits, 8);

  ASSERT_TRUE(store.Write(SaleFrom(5), std::vector<CKRResultList>{CameraTray()}, goldenMaster()));
  const QString record = store.Folder() + "/Sale_20260314_0000000005.dat";
  const QByteArray whole = readBytes(record);
  for (const qsizetype cut : {qsizetype(3), whole.size() / 2, whole.size() - 1}) {
    ASSERT_TRUE(writeBytes(record, whole.left(cut)));
    OwedSale read;
    QString error;
    EXPECT_FALSE(store.Read(IdOf(5), read, &error)) << "cut at " << cut;
    EXPECT_FALSE(error.isEmpty());
  }
}

// A record the earlier program wrote (version 1: no result mark, no raw tray
// picture, no checksum) is still read: a terminal updated while a sale was
// owed finishes it.
TEST(OwedSaleStore, ARecordOfTheEarlierVersionIsStillRead) {
  DataRoot data;
  OwedSaleStore store;
  ASSERT_TRUE(QDir().mkpath(store.Folder()));
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  const QDateTime recognised(QDate(2026, 3, 14), QTime(9, 59, 3));
  out << quint32(0x4D56534A) << qint32(1) << qint32(7) << QStringLiteral("0001") << QStringLiteral("20260314-100003")
      << QStringLiteral("20260314100003") << true << qint32(0) << false << false << QStringLiteral("MVPOS") << false
      << QString() << QString();
  out << qint32(1);  // one tray, no regions
  out << quint64(77) << recognised << recognised.addSecs(60) << QString() << QString() << QStringLiteral("tray")
      << qint32(0) << qint32(0) << qint32(1) << qint32(2) << qint32(70) << qint32(50) << 560.0 << 41.0 << qint32(0)
      << qint32(0) << QString() << QString();
  out << qint32(0) << qint32(0) << qint32(0) << qint64(0);  // no picture
  out << qint32(0);                                         // no regions
  out << qint32(0);                                         // no items
  ASSERT_TRUE(writeBytes(store.Folder() + "/Sale_0000000007.dat", bytes));

  OwedSale read;
  QString error;
  ASSERT_TRUE(store.Read(OwedSaleId{QString(), 7}, read, &error)) << error.toStdString();
  EXPECT_EQ(read.linkType, "MVPOS");
  EXPECT_FALSE(read.resultMark.has_value());
  ASSERT_EQ(read.trays.size(), 1u);
  EXPECT_EQ(read.trays[0].m_nTrayId, 77u);
  EXPECT_EQ(read.trays[0].m_tmRecog, recognised);
  EXPECT_EQ(read.trays[0].m_rcInput, cv::Rect(1, 2, 70, 50));
  EXPECT_EQ(read.trays[0].m_dAmount, 560.0);
}

}  // namespace
