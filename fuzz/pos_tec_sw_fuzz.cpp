// "Plu.txt" of TEC SW: any bytes must parse without a crash, and the items
// read must survive the PLU export and a second import (codes as the export
// pads them, CP932 holds them and the reader trims them).

#include "foundation/kr_utility.h"
#include "platform/text_file.h"
#include "poslink/plu_tec_sw.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const mv::pos::TecSwPluFile first = mv::pos::ParseTecSwPlu(bytes);
  if (!first.hasHeading && !first.items.empty()) std::abort();
  const auto exported = mv::pos::BuildTecSwPluExport(first.items, [](const QString&, const QString&) { return true; });
  if (!exported) std::abort();
  const mv::pos::TecSwPluFile again = mv::pos::ParseTecSwPlu(*exported);
  if (again.items.size() != first.items.size()) std::abort();
  for (size_t i = 0; i < first.items.size(); ++i) {
    const QString padded = CKRUtility::PadZero(13, first.items[i].m_strItemCode);
    if (again.items[i].m_strItemCode != mv::fromAnsi(mv::toAnsi(padded)).trimmed()) std::abort();
  }
  return 0;
}
