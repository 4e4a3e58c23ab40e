/*
 * Puts a record's bytes on disk in two steps, so that a caller can do other work between preparing
 * the write and committing it. A PreparedRecord carries the pending write, path, context and
 * replace rule from the first step to the second. Failures of either step are logged, handed to
 * the caller and turned into a false return in one place.
 */
#include "poslink/record_file.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "model/csv_fields.h"

#include <QFileInfo>
#include <QtEndian>

#include <cerrno>

// Returns false in every case, so a failing caller can report and return in one statement; failure
// may be null, and the log entry is still written.
bool ReportPosFailure(int messageId, const QString& detail, const QString& context, PosFailure* failure) {
  CKRLogManager::Write(KR_LOG_ERROR, context, PosLinkText(messageId) + detail);
  if (failure) *failure = PosFailure{messageId, detail};
  return false;
}

bool PrepareRecordFile(const QString& path, const QByteArray& bytes, RecordReplace replace, const QString& context,
                       PreparedRecord& prepared, PosFailure* failure) {
  prepared.write_.discard();
  const QString pathDetail = QStringLiteral("\nPath : ") + path;
  const QString local = CKRUtility::MapSharePath(path);
  if (local.isEmpty()) return ReportPosFailure(KR_MSG_ACCOUNT_FILE_FAILED, pathDetail, context, failure);
  if (replace == RecordReplace::Never && QFileInfo::exists(local)) {
    return ReportPosFailure(KR_MSG_PREVIOUS_SALE_LEFT, pathDetail, context, failure);
  }
  mv::DurableWriteOptions options;
  options.replace = replace == RecordReplace::Never ? mv::DurableReplace::NoReplace : mv::DurableReplace::Replace;
  // Only the last extension is dropped: "a.b.csv" gives "a.b.tmp".
  options.tempName = QFileInfo(local).completeBaseName() + QStringLiteral(".tmp");
  // Record numbers and stamps are taken once per sale, so a temporary file of
  // this name can only be left by an earlier attempt of this very sale.
  options.takeOverLeftoverTemp = true;
  QString error;
  int err = 0;
  if (!prepared.write_.prepare(local, bytes, options, &error, &err)) {
    // The target can appear after the check above; looking again separates that from an EEXIST
    // with another cause.
    if (replace == RecordReplace::Never && err == EEXIST && QFileInfo::exists(local)) {
      return ReportPosFailure(KR_MSG_PREVIOUS_SALE_LEFT, pathDetail, context, failure);
    }
    return ReportPosFailure(KR_MSG_ACCOUNT_FILE_FAILED, QStringLiteral("\n") + error, context, failure);
  }
  // Keeps the caller's path, not the mapped one, so a commit failure names the same path as a
  // prepare failure.
  prepared.path_ = path;
  prepared.context_ = context;
  prepared.replace_ = replace;
  return true;
}

bool CommitRecordFile(PreparedRecord& prepared, PosFailure* failure) {
  QString error;
  int err = 0;
  if (prepared.write_.commit(&error, &err)) return true;
  // Under Never, a target that turned up since the prepare is reported as an earlier sale's file.
  if (prepared.replace_ == RecordReplace::Never && err == EEXIST) {
    return ReportPosFailure(KR_MSG_PREVIOUS_SALE_LEFT, QStringLiteral("\nPath : ") + prepared.path_,
                            prepared.context_, failure);
  }
  return ReportPosFailure(KR_MSG_ACCOUNT_FILE_FAILED, QStringLiteral("\n") + error, prepared.context_, failure);
}

bool WriteRecordFile(const QString& path, const QByteArray& bytes, RecordReplace replace, const QString& context,
                     PosFailure* failure) {
  PreparedRecord prepared;
  return PrepareRecordFile(path, bytes, replace, context, prepared, failure) && CommitRecordFile(prepared, failure);
}

QString CsvNameField(const QString& name) { return mv::csv::quotedWhenNeeded(name); }

QByteArray Utf16LeBytes(const QString& text, bool bom) {
  const qsizetype offset = bom ? 2 : 0;
  // Two bytes per UTF-16 unit and no terminator: "AB" with the mark takes 2 + 2 * 2 = 6 bytes, FF
  // FE 41 00 42 00.
  QByteArray bytes(offset + text.size() * 2, Qt::Uninitialized);
  if (bom) {
    bytes[0] = '\xFF';
    bytes[1] = '\xFE';
  }
  qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + offset);
  return bytes;
}
