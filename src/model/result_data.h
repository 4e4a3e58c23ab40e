#pragma once
// Candidates: one item proposed for a region with its distance
// (CKRResultData), and the candidates of one region, best first
// (CKRResultDataList).

#include <QString>

#include <set>

// The distance of a candidate for which nothing was measured.
inline constexpr double KR_DISTANCE_UNSET = 999999999999.99;

class CKRResultData {
 public:
  CKRResultData() = default;
  CKRResultData(const QString& itemCode, double distance);
  CKRResultData(const CKRResultData&) = default;
  CKRResultData(CKRResultData&&) noexcept = default;
  CKRResultData& operator=(const CKRResultData&) = default;
  CKRResultData& operator=(CKRResultData&&) noexcept = default;
  virtual ~CKRResultData() = default;

  QString GetItemCode() const { return m_strItemCode; }
  void SetItemCode(const QString& code) { m_strItemCode = code; }

  QString m_strItemCode;
  double m_dDistance = KR_DISTANCE_UNSET;
};

// Smaller distance first; at equal distances the smaller item code (UTF-16
// code units, case-sensitive). A distance that is not a number orders as the
// unset distance, so the order stays a strict weak order whatever is stored.
struct CKRResultDataLess {
  bool operator()(const CKRResultData& a, const CKRResultData& b) const;
};

class CKRResultDataList : public std::multiset<CKRResultData, CKRResultDataLess> {
  using Base = std::multiset<CKRResultData, CKRResultDataLess>;

 public:
  CKRResultDataList() = default;
  CKRResultDataList(const CKRResultDataList&) = default;
  CKRResultDataList(CKRResultDataList&&) noexcept = default;
  CKRResultDataList& operator=(const CKRResultDataList&) = default;
  CKRResultDataList& operator=(CKRResultDataList&&) noexcept = default;
  virtual ~CKRResultDataList() = default;

  // Places a copy after the equivalent candidates already in the list. A
  // distance that is not a number is stored as KR_DISTANCE_UNSET.
  iterator insert(const CKRResultData& candidate);
  iterator insert(CKRResultData&& candidate);
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  bool Contains(const QString& itemCode) const;
  // First candidate with that code, or null.
  const CKRResultData* Find(const QString& itemCode) const;
  // Candidate at 0-based position n, or null past the end.
  const CKRResultData* GetAt(int n) const;
  // 0-based position of the first candidate with that code; -2 when absent
  // (so that position + 1 gives the stored rank -1).
  int IndexOf(const QString& itemCode) const;
};
