// Sample and candidate files of CKRResult: one quoted CSV row per stored
// result, UTF-16LE with BOM, header only in a new file.

#include "model/csv_fields.h"
#include "model/number_io.h"
#include "model/result.h"
#include "model/sample_file_lock.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"

#include <QFileInfo>

#include <cmath>

namespace {

// This order must match appendKeyColumns and the field indexes 0 to 7 in ParseRecogItemCsv; a
// column moved in one place only would put values under the wrong header.
const char16_t* const kKeyHeaders[] = {u"端末コード", u"登録日付時刻", u"識別番号", u"枝番",
                                       u"データ区分", u"改番",         u"商品コード", u"候補順位"};
constexpr char16_t kSimilarity[] = u"類似度";

void appendQuotedInt(QString& out, long long v) {
  out.append(u'"');
  mv::num::appendInt(out, v);
  out.append(u'"');
}

void appendQuotedReal(QString& out, double v) {
  out.append(u'"');
  mv::num::appendGeneral13(out, v);
  out.append(u'"');
}

// Writes the eight key columns with no comma before or after them, so the caller adds the comma in
// front of whatever follows.
void appendKeyColumns(QString& out, const CKRResult& r) {
  mv::csv::appendQuoted(out, r.m_strTerminalCode);
  out.append(u',');
  mv::csv::appendQuoted(out, r.m_strRecogDateTime);
  out.append(u',');
  appendQuotedInt(out, r.m_nRecogNumber);
  out.append(u',');
  appendQuotedInt(out, r.m_nItemNumber);
  out.append(u',');
  appendQuotedInt(out, r.m_nDataType);
  out.append(u',');
  appendQuotedInt(out, r.m_nSubNumber);
  out.append(u',');
  mv::csv::appendQuoted(out, r.m_resultData.m_strItemCode);
  out.append(u',');
  appendQuotedInt(out, r.m_nRank);
}

// An empty line means no column has been written yet, so whichever column a mask selects first
// gets no leading comma.
void sep(QString& line) {
  if (!line.isEmpty()) line.append(u',');
}

}  // namespace

// A missing file is first created by opening and closing it in Write mode, so that the open in the
// requested mode finds one. On true the file is left open and the caller must close it; each
// failure is logged here.
bool CKRResult::GetRecogFile(mv::Utf16File& file, const QString& path, mv::Utf16File::Mode mode) {
  if (!QFileInfo::exists(path)) {
    mv::Utf16File create;
    if (!create.open(path, mv::Utf16File::Mode::Write) || !create.close()) {
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResult::GetRecogFile"),
                           QStringLiteral("Can not create file \n\nfile path : %1\nmode : %2")
                               .arg(path, mv::Utf16File::modeText(mv::Utf16File::Mode::Write)));
      return false;
    }
  }
  if (!file.open(path, mode)) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResult::GetRecogFile"),
                         QStringLiteral("Can not open file \n\nfile path : %1\nmode : %2")
                             .arg(path, mv::Utf16File::modeText(mode)));
    return false;
  }
  return true;
}

// Tries at least once, even when attempts is zero or negative, and pauses only between tries: 5
// attempts with 100 ms sleep at most four times, 400 ms in all. Every failed try writes its own
// log entry.
bool CKRResult::OpenRecogFile(mv::Utf16File& file, const QString& path, mv::Utf16File::Mode mode, int attempts,
                              int pauseMs) {
  attempts = std::max(attempts, 1);
  for (int i = 0; i < attempts; ++i) {
    if (GetRecogFile(file, path, mode)) return true;
    if (i + 1 < attempts) mv::sleeper().sleepMs(pauseMs);
  }
  return false;
}

// Gives 9 + featureCount columns: the eight keys, the similarity, then the features numbered from
// 1. ParseRecogItemCsv demands the same count.
QString CKRResult::RecogItemHeader(int featureCount) {
  QString h;
  h.reserve(80 + featureCount * 7);
  for (const char16_t* k : kKeyHeaders) {
    sep(h);
    h.append(u'"').append(QStringView(k)).append(u'"');
  }
  h.append(u",\"").append(QStringView(kSimilarity)).append(u'"');
  for (int i = 1; i <= featureCount; ++i) {
    h.append(u",\"");
    mv::num::appendInt(h, i);
    h.append(u'"');
  }
  return h;
}

void CKRResult::AppendRecogItemRow(QString& out) const {
  appendKeyColumns(out, *this);
  out.append(u',');
  appendQuotedReal(out, m_resultData.m_dDistance);
  for (double v : m_arrFeature) {
    out.append(u',');
    appendQuotedReal(out, v);
  }
}

// Mask bit 1 selects the key columns, 2 the distance of the chosen result, 4 the candidate codes
// and 8 the candidate distances. Codes and distances alternate rank by rank, so mask 15 gives 8 +
// 1 + 10 = 19 columns. Five ranks are named however many candidates a result has.
QString CKRResult::RecogCandidateHeader(int mask) {
  QString h;
  if (mask & 1) {
    for (const char16_t* k : kKeyHeaders) {
      sep(h);
      h.append(u'"').append(QStringView(k)).append(u'"');
    }
  }
  if (mask & 2) {
    sep(h);
    h.append(u'"').append(QStringView(kSimilarity)).append(u'"');
  }
  if (mask & (4 | 8)) {
    for (int rank = 1; rank <= 5; ++rank) {
      if (mask & 4) {
        sep(h);
        h.append(u'"');
        mv::num::appendInt(h, rank);
        h.append(u"位\"");
      }
      if (mask & 8) {
        sep(h);
        h.append(u'"').append(QStringView(kSimilarity)).append(u'"');
      }
    }
  }
  return h;
}

void CKRResult::AppendRecogCandidateRow(QString& out, int mask) const {
  // The row is built apart from out because sep takes an empty string as the start of a row, and
  // out may already hold text.
  QString line;
  if (mask & 1) appendKeyColumns(line, *this);
  if (mask & 2) {
    sep(line);
    appendQuotedReal(line, m_resultData.m_dDistance);
  }
  if (mask & (4 | 8)) {
    int count = 0;
    for (const CKRResultData& c : m_listCandidate) {
      // The count is compared before it is raised, so five candidates are written and the sixth
      // ends the loop. A shorter list gives a shorter row, without padding.
      if (count++ == 5) break;
      if (mask & 4) {
        sep(line);
        mv::csv::appendQuoted(line, c.m_strItemCode);
      }
      if (mask & 8) {
        sep(line);
        appendQuotedReal(line, c.m_dDistance);
      }
    }
  }
  out.append(line);
}

namespace {

// Appends the header (when the file is new) and one row; a failed header
// skips the row. Write failures are logged under context.
bool appendRow(mv::Utf16File* file, const QString& header, const QString& row, const QString& context) {
  // A null or closed file fails without a log entry; only write errors are logged.
  if (file == nullptr || !file->isOpen()) return false;
  // The byte-order mark takes two bytes, so a file of that size or less holds no text yet and
  // still needs its header.
  if (file->size() <= 2) {
    if (!file->write(header + QStringLiteral("\r\n"))) {
      CKRLogManager::Write(KR_LOG_ERROR, context, file->errorText().left(1024));
      return false;
    }
  }
  if (!file->write(row + QStringLiteral("\r\n"))) {
    CKRLogManager::Write(KR_LOG_ERROR, context, file->errorText().left(1024));
    return false;
  }
  return true;
}

}  // namespace

// The caller keeps the file and closes it. The header is built on every call but reaches the file
// only when appendRow finds it new.
bool CKRResult::SaveRecogItem(mv::Utf16File* file) const {
  if (file == nullptr) return false;
  QString row;
  row.reserve(160 + static_cast<qsizetype>(m_arrFeature.size()) * 22);
  AppendRecogItemRow(row);
  return appendRow(file, RecogItemHeader(static_cast<int>(m_arrFeature.size())), row,
                   QStringLiteral("CKRResult::SaveRecogItem"));
}

bool CKRResult::SaveRecogItemFile(const QString& path) const {
  // The in-process lock comes first, so threads of this program queue on the mutex instead of
  // using up the limited wait for the lock between programs. Both are declared before the file and
  // so outlive it.
  mv::SampleFileLock lock(path);
  // Create guarantees a file to lock. The empty file it may make is still within the two bytes
  // appendRow takes as new, so the header is not lost.
  const mv::SampleFileProgramLock shared(path, mv::SampleFileProgramLock::Missing::Create);
  // Written without the lock, the row could go into a file another program
  // is replacing: the append fails instead (the lock logged why).
  if (shared.busy()) return false;
  mv::Utf16File file;
  if (!OpenRecogFile(file, path, mv::Utf16File::Mode::Append, 5, 100)) return false;
  bool ok = SaveRecogItem(&file);
  // The file is closed even when the row failed, and a failed close turns an otherwise successful
  // save into a failure.
  if (!file.close()) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResult::SaveRecogItem"), file.errorText().left(1024));
    ok = false;
  }
  return ok;
}

bool CKRResult::SaveRecogCandidate(mv::Utf16File* file, int columnMask) const {
  if (file == nullptr) return false;
  QString row;
  AppendRecogCandidateRow(row, columnMask);
  return appendRow(file, RecogCandidateHeader(columnMask), row, QStringLiteral("CKRResult::SaveRecogCandidate"));
}

bool CKRResult::SaveRecogCandidateFile(const QString& path, int columnMask) const {
  mv::Utf16File file;
  if (!GetRecogFile(file, path, mv::Utf16File::Mode::Append)) return false;
  bool ok = SaveRecogCandidate(&file, columnMask);
  if (!file.close()) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResult::SaveRecogCandidate"), file.errorText().left(1024));
    ok = false;
  }
  return ok;
}

// With 3 features a line must have exactly 12 fields: 0 to 7 keys, 8 the distance, 9 to 11 the
// features. A wrong count returns before any member changes, but an empty item code is found only
// after the earlier keys were overwritten, so a result that got false must not be used.
bool CKRResult::ParseRecogItemCsv(QStringView line, int featureCount) {
  // Kept between calls so that its storage is reused, and one per thread so that threads can parse
  // at the same time.
  thread_local std::vector<mv::csv::Field> fields;
  mv::csv::split(line, fields);
  if (featureCount < 0 || fields.size() != static_cast<size_t>(featureCount) + 9) return false;
  // Texts that repeat row after row (terminal, date-time, item code) share
  // one string with the previous row instead of allocating their own.
  thread_local QString lastText[3];
  // QString is implicitly shared, so assigning last only raises a reference count. Fields marked
  // quoted go through value() and leave last untouched.
  auto setText = [](QString& target, const mv::csv::Field& f, QString& last) {
    if (f.quoted) {
      target = f.value();
    } else if (last == f.raw) {
      target = last;
    } else {
      last = f.raw.toString();
      target = last;
    }
  };
  setText(m_strTerminalCode, fields[0], lastText[0]);
  setText(m_strRecogDateTime, fields[1], lastText[1]);
  m_nRecogNumber = mv::num::leadingInt(fields[2].raw);
  m_nItemNumber = mv::num::leadingInt(fields[3].raw);
  m_nDataType = mv::num::leadingInt(fields[4].raw);
  m_nSubNumber = mv::num::leadingInt(fields[5].raw);
  if (fields[6].raw.isEmpty()) return false;
  setText(m_resultData.m_strItemCode, fields[6], lastText[2]);
  m_nRank = mv::num::leadingInt(fields[7].raw);
  double v = 0;
  // An unreadable distance leaves the member as it was, which in a fresh result is the unset
  // distance.
  if (mv::num::scanReal(fields[8].raw, v)) {
    // A distance that is not a number would poison every ordering by
    // distance: it is read as "no distance".
    m_resultData.m_dDistance = std::isnan(v) ? KR_DISTANCE_UNSET : v;
  }
  // Filling with zeros first discards the features of an earlier parse and makes an unreadable
  // feature count as 0.
  m_arrFeature.assign(static_cast<size_t>(featureCount), 0.0);
  for (int i = 0; i < featureCount; ++i) {
    if (mv::num::scanReal(fields[9 + i].raw, v)) m_arrFeature[i] = v;
  }
  return true;
}
