// "TMPLU*.csv" of TERAOKA: any bytes must parse without a crash; an accepted
// full update holds exactly the rows its header counts.

#include "poslink/plu_teraoka.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const mv::pos::TeraokaPluFile f = mv::pos::ParseTeraokaPlu(bytes);
  if (f.status == mv::pos::PosFileStatus::Ok && f.fullUpdate && static_cast<int>(f.rows.size()) != f.headerCount) {
    std::abort();
  }
  for (const mv::pos::PluRow& row : f.rows) {
    if (row.item.m_strItemCode.isEmpty()) std::abort();
  }
  return 0;
}
