/*
 * Keeps numbered older versions of a file in two ways. GenerationShift loads all generations into
 * memory when it is built, writes each one a number higher in Shift and can write the old bytes
 * back in Undo, using the marks that Put leaves. BackupLearningResultFiles copies straight from
 * file to file, holds nothing in memory and so has no undo.
 */
#include "poslink/generation_backup.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/durable_file.h"

#include <QFile>

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("GenerationBackup");

}  // namespace

std::optional<QByteArray> ReadWholeFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("%1 (%2)").arg(file.errorString(), path));
    return std::nullopt;
  }
  // One read into a buffer of the file's size (readAll grows and copies).
  QByteArray bytes(file.size(), Qt::Uninitialized);
  // A read can deliver fewer bytes than the size asked for, so the buffer is cut to n below;
  // otherwise its uninitialized tail would be returned as content.
  const qint64 n = file.read(bytes.data(), bytes.size());
  if (n < 0) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("%1 (%2)").arg(file.errorString(), path));
    return std::nullopt;
  }
  bytes.truncate(n);
  return bytes;
}

QString GenerationPath(const QString& root, const QString& base, const QString& ext, int generation) {
  return QStringLiteral("%1/#%2_%3.%4").arg(root, base).arg(generation, 2, 10, QLatin1Char('0')).arg(ext);
}

GenerationShift::GenerationShift(const QString& root, const QString& base, const QString& ext)
    : m_root(root), m_base(base), m_ext(ext) {
  // The snapshot must be taken before the first Put, since both Shift and Undo work from it. Index
  // 0 stays unused.
  for (int n = 1; n <= kGenerationCount; ++n) m_before[n] = ReadWholeFile(GenerationPath(root, base, ext, n));
}

bool GenerationShift::Put(int generation, const QByteArray& bytes) {
  QString error;
  if (mv::writeFileDurably(GenerationPath(m_root, m_base, m_ext, generation), bytes, {}, &error)) {
    // Marked only after a successful write, so Undo leaves alone what was never replaced.
    m_written[generation] = true;
    return true;
  }
  CKRLogManager::Write(KR_LOG_ERROR, kContext, error);
  return false;
}

bool GenerationShift::Shift(const std::optional<QByteArray>& newest) {
  bool ok = true;
  // Oldest first, so that nothing is overwritten before it was copied on.
  for (int n = kGenerationCount; n >= 2; --n) {
    // Put stands left of &&, so the remaining generations are still written after one has failed.
    // A gap is not passed on: without generation 2, generation 3 keeps its content.
    if (m_before[n - 1]) ok = Put(n, *m_before[n - 1]) && ok;
  }
  if (newest) ok = Put(1, *newest) && ok;
  return ok;
}

void GenerationShift::Undo() {
  for (int n = 1; n <= kGenerationCount; ++n) {
    if (!m_written[n]) continue;
    // With the mark cleared, a second Undo does nothing.
    m_written[n] = false;
    const QString path = GenerationPath(m_root, m_base, m_ext, n);
    if (m_before[n]) {
      QString error;
      if (!mv::writeFileDurably(path, *m_before[n], {}, &error)) CKRLogManager::Write(KR_LOG_ERROR, kContext, error);
    } else if (!QFile::remove(path)) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot remove %1").arg(path));
    }
  }
}

bool BackupLearningResultFiles(const QString& root, int type, const QString& learningResultFile) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRClientDoc::BackupLearningResult"));
  const QString base = CKRUtility::GetLearningResultName(type);
  const QString ext = CKRUtility::GetLearningResultExt(type);
  if (base.isEmpty()) return true;
  bool ok = true;
  auto copy = [&ok](const QString& from, const QString& to) {
    if (!CKRUtility::CopyFileRetry(from, to)) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot copy %1 to %2").arg(from, to));
      ok = false;
    }
  };
  // The order matters here because the copies read from disk: going upwards, generation 1 would
  // overwrite 2 and then spread to all the others.
  for (int n = kGenerationCount; n >= 2; --n) {
    const QString older = GenerationPath(root, base, ext, n - 1);
    if (QFile::exists(older)) copy(older, GenerationPath(root, base, ext, n));
  }
  if (!learningResultFile.isEmpty() && QFile::exists(learningResultFile)) {
    copy(learningResultFile, GenerationPath(root, base, ext, 1));
  }
  return ok;
}

}  // namespace mv::pos
