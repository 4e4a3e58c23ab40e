#pragma once
// The TERAOKA item-master file "TMPLU<stamp>.csv" (ANSI code page, CP932).
//
// An optional header of exactly 15 characters starting with "FUPDT" makes it
// a full update and gives the number of data rows in characters 6 to 10;
// without it the first line must begin with 0 or 1 (a data row) and the file
// is a change list. Data rows "kind,code,name,reading,price": kind 1
// registers, 0 or below deletes, above 1 skips; the code must not be empty;
// an empty reading is the name in hiragana, a given one is kept as it is; an
// empty price is 0, another must read. Rows with fewer than five fields are
// skipped.

#include "poslink/item_master_apply.h"
#include "poslink/plu_standard.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace mv::pos {

struct TeraokaPluFile {
  PosFileStatus status = PosFileStatus::Empty;
  bool fullUpdate = false;
  int headerCount = 0;       // full update only
  std::vector<PluRow> rows;  // accepted rows in file order
  QString logText;           // the file's lines joined by "\n"
};

TeraokaPluFile ParseTeraokaPlu(const QByteArray& bytes);

// A file of the TERAOKA format: the name without folder and extension has
// exactly 19 characters ("TMPLU" and a 14-character stamp).
bool IsTeraokaPluName(const QString& fileName);

}  // namespace mv::pos
