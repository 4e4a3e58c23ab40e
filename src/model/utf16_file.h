#pragma once
// The sample, candidate and summary files: UTF-16 little-endian text with a
// byte-order mark and CR LF line ends, read whole or appended to in one
// write. Callers put "\r\n" into the text themselves.

#include <QFile>
#include <QString>
#include <QStringView>

namespace mv {

class Utf16File {
 public:
  enum class Mode { Read, Write, Append };

  Utf16File() = default;
  Utf16File(const Utf16File&) = delete;
  Utf16File& operator=(const Utf16File&) = delete;
  ~Utf16File();

  // Read: the file must exist. Write: created or emptied, then a BOM.
  // Append: created when missing; a file shorter than its BOM gets one. An
  // existing file cut in the middle of a character or of a line is first
  // completed (a zero byte, a line end) so that appended rows stay readable.
  bool open(const QString& path, Mode mode);
  bool isOpen() const { return file_.isOpen(); }
  // Size of the file in bytes (BOM included), as it was after open.
  qint64 sizeAtOpen() const { return sizeAtOpen_; }
  // Current size in bytes.
  qint64 size() const { return file_.size(); }
  // Writes the UTF-16LE code units of text.
  bool write(QStringView text);
  // Reads the rest of the file (after a BOM when one is there) as text.
  // A UTF-8 BOM switches to UTF-8; without BOM the text is taken as UTF-16LE;
  // an odd last byte is dropped.
  bool readAll(QString& text);
  // The raw bytes of the whole file.
  bool readBytes(QByteArray& bytes);
  bool close();
  QString errorText() const { return error_; }

  // "r, ccs=UNICODE" and its siblings, for messages.
  static QString modeText(Mode mode);

 private:
  QFile file_;
  qint64 sizeAtOpen_ = 0;
  QString error_;
};

// Decodes the bytes of a whole sample file as readAll does.
QString decodeUtf16File(const QByteArray& bytes);

}  // namespace mv
