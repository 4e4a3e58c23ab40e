/*
 * Reads a command file with retries and turns its bytes into trimmed lines. ReadLinkCommandFile
 * maps the path once, asks the current opener for the bytes and hands them to
 * DecodeLinkCommandFile, which picks a decoder from the leading bytes and then splits the text.
 * Decoding keeps nothing between calls; the state shared by callers is the opener, where a null
 * pointer stands for the real one.
 */
#include "shell/link_command_file.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/clock.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

#include <atomic>

namespace mv {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// A high surrogate without a low one behind it becomes one U+FFFD, and the unit after it is
// decoded by itself: D800 0078 gives U+FFFD and "x".
QString DecodeUtf16Le(const char* data, qsizetype size) {
  QString out;
  out.reserve(size / 2 + 1);
  qsizetype i = 0;
  const auto unitAt = [&](qsizetype at) {
    // Plain char may be signed; without uchar a low byte such as 0xFF would extend to all ones and
    // swamp the high byte.
    return static_cast<char16_t>(static_cast<uchar>(data[at]) | (static_cast<uchar>(data[at + 1]) << 8));
  };
  while (i + 1 < size) {
    const char16_t u = unitAt(i);
    i += 2;
    if (QChar::isHighSurrogate(u)) {
      if (i + 1 < size && QChar::isLowSurrogate(unitAt(i))) {
        out.append(QChar(u));
        out.append(QChar(unitAt(i)));
        i += 2;
      } else {
        out.append(QChar(kReplacement));
      }
    } else if (QChar::isLowSurrogate(u)) {
      out.append(QChar(kReplacement));
    } else {
      out.append(QChar(u));
    }
  }
  if (i < size) out.append(QChar(kReplacement));  // an odd last byte
  return out;
}

// Blank lines inside the text are kept, so that a line's position still counts: "a", CR, CR, "b"
// gives "a", "" and "b".
QStringList SplitTrimmedLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != u'\r' && c != u'\n') continue;
    lines.append(text.mid(start, i - start).trimmed());
    // Takes CR LF as one end; otherwise the LF would add an empty line.
    if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.append(text.mid(start).trimmed());
  return lines;
}

class FileOpener : public LinkFileOpener {
 public:
  bool Read(const QString& path, qsizetype maxBytes, QByteArray* bytes, QString* error) override {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      if (error != nullptr) *error = file.errorString();
      return false;
    }
    *bytes = file.read(maxBytes);
    // A failed read and an empty file can both give an empty array, so the error state decides.
    if (file.error() != QFileDevice::NoError) {
      if (error != nullptr) *error = file.errorString();
      return false;
    }
    return true;
  }
};

FileOpener& RealOpener() {
  static FileOpener opener;
  return opener;
}

// Only the pointer is atomic: an installed opener must outlive the reads that fetched it.
std::atomic<LinkFileOpener*>& InstalledOpener() {
  static std::atomic<LinkFileOpener*> opener{nullptr};
  return opener;
}

}  // namespace

QString LinkFileEncodingName(LinkFileEncoding encoding) {
  switch (encoding) {
    case LinkFileEncoding::Utf8Bom: return QStringLiteral("UTF-8 (BOM)");
    case LinkFileEncoding::Utf16LeBom: return QStringLiteral("UTF-16LE (BOM)");
    case LinkFileEncoding::Utf16LeNoBom: break;
  }
  return QStringLiteral("UTF-16LE (no BOM)");
}

LinkCommandText DecodeLinkCommandFile(const QByteArray& bytes) {
  LinkCommandText result;
  result.truncated = bytes.size() > kLinkCommandFileCap;
  const qsizetype size = std::min(bytes.size(), kLinkCommandFileCap);
  const char* data = bytes.constData();

  QString text;
  if (size >= 3 && static_cast<uchar>(data[0]) == 0xEF && static_cast<uchar>(data[1]) == 0xBB &&
      static_cast<uchar>(data[2]) == 0xBF) {
    result.encoding = LinkFileEncoding::Utf8Bom;
    // Stateless, because the input is complete: a sequence cut off at the end is not held back for
    // a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(QByteArrayView(data + 3, size - 3));
  } else if (size >= 2 && static_cast<uchar>(data[0]) == 0xFF && static_cast<uchar>(data[1]) == 0xFE) {
    result.encoding = LinkFileEncoding::Utf16LeBom;
    text = DecodeUtf16Le(data + 2, size - 2);
  } else {
    result.encoding = LinkFileEncoding::Utf16LeNoBom;
    text = DecodeUtf16Le(data, size);
  }
  result.replaced = static_cast<int>(text.count(QChar(kReplacement)));
  result.lines = SplitTrimmedLines(text);
  return result;
}

LinkFileOpener& linkFileOpener() {
  // Loaded once, so that the null check and the use see the same pointer.
  LinkFileOpener* installed = InstalledOpener().load();
  return installed != nullptr ? *installed : RealOpener();
}

void setLinkFileOpener(LinkFileOpener* opener) { InstalledOpener().store(opener); }

bool ReadLinkCommandFile(const QString& path, const QString& context, LinkCommandText* text) {
  const QString mapped = CKRUtility::MapSharePath(path);
  for (int attempt = 1; attempt <= kLinkCommandFileAttempts; ++attempt) {
    QByteArray bytes;
    QString error;
    // The one byte above the cap is what shows truncation: 65536 bytes are complete, 65537 are
    // not. An empty mapped path counts as a failed attempt.
    if (!mapped.isEmpty() && linkFileOpener().Read(mapped, kLinkCommandFileCap + 1, &bytes, &error)) {
      *text = DecodeLinkCommandFile(bytes);
      if (text->truncated) {
        CKRLogManager::Write(KR_LOG_WARNING, context,
                             QStringLiteral("The file '%1' is longer than %2 bytes; the rest is ignored.")
                                 .arg(path)
                                 .arg(kLinkCommandFileCap));
      }
      return true;
    }
    // The last failure neither logs nor pauses: 12 attempts make 11 pauses, 1.1 s in all.
    if (attempt == kLinkCommandFileAttempts) break;
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("The file '%1' was not opened. Retry.").arg(path));
    sleeper().sleepMs(kLinkCommandFileRetryMs);
  }
  // Here *text still holds what the caller passed in.
  return false;
}

}  // namespace mv
