#pragma once
// The TEC FSC menu master "Fumenu.csv" (ANSI code page, CP932): a heading
// line, then one record per line; a record of at least 20 fields gives an
// item from field 5 (code, padded or cut to 13 characters), field 12 (name)
// and field 19 (price, "," removed).

#include "model/item.h"

#include <QByteArray>
#include <QString>

namespace mv::pos {

struct TecFscMenuFile {
  bool hasHeading = false;  // the file has a first line
  CKRItemList items;        // used records in file order
  QString logText;          // every data line, trimmed, each followed by "\n"
};

TecFscMenuFile ParseTecFscMenu(const QByteArray& bytes);

}  // namespace mv::pos
