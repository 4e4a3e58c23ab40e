#include "platform/ini_file.h"

#include "platform/durable_file.h"
#include "platform/text_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mv {
namespace {

// The blanks the profile functions trim around names and values.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView trimmed(QStringView s) {
  qsizetype b = 0;
  qsizetype e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

bool sameName(QStringView a, QStringView b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString sysError(const char* what, int err) {
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err)));
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Line {
  QString text;
  // The line's bytes as read from an ANSI file; written back unchanged while
  // the line is untouched so that a re-save never alters what it did not edit.
  QByteArray raw;
  bool hasRaw = false;
  Kind kind = Kind::Blank;
  QString name;  // section or key name, trimmed

  static Line make(const QString& text) {
    Line l;
    l.text = text;
    l.classify();
    return l;
  }

  void classify() {
    const QStringView t = trimmed(text);
    name.clear();
    if (t.isEmpty()) {
      kind = Kind::Blank;
    } else if (t[0] == u';') {
      kind = Kind::Comment;
    } else if (t[0] == u'[') {
      kind = Kind::Section;
      const qsizetype close = t.lastIndexOf(u']');
      name = trimmed(close > 0 ? t.mid(1, close - 1) : t.mid(1)).toString();
    } else {
      const qsizetype eq = t.indexOf(u'=');
      if (eq < 0) {
        kind = Kind::Other;  // kept in place, never a key
      } else {
        kind = Kind::Key;
        name = trimmed(t.left(eq)).toString();
      }
    }
  }

  QStringView value() const {
    const qsizetype eq = text.indexOf(u'=');
    return eq < 0 ? QStringView() : trimmed(QStringView(text).mid(eq + 1));
  }
};

// Splits at CR LF, LF or a lone CR. A final line end adds no empty line.
template <typename Buf, typename Ch>
std::vector<std::pair<qsizetype, qsizetype>> splitLines(const Buf& buf, Ch cr, Ch lf) {
  std::vector<std::pair<qsizetype, qsizetype>> out;
  const qsizetype n = buf.size();
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < n) {
    if (buf[i] == cr || buf[i] == lf) {
      out.emplace_back(start, i - start);
      if (buf[i] == cr && i + 1 < n && buf[i + 1] == lf) ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < n) out.emplace_back(start, n - start);
  return out;
}

bool isAscii(const QByteArray& bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A name or value as it may stand on one line: a line break would end the
// line early and make the rest a line of its own (another key). Each CR and
// LF becomes a blank; true when there was one.
bool replaceLineBreaks(QString& text) {
  bool found = false;
  for (QChar& c : text) {
    if (c == u'\r' || c == u'\n') {
      c = u' ';
      found = true;
    }
  }
  return found;
}

// Serialises one-shot writes in this process so that two threads editing the
// same file through writeStringTo do not lose each other's change.
std::mutex& oneShotMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

struct IniFile::Impl {
  QString path;
  std::vector<Line> lines;
  Encoding encoding = Encoding::Utf16LE;
  Encoding loadedEncoding = Encoding::Utf16LE;
  unsigned createMode = 0666;
  QString error;
  QStringList warnings;

  // Index of the first section header with that name, or -1.
  qsizetype findSection(QStringView section) const {
    const QStringView want = trimmed(section);
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Kind::Section && sameName(lines[i].name, want))
        return static_cast<qsizetype>(i);
    return -1;
  }

  // One past the last line of the section whose header is at index header.
  qsizetype sectionEnd(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < static_cast<qsizetype>(lines.size()) && lines[static_cast<size_t>(i)].kind != Kind::Section) ++i;
    return i;
  }

  qsizetype findKey(QStringView section, QStringView key) const {
    const QStringView want = trimmed(key);
    if (want.isEmpty()) return -1;
    const qsizetype header = findSection(section);
    if (header < 0) return -1;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
      const Line& l = lines[static_cast<size_t>(i)];
      if (l.kind == Kind::Key && sameName(l.name, want)) return i;
    }
    return -1;
  }

  void parse(const QByteArray& bytes) {
    lines.clear();
    if (bytes.startsWith("\xFF\xFE")) {
      encoding = loadedEncoding = Encoding::Utf16LE;
      const qsizetype units = (bytes.size() - 2) / 2;  // an odd last byte is dropped
      QString text(units, Qt::Uninitialized);
      const uchar* src = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
      char16_t* dst = reinterpret_cast<char16_t*>(text.data());
      for (qsizetype i = 0; i < units; ++i) dst[i] = qFromLittleEndian<quint16>(src + 2 * i);
      for (auto [start, len] : splitLines(text, QChar(u'\r'), QChar(u'\n')))
        lines.push_back(Line::make(text.mid(start, len)));
      return;
    }
    // Narrow files: UTF-8 with its BOM; without a BOM, UTF-8 when the bytes
    // are UTF-8 and not plain ASCII (what Linux editors write), else CP932.
    // CR and LF never occur inside a character of either, so the bytes can
    // be split before decoding.
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) {
      encoding = loadedEncoding = Encoding::Utf8Bom;
      body.remove(0, 3);
    } else if (!isAscii(body) && body.isValidUtf8()) {
      encoding = loadedEncoding = Encoding::Utf8;
    } else {
      encoding = loadedEncoding = Encoding::Ansi;
    }
    const bool utf8 = encoding != Encoding::Ansi;
    for (auto [start, len] : splitLines(body, '\r', '\n')) {
      const QByteArray raw = body.mid(start, len);
      Line l = Line::make(utf8 ? QString::fromUtf8(raw) : fromAnsi(raw));
      l.raw = raw;
      l.hasRaw = true;
      lines.push_back(std::move(l));
    }
  }

  QByteArray serialise() const {
    QByteArray out;
    if (encoding == Encoding::Utf16LE) {
      QString text;
      for (const Line& l : lines) {
        text += l.text;
        text += QStringLiteral("\r\n");
      }
      out.resize(2 + text.size() * 2);
      out[0] = '\xFF';
      out[1] = '\xFE';
      uchar* dst = reinterpret_cast<uchar*>(out.data()) + 2;
      const char16_t* src = reinterpret_cast<const char16_t*>(text.utf16());
      for (qsizetype i = 0; i < text.size(); ++i) qToLittleEndian<quint16>(src[i], dst + 2 * i);
    } else {
      if (encoding == Encoding::Utf8Bom) out += "\xEF\xBB\xBF";
      for (const Line& l : lines) {
        if (l.hasRaw && loadedEncoding == encoding) out += l.raw;
        else if (encoding == Encoding::Ansi) out += toAnsi(l.text);
        else out += l.text.toUtf8();
        out += "\r\n";
      }
    }
    return out;
  }

  // Goes through the FileOps seam, so that tests can make a settings save
  // fail at any step.
  bool writeAtomically(const QByteArray& data) {
    FileOps& ops = fileOps();
    QString target = path;
    const QFileInfo info(path);
    if (info.exists()) target = info.canonicalFilePath();  // write through a symlink
    const QFileInfo targetInfo(target);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray dir = QFile::encodeName(targetInfo.absolutePath());

    struct stat st {};
    const bool existing = ::stat(targetName.constData(), &st) == 0;
    if (existing && !S_ISREG(st.st_mode)) {
      error = QStringLiteral("not a regular file: %1").arg(target);
      return false;
    }

    static std::atomic<unsigned> counter{0};
    QByteArray tmpName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      tmpName = dir + "/." + QFile::encodeName(targetInfo.fileName()) + ".tmp" +
                QByteArray::number(static_cast<qint64>(::getpid())) + "." +
                QByteArray::number(counter.fetch_add(1)) + "." +
                QByteArray::number(QRandomGenerator::global()->generate(), 16);
      fd = ops.open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    existing ? 0600 : static_cast<mode_t>(createMode & 07777));
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      error = sysError("cannot create a temporary file", errno) + QStringLiteral(" (%1)").arg(target);
      return false;
    }

    auto abandon = [&](const char* what, int err) {
      ops.close(fd);
      ops.unlink(tmpName.constData());
      error = sysError(what, err) + QStringLiteral(" (%1)").arg(target);
      return false;
    };
    if (existing) {
      if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon("cannot keep the file mode", errno);
      // Keeping the owner only works with the right to do so; the mode is what
      // matters for access and was kept above.
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) { /* not ours to change */ }
    }
    const char* p = data.constData();
    size_t left = static_cast<size_t>(data.size());
    while (left > 0) {
      const ssize_t n = ops.write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return abandon("write failed", errno);
      }
      if (n == 0) return abandon("write failed", EIO);
      p += n;
      left -= static_cast<size_t>(n);
    }
    if (ops.fsync(fd) != 0) return abandon("fsync failed", errno);
    if (ops.close(fd) != 0) {
      const int err = errno;
      ops.unlink(tmpName.constData());
      error = sysError("close failed", err) + QStringLiteral(" (%1)").arg(target);
      return false;
    }
    if (ops.rename(tmpName.constData(), targetName.constData()) != 0) {
      const int err = errno;
      ops.unlink(tmpName.constData());
      error = sysError("rename failed", err) + QStringLiteral(" (%1)").arg(target);
      return false;
    }
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);  // makes the rename itself durable; the data already is
      ::close(dfd);
    }
    return true;
  }
};

IniFile::IniFile(const QString& path) : d_(std::make_unique<Impl>()) { d_->path = path; }
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

bool IniFile::load() {
  d_->lines.clear();
  d_->error.clear();
  QFile file(d_->path);
  if (!file.exists()) {
    d_->encoding = d_->loadedEncoding = Encoding::Utf16LE;
    return true;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    d_->error = file.errorString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    d_->error = file.errorString();
    return false;
  }
  d_->parse(bytes);
  return true;
}

const QString& IniFile::path() const { return d_->path; }

bool IniFile::exists() const { return QFileInfo::exists(d_->path); }

QString IniFile::readString(const QString& section, const QString& key, const QString& def,
                            int maxChars) const {
  QString result;
  const qsizetype i = d_->findKey(section, key);
  if (i < 0) {
    // The profile API drops trailing blanks of the default.
    qsizetype e = def.size();
    while (e > 0 && isBlank(def[e - 1])) --e;
    result = def.left(e);
  } else {
    QStringView v = d_->lines[static_cast<size_t>(i)].value();
    // One pair of matching quotes around the value is removed.
    if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) v = v.mid(1, v.size() - 2);
    result = v.toString();
  }
  if (maxChars > 0 && result.size() > maxChars - 1) result.truncate(maxChars - 1);
  return result;
}

int IniFile::readInt(const QString& section, const QString& key, int def) const {
  // The profile API reads the value into a 30-character buffer and converts
  // that with RtlUnicodeStringToInteger's rules (32-bit wrap-around).
  const QString s = readString(section, key, QString(), 30);
  if (s.isEmpty()) return def;
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n && s[i].unicode() <= u' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) {
    negative = s[i] == u'-';
    ++i;
  }
  unsigned base = 10;
  if (i + 1 < n && s[i] == u'0' && s[i + 1] == u'x') {
    base = 16;
    i += 2;
  }
  quint32 total = 0;
  for (; i < n; ++i) {
    const char16_t c = s[i].unicode();
    unsigned digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'z') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z') digit = c - u'A' + 10;
    else break;
    if (digit >= base) break;
    total = total * base + digit;
  }
  if (negative) total = 0u - total;
  return static_cast<int>(total);
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
  return d_->findKey(section, key) >= 0;
}

bool IniFile::hasSection(const QString& section) const { return d_->findSection(section) >= 0; }

QStringList IniFile::sections() const {
  QStringList out;
  for (const Line& l : d_->lines) {
    if (l.kind != Kind::Section) continue;
    bool seen = false;
    for (const QString& s : out) seen = seen || sameName(s, l.name);
    if (!seen) out.append(l.name);
  }
  return out;
}

QStringList IniFile::keys(const QString& section) const {
  QStringList out;
  const qsizetype header = d_->findSection(section);
  if (header < 0) return out;
  const qsizetype end = d_->sectionEnd(header);
  for (qsizetype i = header + 1; i < end; ++i) {
    const Line& l = d_->lines[static_cast<size_t>(i)];
    if (l.kind != Kind::Key || l.name.isEmpty()) continue;
    bool seen = false;
    for (const QString& k : out) seen = seen || sameName(k, l.name);
    if (!seen) out.append(l.name);
  }
  return out;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& text) {
  QString sectionName = trimmed(section).toString();
  QString keyName = trimmed(key).toString();
  if (keyName.isEmpty()) return;
  QString value = text;
  const bool brokenSection = replaceLineBreaks(sectionName);
  const bool brokenKey = replaceLineBreaks(keyName);
  const bool brokenValue = replaceLineBreaks(value);
  if (brokenSection || brokenKey || brokenValue) {
    // The value itself is not repeated: it may be a password.
    d_->warnings.append(QStringLiteral("line break in [%1] %2 replaced by a blank").arg(sectionName, keyName));
  }
  auto& lines = d_->lines;
  const qsizetype existing = d_->findKey(sectionName, keyName);
  if (existing >= 0) {
    Line& l = lines[static_cast<size_t>(existing)];
    l = Line::make(l.name + u'=' + value);
    return;
  }
  const qsizetype header = d_->findSection(sectionName);
  if (header < 0) {
    lines.push_back(Line::make(u'[' + sectionName + u']'));
    lines.push_back(Line::make(keyName + u'=' + value));
    return;
  }
  // After the section's last entry, so that blank lines and comments that
  // lead into the next section stay with it.
  const qsizetype end = d_->sectionEnd(header);
  qsizetype at = header + 1;
  for (qsizetype i = header + 1; i < end; ++i) {
    const Kind k = lines[static_cast<size_t>(i)].kind;
    if (k == Kind::Key || k == Kind::Other) at = i + 1;
  }
  lines.insert(lines.begin() + at, Line::make(keyName + u'=' + value));
}

void IniFile::removeKey(const QString& section, const QString& key) {
  const qsizetype i = d_->findKey(section, key);
  if (i >= 0) d_->lines.erase(d_->lines.begin() + i);
}

void IniFile::removeSection(const QString& section) {
  const qsizetype header = d_->findSection(section);
  if (header < 0) return;
  const qsizetype end = d_->sectionEnd(header);
  d_->lines.erase(d_->lines.begin() + header, d_->lines.begin() + end);
}

IniFile::Encoding IniFile::encoding() const { return d_->encoding; }
void IniFile::setEncoding(Encoding encoding) { d_->encoding = encoding; }
void IniFile::setCreateMode(unsigned mode) { d_->createMode = mode; }

bool IniFile::save() {
  d_->error.clear();
  return d_->writeAtomically(d_->serialise());
}

QString IniFile::errorText() const { return d_->error; }

QStringList IniFile::takeWarnings() {
  QStringList out;
  out.swap(d_->warnings);
  return out;
}

QString IniFile::getString(const QString& path, const QString& section, const QString& key,
                           const QString& def, int maxChars) {
  IniFile ini(path);
  ini.load();
  return ini.readString(section, key, def, maxChars);
}

int IniFile::getInt(const QString& path, const QString& section, const QString& key, int def) {
  IniFile ini(path);
  ini.load();
  return ini.readInt(section, key, def);
}

bool IniFile::writeStringTo(const QString& path, const QString& section, const QString& key,
                            const QString& value) {
  std::lock_guard<std::mutex> lock(oneShotMutex());
  IniFile ini(path);
  if (!ini.load()) return false;
  ini.writeString(section, key, value);
  return ini.save();
}

}  // namespace mv
