// The XML table reader and the TEC FSC XML masters read through it: any
// bytes must read without a crash or hang; a failed document gives no row,
// and every item and preset code has 13 characters.

#include "poslink/plu_tec_fsc_xml.h"
#include "poslink/xml_table.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  static const QStringList names = {QStringLiteral("Code"), QStringLiteral("Name2"), QStringLiteral("Table")};
  const mv::pos::XmlTable table = mv::pos::ReadXmlTable(bytes, names);
  if (!table.ok && !table.rows.empty()) std::abort();
  for (const mv::pos::XmlTableRow& row : table.rows) {
    if (row.values.size() != static_cast<size_t>(names.size())) std::abort();
  }
  const mv::pos::TecFscXmlItems items = mv::pos::ReadTecFscXmlItems(bytes);
  for (const CKRItem& item : items.items) {
    if (item.m_strItemCode.size() != 13) std::abort();
  }
  const mv::pos::TecFscXmlPresetCodes preset = mv::pos::ReadTecFscXmlPresetCodes(bytes);
  for (const QString& code : preset.codes) {
    if (code.size() != 13) std::abort();
  }
  return 0;
}
