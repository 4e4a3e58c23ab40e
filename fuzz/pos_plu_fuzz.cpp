// The standard item-master file in each of its encodings: any bytes must
// parse without a crash, and an accepted file must hold exactly the rows its
// header counts, each with a code and a name.

#include "poslink/plu_standard.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (int encoding : {mv::pos::kPosAnsi, mv::pos::kPosUtf8, mv::pos::kPosUtf16}) {
    const mv::pos::StandardPluFile f = mv::pos::ParseStandardPlu(bytes, encoding);
    if (f.status == mv::pos::PosFileStatus::Ok && static_cast<int>(f.rows.size()) != f.headerCount) std::abort();
    for (const mv::pos::PluRow& row : f.rows) {
      if (row.item.m_strItemCode.isEmpty() || row.item.m_strItemName.isEmpty()) std::abort();
    }
  }
  return 0;
}
