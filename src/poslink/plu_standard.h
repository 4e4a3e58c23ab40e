#pragma once
// The standard item-master file ("PLUFUPDT<stamp>.csv", "PLUDELTA<stamp>.csv")
// of the link types STANDARD, CASIO, ANNIE, NRI, VINX (ANSI), MVPOS,
// COINMASTERS (UTF-8) and ZIN (UTF-16).
//
// A header line of exactly 10 characters whose first five read as the number
// of data rows (at least 0); then data rows "kind,code,name[,reading],price":
// kind 1 registers, 0 or below deletes, above 1 skips the row; code, name and
// price must not be empty and the price must read; the reading (or the name
// when it is absent or empty) is taken in hiragana. The number of accepted
// rows must equal the header's.

#include "poslink/item_master_apply.h"
#include "poslink/pos_file.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace mv::pos {

// What is wrong with a POS file as a whole.
enum class PosFileStatus {
  Ok,
  Empty,          // no line at all (message 40265)
  BadFormat,      // the first line is no header the format allows (40266)
  CountMismatch,  // accepted rows differ from the header's count (40267)
};

struct StandardPluFile {
  PosFileStatus status = PosFileStatus::Empty;
  int headerCount = 0;
  std::vector<PluRow> rows;  // accepted rows in file order
  int skippedRows = 0;
};

StandardPluFile ParseStandardPlu(const QByteArray& bytes, int encoding);

// A file name of the standard format: "PLU" + tag + 14-character stamp +
// extension, at least 26 characters; the stamp is characters 9 to 22.
bool IsStandardPluName(const QString& fileName);
QString StandardPluStamp(const QString& fileName);

}  // namespace mv::pos
