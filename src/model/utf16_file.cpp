/*
 * Keeps one QFile and an error text behind a small text interface. Opening fixes the start of the
 * file (a new byte-order mark) or its end (a completed character and line), so later writes only
 * add raw code units. Reading goes back to the first byte and either decodes the content or hands
 * out the bytes. Each open clears the error text; close reports failures that buffering had held
 * back.
 */
#include "model/utf16_file.h"

#include <algorithm>
#include <QtEndian>

namespace mv {

Utf16File::~Utf16File() {
  if (file_.isOpen()) file_.close();
}

QString Utf16File::modeText(Mode mode) {
  switch (mode) {
    case Mode::Read:
      return QStringLiteral("r, ccs=UNICODE");
    case Mode::Write:
      return QStringLiteral("w, ccs=UNICODE");
    case Mode::Append:
      break;
  }
  return QStringLiteral("a+, ccs=UNICODE");
}

bool Utf16File::open(const QString& path, Mode mode) {
  // One object can be opened again and again: the earlier file is closed first, since QFile must
  // not be renamed while open.
  if (file_.isOpen()) file_.close();
  error_.clear();
  file_.setFileName(path);
  QIODevice::OpenMode flags = QIODevice::ReadOnly;
  if (mode == Mode::Write) flags = QIODevice::WriteOnly | QIODevice::Truncate;
  if (mode == Mode::Append) flags = QIODevice::ReadWrite;
  if (mode == Mode::Read && !file_.exists()) {
    error_ = QStringLiteral("file not found");
    return false;
  }
  if (!file_.open(flags)) {
    error_ = file_.errorString();
    return false;
  }
  // Taken before the append repair below, so after opening a damaged file size() can be larger
  // than this value.
  sizeAtOpen_ = file_.size();
  static const char kBom[2] = {'\xFF', '\xFE'};
  if (mode == Mode::Write) {
    if (file_.write(kBom, 2) != 2) {
      error_ = file_.errorString();
      file_.close();
      return false;
    }
    sizeAtOpen_ = 0;
    return true;
  }
  if (mode == Mode::Append) {
    QByteArray repair;
    if (sizeAtOpen_ < 2) {
      // Empty (or a lone byte): start it as a new file.
      if (!file_.resize(0)) {
        error_ = file_.errorString();
        file_.close();
        return false;
      }
      repair = QByteArray(kBom, 2);
    } else {
      // The zero byte completes the cut character. For a 7-byte file the check below then reads
      // only byte 6, finds no full line end, and the repair becomes 00 0D 00 0A 00, which makes 12
      // bytes.
      if (sizeAtOpen_ % 2 != 0) repair.append('\0');
      // A last line without its line end would swallow the first new row.
      if (sizeAtOpen_ > 2 && file_.seek(sizeAtOpen_ - (sizeAtOpen_ % 2 != 0 ? 1 : 2))) {
        const QByteArray last = file_.read(2);
        const bool endsWithNewline = last.size() == 2 && sizeAtOpen_ % 2 == 0 &&
                                     (last == QByteArray("\n\0", 2) || last == QByteArray("\r\0", 2));
        if (!endsWithNewline) repair.append(QByteArray("\r\0\n\0", 4));
      }
    }
    // The file is open for reading and writing, not in append mode, so the check above has moved
    // the position. Without this seek the repair and the new rows could overwrite old text.
    if (!file_.seek(file_.size())) {
      error_ = file_.errorString();
      file_.close();
      return false;
    }
    if (!repair.isEmpty() && file_.write(repair) != repair.size()) {
      error_ = file_.errorString();
      file_.close();
      return false;
    }
  }
  return true;
}

bool Utf16File::write(QStringView text) {
  if (!file_.isOpen()) return false;
  if (text.isEmpty()) return true;
  const qint64 bytes = text.size() * 2;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  const qint64 written = file_.write(reinterpret_cast<const char*>(text.utf16()), bytes);
#else
  // The file order is little-endian whatever the machine, so a big-endian host swaps into a copy.
  QByteArray le(bytes, Qt::Uninitialized);
  qToLittleEndian<quint16>(text.utf16(), text.size(), le.data());
  const qint64 written = file_.write(le);
#endif
  if (written != bytes) {
    error_ = file_.errorString();
    return false;
  }
  return true;
}

QString decodeUtf16File(const QByteArray& bytes) {
  if (bytes.size() >= 3 && bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  qsizetype start = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) start = 2;
  // Integer division drops an odd last byte: 7 bytes with a BOM give (7 - 2) / 2 = 2 characters.
  const qsizetype units = (bytes.size() - start) / 2;
  QString text(units, Qt::Uninitialized);
  qFromLittleEndian<quint16>(bytes.constData() + start, units, text.data());
  return text;
}

bool Utf16File::readAll(QString& text) {
  if (!file_.isOpen()) return false;
  file_.seek(0);
  const QByteArray bytes = file_.readAll();
  if (file_.error() != QFileDevice::NoError) {
    error_ = file_.errorString();
    return false;
  }
  text = decodeUtf16File(bytes);
  return true;
}

bool Utf16File::readBytes(QByteArray& bytes) {
  if (!file_.isOpen()) return false;
  file_.seek(0);
  // Into the caller's buffer, which keeps its capacity: a caller reading
  // many large files reuses one allocation instead of mapping and unmapping
  // fresh memory for each.
  const qint64 expected = std::max<qint64>(0, file_.size());
  bytes.resize(static_cast<qsizetype>(expected));
  qint64 got = 0;
  // A read may return less than asked for, so it repeats until the expected size is reached. An
  // end or error stops it early, and the buffer is then cut to what arrived.
  while (got < expected) {
    const qint64 n = file_.read(bytes.data() + got, expected - got);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(static_cast<qsizetype>(got));
  if (got == expected) bytes.append(file_.readAll());  // grown meanwhile
  if (file_.error() != QFileDevice::NoError) {
    error_ = file_.errorString();
    return false;
  }
  return true;
}

bool Utf16File::close() {
  if (!file_.isOpen()) return true;
  // Flushed explicitly because QFile's own close ignores flush errors; a full disk may show only
  // here. An error text kept from an earlier failed write is not overwritten.
  const bool flushed = file_.flush();
  const bool ok = flushed && file_.error() == QFileDevice::NoError;
  if (!ok && error_.isEmpty()) error_ = file_.errorString();
  file_.close();
  return ok;
}

}  // namespace mv
