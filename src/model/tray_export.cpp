// Storing a settled tray as files: the tray image, one mask per region, and
// per region its sample row, candidate row and region picture.

#include "model/csv_fields.h"
#include "model/file_name_part.h"
#include "model/result_list.h"

#include "foundation/kr_utility.h"
#include "foundation/learn_param.h"
#include "foundation/log_manager.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

bool makeParentDir(const QString& path) {
  if (path.isEmpty()) return false;
  return QDir().mkpath(QFileInfo(path).absolutePath());
}

// Encoded in memory and renamed into place, so a process killed or a disk
// filled mid-write leaves no partial picture under a sample's name. The
// names carry the tray's recognition number: a temporary file of one can
// only be left by a killed attempt of this very tray, and is taken over.
bool writeImage(const QString& path, const cv::Mat& image) {
  std::vector<uchar> bytes;
  try {
    if (!cv::imencode("." + QFileInfo(path).suffix().toStdString(), image, bytes)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;
  return mv::writeFileDurably(path, view, options);
}

// Runs write, noting path in *created when write made it.
bool noteCreated(const QString& path, QStringList* created, const std::function<bool()>& write) {
  const bool existed = QFileInfo::exists(path);
  const bool ok = write();
  if (created != nullptr && !existed && QFileInfo::exists(path)) created->append(path);
  return ok;
}

KRTrayRowHook& trayRowHook() {
  static KRTrayRowHook hook;
  return hook;
}

size_t fieldCount(QStringView line) {
  thread_local std::vector<mv::csv::Field> fields;
  mv::csv::split(line, fields);
  return fields.size();
}

// The lines an earlier store of a tray left in one of its files: for each
// item number, the field counts of its lines with sub number 0.
using StoredLines = std::map<int, std::set<size_t>>;

bool readStoredLines(const QString& path, const QString& terminalCode, const QString& recogDateTime,
                     int recogNumber, StoredLines& lines) {
  return CKRResultList::ForEachStoredRow(path, terminalCode, recogNumber,
                                         [&](const QString& dateTime, int item, int sub, QStringView line) {
                                           if (sub == 0 && dateTime == recogDateTime) {
                                             lines[item].insert(fieldCount(line));
                                           }
                                         });
}

// Whether lines hold the row of item number item, whose text rowText makes:
// a line with its keys and all of its fields (a line cut short by a write
// that failed part-way is not the row).
bool holdsRow(const StoredLines& lines, int item, const std::function<void(QString&)>& rowText) {
  const auto found = lines.find(item);
  if (found == lines.end()) return false;
  QString row;
  rowText(row);
  return found->second.count(fieldCount(row)) != 0;
}

}  // namespace

void KRSetTrayRowHook(KRTrayRowHook hook) { trayRowHook() = std::move(hook); }

bool CKRResultList::RowWritten(KRTrayRow row, int itemNumber) {
  const KRTrayRowHook& hook = trayRowHook();
  return !hook || hook(row, itemNumber);
}

bool CKRResult::SaveImageWithBackground(const QString& path, unsigned color) const {
  if (m_imgRegion.empty()) return false;
  const cv::Scalar background((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
  cv::Mat picture(m_imgRegion.size(), CV_MAKETYPE(m_imgRegion.depth(), 3), background);
  cv::Mat region = m_imgRegion;
  if (region.channels() != 3) return false;
  if (m_imgMask.empty() || m_imgMask.size() != region.size()) {
    // Without a usable mask the whole region image is the picture.
    region.copyTo(picture);
  } else {
    region.copyTo(picture, m_imgMask);
  }
  return writeImage(path, picture);
}

bool CKRResultList::IsSkippedOnSave(const CKRResult& r) const {
  return (r.m_nDataType & DATA_TYPE_EXCLUDED) && r.m_resultData.m_dDistance > m_pLearnParam->INIT_EXCLUDE_SCORE;
}

bool CKRResultList::HasResultToStore() const {
  for (const CKRResult& r : *this) {
    if (!IsSkippedOnSave(r) && !r.m_resultData.m_strItemCode.isEmpty()) return true;
  }
  return false;
}

QString CKRResultList::TrayImagePath(const QString& terminal, const QString& date, const QString& dateTime,
                                     const QString& imageExt, int recogNumber) const {
  const QString ext = m_nSource == 0 ? QFileInfo(m_strImageFile).suffix() : imageExt;
  return CKRUtility::GetRecogImageFile(terminal, date, dateTime, ext, false, recogNumber);
}

bool CKRResultList::SaveTrayImageAndMasks(const QString& terminal, const QString& date, const QString& dateTime,
                                          const QString& imageExt, int recogNumber, const QString& context,
                                          QStringList* created) const {
  const bool fromFile = m_nSource == 0;
  const QString trayPath = TrayImagePath(terminal, date, dateTime, imageExt, recogNumber);
  bool outcome = true;
  if (!makeParentDir(trayPath)) {
    outcome = false;
  } else {
    outcome = noteCreated(trayPath, created, [&] {
      return fromFile ? CKRUtility::CopyFileRetry(m_strImageFile, trayPath) : writeImage(trayPath, m_imgTray);
    });
  }
  if ((fromFile && m_nMaskFlag) || trayPath.isEmpty()) return outcome;

  const QString maskDir = QFileInfo(trayPath).absolutePath() + QStringLiteral("-Mask");
  const QString base = QFileInfo(fromFile ? m_strImageFile : trayPath).completeBaseName();
  QDir().mkpath(maskDir);
  cv::Mat mask(m_imgTray.size(), CV_8UC1, cv::Scalar(0));
  int counter = 0;
  for (const CKRResult& r : *this) {
    if (IsSkippedOnSave(r)) continue;
    r.m_ptArr.DrawMask(mask, true);
    ++counter;
    const QString name = KRRegionMaskFileName(base, counter, r.m_resultData.m_strItemCode);
    // A mask that cannot be written does not fail the tray.
    const QString maskPath = maskDir + u'/' + name;
    if (!noteCreated(maskPath, created, [&] { return writeImage(maskPath, mask); })) {
      CKRLogManager::Write(KR_LOG_WARNING, context, QStringLiteral("mask not written: %1").arg(name));
    }
  }
  return outcome;
}

void CKRResultList::StampResultForSave(size_t i, const QString& terminalCode, const QString& recogDateTime,
                                       int recogNumber, int recordKind, int synced) {
  CKRResult& r = (*this)[i];
  const int kind = recordKind == 0 ? 0 : (recordKind == 1 ? 1 : 2);
  r.m_nRank = r.m_listCandidate.IndexOf(r.m_resultData.m_strItemCode) + 1;
  r.m_strTerminalCode = terminalCode;
  r.m_strRecogDateTime = recogDateTime;
  r.m_nItemNumber = static_cast<int>(i) + 1;
  r.m_nRecogNumber = recogNumber;
  r.m_nDataType = (r.m_nDataType & ~DATA_TYPE_KIND_MASK) | kind;
  r.m_nSubNumber = 0;
  r.m_nSynced = synced;
}

bool CKRResultList::SaveRegionPicture(const CKRResult& r, const QString& terminal, const QString& date,
                                      const QString& dateTime, int recogNumber, QStringList* created) {
  const QString picture = CKRUtility::GetRecogItemImageFile(terminal, date, dateTime, recogNumber, r.m_nItemNumber,
                                                            0, QStringLiteral("jpg"));
  return makeParentDir(picture) &&
         noteCreated(picture, created, [&] { return r.SaveImageWithBackground(picture, 0xFFFFFF); });
}

bool CKRResultList::SaveRecogData(bool saveImages, const QString& terminalCode, int recogNumber,
                                  bool saveRegionImages, const QString& imageExt, int candidateMask, int recordKind,
                                  const QString& recogDateTime, int synced) {
  const QString context = QStringLiteral("CKRResultList::SaveRecogData");
  KRLogScope scope(KR_LOG_DEBUG, context);
  if ((saveImages && m_imgTray.empty()) || m_pLearnParam == nullptr) return false;
  // Terminal code and date-time come from settings and stored rows: escape
  // them so that they can only name files inside their folders.
  const QString terminal = KREscapeFileNamePart(terminalCode);
  const QString dateTime = KREscapeFileNamePart(recogDateTime);
  const QString date = KREscapeFileNamePart(recogDateTime.left(8));
  // The tray image goes in before any row: while it is not there, no earlier
  // store of this tray wrote a row, and the day's files need no reading.
  const bool mayHoldRows =
      !saveImages || QFileInfo::exists(TrayImagePath(terminal, date, dateTime, imageExt, recogNumber));
  if (saveImages && !SaveTrayImageAndMasks(terminal, date, dateTime, imageExt, recogNumber, context)) return false;

  const QString itemFile = CKRUtility::GetRecogItemFile(terminal, date);
  const QString candidateFile = CKRUtility::GetRecogCandidateFile(terminal, date);
  const bool keyedCandidates = (candidateMask & 1) != 0;
  StoredLines storedItems;
  StoredLines storedCandidates;
  if (mayHoldRows &&
      (!readStoredLines(itemFile, terminalCode, recogDateTime, recogNumber, storedItems) ||
       (candidateMask != 0 && keyedCandidates &&
        !readStoredLines(candidateFile, terminalCode, recogDateTime, recogNumber, storedCandidates)))) {
    // Rows written without knowing which are there could be there twice.
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("stored rows cannot be read"));
    return false;
  }
  for (size_t i = 0; i < size(); ++i) {
    CKRResult& r = (*this)[i];
    if (IsSkippedOnSave(r) || r.m_resultData.m_strItemCode.isEmpty()) continue;
    StampResultForSave(i, terminalCode, recogDateTime, recogNumber, recordKind, synced);
    const int item = r.m_nItemNumber;
    const bool resultStored = holdsRow(storedItems, item, [&](QString& row) { r.AppendRecogItemRow(row); });
    if (!resultStored &&
        (!makeParentDir(itemFile) || !r.SaveRecogItemFile(itemFile) || !RowWritten(KRTrayRow::Result, item))) {
      return false;
    }
    if (candidateMask != 0) {
      const bool candidateStored =
          keyedCandidates
              ? holdsRow(storedCandidates, item, [&](QString& row) { r.AppendRecogCandidateRow(row, candidateMask); })
              : resultStored;
      if (!candidateStored &&
          (!makeParentDir(candidateFile) || !r.SaveRecogCandidateFile(candidateFile, candidateMask) ||
           !RowWritten(KRTrayRow::Candidate, item))) {
        return false;
      }
    }
    if (saveRegionImages && !SaveRegionPicture(r, terminal, date, dateTime, recogNumber)) return false;
  }
  return true;
}
