/*
 * Turns an XML document into rows of requested values in one streaming pass. ReadXmlTable picks
 * the decoding from the declared encoding, then ReadRows follows the element depth with two
 * stacks: the open "Table" elements and the open elements whose text is wanted. A value is stored
 * when its element ends. A reader error discards the rows already collected, so a caller gets the
 * whole table or none of it.
 */
#include "poslink/xml_table.h"

#include "platform/text_file.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace mv::pos {

namespace {

bool StartsWithByteOrderMark(const QByteArray& b) {
  return b.startsWith("\xEF\xBB\xBF") || b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF");
}

// UTF-16 without a byte-order mark: "<" as a 16-bit unit.
bool LooksLikeUtf16(const QByteArray& b) {
  // "<" is 0x3C 0x00 or 0x00 0x3C in UTF-16, so exactly one of the first two bytes is zero.
  return b.size() >= 2 && ((b[0] == '\0' && b[1] != '\0') || (b[0] != '\0' && b[1] == '\0'));
}

bool IsCp932Name(const QString& name) {
  const QString n = name.toLower();
  return n == u"shift_jis" || n == u"cp932" || n == u"windows-31j";
}

bool IsUnicodeName(const QString& name) {
  const QString n = name.toLower();
  return n == u"utf-8" || n == u"utf8" || n == u"utf-16" || n == u"utf-16le" || n == u"utf-16be";
}

bool IsBlankText(QStringView text) {
  for (QChar c : text) {
    if (!c.isSpace()) return false;
  }
  return true;
}

// An element whose direct text is being collected, and the (row, name)
// slots that get it when the element ends.
struct OpenValue {
  int depth = 0;
  QString text;
  // Row indices and not pointers, because out.rows grows while an element is open and may move its
  // rows.
  std::vector<std::pair<size_t, size_t>> targets;
};

// A "Table" element still open: which of its names have been seen.
struct OpenRow {
  int depth = 0;
  size_t row = 0;
  std::vector<char> seen;
};

void ReadRows(QXmlStreamReader& reader, const QStringList& names, XmlTable& out) {
  std::vector<OpenRow> rows;
  std::vector<OpenValue> values;
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        ++depth;
        const QStringView name = reader.qualifiedName();
        const qsizetype k = names.indexOf(name);
        // Runs before the "Table" check below, so an element is matched against the rows around it
        // and never against a row it opens itself.
        if (k >= 0) {
          OpenValue value;
          value.depth = depth;
          for (OpenRow& row : rows) {
            if (row.seen[static_cast<size_t>(k)]) continue;
            // Marked at the start tag, whether or not text follows: an empty first element
            // therefore leaves the value missing even if a later one has text.
            row.seen[static_cast<size_t>(k)] = 1;
            value.targets.emplace_back(row.row, static_cast<size_t>(k));
          }
          if (!value.targets.empty()) values.push_back(std::move(value));
        }
        if (name == u"Table") {
          OpenRow row;
          row.depth = depth;
          row.row = out.rows.size();
          row.seen.assign(static_cast<size_t>(names.size()), 0);
          rows.push_back(std::move(row));
          out.rows.emplace_back();
          out.rows.back().values.resize(static_cast<size_t>(names.size()));
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        // Elements close innermost first, so only the top of each stack can belong to this end
        // tag. The depth is lowered after both checks, as it was raised before the pushes.
        if (!values.empty() && values.back().depth == depth) {
          OpenValue& value = values.back();
          if (!value.text.isEmpty() && !IsBlankText(value.text)) {
            for (const auto& [row, k] : value.targets) out.rows[row].values[k] = value.text;
          }
          values.pop_back();
        }
        if (!rows.empty() && rows.back().depth == depth) rows.pop_back();
        --depth;
        break;
      case QXmlStreamReader::Characters:
        // Text of a nested element comes at a greater depth and is left out: 5<b>x</b>6 gives
        // "56".
        if (!values.empty() && values.back().depth == depth) values.back().text.append(reader.text());
        break;
      default:
        break;
    }
  }
}

}  // namespace

QString DeclaredXmlEncoding(const QByteArray& bytes) {
  // In these cases the reader finds the encoding from the bytes themselves, and UTF-16 text could
  // not be searched as Latin-1 below.
  if (StartsWithByteOrderMark(bytes) || LooksLikeUtf16(bytes)) return {};
  const QByteArray head = bytes.left(256);
  if (!head.startsWith("<?xml")) return {};
  const qsizetype end = head.indexOf("?>");
  const QString decl = QString::fromLatin1(head.left(end < 0 ? head.size() : end));
  // The \1 makes the closing quote match the opening one.
  static const QRegularExpression re(QStringLiteral("\\bencoding\\s*=\\s*([\"'])([^\"']*)\\1"));
  const QRegularExpressionMatch m = re.match(decl);
  return m.hasMatch() ? m.captured(2) : QString();
}

XmlTable ReadXmlTable(const QByteArray& bytes, const QStringList& names) {
  XmlTable out;
  const QString declared = DeclaredXmlEncoding(bytes);
  QXmlStreamReader reader;
  if (declared.isEmpty() || IsUnicodeName(declared)) {
    reader.addData(bytes);
  } else if (IsCp932Name(declared)) {
    reader.addData(mv::fromAnsi(bytes));
  } else {
    out.error = QStringLiteral("unsupported encoding %1").arg(declared);
    return out;
  }
  ReadRows(reader, names, out);
  if (reader.hasError()) {
    out.error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    out.rows.clear();
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace mv::pos
