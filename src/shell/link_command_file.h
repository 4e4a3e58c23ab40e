#pragma once
// Reading a command file of the POS link folder.
//
// The POS writes command files as text in the runtime's Unicode mode: a UTF-8
// byte-order mark means UTF-8, a UTF-16LE mark or no mark at all means
// UTF-16LE (a POS that writes a path without a mark in another encoding gets
// it read as UTF-16LE: the line is logged as decoded so that this shows).
// Lines end at CR LF, LF or a lone CR; every line is trimmed of white space at
// both ends. At most kLinkCommandFileCap bytes are read. A byte sequence that
// is not valid in the encoding (an odd last byte of UTF-16, a lone surrogate,
// invalid UTF-8) reads as U+FFFD.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mv {

inline constexpr qsizetype kLinkCommandFileCap = 64 * 1024;
// Attempts to open a command file, and the pause between two.
inline constexpr int kLinkCommandFileAttempts = 12;
inline constexpr int kLinkCommandFileRetryMs = 100;

enum class LinkFileEncoding { Utf8Bom, Utf16LeBom, Utf16LeNoBom };

struct LinkCommandText {
  LinkFileEncoding encoding = LinkFileEncoding::Utf16LeNoBom;
  QStringList lines;       // trimmed; no empty last line after a final line end
  bool truncated = false;  // the input was longer than the cap
  int replaced = 0;        // characters that read as U+FFFD because they were invalid
};

// "UTF-8 (BOM)", "UTF-16LE (BOM)", "UTF-16LE (no BOM)".
QString LinkFileEncodingName(LinkFileEncoding encoding);

// Decodes the bytes of a command file (only the first kLinkCommandFileCap
// bytes count).
LinkCommandText DecodeLinkCommandFile(const QByteArray& bytes);

// The seam through which command files are opened, so that tests can make
// opening fail.
class LinkFileOpener {
 public:
  virtual ~LinkFileOpener() = default;
  // Reads at most maxBytes bytes of the file; false with an error text when
  // it cannot be opened or read.
  virtual bool Read(const QString& path, qsizetype maxBytes, QByteArray* bytes, QString* error) = 0;
};

LinkFileOpener& linkFileOpener();
// nullptr restores the real opener; the caller keeps ownership.
void setLinkFileOpener(LinkFileOpener* opener);

// Reads a command file: up to kLinkCommandFileAttempts opens, with
// "The file '%s' was not opened. Retry." logged at level 1 under context and
// a pause of kLinkCommandFileRetryMs on the sleeper after each failure but the
// last. False when every attempt failed. Share paths are mapped.
bool ReadLinkCommandFile(const QString& path, const QString& context, LinkCommandText* text);

}  // namespace mv
