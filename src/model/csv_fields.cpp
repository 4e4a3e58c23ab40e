/*
 * Splits a CSV line into fields that are views into the caller's text, and builds quoted fields
 * for writing. The text passed to split must therefore outlive the fields; only Field::value makes
 * a string of its own. A doubled quote is left as it is during the scan and merely noted in the
 * field, so the cost of undoubling falls on value.
 */
#include "model/csv_fields.h"

namespace mv::csv {

QStringView trimmed(QStringView text) {
  qsizetype b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return text.sliced(b, e - b);
}

QString Field::value() const {
  if (!quoted) return raw.toString();
  QString out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    out.append(raw[i]);
    // Skips the second quote of a pair, so a""b gives a"b. A single quote inside the field is
    // kept.
    if (raw[i] == u'"' && i + 1 < raw.size() && raw[i + 1] == u'"') ++i;
  }
  return out;
}

void split(QStringView line, std::vector<Field>& out, QChar separator) {
  out.clear();
  line = trimmed(line);
  if (line.isEmpty()) return;
  const qsizetype n = line.size();
  const QChar* s = line.data();
  qsizetype pos = 0;
  while (true) {
    if (pos < n && s[pos] == u'"') {
      // Quoted field.
      qsizetype i = pos + 1;
      bool doubled = false;
      qsizetype end = n;  // no closing quote: the rest of the line
      qsizetype next = n;
      bool more = false;
      while (i < n) {
        if (s[i] == u'"') {
          // Tested first, because the two tests below read s[i + 1].
          if (i + 1 == n) {
            end = i;
            next = n;
            break;
          }
          if (s[i + 1] == separator) {
            end = i;
            next = i + 2;
            more = true;
            break;
          }
          // Both quotes are stepped over at once, so the second cannot be taken for the closing
          // one. In "a""b",c the scan goes from index 2 to 4, closes at 5 and resumes at 7, on the
          // c.
          if (s[i + 1] == u'"') {
            doubled = true;
            i += 2;
            continue;
          }
        }
        ++i;
      }
      // The white space inside the quotes is trimmed as well. Without a closing quote, end is
      // still n and the field takes the rest of the line.
      out.push_back(Field{trimmed(line.sliced(pos + 1, end - pos - 1)), doubled});
      if (!more) return;
      pos = next;
      if (pos == n) {  // line ends in a separator
        out.push_back(Field{});
        return;
      }
    } else {
      qsizetype i = pos;
      while (i < n && s[i] != separator) ++i;
      out.push_back(Field{trimmed(line.sliced(pos, i - pos)), false});
      if (i == n) return;
      pos = i + 1;
      if (pos == n) {
        out.push_back(Field{});
        return;
      }
    }
  }
}

void appendQuoted(QString& out, QStringView value) {
  out.append(u'"');
  if (!value.contains(u'"')) {
    out.append(value);
  } else {
    for (QChar c : value) {
      if (c == u'"') out.append(u'"');
      out.append(c);
    }
  }
  out.append(u'"');
}

QString quoted(QStringView value) {
  QString out;
  out.reserve(value.size() + 2);
  appendQuoted(out, value);
  return out;
}

QString quotedWhenNeeded(QStringView value) {
  for (QChar c : value) {
    // The comma counts whatever separator split is given: a;b is returned unquoted.
    if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') return quoted(value);
  }
  return value.toString();
}

}  // namespace mv::csv
