#include "model/result_list_map.h"

#include "model/csv_fields.h"
#include "model/file_name_part.h"
#include "model/sample_file_lock.h"
#include "model/utf16_file.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"
#include "platform/text_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

namespace {

const QString kSamplePrefix = QStringLiteral("RecogItem_");

// The different characters of text the ANSI code page has no form for, the
// first few of them.
QString UnmappableCharacters(const QString& text) {
  constexpr int kShown = 10;
  QString shown;
  QSet<QString> seen;
  for (qsizetype i = 0; i < text.size() && seen.size() < kShown; ++i) {
    if (text[i].unicode() < 0x80) continue;
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString c = text.mid(i, n);
    i += n - 1;
    int bad = 0;
    if (seen.contains(c) || (mv::toAnsi(c, &bad), bad == 0)) continue;
    seen.insert(c);
    shown += c;
  }
  return shown;
}

}  // namespace

CKRResultListMap::CKRResultListMap(const CKRResultListMap& other) : std::map<QString, CKRResultList>() { Copy(other); }

CKRResultListMap& CKRResultListMap::operator=(const CKRResultListMap& other) {
  Copy(other);
  return *this;
}

void CKRResultListMap::Copy(const CKRResultListMap& src) {
  if (&src == this) return;
  clear();
  for (const auto& [code, list] : src) list.Copy((*this)[code]);
  m_pProgress = src.m_pProgress;
  m_nProgressSpan = src.m_nProgressSpan;
  m_strError = src.m_strError;
  m_pStopEvents = src.m_pStopEvents;
  m_dwWaitResult = src.m_dwWaitResult;
  m_loadStats = src.m_loadStats;
}

void CKRResultListMap::Clear() {
  clear();
  m_pProgress = nullptr;
  m_nProgressSpan = 0;
  m_strError.clear();
  m_pStopEvents = nullptr;
  m_dwWaitResult = mv::kWaitTimeout;
  m_loadStats = LoadStats{};
}

int CKRResultListMap::GetResultCount() const {
  long long n = 0;
  for (const auto& entry : *this) n += static_cast<long long>(entry.second.size());
  return static_cast<int>(n);
}

bool CKRResultListMap::stopRequested() {
  if (m_pStopEvents == nullptr) return false;
  m_dwWaitResult = m_pStopEvents->poll();
  return m_dwWaitResult != mv::kWaitTimeout;
}

bool CKRResultListMap::ParseSampleFileName(const QString& path, QString& terminalKey, QString& dateKey) {
  terminalKey.clear();
  dateKey.clear();
  const QString base = QFileInfo(path).completeBaseName();
  const qsizetype last = base.lastIndexOf(u'_');
  if (last < 0) return false;
  dateKey = KRUnescapeFileNamePart(base.mid(last + 1));
  const QString front = base.left(last);
  if (front.startsWith(kSamplePrefix, Qt::CaseInsensitive)) {
    // Everything between the prefix and the date is the terminal code, so a
    // code holding "_" keeps its whole text.
    terminalKey = KRUnescapeFileNamePart(front.mid(kSamplePrefix.size()));
    return true;
  }
  const qsizetype second = front.lastIndexOf(u'_');
  if (second >= 0) terminalKey = KRUnescapeFileNamePart(front.mid(second + 1));
  return false;
}

QString CKRResultListMap::SampleFilePath(const QString& folder, const QString& terminalCode, const QString& date) {
  QString dir = folder;
  while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\'))) dir.chop(1);
  return dir + u'/' + kSamplePrefix + KREscapeFileNamePart(terminalCode) + u'_' +
         KREscapeFileNamePart(date, QStringLiteral("_")) + QStringLiteral(".csv");
}

namespace {

struct ViewHash {
  using is_transparent = void;
  size_t operator()(QStringView v) const noexcept { return qHash(v); }
};
struct ViewEqual {
  using is_transparent = void;
  bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};
// Rows per item code.
using RowCounts = std::unordered_map<QString, qsizetype, ViewHash, ViewEqual>;

// The item code of a sample row (its seventh field) without splitting the
// whole row; empty when the row is too short or the code holds a quote.
QStringView ItemCodeField(QStringView line) {
  qsizetype start = 0;
  for (int field = 0; field < 6; ++field) {
    const qsizetype comma = line.indexOf(u',', start);
    if (comma < 0) return {};
    start = comma + 1;
  }
  const qsizetype comma = line.indexOf(u',', start);
  QStringView code = mv::csv::trimmed(line.sliced(start, (comma < 0 ? line.size() : comma) - start));
  if (code.size() >= 2 && code.startsWith(u'"') && code.endsWith(u'"')) code = code.sliced(1, code.size() - 2);
  return code.contains(u'"') ? QStringView() : code;
}

// A sample file's text, viewed in place in bytes when it is UTF-16 LE (no
// copy on a little-endian machine), else decoded once into decoded. Null
// when the file cannot be read.
// The text of a sample file; null when there is none to read. *unreadable
// (when given) is set when the file is there but could not be read.
QStringView ReadSampleText(const QString& path, QByteArray& bytes, QString& decoded, bool* unreadable = nullptr) {
  bytes.resize(0);  // keeps the buffer for the next file
  decoded.clear();
  if (unreadable) *unreadable = false;
  if (!QFileInfo::exists(path)) return {};
  mv::Utf16File file;
  if (!CKRResult::OpenRecogFile(file, path, mv::Utf16File::Mode::Read, 10, 100)) {
    if (unreadable) *unreadable = true;
    return {};
  }
  if (file.size() <= 2) return {};
  const bool read = file.readBytes(bytes);
  file.close();
  if (!read) {
    if (unreadable) *unreadable = true;
    return {};
  }
  QStringView text;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  if (!bytes.startsWith("\xEF\xBB\xBF")) {
    qsizetype start = 0;
    if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) start = 2;
    text = QStringView(reinterpret_cast<const char16_t*>(bytes.constData() + start), (bytes.size() - start) / 2);
  }
#endif
  if (text.isNull()) {
    decoded = mv::decodeUtf16File(bytes);
    text = decoded.isNull() ? QStringView(u"") : QStringView(decoded);
  }
  return text;
}

}  // namespace

KRSpareSamples::KRSpareSamples(CKRResultListMap&& old) {
  m_features.reserve(static_cast<size_t>(old.GetResultCount()));
  for (auto& [code, list] : old) {
    for (CKRResult& r : list) {
      if (r.m_arrFeature.capacity() > 0) m_features.push_back(std::move(r.m_arrFeature));
    }
    std::vector<CKRResult>& array = m_lists[code];
    array.swap(list);
    array.clear();  // keeps its capacity
  }
  old.clear();
}

std::vector<double> KRSpareSamples::TakeFeatures() {
  if (m_features.empty()) return {};
  std::vector<double> v = std::move(m_features.back());
  m_features.pop_back();
  return v;
}

void KRSpareSamples::GiveList(const QString& code, CKRResultList& list) {
  if (!list.empty()) return;
  const auto found = m_lists.find(code);
  if (found == m_lists.end()) return;
  list.swap(found->second);
  m_lists.erase(found);
}

bool CKRResultListMap::LoadCsv(const QStringList& paths, int featureCount, int filesPerTerminal,
                               KRSpareSamples* spare) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRResultListMap::LoadCsv"));
  m_loadStats = LoadStats{};
  // Terminal key (ascending) -> date key (newest first) -> paths. With a
  // limit the limit counts days, so a later path with the same keys replaces
  // the earlier one; without one every path given is read once (files chosen
  // from several folders may share a name, and names outside the pattern
  // give no keys at all).
  const bool limited = filesPerTerminal >= 1;
  std::map<QString, std::map<QString, QStringList, std::greater<QString>>> groups;
  long long distinct = 0;
  for (const QString& path : paths) {
    if (stopRequested()) return false;
    QString terminal, date;
    ParseSampleFileName(path, terminal, date);
    QStringList& same = groups[terminal][date];
    if (limited) {
      same = QStringList{path};
    } else if (!same.contains(path)) {
      same.append(path);
      ++distinct;
    }
  }
  const long long total = limited ? static_cast<long long>(filesPerTerminal) * groups.size() : distinct;
  std::vector<QString> chosen;
  for (const auto& [terminal, dates] : groups) {
    int taken = 0;
    for (const auto& [date, same] : dates) {
      if (limited && taken >= filesPerTerminal) break;
      ++taken;
      chosen.insert(chosen.end(), same.begin(), same.end());
    }
  }

  // The rows per item first (item codes only), so that each item's list is
  // allocated once at its final size: growing the lists row by row moved
  // every sample several times into ever new memory, which on a worker
  // thread's own malloc arena cost as much again as the parsing.
  QByteArray bytes;
  QString decoded;
  RowCounts counts;
  // (Short: a stop is looked for once per file of the load below.)
  for (const QString& path : chosen) {
    QStringView rest = ReadSampleText(path, bytes, decoded);
    QStringView line;
    bool header = true;
    while (mv::csv::nextLine(rest, line)) {
      if (mv::csv::trimmed(line).isEmpty()) continue;
      if (std::exchange(header, false)) continue;
      const QStringView code = ItemCodeField(line);
      if (code.isEmpty()) continue;
      const auto found = counts.find(code);
      if (found != counts.end()) ++found->second;
      else counts.emplace(code.toString(), 1);
    }
  }

  mv::ProgressRun progress(m_pProgress, m_nProgressSpan, total);
  for (const QString& path : chosen) {
    if (stopRequested()) return false;
    bool unreadable = false;
    QStringView rest = ReadSampleText(path, bytes, decoded, &unreadable);
    if (unreadable) {
      m_loadStats.unreadable.append(path);
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResultListMap::LoadCsv"),
                           QStringLiteral("the file could not be read: %1").arg(path));
    }
    if (rest.isNull()) continue;
    ++m_loadStats.files;
    m_loadStats.bytes += bytes.size();

    QStringView line;
    int lines = 0;
    long long skipped = 0;
    // Rows of one file often belong to a few items: remember the last list,
    // by its key (a list edited by its owner may hold other codes).
    iterator last = end();
    while (mv::csv::nextLine(rest, line)) {
      if (mv::csv::trimmed(line).isEmpty()) continue;
      if (++lines == 1) continue;  // header
      CKRResult r;
      if (spare != nullptr) r.m_arrFeature = spare->TakeFeatures();
      if (!r.ParseRecogItemCsv(line, featureCount)) {
        ++skipped;
        continue;
      }
      if (last == end() || last->first != r.m_resultData.m_strItemCode) {
        last = try_emplace(r.m_resultData.m_strItemCode).first;
        if (spare != nullptr) spare->GiveList(last->first, last->second);
        const auto counted = counts.find(QStringView(last->first));
        if (counted != counts.end()) {
          last->second.reserve(last->second.size() + static_cast<size_t>(counted->second));
          counts.erase(counted);
        }
      }
      last->second.push_back(std::move(r));
      ++m_loadStats.rows;
    }
    if (skipped > 0) {
      m_loadStats.skipped += skipped;
      CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CKRResultListMap::LoadCsv"),
                           QStringLiteral("%1 rows could not be read in %2").arg(skipped).arg(path));
    }
    if (lines >= 2) progress.step();
  }
  for (auto& entry : *this) {
    std::sort(entry.second.begin(), entry.second.end(), [](const CKRResult& a, const CKRResult& b) {
      return b.m_strRecogDateTime < a.m_strRecogDateTime;
    });
  }
  progress.finish();
  return true;
}

bool CKRResultListMap::SaveCsv(const QString& folder) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRResultListMap::SaveCsv"));
  const int total = GetResultCount();
  mv::ProgressRun progress(m_pProgress, m_nProgressSpan, total);
  // Sort views of the results, not copies.
  std::vector<const CKRResult*> sorted;
  sorted.reserve(static_cast<size_t>(total));
  for (const auto& entry : *this) {
    for (const CKRResult& r : entry.second) sorted.push_back(&r);
  }
  std::sort(sorted.begin(), sorted.end(), [](const CKRResult* a, const CKRResult* b) {
    if (a->m_strTerminalCode != b->m_strTerminalCode) return a->m_strTerminalCode < b->m_strTerminalCode;
    if (a->m_strRecogDateTime != b->m_strRecogDateTime) return a->m_strRecogDateTime < b->m_strRecogDateTime;
    return a->m_nItemNumber < b->m_nItemNumber;
  });

  bool ok = true;
  mv::Utf16File file;
  QString path;
  QString rows;
  // The locks of the file being written (within the program and between
  // programs), held from its opening to its close.
  std::unique_ptr<mv::SampleFileLock> lock;
  std::unique_ptr<mv::SampleFileProgramLock> shared;
  auto flush = [&]() {
    if (!file.isOpen()) {
      shared.reset();
      lock.reset();
      return;
    }
    const bool written = file.write(rows);
    const bool closed = file.close();
    if (!written || !closed) {
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResultListMap::SaveCsv"),
                           QStringLiteral("%1 (%2)").arg(file.errorText(), path));
      ok = false;
    }
    rows.clear();
    shared.reset();
    lock.reset();
  };

  const CKRResult* prev = nullptr;
  for (const CKRResult* r : sorted) {
    const QStringView date = QStringView(r->m_strRecogDateTime).left(8);
    if (prev == nullptr || prev->m_strTerminalCode != r->m_strTerminalCode ||
        QStringView(prev->m_strRecogDateTime).left(8) != date) {
      flush();
      path = SampleFilePath(folder, r->m_strTerminalCode, date.toString());
      lock = std::make_unique<mv::SampleFileLock>(path);
      shared = std::make_unique<mv::SampleFileProgramLock>(path, mv::SampleFileProgramLock::Missing::Create);
      // Never written without the lock (the lock logged why).
      if (shared->busy()) return false;
      if (!CKRResult::OpenRecogFile(file, path, mv::Utf16File::Mode::Append, 10, 100)) return false;
      if (file.size() <= 2) {
        rows = CKRResult::RecogItemHeader(static_cast<int>(r->m_arrFeature.size()));
        rows.append(u"\r\n");
      }
    }
    r->AppendRecogItemRow(rows);
    rows.append(u"\r\n");
    progress.step();
    prev = r;
  }
  flush();
  return ok;
}

bool CKRResultListMap::SaveRecogItemCsv(const QString& path, bool createNew, mv::Utf16File::Mode openMode) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRResultListMap::SaveRecogItemCsv"));
  mv::SampleFileLock lock(path);
  const int total = GetResultCount();
  mv::ProgressRun progress(m_pProgress, m_nProgressSpan, total);
  if (createNew) {
    // The narrow code page without BOM; the old file is replaced only once
    // the new one is completely written.
    QString text;
    bool header = true;
    for (const auto& entry : *this) {
      for (const CKRResult& r : entry.second) {
        if (header) {
          text = CKRResult::RecogItemHeader(static_cast<int>(r.m_arrFeature.size()));
          text.append(u"\r\n");
          header = false;
        }
        r.AppendRecogItemRow(text);
        text.append(u"\r\n");
        progress.step();
      }
    }
    int unmappable = 0;
    const QByteArray bytes = mv::toAnsi(text, &unmappable);
    if (unmappable > 0) {
      // A "?" in place of a code would file the samples under another item
      // wherever the export is read: no file rather than a wrong one.
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResultListMap::SaveRecogItemCsv"),
                           QStringLiteral("%1 characters cannot be written in the ANSI code page (%2); %3 not written")
                               .arg(unmappable)
                               .arg(UnmappableCharacters(text), path));
      return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      QSaveFile out(path);
      if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) return true;
      out.cancelWriting();
      if (attempt < 4) mv::sleeper().sleepMs(100);
    }
    return false;
  }
  const mv::SampleFileProgramLock shared(path, mv::SampleFileProgramLock::Missing::Create);
  if (shared.busy()) return false;  // never written without the lock (the lock logged why)
  mv::Utf16File file;
  if (!CKRResult::OpenRecogFile(file, path, openMode, 10, 200)) return false;
  for (const auto& entry : *this) {
    for (const CKRResult& r : entry.second) {
      if (!r.SaveRecogItem(&file)) {
        file.close();
        return false;
      }
      progress.step();
    }
  }
  return file.close();
}
