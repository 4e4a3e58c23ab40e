#pragma once
// Line-oriented text files in the encodings the system's files use:
// UTF-16LE with byte-order mark (the system's own files), UTF-8, and the
// narrow "ANSI" code page (CP932). Lines are written with CR LF; either CR LF,
// LF or a lone CR ends a line on read. Every write failure is reported.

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

  // Read: the file must exist; a BOM (UTF-16LE or UTF-8) overrides the given
  // encoding. Write: created or emptied; a BOM is written for UTF-16LE (and for
  // UTF-8 when writeUtf8Bom is set). Append: created when missing; a BOM is
  // written when the file is empty.
  bool open(const QString& path, TextMode mode, TextEncoding encoding, bool writeUtf8Bom = false);
  bool isOpen() const;
  // Reads the next line without its line end; false at the end of the file.
  // A truncated UTF-16 file (odd byte count) loses only its last odd byte.
  bool readLine(QString& line);
  // Writes text as is except that every "\n" becomes "\r\n".
  bool write(const QString& text);
  // write(text + "\n").
  bool writeLine(const QString& text);
  // Flushes and closes; false when a write or the flush failed.
  bool close();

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
