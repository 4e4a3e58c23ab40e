#pragma once
// Rows of the TEC FSC XML masters ("MC_FUMENU.XML", "MP_PRETBTN.XML",
// "MP_FUDP.XML"): every element named "Table", anywhere in the document, is
// one row, in document order. A value of a row is the text directly inside
// the first element of that name within the row (nested elements' text is not
// part of it); it is missing when there is no such element or no text
// directly inside it (white space alone counts as none).
//
// Encodings: UTF-8 and UTF-16 documents go to the XML reader as bytes; a
// document declaring Shift_JIS, CP932 or Windows-31J is first decoded with
// the platform's CP932 decoder. Any other declared encoding, or a malformed
// document, fails as a whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mv::pos {

struct XmlTableRow {
  // One entry per requested name, in the order of the request.
  std::vector<std::optional<QString>> values;
};

struct XmlTable {
  bool ok = false;
  QString error;    // the reader's message with its line, or the encoding refused
  std::vector<XmlTableRow> rows;
};

XmlTable ReadXmlTable(const QByteArray& bytes, const QStringList& names);

// The encoding an XML document declares in its first line, as written; empty
// when it declares none (or starts with a byte-order mark).
QString DeclaredXmlEncoding(const QByteArray& bytes);

}  // namespace mv::pos
