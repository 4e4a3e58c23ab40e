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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>

namespace {

const QString kContext = QStringLiteral("CKRResultList::SaveRecogDataToDB");

bool makeParentDir(const QString& path) {
  if (path.isEmpty()) return false;
  return QDir().mkpath(QFileInfo(path).absolutePath());
}

bool writeImage(const QString& path, const cv::Mat& image) {
  try {
    return cv::imwrite(QFile::encodeName(path).toStdString(), image);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

bool CKRResultList::SaveRecogDataToDB(bool saveImages, const QString& terminalCode, int recogNumber,
                                      bool saveRegionImages, const QString& imageExt, bool saveCandidates,
                                      int recordKind, const QString& recogDateTime, int synced,
                                      const KRDatabase& database) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  if ((saveImages && m_imgTray.empty()) || m_pLearnParam == nullptr) return false;
  const double excludeScore = m_pLearnParam->INIT_EXCLUDE_SCORE;
  auto skipped = [excludeScore](const CKRResult& r) {
    return (r.m_nDataType & DATA_TYPE_EXCLUDED) && r.m_resultData.m_dDistance > excludeScore;
  };
  // Terminal code and date-time become parts of file names: escaped so that
  // they can only name files inside their folders.
  const QString terminal = KREscapeFileNamePart(terminalCode);
  const QString dateTime = KREscapeFileNamePart(recogDateTime);
  const QString date = KREscapeFileNamePart(recogDateTime.left(8));
  bool outcome = true;

  if (saveImages) {
    const bool fromFile = m_nSource == 0;
    const QString ext = fromFile ? QFileInfo(m_strImageFile).suffix() : imageExt;
    const QString trayPath = CKRUtility::GetRecogImageFile(terminal, date, dateTime, ext, false, recogNumber);
    if (!makeParentDir(trayPath)) {
      outcome = false;
    } else if (fromFile) {
      outcome = CKRUtility::CopyFileRetry(m_strImageFile, trayPath);
    } else {
      outcome = writeImage(trayPath, m_imgTray);
    }
    if (!(fromFile && m_nMaskFlag) && !trayPath.isEmpty()) {
      const QString maskDir = QFileInfo(trayPath).absolutePath() + QStringLiteral("-Mask");
      const QString base = QFileInfo(fromFile ? m_strImageFile : trayPath).completeBaseName();
      QDir().mkpath(maskDir);
      cv::Mat mask(m_imgTray.size(), CV_8UC1, cv::Scalar(0));
      int counter = 0;
      for (const CKRResult& r : *this) {
        if (skipped(r)) continue;
        r.m_ptArr.DrawMask(mask, true);
        ++counter;
        const QString name = QStringLiteral("%1#%2@%3.png")
                                 .arg(base)
                                 .arg(counter, 2, 10, QLatin1Char('0'))
                                 .arg(KREscapeFileNamePart(r.m_resultData.m_strItemCode));
        // A mask that cannot be written does not fail the tray.
        if (!writeImage(maskDir + u'/' + name, mask)) {
          CKRLogManager::Write(KR_LOG_WARNING, kContext, QStringLiteral("mask not written: %1").arg(name));
        }
      }
    }
  }
  if (saveImages && !outcome) return false;

  // The rows of the whole tray go in one transaction, so that a failure
  // leaves none of them and the tray can be stored again.
  KRDbSession session(database);
  if (!database.HasConnectionSettings()) {
    session.SetError(QString(), QStringLiteral("no connection settings"));
  } else if (session.Open()) {
    session.Begin();
  }
  KRRecogStatements statements(session);
  const int kind = recordKind == 0 ? 0 : (recordKind == 1 ? 1 : 2);
  bool ok = statements.Ready();
  for (size_t i = 0; ok && i < size(); ++i) {
    CKRResult& r = (*this)[i];
    if (skipped(r) || r.m_resultData.m_strItemCode.isEmpty()) continue;
    r.m_nRank = r.m_listCandidate.IndexOf(r.m_resultData.m_strItemCode) + 1;
    r.m_strTerminalCode = terminalCode;
    r.m_strRecogDateTime = recogDateTime;
    r.m_nItemNumber = static_cast<int>(i) + 1;
    r.m_nRecogNumber = recogNumber;
    r.m_nDataType = (r.m_nDataType & ~DATA_TYPE_KIND_MASK) | kind;
    r.m_nSubNumber = 0;
    r.m_nSynced = synced;
    ok = r.InsertRecogItemFeature(statements) && (!saveCandidates || r.InsertRecogItemCandidate(statements));
    if (ok && saveRegionImages) {
      const QString picture = CKRUtility::GetRecogItemImageFile(terminal, date, dateTime, recogNumber, r.m_nItemNumber,
                                                                0, QStringLiteral("jpg"));
      ok = makeParentDir(picture) && r.SaveImageWithBackground(picture, 0xFFFFFF);
      if (!ok) session.SetError(QString(), QStringLiteral("region picture not written: ") + picture);
    }
  }
  ok = ok && session.Commit();
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, session.LastErrorDetail());
    session.Rollback();
  }
  return ok && outcome;
}
