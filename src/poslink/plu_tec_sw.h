#pragma once
// The TEC SW price look-up file "Plu.txt" (ANSI code page, CP932): two
// heading lines, then one 26-field line per item. The import reads the code
// (field 1), name (field 5) and price (field 8); the export writes the whole
// table from the item master.

#include "model/item.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace mv::pos {

struct TecSwPluFile {
  bool hasHeading = false;  // at least the two heading lines
  CKRItemList items;        // accepted lines in file order
};

// A line counts when it has at least 10 fields, a code and a name, and a
// price that reads once every "," is removed. The reading is the name in
// hiragana; group code empty, enable flag 1.
TecSwPluFile ParseTecSwPlu(const QByteArray& bytes);

// The two heading lines of the export, without line ends.
QString TecSwPluTitleLine();
QString TecSwPluColumnLine();

// Longest name prefix of whole characters that fits in maxBytes of CP932; a
// character CP932 has no form for is written "?" and counts one byte.
QString CutNameToAnsiBytes(const QString& name, int maxBytes);
inline constexpr int kTecSwNameMaxBytes = 16;

// Asked once per name longer than 16 bytes, with the full and the cut name;
// false refuses the export.
using ConfirmCutName = std::function<bool(const QString& fullName, const QString& cutName)>;

// The whole export in CP932 with CR LF line ends: the heading lines and one
// line per item in list order (code padded or cut to 13 characters, price
// cut toward zero; code and name quoted only when they hold a comma, quote
// or line break). Every long name is confirmed before anything is returned; a refusal
// gives nothing.
std::optional<QByteArray> BuildTecSwPluExport(const CKRItemList& items, const ConfirmCutName& confirm);

}  // namespace mv::pos
