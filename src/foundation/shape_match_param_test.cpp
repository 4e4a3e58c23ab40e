/*
 * Checks single templates first (line parsing, formatting, image ownership), then the array with
 * its ini switches, list file and copies. Tests that touch files work in temporary folders. Lists
 * are mostly written and read back through mv::TextFile, the same class the tested code uses, so
 * the byte order mark is checked separately on the raw bytes.
 */
#include "foundation/shape_match_param.h"

#include "foundation/settings_test_support.h"
#include "platform/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

using settings_test::TempIni;

namespace {

// The tested file keeps its header private, so this is a second copy. The save test compares it
// with the first line written, so both must change together.
const QString kHeader = QStringLiteral("商品コード,画像ファイル名,閾値,データ種別");

// A list file written the way the program writes its own text files.
void writeList(const QString& path, const QStringList& lines) {
  // A failed ASSERT leaves only this helper; the calling test carries on.
  mv::TextFile f;
  ASSERT_TRUE(f.open(path, mv::TextMode::Write, mv::TextEncoding::Utf16LE));
  for (const QString& line : lines) ASSERT_TRUE(f.writeLine(line));
  ASSERT_TRUE(f.close());
}

// A list that cannot be opened comes back empty, which then fails the caller's comparison.
QStringList readList(const QString& path) {
  mv::TextFile f;
  QStringList lines;
  if (!f.open(path, mv::TextMode::Read, mv::TextEncoding::Utf16LE)) return lines;
  QString line;
  while (f.readLine(line)) lines.append(line);
  f.close();
  return lines;
}

// Takes width before height, while the cv::Mat constructor wants rows first.
cv::Mat grey(int w, int h, int value) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(value)); }

// Rows with false expect the values of a new template, which proves that a refused line changes
// nothing.
TEST(ShapeMatchParam, ParseLine) {
  struct Case {
    const char* line;
    bool ok;
    const char* code;
    const char* file;
    double threshold;
    int kind;
  };
  // The accepted rows cover blanks around fields, a comma kept by quotes, and the fallbacks: "abc"
  // leaves 0.85, "x" leaves kind 1, and 5 and -3 become 1 and 0. An empty file name is accepted,
  // as it only means no image.
  const Case cases[] = {
      {"4901,a.png,0.90,1", true, "4901", "a.png", 0.90, 1},
      {"  4901 , a.png ,  0.70 , 0 ", true, "4901", "a.png", 0.70, 0},
      {"\"49,01\",\"a b.png\",0.5,1", true, "49,01", "a b.png", 0.5, 1},
      {"4901,a.png,abc,1", true, "4901", "a.png", 0.85, 1},
      {"4901,a.png,0.8,5", true, "4901", "a.png", 0.8, 1},
      {"4901,a.png,0.8,-3", true, "4901", "a.png", 0.8, 0},
      {"4901,a.png,0.8,x", true, "4901", "a.png", 0.8, 1},
      {"4901,,0.8,1", true, "4901", "", 0.8, 1},
      {"4901,a.png,0.8", false, "", "", 0.85, 1},
      {"4901,a.png,0.8,1,extra", false, "", "", 0.85, 1},
      // names that would reach outside the list's folder are refused
      {"4901,../a.png,0.8,1", false, "", "", 0.85, 1},
      {"4901,sub/a.png,0.8,1", false, "", "", 0.85, 1},
      {"4901,/etc/passwd,0.8,1", false, "", "", 0.85, 1},
      {"4901,..\\a.png,0.8,1", false, "", "", 0.85, 1},
      {"4901,..,0.8,1", false, "", "", 0.85, 1},
      {"4901,C:a.png,0.8,1", false, "", "", 0.85, 1},
  };
  for (const Case& c : cases) {
    // Must be new for each row, or values from an accepted row would show up in the refused ones.
    CShapeMatchParam p;
    EXPECT_EQ(p.ParseLine(QString::fromUtf8(c.line)), c.ok) << c.line;
    EXPECT_EQ(p.m_strItemCode, QString::fromUtf8(c.code)) << c.line;
    EXPECT_EQ(p.m_strFileName, QString::fromUtf8(c.file)) << c.line;
    EXPECT_DOUBLE_EQ(p.threshold, c.threshold) << c.line;
    EXPECT_EQ(p.m_nDataKind, c.kind) << c.line;
  }
}

TEST(ShapeMatchParam, FormatLineRoundTripsThroughParseLine) {
  CShapeMatchParam p;
  p.m_strItemCode = QStringLiteral("4901");
  p.m_strFileName = QStringLiteral("t1.png");
  // The third decimal is there to be lost: 0.851 is written as 0.85, and that is what the parse
  // back yields below.
  p.threshold = 0.851;
  p.m_nDataKind = 0;
  QString line;
  p.FormatLine(line);
  EXPECT_EQ(line, u"4901,t1.png,0.85,0");

  // A comma in a field would split the line differently: such a field is quoted.
  p.m_strItemCode = QStringLiteral("A,1");
  // Any positive kind is written as 1.
  p.m_nDataKind = 7;
  p.FormatLine(line);
  EXPECT_EQ(line, u"\"A,1\",t1.png,0.85,1");
  CShapeMatchParam back;
  ASSERT_TRUE(back.ParseLine(line));
  EXPECT_EQ(back.m_strItemCode, u"A,1");
  EXPECT_DOUBLE_EQ(back.threshold, 0.85);
}

TEST(ShapeMatchParam, ImagesAreOwnedCopies) {
  CShapeMatchParam p;
  EXPECT_FALSE(p.SetImage(cv::Mat()));
  EXPECT_FALSE(p.SetImage(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3))));
  cv::Mat img = grey(8, 6, 50);
  ASSERT_TRUE(p.SetImage(img));
  // Overwrites the source after SetImage; the template still reads 50 only if it holds its own
  // pixels.
  img.setTo(cv::Scalar(99));
  EXPECT_EQ(p.m_imgTemplate.at<uchar>(0, 0), 50);

  CShapeMatchParam copy(p);
  copy.m_imgTemplate.setTo(cv::Scalar(7));
  EXPECT_EQ(p.m_imgTemplate.at<uchar>(0, 0), 50);
  // Declared first and assigned afterwards so that operator= runs; initialising it from p would
  // call the copy constructor again.
  CShapeMatchParam assigned;
  assigned = p;
  assigned.m_imgTemplate.setTo(cv::Scalar(8));
  EXPECT_EQ(p.m_imgTemplate.at<uchar>(0, 0), 50);

  // The refusals in turn: empty path, no image, a folder that does not exist, and loading from a
  // file that does not exist.
  QTemporaryDir dir;
  EXPECT_FALSE(p.SaveImage(QString()));
  EXPECT_FALSE(CShapeMatchParam().SaveImage(dir.path() + "/x.png"));
  EXPECT_FALSE(p.SaveImage(dir.path() + "/missing/x.png"));
  EXPECT_FALSE(p.LoadImage(dir.path() + "/none.png"));
}

TEST(ShapeMatchParamArr, SwitchesInTheIni) {
  // Two of the four keys are left out, so both resize rates must come back as 10.
  TempIni file(QStringLiteral("[REGION]\nSHAPE_MATCH=7\nSHAPE_MATCH_ANGLE_DIV_NUM=72\n"));
  CShapeMatchParamArr a;
  a.ReadIni(file.ini(), QStringLiteral("REGION"));
  EXPECT_EQ(a.SHAPE_MATCH, 7);
  EXPECT_EQ(a.SHAPE_MATCH_INPUT_RESIZE_RATE, 10);
  EXPECT_EQ(a.SHAPE_MATCH_TEMPLATE_RESIZE_RATE, 10);
  EXPECT_EQ(a.SHAPE_MATCH_ANGLE_DIV_NUM, 72);
  a.WriteIni(file.ini(), QStringLiteral("REGION"));
  EXPECT_EQ(file.ini().readString(QStringLiteral("REGION"), QStringLiteral("SHAPE_MATCH")), u"1");
  // WriteIni also adds the keys that were missing. The expected order has the two keys from the
  // file first and the two added ones after them.
  EXPECT_EQ(file.ini().keys(QStringLiteral("REGION")),
            QStringList({"SHAPE_MATCH", "SHAPE_MATCH_ANGLE_DIV_NUM", "SHAPE_MATCH_INPUT_RESIZE_RATE",
                         "SHAPE_MATCH_TEMPLATE_RESIZE_RATE"}));
}

// The framework builds a new fixture object for each test, so each one starts with its own empty
// folder. list() only names the file and does not create it.
class ShapeMatchListTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString list() const { return dir.path() + QStringLiteral("/ShapeMatch.csv"); }
  QString file(const char* name) const { return dir.path() + u'/' + QLatin1String(name); }
};

// Saves three templates, inspects the files, then loads them into another array. The one with a
// blank code gets no line, so two come back.
TEST_F(ShapeMatchListTest, SaveAndLoadWithImages) {
  CShapeMatchParamArr a;
  CShapeMatchParam t1;
  t1.m_strItemCode = QStringLiteral("  4901  ");
  t1.m_strFileName = QStringLiteral("t1.png");
  t1.threshold = 0.851;
  ASSERT_TRUE(t1.SetImage(grey(20, 10, 128)));
  CShapeMatchParam blank;  // no code: left out
  blank.m_strItemCode = QStringLiteral("   ");
  CShapeMatchParam t2;  // no image: listed, switched off after loading
  t2.m_strItemCode = QStringLiteral("4902");
  t2.m_strFileName = QStringLiteral("t2.png");
  a.m_params = {t1, blank, t2};

  ASSERT_TRUE(a.SaveList(list()));
  EXPECT_EQ(a.m_params[0].m_strItemCode, u"4901");  // trimmed in place
  EXPECT_EQ(readList(list()), QStringList({kHeader, "4901,t1.png,0.85,1", "4902,t2.png,0.85,1"}));
  EXPECT_TRUE(QFileInfo::exists(file("t1.png")));
  // t2 has no pixels, so no file is written for it. Its line still says kind 1, and the missing
  // file is what turns it to 0 on loading.
  EXPECT_FALSE(QFileInfo::exists(file("t2.png")));
  EXPECT_FALSE(QFileInfo::exists(list() + ".tmp"));
  // Read as raw bytes because readList returns decoded text, where the mark would not show.
  const QByteArray bytes = settings_test::readBytes(list());
  ASSERT_GE(bytes.size(), 2);
  EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));

  CShapeMatchParamArr b;
  // Five leftover templates show that loading replaces the contents: the result must be 2, not 7.
  b.m_params.resize(5);
  ASSERT_TRUE(b.LoadList(list()));
  ASSERT_EQ(b.m_params.size(), 2u);
  EXPECT_EQ(b.m_params[0].m_strItemCode, u"4901");
  EXPECT_DOUBLE_EQ(b.m_params[0].threshold, 0.85);
  EXPECT_EQ(b.m_params[0].m_nDataKind, 1);
  ASSERT_FALSE(b.m_params[0].m_imgTemplate.empty());
  EXPECT_EQ(b.m_params[0].m_imgTemplate.channels(), 1);
  EXPECT_EQ(b.m_params[0].m_imgTemplate.cols, 20);
  // PNG is lossless, so the grey value can be compared exactly.
  EXPECT_EQ(b.m_params[0].m_imgTemplate.at<uchar>(5, 5), 128);
  EXPECT_EQ(b.m_params[1].m_strItemCode, u"4902");
  EXPECT_EQ(b.m_params[1].m_nDataKind, 0);
  EXPECT_TRUE(b.m_params[1].m_imgTemplate.empty());
}

TEST_F(ShapeMatchListTest, LoadListEdgeCases) {
  CShapeMatchParamArr a;
  a.m_params.resize(2);

  // Missing file: false, nothing changes.
  EXPECT_FALSE(a.LoadList(list()));
  EXPECT_EQ(a.m_params.size(), 2u);

  // Header only: an empty list.
  writeList(list(), {kHeader});
  // A header without templates is a valid list, unlike the file of zero bytes tested next.
  EXPECT_TRUE(a.LoadList(list()));
  EXPECT_TRUE(a.m_params.empty());

  // Empty file: false after the templates were removed.
  a.m_params.resize(2);
  ASSERT_TRUE(settings_test::writeBytes(list(), QByteArray()));
  EXPECT_FALSE(a.LoadList(list()));
  EXPECT_TRUE(a.m_params.empty());

  // Bad lines are skipped; an undecodable image switches its template off;
  // a name that leaves the folder never reaches the file system.
  ASSERT_TRUE(settings_test::writeBytes(file("bad.png"), QByteArray("not an image")));
  ASSERT_TRUE(cv::imwrite(file("ok.png").toStdString(), grey(4, 4, 9)));
  writeList(list(), {kHeader, "1,ok.png,0.9,1", "2,bad.png,0.9,1", "3,ok.png,0.9", " ,ok.png,0.9,1",
                     "4,../ok.png,0.9,1", "\"5\",\"ok.png\",0.75,5", ""});
  ASSERT_TRUE(a.LoadList(list()));
  ASSERT_EQ(a.m_params.size(), 3u);
  EXPECT_EQ(a.m_params[0].m_nDataKind, 1);
  EXPECT_EQ(a.m_params[1].m_strItemCode, u"2");
  // bad.png exists but cannot be decoded, so LoadImage returns true with an empty image, and the
  // template is kept with kind 0.
  EXPECT_EQ(a.m_params[1].m_nDataKind, 0);
  EXPECT_EQ(a.m_params[2].m_strItemCode, u"5");
  EXPECT_DOUBLE_EQ(a.m_params[2].threshold, 0.75);
  EXPECT_EQ(a.m_params[2].m_nDataKind, 1);
}

// SaveList touches the old list only through the final rename, so a failure before it must leave
// the old lines readable.
TEST_F(ShapeMatchListTest, FailedSaveKeepsTheOldList) {
  writeList(list(), {kHeader, "1,a.png,0.9,1"});
  CShapeMatchParamArr a;
  CShapeMatchParam t;
  t.m_strItemCode = QStringLiteral("2");
  a.m_params = {t};
  // A folder in the way of the temporary file: the new list cannot be written.
  ASSERT_TRUE(QDir().mkpath(list() + ".tmp"));
  EXPECT_FALSE(a.SaveList(list()));
  EXPECT_EQ(readList(list()), QStringList({kHeader, "1,a.png,0.9,1"}));
}

// Each template carries its index as both item code and grey value, so the checks can tell which
// ones remain and whose pixels changed.
TEST(ShapeMatchParamArr, CopyEraseRemove) {
  CShapeMatchParamArr a;
  a.SHAPE_MATCH = 0;
  a.SHAPE_MATCH_ANGLE_DIV_NUM = 12;
  for (int i = 0; i < 4; ++i) {
    CShapeMatchParam t;
    t.m_strItemCode = QString::number(i);
    t.SetImage(grey(2, 2, i));
    a.m_params.push_back(t);
  }
  CShapeMatchParamArr b;
  // Uses the assignment operator and not the copy constructor. Painting the copy's last image 200
  // must leave 3 in the original.
  b = a;
  EXPECT_EQ(b.SHAPE_MATCH, 0);
  EXPECT_EQ(b.SHAPE_MATCH_ANGLE_DIV_NUM, 12);
  ASSERT_EQ(b.m_params.size(), 4u);
  b.m_params[3].m_imgTemplate.setTo(cv::Scalar(200));
  EXPECT_EQ(a.m_params[3].m_imgTemplate.at<uchar>(0, 0), 3);

  // The end is exclusive: codes 1 and 2 go, leaving 0 and 3.
  b.Erase(1, 3);
  ASSERT_EQ(b.m_params.size(), 2u);
  EXPECT_EQ(b.m_params[1].m_strItemCode, u"3");
  // 99 is cut down to the size of 2, so only code 3 is removed.
  b.Erase(1, 99);
  EXPECT_EQ(b.m_params.size(), 1u);
  b.RemoveAll();
  EXPECT_TRUE(b.m_params.empty());
}

}  // namespace
