#include "platform/text_file.h"

#include <QtEndian>

#include <cerrno>
#include <iconv.h>

namespace mv {
namespace {

constexpr qint64 kReadChunk = 64 * 1024;
constexpr qsizetype kWriteChunk = 64 * 1024;

// The UTF-16 form iconv exchanges with QString's storage.
const char* nativeUtf16() {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  return "UTF-16LE";
#else
  return "UTF-16BE";
#endif
}

// One conversion descriptor per thread and direction: iconv_t is not safe to
// share between threads, and opening one per call is costly.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  iconv_t cd_;
};

IconvHandle& encoderToAnsi() {
  thread_local IconvHandle h(kAnsiCodePage, nativeUtf16());
  return h;
}

IconvHandle& decoderFromAnsi() {
  thread_local IconvHandle h(nativeUtf16(), kAnsiCodePage);
  return h;
}

// Decodes CP932 bytes and appends them to out. Invalid bytes become U+FFFD
// (one per byte). An incomplete sequence at the end is left unconsumed
// unless final is set, in which case it becomes U+FFFD. Returns the number of
// bytes consumed.
size_t decodeAnsi(const char* data, size_t size, bool final, QString& out) {
  IconvHandle& h = decoderFromAnsi();
  if (!h.valid()) {
    // No CP932 converter: keep ASCII, mark the rest.
    for (size_t i = 0; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(data[i]);
      out.append(c < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter));
    }
    return size;
  }
  iconv_t cd = h.get();
  char* in = const_cast<char*>(data);
  size_t inLeft = size;
  std::u16string buf(4096, u'\0');
  while (inLeft > 0) {
    char* outp = reinterpret_cast<char*>(buf.data());
    size_t outLeft = buf.size() * sizeof(char16_t);
    const size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    const int err = errno;
    const size_t produced = (buf.size() * sizeof(char16_t) - outLeft) / sizeof(char16_t);
    out.append(QStringView(buf.data(), static_cast<qsizetype>(produced)));
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    if (err == EINVAL && !final) break;  // incomplete sequence: wait for more
    // EILSEQ, or EINVAL at the very end: one byte is unusable.
    out.append(QChar(QChar::ReplacementCharacter));
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return size - inLeft;
}

// UTF-8 bytes of a chunk that form whole sequences: an incomplete sequence at
// the end is held back for the next chunk.
size_t completeUtf8Prefix(const QByteArray& bytes) {
  const qsizetype n = bytes.size();
  qsizetype i = n;
  int continuation = 0;
  while (i > 0 && continuation < 3 && (static_cast<unsigned char>(bytes[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++continuation;
  }
  if (i == 0) return static_cast<size_t>(n);
  const unsigned char lead = static_cast<unsigned char>(bytes[i - 1]);
  int need = 0;
  if ((lead & 0xE0) == 0xC0) need = 1;
  else if ((lead & 0xF0) == 0xE0) need = 2;
  else if ((lead & 0xF8) == 0xF0) need = 3;
  else return static_cast<size_t>(n);
  if (continuation < need) return static_cast<size_t>(i - 1);
  return static_cast<size_t>(n);
}

}  // namespace

QByteArray toAnsi(const QString& text, int* unmappable) {
  QByteArray out;
  int bad = 0;
  IconvHandle& h = encoderToAnsi();
  if (!h.valid()) {
    for (QChar c : text) {
      if (c.unicode() < 0x80) {
        out.append(static_cast<char>(c.unicode()));
      } else if (!c.isLowSurrogate()) {
        out.append('?');
        ++bad;
      }
    }
    if (unmappable) *unmappable = bad;
    return out;
  }
  iconv_t cd = h.get();
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units));
  size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
  out.reserve(text.size() * 2);
  char buf[4096];
  while (inLeft > 0) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    const int err = errno;
    out.append(buf, static_cast<qsizetype>(sizeof buf - outLeft));
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // A character CP932 has no form for (or a broken surrogate): "?" for the
    // whole character, a surrogate pair counting as one.
    const char16_t* at = reinterpret_cast<const char16_t*>(in);
    size_t skip = 1;
    if (QChar::isHighSurrogate(at[0]) && inLeft >= 4 && QChar::isLowSurrogate(at[1])) skip = 2;
    out.append('?');
    ++bad;
    in += skip * sizeof(char16_t);
    inLeft -= std::min(inLeft, skip * sizeof(char16_t));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Return to the initial shift state (a no-op for CP932, kept for form).
  char* outp = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outp, &outLeft);
  out.append(buf, static_cast<qsizetype>(sizeof buf - outLeft));
  if (unmappable) *unmappable = bad;
  return out;
}

QString fromAnsi(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  decodeAnsi(bytes.constData(), static_cast<size_t>(bytes.size()), true, out);
  return out;
}

struct TextFile::Impl {
  QFile file;
  TextMode mode = TextMode::Read;
  TextEncoding encoding = TextEncoding::Utf16LE;
  QString error;
  int unmappable = 0;
  bool failed = false;

  // Reading: bytes not decoded yet, decoded text not returned yet.
  QByteArray pendingBytes;
  QString text;
  qsizetype pos = 0;
  // Characters after pos already known to hold no line end, so that a long
  // line spread over many chunks is scanned once.
  qsizetype scanned = 0;
  bool atEnd = false;

  // Writing: encoded bytes not written yet.
  QByteArray out;

  void fail(const QString& why) {
    if (!failed) error = why;
    failed = true;
  }

  bool flushOut() {
    if (failed) return false;
    const char* p = out.constData();
    qint64 left = out.size();
    while (left > 0) {
      const qint64 n = file.write(p, left);
      if (n <= 0) {
        fail(file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString());
        out.clear();
        return false;
      }
      p += n;
      left -= n;
    }
    out.clear();
    return true;
  }

  void decode(bool final) {
    switch (encoding) {
      case TextEncoding::Utf16LE: {
        const qsizetype units = pendingBytes.size() / 2;
        const qsizetype at = text.size();
        text.resize(at + units);
        const uchar* src = reinterpret_cast<const uchar*>(pendingBytes.constData());
        char16_t* dst = reinterpret_cast<char16_t*>(text.data()) + at;
        for (qsizetype i = 0; i < units; ++i) dst[i] = qFromLittleEndian<quint16>(src + 2 * i);
        // A truncated file's odd last byte carries no character.
        pendingBytes.remove(0, final ? pendingBytes.size() : units * 2);
        break;
      }
      case TextEncoding::Utf8: {
        const size_t n =
            final ? static_cast<size_t>(pendingBytes.size()) : completeUtf8Prefix(pendingBytes);
        text.append(QString::fromUtf8(pendingBytes.constData(), static_cast<qsizetype>(n)));
        pendingBytes.remove(0, static_cast<qsizetype>(n));
        break;
      }
      case TextEncoding::Ansi: {
        const size_t n = decodeAnsi(pendingBytes.constData(),
                                    static_cast<size_t>(pendingBytes.size()), final, text);
        pendingBytes.remove(0, static_cast<qsizetype>(n));
        break;
      }
    }
  }

  // Reads and decodes the next chunk; false when nothing more came.
  bool fill() {
    if (atEnd) return false;
    if (pos > 0) {
      text.remove(0, pos);
      pos = 0;
    }
    const QByteArray chunk = file.read(kReadChunk);
    if (chunk.isEmpty()) {
      if (file.error() != QFileDevice::NoError && !failed) fail(file.errorString());
      atEnd = true;
      const qsizetype before = text.size();
      decode(true);
      return text.size() > before;
    }
    pendingBytes.append(chunk);
    decode(false);
    return true;
  }
};

TextFile::TextFile() : d_(std::make_unique<Impl>()) {}

TextFile::~TextFile() {
  if (isOpen()) close();
}

bool TextFile::open(const QString& path, TextMode mode, TextEncoding encoding, bool writeUtf8Bom) {
  if (isOpen()) close();
  d_ = std::make_unique<Impl>();
  d_->mode = mode;
  d_->encoding = encoding;
  d_->file.setFileName(path);

  QIODevice::OpenMode flags;
  switch (mode) {
    case TextMode::Read: flags = QIODevice::ReadOnly; break;
    case TextMode::Write: flags = QIODevice::WriteOnly | QIODevice::Truncate; break;
    case TextMode::Append: flags = QIODevice::ReadWrite | QIODevice::Append; break;
  }
  if (mode == TextMode::Read && !QFile::exists(path)) {
    d_->error = QStringLiteral("file does not exist: %1").arg(path);
    return false;
  }
  if (!d_->file.open(flags | QIODevice::Unbuffered)) {
    d_->error = d_->file.errorString();
    return false;
  }

  auto bomFor = [&](TextEncoding e) -> QByteArray {
    if (e == TextEncoding::Utf16LE) return QByteArray("\xFF\xFE", 2);
    if (e == TextEncoding::Utf8 && writeUtf8Bom) return QByteArray("\xEF\xBB\xBF", 3);
    return {};
  };

  if (mode == TextMode::Read) {
    // The BOM, when there is one, says what the file is.
    QByteArray head;
    while (head.size() < 3) {
      const QByteArray more = d_->file.read(3 - head.size());
      if (more.isEmpty()) break;
      head.append(more);
    }
    if (head.startsWith("\xEF\xBB\xBF")) {
      d_->encoding = TextEncoding::Utf8;
      head.remove(0, 3);
    } else if (head.startsWith("\xFF\xFE")) {
      d_->encoding = TextEncoding::Utf16LE;
      head.remove(0, 2);
    }
    d_->pendingBytes = head;
    return true;
  }

  if (mode == TextMode::Append && d_->file.size() > 0) {
    // An existing file keeps its own encoding when it declares one.
    const qint64 end = d_->file.pos();
    if (d_->file.seek(0)) {
      const QByteArray head = d_->file.read(3);
      if (head.startsWith("\xEF\xBB\xBF")) d_->encoding = TextEncoding::Utf8;
      else if (head.startsWith("\xFF\xFE")) d_->encoding = TextEncoding::Utf16LE;
      d_->file.seek(end);
    }
    return true;
  }

  d_->out = bomFor(d_->encoding);
  if (!d_->out.isEmpty() && !d_->flushOut()) {
    d_->file.close();
    return false;
  }
  return true;
}

bool TextFile::isOpen() const { return d_->file.isOpen(); }

bool TextFile::readLine(QString& line) {
  if (!d_->file.isOpen() || d_->mode != TextMode::Read) return false;
  Impl& d = *d_;
  for (;;) {
    const qsizetype size = d.text.size();
    const QChar* data = d.text.constData();
    qsizetype k = d.pos + d.scanned;
    while (k < size && data[k] != u'\n' && data[k] != u'\r') ++k;
    if (k < size) {
      if (data[k] == u'\r' && k + 1 == size && !d.atEnd) {
        // Is it CR LF? The LF may be in the next chunk.
        d.scanned = k - d.pos;
        d.fill();
        continue;
      }
      line = d.text.mid(d.pos, k - d.pos);
      qsizetype next = k + 1;
      if (data[k] == u'\r' && next < size && data[next] == u'\n') ++next;
      d.pos = next;
      d.scanned = 0;
      return true;
    }
    if (!d.atEnd) {
      d.scanned = k - d.pos;
      d.fill();
      continue;
    }
    d.scanned = 0;
    if (d.pos < size) {
      line = d.text.mid(d.pos);
      d.pos = size;
      return true;
    }
    return false;
  }
}

bool TextFile::write(const QString& text) {
  if (!d_->file.isOpen() || d_->mode == TextMode::Read) {
    if (d_->error.isEmpty()) d_->error = QStringLiteral("file not open for writing");
    return false;
  }
  if (d_->failed) return false;
  QString withEnds = text;
  withEnds.replace(u'\n', QStringLiteral("\r\n"));
  switch (d_->encoding) {
    case TextEncoding::Utf16LE: {
      const qsizetype at = d_->out.size();
      d_->out.resize(at + withEnds.size() * 2);
      uchar* dst = reinterpret_cast<uchar*>(d_->out.data()) + at;
      const char16_t* src = reinterpret_cast<const char16_t*>(withEnds.utf16());
      for (qsizetype i = 0; i < withEnds.size(); ++i) qToLittleEndian<quint16>(src[i], dst + 2 * i);
      break;
    }
    case TextEncoding::Utf8:
      d_->out.append(withEnds.toUtf8());
      break;
    case TextEncoding::Ansi: {
      int bad = 0;
      d_->out.append(toAnsi(withEnds, &bad));
      d_->unmappable += bad;
      break;
    }
  }
  if (d_->out.size() >= kWriteChunk) return d_->flushOut();
  return true;
}

bool TextFile::writeLine(const QString& text) { return write(text + u'\n'); }

bool TextFile::close() {
  if (!d_->file.isOpen()) return !d_->failed;
  if (d_->mode != TextMode::Read) d_->flushOut();
  d_->file.unsetError();
  d_->file.close();
  if (d_->file.error() != QFileDevice::NoError && d_->mode != TextMode::Read)
    d_->fail(d_->file.errorString());
  return !d_->failed;
}

TextEncoding TextFile::encoding() const { return d_->encoding; }

QString TextFile::errorText() const { return d_->error; }

int TextFile::unmappableCount() const { return d_->unmappable; }

}  // namespace mv
