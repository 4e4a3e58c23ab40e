/*
 * Drives the head-office client against a stub server on this machine and checks return values,
 * error texts, stored files and the requests the stub recorded. The fixture starts a fresh stub
 * and an opened client for its tests; a test then scripts an answer for a path or installs a
 * handler, calls the client, and reads back what was sent. Options set on the client stay in force
 * until replaced, so loops that try several settings build a new Options object for each row.
 * Separate tests cover URL splitting, picture headers, the multipart form and TLS without the
 * shared fixture. Many rows also check that a refused answer leaves the caller's data or the
 * existing file as it was.
 */
#include "housekeeping/provide_service_manager.h"
#include "housekeeping/head_office_answers.h"
#include "housekeeping/test_support.h"

#include "foundation/log_manager.h"
#include "model/result_list_map.h"
#include "shell/string_table.h"
#include "testsupport/head_office_stub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using mv::StubAnswer;
using mvtest::readFile;

// One sample record of the service with `features` features.
QJsonObject record(const QString& item, int features = 111, const QString& terminal = "T9") {
  // The download test compares against these constants. Feature i is i * 0.5, so the last of 111
  // features, at index 110 once parsed, must read 55.5, and Similarity 12.5 must come back from
  // GetDistance().
  QJsonObject o{{"TerminalCode", terminal}, {"RecogdateTime", "20240301-101010"}, {"RecogNumber", 7},
                {"RecogItemNumber", 2},     {"DataType", 0x101},                 {"RecogSubNumber", 0},
                {"ItemCode", item},         {"Rank", 1},                         {"Similarity", 12.5}};
  for (int i = 1; i <= features; ++i) o.insert(QString("Feature%1").arg(i), i * 0.5);
  return o;
}

// QJsonObject keeps its keys sorted, so the text goes out as error, features, message whatever
// order is written here. The client therefore has to find members by name.
QByteArray featuresAnswer(const QJsonArray& records) {
  QJsonObject o{{"message", ""}, {"features", records}, {"error", 0}};  // any member order
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray encoded(const char* ext, const cv::Mat& image) {
  std::vector<uchar> bytes;
  cv::imencode(ext, image, bytes);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray jpeg() { return encoded(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(30, 90, 200))); }

// Member order matters on teardown: client_ is destroyed first, then the stub it is connected to,
// and the data root last, after whatever may still hold files under it.
class ProvideServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    // Port 0 lets the system pick a free port, so the address must be read from BaseUrl() after
    // Start. The empty certificate and key give plain http.
    ASSERT_TRUE(stub_.Start(0, {}, {}, &error)) << error.toStdString();
    // The trailing slash is deliberate: the client has to drop it, or the paths checked later
    // would hold "/webapi//api/".
    client_.SetUrl(stub_.BaseUrl() + "/webapi/");
    client_.SetCompanyCode("C001");
    // The blank, '=' and '&' would break the query string apart if the client sent the password
    // unescaped.
    client_.SetCompanyPassword("p@ss w=1&x");
    ASSERT_TRUE(client_.Open());
  }

  mvtest::DataRoot root_;
  mv::HeadOfficeStub stub_;
  CProvideServiceManager client_;
};

TEST(ProvideServiceUrlTest, SetUrlSplitsSchemeHostPortAndPath) {
  const struct {
    const char* url;
    const char* stored;
    const char* server;
    int port;
    const char* path;
    bool opens;
  } cases[] = {
      {"  http://host.example/webapi//  ", "http://host.example/webapi", "host.example", 80, "/webapi", true},
      {"http://host/a//b", "http://host/a//b", "host", 80, "/a/b", true},
      {"http://host:8080/webapi", "http://host:8080/webapi", "host", 8080, "/webapi", true},
      {"https://host", "https://host", "host", 443, "", true},
      {"HTTPS://[::1]:8443/x", "HTTPS://[::1]:8443/x", "[::1]", 8443, "/x", true},
      {"host/webapi", "host/webapi", "", 80, "", false},
      {"ftp://host/webapi", "ftp://host/webapi", "", 80, "/webapi", false},
      {"http://host:99999/x", "http://host:99999/x", "", 80, "/x", false},
      {"http://user:pw@host/x", "http://user:pw@host/x", "", 80, "/x", false},
      {"http:/host/x", "http:/host/x", "", 80, "", false},
  };
  for (const auto& c : cases) {
    CProvideServiceManager client;
    client.SetUrl(c.url);
    EXPECT_EQ(client.GetUrl().toStdString(), c.stored) << c.url;
    EXPECT_EQ(client.GetServerName().toStdString(), c.server) << c.url;
    EXPECT_EQ(client.GetObjectPath().toStdString(), c.path) << c.url;
    // The port is compared only for URLs that open, so the port column of the refused rows has no
    // effect.
    if (c.opens) {
      EXPECT_EQ(client.GetPort(), c.port) << c.url;
    }
    EXPECT_EQ(client.Open(), c.opens) << c.url;
    if (!c.opens) {
      EXPECT_EQ(client.GetErrorText(), "InternetSession.GetHttpConnection 処理に失敗しました。");
    }
  }
}

TEST_F(ProvideServiceTest, ARequestBeforeOpenSendsNothing) {
  CProvideServiceManager closed;
  closed.SetUrl(stub_.BaseUrl());
  int count = -5;
  EXPECT_FALSE(closed.CheckFeatures("1", &count));
  EXPECT_EQ(closed.GetErrorText(), "■◇■ Open処理を行ってください ■◇■");
  // The CSV exists and uploads successfully in the multipart test, so the failure here comes from
  // the missing Open() and not from the file.
  EXPECT_FALSE(closed.UploadFeatures("1", "x", QString(MV_TESTDATA_DIR) + "/RecogItem_T1_20240302.csv"));
  EXPECT_TRUE(stub_.Requests().empty());
}

// The service's answer table, on one reused connection; query values are
// percent-encoded.
TEST_F(ProvideServiceTest, CheckFeaturesFollowsTheResultRule) {
  // Success needs status 200 and a numeric error of 0. A quoted "0" counts as a service error and
  // is shown with its quotes, while a count of the wrong type makes the whole answer a parse
  // failure. A missing count reads as 0. With any other status and an empty body, the text is
  // built from the status code.
  const struct {
    int status;
    QByteArray body;
    bool ok;
    int count;
    const char* error;
  } cases[] = {
      {200, R"({"error":0,"message":"","count":12})", true, 12, ""},
      {200, R"({"count":3,"message":"ok","error":0})", true, 3, ""},
      {200, R"({"error":0,"message":""})", true, 0, ""},
      {200, R"({"error":"0","message":"quoted"})", false, -1, R"(["0"] quoted)"},
      {200, R"({"error":3,"message":"no such item, sorry"})", false, -1, "[3] no such item, sorry"},
      {500, "", false, -1, "[500] HTTP STATUS ERROR\ninternal server error\n"},
      {418, "", false, -1, "[418] HTTP STATUS ERROR\n■◇■ 不明なエラーです ■◇■\n"},
      {200, "not json", false, -1, "Jsonの解析に失敗しました。not json"},
      {200, R"({"error":0,"count":"12"})", false, -1, R"(Jsonの解析に失敗しました。{"error":0,"count":"12"})"},
  };
  for (const auto& c : cases) {
    stub_.Script("/api/ItemFeaturesCheck/", StubAnswer::Json(c.body, c.status));
    // Set anew for each row, so the -1 expected after a failure cannot be a count left by the row
    // before, such as the 3 of the second row.
    int count = -1;
    EXPECT_EQ(client_.CheckFeatures("1/2 &3", &count), c.ok) << c.body.toStdString();
    EXPECT_EQ(count, c.count) << c.body.toStdString();
    if (!c.ok) {
      EXPECT_EQ(client_.GetErrorText().toStdString(), c.error);
    }
    EXPECT_EQ(client_.GetHttpStatus(), c.status);
  }
  const auto requests = stub_.Requests();
  // One request for each row also shows that a failed answer is not retried.
  ASSERT_EQ(requests.size(), std::size(cases));
  const mv::StubRequest& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/webapi/api/ItemFeaturesCheck/");
  EXPECT_EQ(r.query.value("companycode"), "C001");
  EXPECT_EQ(r.query.value("companypassword"), "p@ss w=1&x");
  EXPECT_EQ(r.query.value("itemcode"), "1/2 &3");
  // The query values above are compared after decoding. Only the raw target shows that '=' and '&'
  // really travelled escaped.
  EXPECT_FALSE(r.target.contains("w=1&x"));
  EXPECT_EQ(stub_.Connections(), 1);
}

// An empty list in a good answer leaves the caller's codes alone, so "old" survives; a list with
// entries replaces them, and unknown members such as "later" are ignored. One bad code refuses the
// whole answer.
TEST_F(ProvideServiceTest, ForcedItemCheckTakesOnlyValidCodes) {
  std::vector<QString> codes{"old"};
  stub_.Script("/api/ForcedItemCheck/", StubAnswer::Json(R"({"error":0,"message":"","itemcodes":[]})"));
  ASSERT_TRUE(client_.ForcedItemCheck("20240302-093000", &codes));
  EXPECT_EQ(codes, std::vector<QString>{"old"});
  // The time is handed over with a hyphen and must be sent as plain digits.
  EXPECT_EQ(stub_.Requests().back().query.value("lastdatetime"), "20240302093000");

  stub_.Script("/api/ForcedItemCheck/",
               StubAnswer::Json(R"({"itemcodes":["A-1","b_2"],"error":0,"message":"","later":1})"));
  ASSERT_TRUE(client_.ForcedItemCheck("", &codes));
  EXPECT_EQ(codes, (std::vector<QString>{"A-1", "b_2"}));
  // In two of these lists a valid "A" comes before the bad entry. The codes must still be the
  // earlier pair afterwards, so nothing may be handed over before the entire list has been
  // checked.
  for (const char* bad : {R"(["../x"])", R"(["A",""])", R"(["A",3])", R"("A")"}) {
    stub_.Script("/api/ForcedItemCheck/",
                 StubAnswer::Json(QByteArray(R"({"error":0,"message":"","itemcodes":)") + bad + "}"));
    EXPECT_FALSE(client_.ForcedItemCheck("", &codes)) << bad;
    EXPECT_TRUE(client_.GetErrorText().startsWith("Jsonの解析に失敗しました。")) << bad;
    EXPECT_EQ(codes, (std::vector<QString>{"A-1", "b_2"}));
  }
}

TEST_F(ProvideServiceTest, DownloadFeaturesAsksTwentyCodesARequestAndRefusesBadRecords) {
  // Answers with one record for each code in the request body, plus one nobody asked for, which
  // the client must skip without failing.
  stub_.SetHandler([](const mv::StubRequest& r) {
    QJsonArray records;
    for (const QJsonValue& code : QJsonDocument::fromJson(r.body).object().value("itemcodes").toArray()) {
      records.append(record(code.toString()));
    }
    records.append(record("NOT-ASKED"));
    return StubAnswer::Json(featuresAnswer(records));
  });
  std::vector<QString> codes;
  // 45 codes at twenty a request make three requests of 20, 20 and 5.
  for (int i = 0; i < 45; ++i) codes.push_back(QString("I%1").arg(i));
  CKRResultListMap map;
  map["I0"].push_back(CKRResult());  // appended to, not emptied
  ASSERT_TRUE(client_.DownloadFeatures(codes, &map)) << client_.GetErrorText().toStdString();
  const auto requests = stub_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(QJsonDocument::fromJson(requests[2].body).object().value("itemcodes").toArray().size(), 5);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(map.size(), 45u);
  // The record placed there beforehand plus the downloaded one.
  EXPECT_EQ(map["I0"].size(), 2u);
  EXPECT_EQ(map.count("NOT-ASKED"), 0u);
  const CKRResult& r = map["I7"][0];
  EXPECT_EQ(r.m_strTerminalCode, "T9");
  EXPECT_EQ(r.m_nDataType, 0x101);
  EXPECT_DOUBLE_EQ(r.GetDistance(), 12.5);
  ASSERT_EQ(r.m_arrFeature.size(), 111u);
  EXPECT_DOUBLE_EQ(r.m_arrFeature[110], 55.5);

  QJsonObject missing = record("I1");
  missing.remove("Rank");
  QJsonObject wrongType = record("I1");
  wrongType.insert("RecogNumber", "7");
  // With 111 features expected, 126 and 110 are both refused, as are a missing member, a number
  // sent as text, and a terminal or item code shaped like a path. "../I1" was not asked for
  // either, yet it fails the download where "NOT-ASKED" is merely skipped: a malformed code is an
  // error, an unrequested one is not.
  const QJsonObject hostile[] = {record("I1", 126), record("I1", 110), missing, wrongType,
                                 record("I1", 111, "../x"), record("../I1")};
  for (const QJsonObject& bad : hostile) {
    // The good record comes first, so an implementation that filled the map while parsing would
    // leave it there and fail the empty check below.
    stub_.SetHandler([&](const mv::StubRequest&) { return StubAnswer::Json(featuresAnswer({record("I1"), bad})); });
    CKRResultListMap untouched;
    EXPECT_FALSE(client_.DownloadFeatures({"I1"}, &untouched));
    EXPECT_TRUE(client_.GetErrorText().startsWith("Jsonの解析に失敗しました。"));
    EXPECT_TRUE(untouched.empty());
  }
  // A larger feature length is asked of the answers when the settings say so.
  client_.SetFeatureCount(126);
  // The same 126 features were refused above while 111 was the expected length.
  stub_.SetHandler([](const mv::StubRequest&) { return StubAnswer::Json(featuresAnswer({record("I1", 126)})); });
  EXPECT_TRUE(client_.DownloadFeatures({"I1"}, &map));
}

// The file on disk changes only when a good picture arrives: "old picture" is replaced once, and
// the undecodable and oversized answers that follow must leave the new bytes in place.
TEST_F(ProvideServiceTest, DownloadItemImagesKeepsOnlyPicturesThatDecode) {
  const QString file = root_.path("ItemImages/Item_1.jpg");
  ASSERT_TRUE(mvtest::writeFile(file, "old picture"));
  StubAnswer picture;
  picture.body = jpeg();
  picture.contentType = "image/jpeg";
  stub_.Script("/api/ItemImagesSimple", picture);
  ASSERT_TRUE(client_.DownloadItemImages("1", file));
  // The bytes are stored as received; a picture that had been decoded and encoded again would not
  // match.
  EXPECT_EQ(readFile(file), picture.body);
  EXPECT_EQ(QJsonDocument::fromJson(stub_.Requests().back().body).object().value("itemcode").toString(), "1");

  StubAnswer garbage;
  garbage.body = "<html>not a picture</html>";
  stub_.Script("/api/ItemImagesSimple", garbage);
  EXPECT_FALSE(client_.DownloadItemImages("1", file));
  EXPECT_EQ(client_.GetErrorText(), "画像の解析に失敗しました。1");
  EXPECT_EQ(readFile(file), picture.body);

  CProvideServiceManager::Options small;
  // 5000 bytes against a limit of 100 must fail while reading. The error text tells this apart
  // from the decoding failure above, which the same body would otherwise cause.
  small.pictureLimit = 100;
  client_.SetOptions(small);
  StubAnswer big;
  big.body = QByteArray(5000, 'x');
  stub_.Script("/api/ItemImagesSimple", big);
  EXPECT_FALSE(client_.DownloadItemImages("1", file));
  EXPECT_EQ(client_.GetErrorText(), "レスポンス読み込み処理に失敗しました。");
  EXPECT_EQ(readFile(file), picture.body);
  // Back to the defaults, so the 100-byte limit does not act on the answers below.
  client_.SetOptions({});

  const QString none = root_.path("ItemImages/Item_2.jpg");
  // A 404 carrying the service's own JSON means the item has no picture: the call succeeds, writes
  // no file and leaves the message in the error text. A 404 with an empty body is an ordinary HTTP
  // failure and returns false.
  stub_.Script("/api/ItemImagesSimple", StubAnswer::Json(R"({"error":9,"message":"no picture"})", 404));
  EXPECT_TRUE(client_.DownloadItemImages("2", none));
  EXPECT_FALSE(QFileInfo::exists(none));
  EXPECT_EQ(client_.GetErrorText(), "[9] no picture");
  stub_.Script("/api/ItemImagesSimple", StubAnswer::Json("", 404));
  EXPECT_FALSE(client_.DownloadItemImages("2", none));
  EXPECT_EQ(client_.GetErrorText(), "[404] HTTP STATUS ERROR\n指定された URL が見つかりませんでした。\nURL を確認してください。\n");
}

// A picture's size is read from its header before it is decoded: one that
// declares more than 25 million pixels is refused whatever its file size
// (a uniform PNG of 30 million pixels is a few kilobytes).
TEST_F(ProvideServiceTest, DownloadItemImagesRefusesAPictureOfTooManyPixelsBeforeDecoding) {
  const QString file = root_.path("ItemImages/Item_1.jpg");
  QDir().mkpath(root_.path("ItemImages"));
  const struct {
    const char* name;
    QByteArray body;
    bool kept;
  } cases[] = {
      {"png 6000x5000", encoded(".png", cv::Mat(5000, 6000, CV_8UC1, cv::Scalar(7))), false},
      {"jpeg 5001x5000", encoded(".jpg", cv::Mat(5000, 5001, CV_8UC1, cv::Scalar(7))), false},
      {"png 100x100", encoded(".png", cv::Mat(100, 100, CV_8UC3, cv::Scalar(1, 2, 3))), true},
      {"bmp 100x100", encoded(".bmp", cv::Mat(100, 100, CV_8UC3, cv::Scalar(1, 2, 3))), true},
      {"jpeg 5000x5000", encoded(".jpg", cv::Mat(5000, 5000, CV_8UC1, cv::Scalar(7))), true},
  };
  for (const auto& c : cases) {
    // Removed before each row, so that the file's existence speaks for this row alone.
    QFile::remove(file);
    StubAnswer picture;
    picture.body = c.body;
    // The same type is announced for the JPEG and BMP rows too, so the two kept pictures of those
    // formats show that the announced type does not decide.
    picture.contentType = "image/png";
    stub_.Script("/api/ItemImagesSimple", picture);
    EXPECT_EQ(client_.DownloadItemImages("1", file), c.kept) << c.name;
    EXPECT_EQ(QFileInfo::exists(file), c.kept) << c.name;
    if (!c.kept) {
      EXPECT_EQ(client_.GetErrorText(), "画像の解析に失敗しました。1") << c.name;
    }
  }
}

TEST(PictureHeaderTest, DimensionsComeFromTheHeaderAlone) {
  // Headers only: nothing here would decode.
  QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x80\0\0\0\x80\0", 24);
  // The arrays hold NUL bytes, so their lengths are given explicitly. A JPEG frame header stores
  // height before width: 01 02 then 03 04 means 258 high and 772 wide. The reader must step over
  // the first segment, by its length of 4, to reach the frame.
  QByteArray jpegHead("\xff\xd8\xff\xe0\0\x04xx\xff\xc2\0\x0b\x08\x01\x02\x03\x04\x01", 19);
  QByteArray bmp(26, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[14] = 40;
  bmp[18] = 0x10;         // width 16
  bmp[22] = char(0xF8);   // height -8: stored top-down
  // BMP numbers are little-endian, so F8 FF FF FF is -8. The sign only tells the row order, and
  // the reader must report a height of 8.
  for (int i = 23; i < 26; ++i) bmp[i] = char(0xFF);
  // Twenty bytes of PNG end before the height. In the JPEG without a frame the scan marker comes
  // first, so no size can follow. The GIF header does carry 16 by 16, yet the format is refused.
  const struct {
    const char* name;
    QByteArray bytes;
    bool read;
    qint64 width, height;
  } cases[] = {
      {"png", png, true, 32768, 32768},
      {"progressive jpeg", jpegHead, true, 0x0304, 0x0102},
      {"bmp", bmp, true, 16, 8},
      {"png cut short", png.left(20), false, 0, 0},
      {"jpeg without a frame", QByteArray("\xff\xd8\xff\xda\0\x02", 6), false, 0, 0},
      {"gif", QByteArray("GIF89a\x10\0\x10\0", 10), false, 0, 0},
      {"empty", QByteArray(), false, 0, 0},
  };
  for (const auto& c : cases) {
    qint64 w = 0, h = 0;
    EXPECT_EQ(mv::ho::PictureDimensions(c.bytes, &w, &h), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(w, c.width) << c.name;
      EXPECT_EQ(h, c.height) << c.name;
    }
  }
}

// The multipart form byte for byte, with the boundary of a fixed clock.
TEST_F(ProvideServiceTest, UploadSendsTheHandBuiltMultipartForm) {
  // The boundary is the current time in seconds. Without a fixed clock neither the header nor the
  // body could be compared with the golden file.
  mvtest::ClockGuard clock(QDateTime::fromSecsSinceEpoch(1709371800));
  stub_.Script("/api/ItemFeatures", StubAnswer::Json(R"({"error":0,"message":""})"));
  const QString file = QString(MV_TESTDATA_DIR) + "/RecogItem_T1_20240302.csv";
  client_.SetCompanyPassword("p@ss");
  ASSERT_TRUE(client_.UploadFeatures("1001", "あんパン", file)) << client_.GetErrorText().toStdString();
  const mv::StubRequest r = stub_.Requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, "/webapi/api/ItemFeatures");
  EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=1709371800");
  EXPECT_EQ(r.body, readFile(QString(MV_TESTDATA_DIR) + "/upload_features.golden"));
  EXPECT_EQ(r.header("Content-Length").toInt(), r.body.size());

  stub_.Script("/api/ItemImages", StubAnswer::Json(R"({"error":5,"message":"too big"})"));
  // A CSV is passed as the picture and still reaches the server, since "[5] too big" is the stub's
  // answer. This upload does not check the content first.
  EXPECT_FALSE(client_.UploadItemImages("1001", "あんパン", file));
  EXPECT_EQ(client_.GetErrorText(), "[5] too big");
  // A file that cannot be opened must fail before anything is sent, each upload with its own
  // message, so the request count has to stay put.
  const auto before = stub_.Requests().size();
  EXPECT_FALSE(client_.UploadFeatures("1001", "x", root_.path("missing.csv")));
  EXPECT_EQ(client_.GetErrorText(), "CSVファイルのオープンに失敗しました。" + root_.path("missing.csv"));
  EXPECT_FALSE(client_.UploadItemImages("1001", "x", root_.path("missing.jpg")));
  EXPECT_EQ(client_.GetErrorText(), "画像ファイルのオープンに失敗しました。" + root_.path("missing.jpg"));
  EXPECT_EQ(stub_.Requests().size(), before);
}

// Names with quotes and line breaks keep the form well formed: every line
// ends in CR LF, a value comes back whole between its header and the next
// boundary, and the file name's header parameter ends at its own quote.
TEST(MultipartFormTest, QuotesAndLineBreaksInNamesAreEscapedAsTheFormEncodingRequires) {
  // In a value a lone CR or LF becomes CR LF and an existing pair is kept, so "a\r\nb\rc" turns
  // into "a\r\nb\r\nc", and quotes stay as they are. In the file name, which sits inside a quoted
  // header parameter, a quote becomes %22 and the line break %0D%0A.
  const struct {
    const char* itemName;
    const char* fileName;
    const char* itemNameSent;
    const char* fileNameParameter;
  } cases[] = {
      {"あん\nパン", "Item_1.jpg", "あん\r\nパン", "Item_1.jpg"},
      {"a\r\nb\rc", "Item_1.jpg", "a\r\nb\r\nc", "Item_1.jpg"},
      {"3\"inch\" loaf", "T\"1\r\n.csv", "3\"inch\" loaf", "T%221%0D%0A.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.itemName);
    const QByteArray head = mv::ho::MultipartHead("B", "C", "P", "1", QString::fromUtf8(c.itemName),
                                                  QString::fromUtf8(c.fileName));
    for (qsizetype i = 0; i < head.size(); ++i) {
      if (head[i] == '\n') EXPECT_TRUE(i > 0 && head[i - 1] == '\r') << "a bare line feed at " << i;
      if (head[i] == '\r') EXPECT_TRUE(i + 1 < head.size() && head[i + 1] == '\n') << "a bare return at " << i;
    }
    const QByteArray field = "name=\"itemname\"\r\n\r\n";
    // The value starts after the blank line that ends its part header and runs up to the next
    // boundary line, here "--B".
    const qsizetype from = head.indexOf(field) + field.size();
    EXPECT_EQ(head.mid(from, head.indexOf("\r\n--B\r\n", from) - from), QByteArray(c.itemNameSent));
    const QByteArray disposition = "Content-Disposition: form-data; name=\"filedata\"; filename=\"" +
                                   QByteArray(c.fileNameParameter) + "\"\r\nContent-Type: ";
    EXPECT_TRUE(head.contains(disposition)) << head.toStdString();
  }
}

TEST_F(ProvideServiceTest, NoRedirectsATransferTooSlowOrTooLongFailsAndNoSecretIsLogged) {
  // Logging at debug level starts before the first request, so that every request below has its
  // chance to leak the password into the log.
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_DEBUG, root_.path("Log"), 0));
  StubAnswer moved;
  moved.status = 302;
  moved.headers = {{"Location", stub_.BaseUrl().toUtf8() + "/elsewhere"}};
  stub_.Script("/api/ItemFeaturesCheck/", moved);
  int count = 0;
  EXPECT_FALSE(client_.CheckFeatures("1", &count));
  EXPECT_EQ(client_.GetErrorText(), "[302] HTTP STATUS ERROR\nobject temporarily moved\n");
  // A followed redirect would have shown up as a second request, to /elsewhere.
  EXPECT_EQ(stub_.Requests().size(), 1u);

  CProvideServiceManager::Options quick;
  // The stub stays silent for 3 s, so one second of low speed ends the request first. 28 is curl's
  // code for a time-out.
  quick.lowSpeedSeconds = 1;
  client_.SetOptions(quick);
  StubAnswer slow = StubAnswer::Json(R"({"error":0,"message":"","count":1})");
  slow.delayMs = 3000;
  stub_.Script("/api/ItemFeaturesCheck/", slow);
  EXPECT_FALSE(client_.CheckFeatures("1", &count));
  EXPECT_TRUE(client_.GetErrorText().startsWith("[28] CInternetException ")) << client_.GetErrorText().toStdString();

  // A server that trickles its answer (above the low-speed limit) is cut off
  // once the answer's announced length should have arrived at the minimum
  // average rate; the same answer sent at once passes.
  CProvideServiceManager::Options bounded;
  bounded.timeAllowanceMs = 500;
  bounded.minTransferBytesPerSec = 16384;
  client_.SetOptions(bounded);
  // The answer is 16034 bytes, just under 1 s at 16384 bytes a second, whereas the trickle takes
  // nearly 8 s. Sent at once, the same text must pass, which rules out its size as the cause of
  // the failure.
  const QByteArray padded = R"({"error":0,"message":")" + QByteArray(16000, 'x') + R"(","count":3})";
  StubAnswer trickle = StubAnswer::Json(padded);
  trickle.trickleBytesPerSec = 2048;  // 8 s for the whole answer
  stub_.Script("/api/ItemFeaturesCheck/", trickle);
  EXPECT_FALSE(client_.CheckFeatures("1", &count));
  // Cut off by the time-out, not ended by the whole answer.
  EXPECT_TRUE(client_.GetErrorText().startsWith("[28] CInternetException Operation timed out"))
      << client_.GetErrorText().toStdString();
  stub_.Script("/api/ItemFeaturesCheck/", StubAnswer::Json(padded));
  EXPECT_TRUE(client_.CheckFeatures("1", &count)) << client_.GetErrorText().toStdString();
  EXPECT_EQ(count, 3);

  const QByteArray log = readFile(root_.path("Log/" + QDate::currentDate().toString("yyyyMMdd") + ".log"));
  // The log is UTF-16 behind a two-byte mark, hence the offset of 2 and the halved length.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData() + 2), (log.size() - 2) / 2);
  // This has to hold for the next two checks to mean anything: an empty or wrongly decoded log
  // would pass them both.
  EXPECT_TRUE(text.contains("CProvideServiceManager::CheckFeatures")) << text.toStdString();
  EXPECT_FALSE(text.contains("p@ss"));
  // An escaped password no longer contains "p@ss", so a logged query string is caught by its
  // parameter name instead.
  EXPECT_FALSE(text.contains("companypassword"));
  CKRLogManager::ResetForTest();
}

// A head office that trickles 2 KiB/s without announcing a length holds a
// picture request for minutes by the size bound alone; the operation's
// deadline or its cancel (raised from another thread) ends it within a
// second of its moment, and every later request of the operation fails at
// once without reaching the server.
TEST_F(ProvideServiceTest, TheOperationsDeadlineOrCancelEndsATricklingTransfer) {
  const struct {
    const char* name;
    int deadlineMs;  // 0: none
    int cancelMs;    // 0: never
    int text;
  } cases[] = {{"deadline", 1000, 0, 40530}, {"cancel", 0, 600, 40531}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancel{false};
    CProvideServiceManager::Options options;  // the size bound of a picture: about 286 s
    if (c.deadlineMs > 0) {
      // The deadline is a point in time, not a duration for each request, which is why it still
      // applies to the second request below.
      options.operationDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.deadlineMs);
    }
    // The client keeps this callback, and it refers to a variable of this row. No request may
    // follow the end of the row until SetOptions has replaced it, as the next row does first.
    options.cancelled = [&cancel] { return cancel.load(); };
    client_.SetOptions(options);
    StubAnswer slow;
    // More than 64 KiB at 2048 bytes a second lasts over 32 s, far beyond both the 1 s deadline
    // and the cancel at 600 ms.
    slow.body = jpeg() + QByteArray(64 * 1024, '\0');
    slow.contentType = "image/jpeg";
    slow.trickleBytesPerSec = 2048;
    slow.noLength = true;
    stub_.Script("/api/ItemImagesSimple", slow);
    std::thread canceller([&] {
      if (c.cancelMs == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.cancelMs));
      cancel = true;
    });
    EXPECT_FALSE(client_.DownloadItemImages("1", root_.path("ItemImages/Item_1.jpg")));
    // Joined before the row ends, because the thread writes to the row's cancel flag.
    canceller.join();
    EXPECT_EQ(client_.GetErrorText(), LoadKRString(c.text)) << "ended by the " << c.name << ", not by the answer";
    EXPECT_FALSE(QFileInfo::exists(root_.path("ItemImages/Item_1.jpg")));
    const auto before = stub_.Requests().size();
    int count = 0;
    EXPECT_FALSE(client_.CheckFeatures("1", &count));
    EXPECT_EQ(client_.GetErrorText(), LoadKRString(c.text));
    EXPECT_EQ(stub_.Requests().size(), before);
  }
}

// With the operation's deadline as a request's first bound (as for every
// JSON request at the defaults), a connect time-out or a transfer too slow
// that comes first is reported as itself, not as the deadline, and the
// operation goes on.
TEST_F(ProvideServiceTest, AConnectTimeOutOrTooSlowTransferBeforeTheDeadlineIsNotTheDeadline) {
  // Takes connections and never answers: a TLS handshake with it never ends.
  QTcpServer silent;
  // The system completes the TCP connection for a listening socket by itself, so only the TLS
  // handshake hangs. The connect time-out must therefore cover the handshake as well.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const struct {
    const char* name;
    bool tlsToSilent;  // else the stub answers after 3 s
    const char* text;
  } cases[] = {{"connect time-out", true, "[28] CInternetException "},
               {"too slow", false, "[28] CInternetException Operation too slow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits lie well apart: 300 ms to connect, 1 s of low speed, 20 s for the operation. Each
    // failure comes long before the deadline, so reporting the deadline would be wrong.
    CProvideServiceManager::Options options;
    options.connectTimeoutMs = 300;
    options.lowSpeedSeconds = 1;
    options.operationDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    client_.SetOptions(options);
    if (c.tlsToSilent) {
      client_.SetUrl(QStringLiteral("https://127.0.0.1:%1/webapi").arg(silent.serverPort()));
      // Succeeds although the server never speaks, so Open() does not wait for a handshake; the
      // time-out shows up in the request.
      ASSERT_TRUE(client_.Open());
    } else {
      StubAnswer late = StubAnswer::Json(R"({"error":0,"message":"","count":1})");
      late.delayMs = 3000;
      stub_.Script("/api/ItemFeaturesCheck/", late);
    }
    int count = 0;
    EXPECT_FALSE(client_.CheckFeatures("1", &count));
    EXPECT_TRUE(client_.GetErrorText().startsWith(c.text)) << client_.GetErrorText().toStdString();
    EXPECT_NE(client_.GetErrorText(), LoadKRString(40530));

    // Back to the stub with the same options still set. A changed URL is opened again before use,
    // and the request must succeed because the deadline has not passed.
    client_.SetUrl(stub_.BaseUrl() + "/webapi");
    ASSERT_TRUE(client_.Open());
    stub_.Script("/api/ItemFeaturesCheck/", StubAnswer::Json(R"({"error":0,"message":"","count":2})"));
    EXPECT_TRUE(client_.CheckFeatures("1", &count)) << client_.GetErrorText().toStdString();
    EXPECT_EQ(count, 2);
  }
}

// The answer a sample download may bring grows with the codes it asks for:
// what is too much for one item is fine for two, and the cap per request
// still holds.
TEST_F(ProvideServiceTest, TheSampleDownloadsCapIsSizedFromTheCodesAsked) {
  QJsonArray records;
  for (int i = 0; i < 4; ++i) records.append(record("A"));
  const QByteArray answer = featuresAnswer(records);  // about 10 KiB
  stub_.SetHandler([answer](const mv::StubRequest&) { return StubAnswer::Json(answer); });
  const struct {
    std::vector<QString> codes;
    std::int64_t perRequest;
    bool ok;
  } cases[] = {
      {{"A"}, 1 << 20, false},
      {{"A", "B"}, 1 << 20, true},
      {{"A", "B"}, answer.size() - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codes.size());
    CProvideServiceManager::Options options;
    // Each code allows three quarters of the answer. For an answer of 10,000 bytes, one code gives
    // 7,500 and fails, two give 15,000 and pass, and in the last row the per-request cap of 9,999
    // wins over the 15,000.
    options.featuresLimitPerCode = answer.size() * 3 / 4;
    options.featuresLimit = c.perRequest;
    client_.SetOptions(options);
    CKRResultListMap map;
    EXPECT_EQ(client_.DownloadFeatures(c.codes, &map), c.ok) << client_.GetErrorText().toStdString();
    if (!c.ok) EXPECT_EQ(client_.GetErrorText(), "レスポンス読み込み処理に失敗しました。");
  }
}

// https against a certificate made for this run: trusted through the
// client's CA option; another certificate, or one for another name, is
// refused with curl's text.
TEST(ProvideServiceTlsTest, CertificateAndHostNameAreVerified) {
  QTemporaryDir dir;
  QString cert, key, otherCert, otherKey, error;
  ASSERT_TRUE(mv::MakeSelfSignedCertificate(dir.path(), "localhost", "DNS:localhost,IP:127.0.0.1", &cert, &key, &error))
      << error.toStdString();
  ASSERT_TRUE(mv::MakeSelfSignedCertificate(dir.path(), "other.example", "DNS:other.example", &otherCert, &otherKey,
                                            &error))
      << error.toStdString();
  // Builds a new client for each check, so no connection or trust setting carries over from the
  // one before. The result of Open() needs no check: a client that is not open fails the request
  // and its text reaches the caller.
  auto check = [](const QString& url, const QString& caFile, QString* text) {
    CProvideServiceManager client;
    CProvideServiceManager::Options options;
    options.caFile = caFile;
    client.SetOptions(options);
    client.SetUrl(url);
    client.Open();
    int count = 0;
    const bool ok = client.CheckFeatures("1", &count);
    *text = client.GetErrorText();
    return ok;
  };
  mv::HeadOfficeStub stub;
  ASSERT_TRUE(stub.Start(0, cert, key, &error)) << error.toStdString();
  stub.SetHandler([](const mv::StubRequest&) { return StubAnswer::Json(R"({"error":0,"message":"","count":4})"); });
  QString text;
  EXPECT_TRUE(check(stub.BaseUrl(), cert, &text)) << text.toStdString();
  EXPECT_TRUE(check(stub.BaseUrl("localhost"), cert, &text)) << text.toStdString();
  EXPECT_FALSE(check(stub.BaseUrl(), otherCert, &text));
  // 60 is curl's code for a peer certificate that failed verification.
  EXPECT_TRUE(text.startsWith("[60] CInternetException ")) << text.toStdString();
  EXPECT_FALSE(check(stub.BaseUrl(), QString(), &text));  // not in the system's trust store
  EXPECT_TRUE(text.startsWith("[60] CInternetException ")) << text.toStdString();
  stub.Stop();

  // The stub now presents the other certificate, and the client trusts it, so only the host name
  // can cause the refusal. BaseUrl() is asked again because the new start may get another port.
  ASSERT_TRUE(stub.Start(0, otherCert, otherKey, &error)) << error.toStdString();
  EXPECT_FALSE(check(stub.BaseUrl(), otherCert, &text));
  EXPECT_TRUE(text.startsWith("[60] CInternetException ")) << text.toStdString();
  EXPECT_TRUE(text.contains("other.example") || text.contains("subject")) << text.toStdString();
}

}  // namespace
