// Storing a settled tray in the database: the tray image, one mask per
// region and the region pictures as files, the sample and candidate rows in
// MV_RECOG_ITEM_FEATURE and MV_RECOG_ITEM_CANDIDATE.

#include "model/file_name_part.h"
#include "model/kr_database.h"
#include "model/recog_statements.h"
#include "model/result_list.h"

#include "foundation/kr_utility.h"
#include "foundation/learn_param.h"
#include "foundation/log_manager.h"

#include <QFile>


namespace {

const QString kContext = QStringLiteral("CKRResultList::SaveRecogDataToDB");

}  // namespace

bool CKRResultList::SaveRecogDataToDB(bool saveImages, const QString& terminalCode, int recogNumber,
                                      bool saveRegionImages, const QString& imageExt, bool saveCandidates,
                                      int recordKind, const QString& recogDateTime, int synced,
                                      const KRDatabase& database, bool skipWhenStored) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  if ((saveImages && m_imgTray.empty()) || m_pLearnParam == nullptr) return false;
  // Terminal code and date-time become parts of file names: escaped so that
  // they can only name files inside their folders.
  const QString terminal = KREscapeFileNamePart(terminalCode);
  const QString dateTime = KREscapeFileNamePart(recogDateTime);
  const QString date = KREscapeFileNamePart(recogDateTime.left(8));
  // No row to write: the tray is stored once its images are, whether or not
  // the database could be reached.
  if (!HasResultToStore()) {
    return !saveImages || SaveTrayImageAndMasks(terminal, date, dateTime, imageExt, recogNumber, kContext);
  }

  // The database first: while it cannot be reached, nothing is written. The
  // rows of the whole tray go in one transaction, so that a failure leaves
  // none of them and the tray can be stored again.
  KRDbSession session(database);
  if (!database.HasConnectionSettings()) {
    session.SetError(QString(), QStringLiteral("no connection settings"));
  } else if (session.Open()) {
    session.Begin();
  }
  KRRecogStatements statements(session);
  bool ok = statements.Ready();
  if (ok && skipWhenStored) {
    // The rows of a tray go in together: its first row tells.
    for (size_t i = 0; i < size(); ++i) {
      CKRResult& r = (*this)[i];
      if (IsSkippedOnSave(r) || r.m_resultData.m_strItemCode.isEmpty()) continue;
      StampResultForSave(i, terminalCode, recogDateTime, recogNumber, recordKind, synced);
      bool stored = false;
      if (!r.ExistsRecogItemFeature(statements, stored)) {
        ok = false;
      } else if (stored) {
        session.Rollback();
        return true;
      }
      break;
    }
  }
  QStringList created;  // pictures this call made: they go again on a failure
  if (ok && saveImages) {
    ok = SaveTrayImageAndMasks(terminal, date, dateTime, imageExt, recogNumber, kContext, &created);
    if (!ok) session.SetError(QString(), QStringLiteral("tray image not written"));
  }
  for (size_t i = 0; ok && i < size(); ++i) {
    CKRResult& r = (*this)[i];
    if (IsSkippedOnSave(r) || r.m_resultData.m_strItemCode.isEmpty()) continue;
    StampResultForSave(i, terminalCode, recogDateTime, recogNumber, recordKind, synced);
    const int item = r.m_nItemNumber;
    ok = r.InsertRecogItemFeature(statements) && RowWritten(KRTrayRow::Result, item) &&
         (!saveCandidates || (r.InsertRecogItemCandidate(statements) && RowWritten(KRTrayRow::Candidate, item)));
    if (ok && saveRegionImages) {
      ok = SaveRegionPicture(r, terminal, date, dateTime, recogNumber, &created);
      if (!ok) session.SetError(QString(), QStringLiteral("region picture not written"));
    }
  }
  ok = ok && session.Commit();
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, session.LastErrorDetail());
    session.Rollback();
    for (const QString& path : created) QFile::remove(path);
  }
  return ok;
}
