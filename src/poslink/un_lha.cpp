/*
 * Unpacks an LHA archive in two stages, so that nothing gets its final name before the whole
 * archive has passed. Extract first walks the entries through liblhasa: StoredName takes the name
 * from the raw header, SafeEntryName and IsPlainFile decide whether the entry is taken, and its
 * data go to a temporary file while length and CRC are checked. The second stage renames those
 * files in archive order. Source counts the bytes lhasa takes, which lets EndsCleanly tell a
 * proper end from a broken header once no further entry comes.
 */
#include "poslink/un_lha.h"

#include "foundation/log_manager.h"
#include "platform/durable_file.h"
#include "platform/text_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <lhasa.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace mv::pos {

QString SafeEntryName(const QString& storedName) {
  if (storedName.isEmpty() || storedName.contains(QChar(u'\0'))) return {};
  if (storedName.front() == u'/' || storedName.front() == u'\\') return {};
  if (storedName.size() >= 2 && storedName[1] == u':') return {};  // a drive: "C:..."
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  // split keeps empty parts, so there is at least one and back() is valid; "dir/" gives "dir" and
  // "", and the empty last part refuses it.
  const QStringList parts = storedName.split(separators);
  for (const QString& part : parts) {
    if (part == u"..") return {};
  }
  const QString& last = parts.back();
  if (last.isEmpty() || last == u".") return {};
  return last;
}

}  // namespace mv::pos

namespace {

const QString kContext = QStringLiteral("CUnLha::Extract");

// The archive file with the count of bytes lhasa has taken from it.
struct Source {
  FILE* file = nullptr;
  qint64 pos = 0;
};

int SourceRead(void* handle, void* buf, size_t len) {
  auto* s = static_cast<Source*>(handle);
  const size_t n = std::fread(buf, 1, len, s->file);
  if (n == 0 && std::ferror(s->file)) return -1;
  s->pos += static_cast<qint64>(n);
  return static_cast<int>(n);
}

int SourceSkip(void* handle, size_t bytes) {
  auto* s = static_cast<Source*>(handle);
  if (fseeko(s->file, static_cast<off_t>(bytes), SEEK_CUR) != 0) return 0;
  s->pos += static_cast<qint64>(bytes);
  return 1;
}

const LHAInputStreamType kSourceType = {SourceRead, SourceSkip, nullptr};

// Takes the running value and returns the new one, so an entry can be fed block by block, starting
// from 0. The table holds the eight shift steps for each byte value; entry 1, for example, is
// 0xC0C1.
uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t n) {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
      t[i] = static_cast<uint16_t>(r);
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

unsigned ReadLe(const uint8_t* p, size_t width) {
  unsigned v = 0;
  for (size_t i = width; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// The file name (0x01) and folder name (0x02, elements separated by 0xFF) of
// the extended headers starting with the size field at offset.
void ReadExtendedNames(const uint8_t* raw, size_t n, size_t offset, size_t field, QByteArray& file,
                       QByteArray& folder) {
  while (offset + field <= n) {
    const size_t len = ReadLe(raw + offset, field);
    // A size counts the type byte, the data and the next size field. With field 2, offset 24 and
    // size 10, the type is at 26, seven data bytes start at 27 and the next size is at 34. Zero
    // ends the chain; a size too small, or one reaching past the header, ends it too before
    // anything is read.
    if (len == 0 || len < field + 1 || offset + field + len > n) return;
    const uint8_t* ext = raw + offset + field;
    const QByteArray data(reinterpret_cast<const char*>(ext + 1), static_cast<qsizetype>(len - field - 1));
    if (ext[0] == 0x01) file = data;
    if (ext[0] == 0x02) folder = data;
    offset += len;
  }
}

// The entry's name as stored (the library lower-cases all-capital names and
// folds "..", which must not happen before the name is checked).
QString StoredName(const LHAFileHeader* h) {
  const uint8_t* raw = h->raw_data;
  const size_t n = h->raw_data_len;
  QByteArray file;
  QByteArray folder;
  if (h->header_level <= 1) {
    if (n < 22 || 22 + static_cast<size_t>(raw[21]) > n) return {};
    file = QByteArray(reinterpret_cast<const char*>(raw + 22), raw[21]);
    // The size in byte 0 leaves out the first two bytes, and the first extended size field is the
    // last two bytes of that base header, so it starts at raw[0] itself.
    if (h->header_level == 1) ReadExtendedNames(raw, n, raw[0], 2, file, folder);
  } else if (h->header_level == 2) {
    ReadExtendedNames(raw, n, 24, 2, file, folder);
  } else {
    ReadExtendedNames(raw, n, 28, 4, file, folder);
  }
  folder.replace('\xFF', '/');
  if (!folder.isEmpty() && !folder.endsWith('/')) folder.append('/');
  // Decoded before SafeEntryName splits it, since the second byte of a CP932 character can be
  // 0x5C, the code of a backslash.
  return mv::fromAnsi(folder + file);
}

bool IsPlainFile(const LHAFileHeader* h) {
  if (qstrcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0) return false;  // folder or link
  // Type bits of 0 mean that only permissions were stored, so the entry passes as a file; so does
  // one without Unix permissions.
  if (LHA_FILE_HAVE_EXTRA(h, LHA_FILE_UNIX_PERMS)) {
    const unsigned type = h->unix_perms & 0170000;
    if (type != 0 && type != 0100000) return false;  // device, pipe, socket
  }
  return true;
}

struct Staged {
  std::unique_ptr<QTemporaryFile> file;
  QString target;
};

// Whether the bytes after the last entry end the archive: nothing more, or
// the end mark 0.
bool EndsCleanly(FILE* f, qint64 at) {
  if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0) return false;
  const int c = std::fgetc(f);
  return c == EOF ? !std::ferror(f) : c == 0;
}

}  // namespace

int CUnLha::Extract(const QString& archivePath) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  m_extracted.clear();
  const QString folder = QFileInfo(archivePath).absolutePath();
  Source source;
  source.file = std::fopen(QFile::encodeName(archivePath).constData(), "rb");
  if (!source.file) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot open %1").arg(archivePath));
    return LHA_ERROR_OPEN;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closer(source.file, &std::fclose);
  LHAInputStream* stream = lha_input_stream_new(&kSourceType, &source);
  LHAReader* reader = stream ? lha_reader_new(stream) : nullptr;
  if (!reader) {
    if (stream) lha_input_stream_free(stream);
    return LHA_ERROR_OPEN;
  }
  lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);

  int result = LHA_OK;
  std::vector<Staged> staged;
  int entries = 0;
  qint64 unpacked = 0;
  qint64 nextHeader = -1;  // where the entry after the last one must start
  std::vector<uint8_t> buffer(64 * 1024);
  auto fail = [&](int code, const QString& why) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("%1: %2").arg(archivePath, why));
    result = code;
  };
  while (result == LHA_OK) {
    LHAFileHeader* h = lha_reader_next_file(reader);
    if (!h) {
      // nextHeader below 0 means no entry was found, so the file itself must be empty or start
      // with the end mark to count as an archive without entries.
      const bool clean = nextHeader < 0 ? EndsCleanly(source.file, 0) : EndsCleanly(source.file, nextHeader);
      if (!clean) fail(LHA_ERROR_CORRUPT, QStringLiteral("broken entry header"));
      break;
    }
    // Taken while pos stands at the first data byte, just past the header; reading the data would
    // move it on.
    nextHeader = source.pos + static_cast<qint64>(h->compressed_length);
    if (++entries > kMaxEntries) {
      fail(LHA_ERROR_LIMIT, QStringLiteral("more than %1 entries").arg(kMaxEntries));
      break;
    }
    const QString stored = StoredName(h);
    const QString name = mv::pos::SafeEntryName(stored);
    if (name.isEmpty() || !IsPlainFile(h)) {
      CKRLogManager::Write(KR_LOG_WARNING, kContext, QStringLiteral("entry skipped: \"%1\"").arg(stored));
      continue;
    }
    // Written as a subtraction so that no sum can overflow; unpacked never exceeds the limit, so
    // the right side stays at 0 or more.
    if (static_cast<qint64>(h->length) > kMaxUnpackedBytes - unpacked) {
      fail(LHA_ERROR_LIMIT, QStringLiteral("more than %1 bytes unpacked").arg(kMaxUnpackedBytes));
      break;
    }
    Staged entry;
    entry.file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.unlha-XXXXXX.tmp"));
    entry.target = folder + u'/' + name;
    if (!entry.file->open()) {
      fail(LHA_ERROR_WRITE, entry.file->errorString());
      break;
    }
    uint16_t crc = 0;
    qint64 length = 0;
    while (true) {
      const size_t n = lha_reader_read(reader, buffer.data(), buffer.size());
      if (n == 0) break;
      length += static_cast<qint64>(n);
      // More data than the header states: stop before writing them and let the length check after
      // the loop report it.
      if (length > static_cast<qint64>(h->length)) break;
      crc = Crc16(crc, buffer.data(), n);
      if (entry.file->write(reinterpret_cast<const char*>(buffer.data()), static_cast<qint64>(n)) !=
          static_cast<qint64>(n)) {
        fail(LHA_ERROR_WRITE, entry.file->errorString());
        break;
      }
    }
    if (result != LHA_OK) break;
    if (length != static_cast<qint64>(h->length) || crc != h->crc) {
      fail(LHA_ERROR_CORRUPT, QStringLiteral("data of \"%1\" do not match its header").arg(stored));
      break;
    }
    unpacked += length;
    if (!entry.file->flush()) {
      fail(LHA_ERROR_WRITE, entry.file->errorString());
      break;
    }
    entry.file->close();
    staged.push_back(std::move(entry));
  }
  // Reached on failures too, which is why the loop breaks and does not return. The reader goes
  // first because it still refers to the stream.
  lha_reader_free(reader);
  lha_input_stream_free(stream);
  if (result != LHA_OK) return result;  // the temporary files go with `staged`

  for (Staged& entry : staged) {
    const QByteArray from = QFile::encodeName(entry.file->fileName());
    const QByteArray to = QFile::encodeName(entry.target);
    if (mv::fileOps().rename(from.constData(), to.constData()) != 0) {
      fail(LHA_ERROR_WRITE, QStringLiteral("cannot write %1").arg(entry.target));
      return result;
    }
    // The file now has its final name, so the QTemporaryFile must not remove it when staged is
    // destroyed.
    entry.file->setAutoRemove(false);
    const QString name = QFileInfo(entry.target).fileName();
    // A repeated name moves to the place of its later entry: x, y, x gives y, x.
    m_extracted.removeAll(name);
    m_extracted.append(name);
  }
  return result;
}
