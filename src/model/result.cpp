/*
 * Copies, flags, filters and streams one recognition result. Both kinds of copy go through one
 * private constructor that shares the image buffers; the public copy then clones them. Staff
 * changes rewrite the data-type word through masks, and MatchFilter() reads that word back.
 * Serialize() handles both directions, so its write and read orders must stay equal.
 */
#include "model/result.h"

#include <algorithm>

CKRResult::CKRResult() = default;

// The delegated constructor shares the image buffers first; cloning them here makes later pixel
// writes independent of other.
CKRResult::CKRResult(const CKRResult& other) : CKRResult(other, ShareImages{}) {
  if (!m_imgRegion.empty()) m_imgRegion = m_imgRegion.clone();
  if (!m_imgMask.empty()) m_imgMask = m_imgMask.clone();
}

CKRResult CKRResult::SharedCopy(const CKRResult& other) { return CKRResult(other, ShareImages{}); }

// Every copy path ends here, so a new member missing from this list would silently take its
// default in copies.
CKRResult::CKRResult(const CKRResult& other, ShareImages)
    : m_resultData(other.m_resultData),
      m_arrFeature(other.m_arrFeature),
      m_listCandidate(other.m_listCandidate),
      m_ptArr(other.m_ptArr),
      m_ptArrTurned(other.m_ptArrTurned),
      m_imgRegion(other.m_imgRegion),
      m_imgMask(other.m_imgMask),
      m_nStage(other.m_nStage),
      m_strTerminalCode(other.m_strTerminalCode),
      m_strRecogDateTime(other.m_strRecogDateTime),
      m_nRecogNumber(other.m_nRecogNumber),
      m_nItemNumber(other.m_nItemNumber),
      m_nDataType(other.m_nDataType),
      m_nSubNumber(other.m_nSubNumber),
      m_nRank(other.m_nRank),
      m_nSynced(other.m_nSynced),
      m_tRegist(other.m_tRegist),
      m_tUpdate(other.m_tUpdate),
      m_strLabelItemCode(other.m_strLabelItemCode),
      m_strDbError(other.m_strDbError) {}

CKRResult& CKRResult::operator=(const CKRResult& other) {
  if (this != &other) {
    // Copies first and moves afterwards, so an exception while cloning leaves this object
    // unchanged.
    CKRResult copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void CKRResult::Reset() { *this = CKRResult(); }

bool CKRResult::IsSameRecord(const CKRResult& o) const {
  return m_strTerminalCode == o.m_strTerminalCode && m_strRecogDateTime == o.m_strRecogDateTime &&
         m_nRecogNumber == o.m_nRecogNumber && m_nItemNumber == o.m_nItemNumber && m_nSubNumber == o.m_nSubNumber;
}

void CKRResult::SetImage(const cv::Mat& image) { m_imgRegion = image.empty() ? cv::Mat() : image.clone(); }

void CKRResult::SetCandidates(const CKRResultDataList& list) {
  if (&list == &m_listCandidate) return;
  m_listCandidate = list;
}

void CKRResult::MarkFeatureExtracted() { m_nStage = std::max(m_nStage, RESULT_STAGE_FEATURE); }

void CKRResult::MarkRecognized() { m_nStage = std::max(m_nStage, RESULT_STAGE_RECOGNIZED); }

// 0x323 keeps bits 0-1, corrected and both reliability flags. Clearing the exclusion of 0x131
// gives 0x121.
void CKRResult::SetExcluded(bool on) { m_nDataType = (m_nDataType & 0x323) | (on ? DATA_TYPE_EXCLUDED : 0); }

void CKRResult::SetCorrected(bool on) { m_nDataType = (m_nDataType & 0x313) | (on ? DATA_TYPE_CORRECTED : 0); }

// 0x303 drops both staff flags before corrected is set, so 0x111 becomes 0x121.
void CKRResult::MarkCorrectedChoice() { m_nDataType = (m_nDataType & 0x303) | DATA_TYPE_CORRECTED; }

bool CKRResult::MatchFilter(int mask) const {
  if (m_nDataType & DATA_TYPE_EXCLUDED) return false;
  // A negative distance matches bit 1 as well, whatever the record kind.
  if ((mask & 1) && ((m_nDataType & 1) || m_resultData.m_dDistance < 0)) return true;
  if ((mask & 2) && (m_nDataType & DATA_TYPE_CORRECTED)) return true;
  if ((mask & 4) && (m_nDataType & DATA_TYPE_HIGH_RELIABILITY)) return true;
  if ((mask & 8) && (m_nDataType & DATA_TYPE_LOW_RELIABILITY)) return true;
  // Mask 255 also accepts results that no bit matched: type 0 with distance 0.4 passes 255 but
  // fails 15.
  return mask == 255;
}

void CKRResult::Serialize(QDataStream& ar, bool storing) {
  if (storing) {
    // The qint32 casts fix the stored width; the feature count comes last, directly before its
    // values.
    ar << m_strTerminalCode << m_strRecogDateTime << qint32(m_nRecogNumber) << qint32(m_nItemNumber)
       << qint32(m_nDataType) << qint32(m_nSubNumber) << m_resultData.m_strItemCode << qint32(m_nRank)
       << m_resultData.m_dDistance << qint32(m_arrFeature.size());
    for (double v : m_arrFeature) ar << v;
    return;
  }
  // Numbers and item code are read into locals, so a failed read of these leading fields leaves
  // those members and the features as they were.
  qint32 recog = 0, item = 0, type = 0, sub = 0, rank = 0, count = 0;
  QString code;
  double distance = 0;
  ar >> m_strTerminalCode >> m_strRecogDateTime >> recog >> item >> type >> sub >> code >> rank >> distance >> count;
  // A negative count is reported as corrupt data; QDataStream keeps an earlier error, so a read
  // past the end remains reported as such.
  if (ar.status() != QDataStream::Ok || count < 0) {
    ar.setStatus(QDataStream::ReadCorruptData);
    return;
  }
  m_nRecogNumber = recog;
  m_nItemNumber = item;
  m_nDataType = type;
  m_nSubNumber = sub;
  m_resultData.m_strItemCode = code;
  m_nRank = rank;
  m_resultData.m_dDistance = distance;
  m_arrFeature.clear();
  // Read value by value so that a corrupt count cannot make us allocate
  // more than the stream holds.
  for (qint32 i = 0; i < count && ar.status() == QDataStream::Ok; ++i) {
    double v = 0;
    ar >> v;
    // A value whose read failed is not stored. A stream that ends early leaves the features read
    // so far, and its status tells the caller.
    if (ar.status() == QDataStream::Ok) m_arrFeature.push_back(v);
  }
}
