#pragma once
// Field scanning for the system's quoted CSV lines, on views into the line
// (no copy unless a field holds an escaped quote).
//
// A field that begins with a quote runs to a quote directly followed by the
// separator or by the end of the line; inside it a doubled quote stands for
// one quote and any other quote is taken literally (older files wrote quotes
// without doubling them). Any other field runs to the next separator. Every
// field is trimmed of white space; an empty line has no fields; a line
// ending in a separator has an empty last field.

#include <QString>
#include <QStringView>

#include <vector>

namespace mv::csv {

struct Field {
  QStringView raw;       // the field's characters, trimmed, quotes still doubled
  bool quoted = false;   // it was enclosed in quotes and holds a doubled quote
  // The field's value ("" turned into ").
  QString value() const;
  // True when the value equals text (without building it when possible).
  bool isEmpty() const { return raw.isEmpty(); }
};

// Splits line (trimmed first) into out (emptied first).
void split(QStringView line, std::vector<Field>& out, QChar separator = u',');

// The quoted form of a value for the system's CSV writers: the value in
// quotes with every quote doubled.
void appendQuoted(QString& out, QStringView value);
QString quoted(QStringView value);
// A text field of a file other programs read: the value as it is, or its
// quoted form when it holds a comma, a quote or a line break (which would
// otherwise split or end the row).
QString quotedWhenNeeded(QStringView value);

// White space as the system's trimming sees it.
inline bool isBlank(QChar c) {
  const char16_t u = c.unicode();
  if (u == u' ' || (u >= u'\t' && u <= u'\r')) return true;
  return u >= 0x80 && c.isSpace();
}
QStringView trimmed(QStringView text);

// Takes the next line off the front of rest (a line ends with CR LF, LF or a
// lone CR, or at the end of the text); false when rest is empty.
inline bool nextLine(QStringView& rest, QStringView& line) {
  if (rest.isEmpty()) return false;
  const char16_t* s = reinterpret_cast<const char16_t*>(rest.utf16());
  const qsizetype n = rest.size();
  qsizetype end = 0;
  while (end < n && s[end] != u'\n' && s[end] != u'\r') ++end;
  line = rest.first(end);
  qsizetype next = end;
  if (next < n) {
    if (s[next] == u'\r' && next + 1 < n && s[next + 1] == u'\n') {
      next += 2;
    } else {
      next += 1;
    }
  }
  rest = rest.sliced(next);
  return true;
}

}  // namespace mv::csv
