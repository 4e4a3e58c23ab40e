#include "housekeeping/sample_rewrite.h"

#include "model/csv_fields.h"
#include "model/number_io.h"
#include "model/sample_file_lock.h"
#include "platform/durable_file.h"

#include <memory>
#include <tuple>

namespace mv {
namespace {

constexpr int kRewriteTries = 3;

using DropRule = std::function<bool(const SampleRowKey&)>;

std::function<void(const QString&)>& readHook() {
  static std::function<void(const QString&)> hook;
  return hook;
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
    // Another program of ours appending to the file (a child terminal's
    // sales, on its share) holds off from the read to the rename: a row it
    // wrote meanwhile would go into the file being replaced.
    const SampleFileProgramLock shared(path);
    if (shared.busy()) {
      result.status = RewriteStatus::WriteFailed;
      result.locked = true;
      result.detail = QStringLiteral("another program kept the file locked for %1 s")
                          .arg(QString::number(SampleFileProgramLock::Wait().count() / 1000.0));
      return result;
    }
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
    // Made after the lock looked for it: locked at the next try.
    if (shared.outcome() == SampleFileProgramLock::Outcome::NoFile) continue;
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
    QString error;
    DurableWrite write;
    if (!write.prepare(path, EncodeSampleFile(lines.header, kept), {}, &error)) {
      result.status = RewriteStatus::WriteFailed;
      result.detail = error;
      return result;
    }
    AfterSampleRewriteRead(path);
    // Another program (a child terminal, one that takes no lock of ours) may
    // have appended meanwhile, up to the new file's sync: read the file
    // again rather than drop its rows (the write is discarded).
    if (!SampleFileUnchanged(path, lines)) continue;
    if (!write.commit(&error)) {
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

RewriteResult RewriteSampleFile(const QString& path, const std::multiset<SampleRowKey>& keys,
                                std::multiset<SampleRowKey>* notFound) {
  // Each try consumes its own copy of the list; what the last try left is
  // what the file did not hold.
  auto remaining = std::make_shared<std::multiset<SampleRowKey>>();
  const RewriteResult result = rewrite(path, [&keys, remaining] {
    *remaining = keys;
    return DropRule([remaining](const SampleRowKey& key) {
      const auto it = remaining->find(key);
      if (it == remaining->end()) return false;
      remaining->erase(it);
      return true;
    });
  });
  if (notFound) *notFound = result.ok() ? std::move(*remaining) : keys;
  return result;
}

}  // namespace mv
