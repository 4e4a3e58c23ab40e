#include "housekeeping/sample_rewrite.h"

#include "model/csv_fields.h"
#include "model/number_io.h"
#include "model/sample_file_lock.h"
#include "model/utf16_file.h"
#include "platform/durable_file.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <tuple>

namespace mv {
namespace {

constexpr int kRewriteTries = 3;

using DropRule = std::function<bool(const SampleRowKey&)>;

std::function<void(const QString&)>& readHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

bool statOf(const QString& path, qint64& size, qint64& mtimeNs) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  size = st.st_size;
  mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

SampleRowKey SampleRowKey::Of(const CKRResult& r) {
  return {r.m_strTerminalCode, r.m_strRecogDateTime, r.m_nRecogNumber, r.m_nItemNumber, r.m_nSubNumber,
          r.m_resultData.m_strItemCode};
}

bool SampleRowKey::operator==(const SampleRowKey& o) const {
  return recogNumber == o.recogNumber && itemNumber == o.itemNumber && subNumber == o.subNumber &&
         terminalCode == o.terminalCode && recogDateTime == o.recogDateTime && itemCode == o.itemCode;
}

bool SampleRowKey::operator<(const SampleRowKey& o) const {
  return std::tie(terminalCode, recogDateTime, recogNumber, itemNumber, subNumber, itemCode) <
         std::tie(o.terminalCode, o.recogDateTime, o.recogNumber, o.itemNumber, o.subNumber, o.itemCode);
}

bool ParseSampleRowKey(QStringView line, SampleRowKey& key) {
  thread_local std::vector<csv::Field> fields;
  csv::split(line, fields);
  // Key columns, data type, item code, rank and the similarity at least.
  if (fields.size() < 9 || fields[6].raw.isEmpty()) return false;
  key.terminalCode = fields[0].value();
  key.recogDateTime = fields[1].value();
  key.recogNumber = num::leadingInt(fields[2].raw);
  key.itemNumber = num::leadingInt(fields[3].raw);
  key.subNumber = num::leadingInt(fields[5].raw);
  key.itemCode = fields[6].value();
  return true;
}

bool ReadSampleFileLines(const QString& path, SampleFileLines& lines, QString* error) {
  lines = SampleFileLines{};
  if (!statOf(path, lines.size, lines.mtimeNs)) {
    if (errno == ENOENT) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  lines.exists = true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (error) *error = file.errorString();
    return false;
  }
  const QString text = decodeUtf16File(bytes);
  QStringView rest(text), line;
  bool first = true;
  while (csv::nextLine(rest, line)) {
    if (csv::trimmed(line).isEmpty()) continue;
    if (first) {
      lines.header = line.toString();
      first = false;
    } else {
      lines.rows.push_back(line.toString());
    }
  }
  return true;
}

QByteArray EncodeSampleFile(const QString& header, const std::vector<QString>& rows) {
  QString text;
  if (!rows.empty()) {
    qsizetype size = header.size() + 2;
    for (const QString& r : rows) size += r.size() + 2;
    text.reserve(size);
    text.append(header).append(u"\r\n");
    for (const QString& r : rows) text.append(r).append(u"\r\n");
  }
  QByteArray bytes(2 + text.size() * 2, Qt::Uninitialized);
  bytes[0] = '\xFF';
  bytes[1] = '\xFE';
  qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + 2);
  return bytes;
}

bool SampleFileUnchanged(const QString& path, const SampleFileLines& lines) {
  qint64 size = 0, mtime = 0;
  if (!statOf(path, size, mtime)) return !lines.exists;
  return lines.exists && size == lines.size && mtime == lines.mtimeNs;
}

void SetSampleRewriteReadHookForTest(std::function<void(const QString& path)> hook) { readHook() = std::move(hook); }

void AfterSampleRewriteRead(const QString& path) {
  if (readHook()) readHook()(path);
}

namespace {

// The rewrite itself; ruleForTry gives the rule of each try afresh.
RewriteResult rewrite(const QString& path, const std::function<DropRule()>& ruleForTry) {
  RewriteResult result;
  SampleFileLock lock(path);
  for (int attempt = 1; attempt <= kRewriteTries; ++attempt) {
    const DropRule drop = ruleForTry();
    SampleFileLines lines;
    if (!ReadSampleFileLines(path, lines, &result.detail)) {
      result.status = RewriteStatus::ReadFailed;
      return result;
    }
    if (!lines.exists) {
      result.status = RewriteStatus::Missing;
      return result;
    }
    std::vector<QString> kept;
    kept.reserve(lines.rows.size());
    int removed = 0;
    SampleRowKey key;
    for (QString& row : lines.rows) {
      if (ParseSampleRowKey(row, key) && drop(key)) {
        ++removed;
      } else {
        kept.push_back(std::move(row));
      }
    }
    result.removed = removed;
    if (removed == 0) {
      result.status = RewriteStatus::Unchanged;
      return result;
    }
    const QByteArray bytes = EncodeSampleFile(lines.header, kept);
    AfterSampleRewriteRead(path);
    // Another program (a child terminal) may have appended meanwhile: read
    // the file again rather than drop its rows.
    if (!SampleFileUnchanged(path, lines)) continue;
    QString error;
    if (!writeFileDurably(path, bytes, {}, &error)) {
      result.status = RewriteStatus::WriteFailed;
      result.detail = error;
      return result;
    }
    result.status = RewriteStatus::Rewritten;
    return result;
  }
  result.status = RewriteStatus::WriteFailed;
  result.detail = QStringLiteral("the file kept changing while it was rewritten");
  return result;
}

}  // namespace

RewriteResult RewriteSampleFile(const QString& path, const std::function<bool(const SampleRowKey&)>& drop) {
  return rewrite(path, [&drop] { return drop; });
}

RewriteResult RewriteSampleFile(const QString& path, const std::multiset<SampleRowKey>& keys) {
  return rewrite(path, [&keys] {
    // Each try consumes its own copy of the list.
    return DropRule([remaining = keys](const SampleRowKey& key) mutable {
      const auto it = remaining.find(key);
      if (it == remaining.end()) return false;
      remaining.erase(it);
      return true;
    });
  });
}

}  // namespace mv
