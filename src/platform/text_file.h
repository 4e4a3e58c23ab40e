#pragma once
// Line-oriented text files in the encodings the system's files use:
// UTF-16LE with byte-order mark (the system's own files), UTF-8, and the
// narrow "ANSI" code page (CP932). Lines are written with CR LF; either CR LF,
// LF or a lone CR ends a line on read. Every write failure is reported.
//
// Code-page policy: CP932 goes through glibc iconv ("CP932", Microsoft's
// table: 0x5C is "\", 0x8160 is U+FF5E). On write, a character CP932 has no
// form for becomes "?" (a surrogate pair counts as one character) and is
// counted in unmappableCount(); on read, a byte that starts no valid CP932
// character becomes U+FFFD. Invalid UTF-8 also reads as U+FFFD.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace mv {

// The narrow code page the system's "ANSI" files use (glibc iconv name).
inline constexpr const char* kAnsiCodePage = "CP932";

enum class TextMode { Read = 0, Write = 1, Append = 2 };
enum class TextEncoding { Utf16LE, Utf8, Ansi };

class TextFile {
 public:
  TextFile();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Read ("r"): the file must exist; a BOM (UTF-16LE or UTF-8) overrides the
  // given encoding. Write ("w"): created or emptied; a BOM is written for
  // UTF-16LE (and for UTF-8 when writeUtf8Bom is set), never for ANSI.
  // Append ("a+"): created when missing; a BOM is written when the file is
  // empty; a non-empty file whose BOM names another encoding is appended to in
  // that encoding (see encoding()). False with errorText() when the file cannot
  // be opened.
  bool open(const QString& path, TextMode mode, TextEncoding encoding, bool writeUtf8Bom = false);
  bool isOpen() const;
  // Reads the next line without its line end; false at the end of the file
  // (and in the write modes). A last line without a line end is still a line;
  // a file ending in a line end has no empty line after it. A truncated UTF-16
  // file (odd byte count) loses only its last odd byte. A read error ends the
  // file early and makes close() return false.
  bool readLine(QString& line);
  // Writes text as is except that every "\n" becomes "\r\n".
  bool write(const QString& text);
  // write(text + "\n").
  bool writeLine(const QString& text);
  // Flushes and closes; false when a write, the flush or a read failed.
  bool close();

  // The encoding in use: the given one unless a BOM decided otherwise.
  TextEncoding encoding() const;
  QString errorText() const;
  // Number of characters CP932 could not encode in writes so far; each is
  // written as "?" (the system's ANSI conversion does the same).
  int unmappableCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// Whole-buffer conversions with the narrow code page. Characters CP932 cannot
// encode become "?" and are counted in *unmappable when given.
QByteArray toAnsi(const QString& text, int* unmappable = nullptr);
QString fromAnsi(const QByteArray& bytes);

}  // namespace mv
