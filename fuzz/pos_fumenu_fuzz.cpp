// "Fumenu.csv" of TEC FSC: any bytes must parse without a crash; every item
// has a 13-character code, a name and a price.

#include "poslink/plu_fumenu.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const mv::pos::TecFscMenuFile f = mv::pos::ParseTecFscMenu(bytes);
  for (const CKRItem& item : f.items) {
    if (item.m_strItemCode.size() != 13 || item.m_strItemName.isEmpty() || !std::isfinite(item.m_dUnitPrice)) {
      std::abort();
    }
  }
  return 0;
}
