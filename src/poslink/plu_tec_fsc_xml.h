#pragma once
// The TEC FSC XML masters inside "posprog.lzh": the menu master
// "MC_FUMENU.XML" (one item per "Table" row) and the preset-key master
// "MP_PRETBTN.XML" (one key per row), and the two filters of the import.

#include "model/item.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mv::pos {

// Bits of IMPORT_ITEM_MASTER_MODE.
inline constexpr int kImportModePresetKeys = 1;  // keep the items on preset keys only
inline constexpr int kImportModeClasses = 2;     // keep the items of the chosen classes only

struct TecFscXmlItems {
  bool ok = false;     // the document was read (it may hold no row)
  QString error;       // the XML reader's message when not
  CKRItemList items;   // accepted rows in document order
  QString debugText;   // "Code, Name2, Tanka_TaxIn, LinkDpCode, Name1\n" per complete row
};

// Rows need "Code" (padded or cut to 13 characters), "Name2" (the name,
// trimmed), "Tanka_TaxIn" (the price in hundredths; it must read) and
// "LinkDpCode" (the group code, trimmed); "Name1" in hiragana, trimmed, is
// the reading, or the name in hiragana when that is empty or missing.
TecFscXmlItems ReadTecFscXmlItems(const QByteArray& bytes);

struct TecFscXmlPresetCodes {
  bool ok = false;
  QString error;
  QStringList codes;   // the last 13 characters of each accepted key's code
  QString debugText;   // "<code as read>\n" per accepted key
};

// A key counts when "DisplayNo" is "1", "AreaNo" is "11" and "Code" has at
// least 13 characters (all compared as exact text).
TecFscXmlPresetCodes ReadTecFscXmlPresetCodes(const QByteArray& bytes);

// The chosen class codes of IMPORT_ITEM_MASTER_CLASS_CODE: comma-separated,
// optionally quoted, trimmed.
QStringList SplitClassCodes(const QString& setting);

// Keeps the items whose group code is one of classes (all when classes is
// empty), in their order.
void FilterByClasses(CKRItemList& items, const QStringList& classes);
// Keeps the items whose code is one of codes, in their order.
void FilterByCodes(CKRItemList& items, const QStringList& codes);

}  // namespace mv::pos
