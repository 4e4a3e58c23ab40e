#pragma once
// Fixtures of the POS link tests: the item master of testdata/pos_master.csv
// and trays made of regions by item code.

#include "model/item.h"
#include "model/result_list.h"

#include "foundation/kr_utility.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace poslink_test {

inline QString testData(const QString& name) { return QStringLiteral(MV_TESTDATA_DIR "/") + name; }

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Items 4901 食パン 150, 123 メロンパン 98.5, 4902 "クリーム,パン" 99.99,
// 4903 (99 "a" and 漢字) 200, 4904 "Crème パン" 250, 4905 1.235,
// 4906 'バゲット "特"' 123.456, 4907 1234567, 4908 -5,
// 12345678901234567 10, 4909 12345678.
inline CKRItemList goldenMaster() {
  CKRItemList master;
  EXPECT_TRUE(master.LoadCsv(testData(QStringLiteral("pos_master.csv"))));
  EXPECT_EQ(master.size(), 11u);
  return master;
}

// A region chosen as code; "!" in front marks it excluded.
inline CKRResult region(const QString& spec) {
  CKRResult r;
  const bool excluded = spec.startsWith(u'!');
  r.m_resultData.m_strItemCode = excluded ? spec.mid(1) : spec;
  if (excluded) r.m_nDataType |= DATA_TYPE_EXCLUDED;
  return r;
}

inline CKRResultList tray(const QStringList& regions) {
  CKRResultList list;
  for (const QString& spec : regions) list.push_back(region(spec));
  return list;
}

// The sale of the golden files: an excluded and an unknown region in the
// first tray, every price case in the second, an all-excluded third tray.
inline std::vector<CKRResultList> goldenSale() {
  return {tray({"4901", "!123", "9999", "123", "4902"}),
          tray({"4903", "4904", "4905", "4906", "4907", "4908", "12345678901234567", "4909"}),
          tray({"!4901"})};
}

// A data root in a temporary folder: "KRData.ini" of a stand-in program
// folder points ROOT_DIR there, and the recognition checkout and item image
// folders exist, as the settings store makes them at start-up.
class DataRoot {
 public:
  DataRoot() {
    root_ = tmp_.path() + QStringLiteral("/root");
    const QString program = tmp_.path() + QStringLiteral("/program");
    QDir().mkpath(program);
    const QString ini = QStringLiteral("[DIRECTORY]\r\nROOT_DIR=%1\r\n").arg(root_);
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : ini) bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    writeBytes(program + QStringLiteral("/KRData.ini"), bytes);
    CKRUtility::SetModuleDir(program);
    CKRUtility::ResetBootstrapCacheForTest();
    QDir().mkpath(CKRUtility::GetRecogCheckOutDir());
    QDir().mkpath(CKRUtility::GetRecogItemImagesDir());
  }
  ~DataRoot() {
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }
  DataRoot(const DataRoot&) = delete;
  DataRoot& operator=(const DataRoot&) = delete;
  const QString& root() const { return root_; }
  QString scratch() const { return tmp_.path(); }

 private:
  QTemporaryDir tmp_;
  QString root_;
};

}  // namespace poslink_test
