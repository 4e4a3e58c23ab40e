#pragma once
// One row of the recognition-rate summary file: counts of results by kind,
// state and reliability, and by the rank of the chosen item.

#include <QString>

#include <set>
#include <vector>

class CKRSummaryRecord {
 public:
  CKRSummaryRecord() { Reset(); }

  void Reset();
  // Adds the running sums of the by-rank vectors to the up-to vectors (once,
  // while the up-to vectors are still zero).
  void MakeCumulative();
  // Adds another record: key-set union, vectors and counters element-wise.
  void Add(const CKRSummaryRecord& other);
  // The record as one summary line (with its "\n").
  void FormatRow(QString& out) const;

  QString m_strOutputTime;
  QString m_strDate;
  QString m_strTerminalCode;
  QString m_strTimeBand;
  QString m_strItemCode;
  QString m_strItemName;
  std::set<QString> m_setReadKeys;
  std::vector<int> m_vecHighByRank;
  std::vector<int> m_vecHighUpTo;
  std::vector<int> m_vecLowByRank;
  std::vector<int> m_vecLowUpTo;
  int m_nHigh = 0;
  int m_nLow = 0;
  int m_nExcluded = 0;
  int m_nCorrected = 0;
  int m_nTotal = 0;
  int m_nCheckout = 0;
  int m_nMaster = 0;
  int m_nSystem = 0;
};
