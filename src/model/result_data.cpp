/*
 * Keeps the candidates of one region sorted by distance, then item code, and looks them up by code
 * or position. The comparator and the inserts treat a NaN distance alike, as KR_DISTANCE_UNSET.
 * Lookups by code walk from the nearest candidate onwards, because the sort order gives no direct
 * access by code.
 */
#include "model/result_data.h"

#include <cmath>

namespace {

double orderKey(double distance) { return std::isnan(distance) ? KR_DISTANCE_UNSET : distance; }

}  // namespace

CKRResultData::CKRResultData(const QString& itemCode, double distance)
    : m_strItemCode(itemCode), m_dDistance(distance) {}

bool CKRResultDataLess::operator()(const CKRResultData& a, const CKRResultData& b) const {
  const double da = orderKey(a.m_dDistance);
  const double db = orderKey(b.m_dDistance);
  if (da < db) return true;
  if (db < da) return false;
  return a.m_strItemCode < b.m_strItemCode;
}

CKRResultDataList::iterator CKRResultDataList::insert(const CKRResultData& candidate) {
  CKRResultData copy(candidate);
  // std::move selects the rvalue overload; passing the named copy as it is would call this
  // overload again without end.
  return insert(std::move(copy));
}

CKRResultDataList::iterator CKRResultDataList::insert(CKRResultData&& candidate) {
  // Done before storing, because a multiset hands out its elements as const.
  if (std::isnan(candidate.m_dDistance)) candidate.m_dDistance = KR_DISTANCE_UNSET;
  return Base::insert(std::move(candidate));
}

bool CKRResultDataList::Contains(const QString& itemCode) const { return Find(itemCode) != nullptr; }

const CKRResultData* CKRResultDataList::Find(const QString& itemCode) const {
  for (const CKRResultData& c : *this) {
    if (c.m_strItemCode == itemCode) return &c;
  }
  return nullptr;
}

const CKRResultData* CKRResultDataList::GetAt(int n) const {
  if (n < 0 || static_cast<size_t>(n) >= size()) return nullptr;
  auto it = begin();
  std::advance(it, n);
  return &*it;
}

int CKRResultDataList::IndexOf(const QString& itemCode) const {
  int i = 0;
  for (const CKRResultData& c : *this) {
    if (c.m_strItemCode == itemCode) return i;
    ++i;
  }
  return -2;
}
