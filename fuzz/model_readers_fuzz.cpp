// Fuzzes the readers of outside files: the sample-file reader of the sample
// archive (whole files through LoadCsv, single rows through
// ParseRecogItemCsv), the result-list reader and the item master reader.
// The first input byte picks the feature count.

#include "model/item.h"
#include "model/result_list.h"
#include "model/result_list_map.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

QTemporaryDir& workDir() {
  static QTemporaryDir dir;
  return dir;
}

void writeFile(const QString& path, const uint8_t* data, size_t size) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int features = data[0] % 8;
  ++data;
  --size;
  const QDir dir(workDir().path());
  const QString samplePath = dir.filePath(QStringLiteral("RecogItem_T_20240101.csv"));
  writeFile(samplePath, data, size);

  CKRResultListMap map;
  map.LoadCsv({samplePath}, features, 0);
  for (const auto& [code, list] : map) {
    for (const CKRResult& r : list) {
      if (r.m_arrFeature.size() != static_cast<size_t>(features)) __builtin_trap();
      if (r.m_resultData.m_strItemCode != code) __builtin_trap();
    }
  }

  CKRResultList list;
  list.LoadRecogItemCsv(samplePath);

  // The same bytes as one row of text.
  QString row(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(row.data(), data, (size / 2) * 2);
  CKRResult r;
  r.ParseRecogItemCsv(row, features);

  CKRItemList items;
  items.LoadCsv(samplePath);
  for (const CKRItem& item : items) {
    if (item.m_strItemCode.isEmpty() || item.m_strItemName.isEmpty()) __builtin_trap();
  }
  items.Sort();
  return 0;
}
