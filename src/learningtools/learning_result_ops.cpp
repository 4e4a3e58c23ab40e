/*
 * Edits and selects the loaded samples directly in the caller's lists. Row commands first sort
 * their rows and drop duplicates; moves and deletes then work from the last row back, so an erase
 * never shifts a row still to be handled. Edits zero a sample's synced mark and, with the
 * exceptions noted below, its update time. The automatic selection first caps each item's samples
 * by list order and then drops the ones farthest from the item's mean.
 */
#include "learningtools/learning_result_ops.h"

#include "foundation/learn_param.h"
#include "model/item.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// On false, year and month may already be overwritten, so callers use them only after true.
bool parseMonth(const QString& text, int& year, int& month) {
  if (text.size() != 6) return false;
  bool okY = false, okM = false;
  year = text.left(4).toInt(&okY);
  month = text.mid(4, 2).toInt(&okM);
  return okY && okM && year >= 1900 && month >= 1 && month <= 12;
}

// A row given twice would otherwise be erased twice, and the second erase would hit the sample
// that had moved up into its place.
void sortUnique(std::vector<int>& rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

void clearSync(CKRResult& r, bool keepUpdate) {
  r.m_nSynced = 0;
  if (!keepUpdate) r.m_tUpdate = 0;
}

}  // namespace

// A start that does not parse is returned alone. For "202411" to "202502", month 12 is listed,
// then 13 wraps to 1 of 2025, and "202503" ends the loop.
QStringList KRMonthList(const QString& start, const QString& end) {
  QStringList out{start};
  int y = 0, m = 0;
  if (!parseMonth(start, y, m)) return out;
  for (;;) {
    if (++m > 12) {
      m = 1;
      ++y;
    }
    const QString next = QString::asprintf("%04d%02d", y, m);
    // Comparing the texts gives calendar order because six-digit, zero-padded months sort like
    // their dates.
    if (next > end) break;
    out << next;
  }
  return out;
}

// Both texts are parsed before either date is set, so a failure leaves from and toExclusive as
// they were.
bool KRMonthRangeBounds(const QString& start, const QString& end, QDate& from, QDate& toExclusive) {
  int y1 = 0, m1 = 0, y2 = 0, m2 = 0;
  if (!parseMonth(start, y1, m1) || !parseMonth(end, y2, m2)) return false;
  from = QDate(y1, m1, 1);
  toExclusive = QDate(y2, m2, 1).addMonths(1);
  return true;
}

QString KRMonthRangeText(const QString& s, const QString& e) {
  if (s.size() != 6 || e.isEmpty()) return {};
  return QStringLiteral("%1/%2 ～ %3/%4").arg(s.left(4), s.mid(4, 2), e.left(4), e.mid(4, 2));
}

std::vector<int> KRApplySampleFlags(CKRResultList& list, std::vector<int> rows, KRSampleFlagCommand command) {
  sortUnique(rows);
  std::vector<int> changed;
  for (int row : rows) {
    if (row < 0 || row >= static_cast<int>(list.size())) continue;
    CKRResult& r = list[row];
    switch (command) {
      case KRSampleFlagCommand::Include: r.m_nDataType = KRFlagInclude(r.m_nDataType); break;
      case KRSampleFlagCommand::IncludeRev: r.m_nDataType = KRFlagIncludeRev(r.m_nDataType); break;
      case KRSampleFlagCommand::Exclude: r.m_nDataType = KRFlagExclude(r.m_nDataType); break;
      case KRSampleFlagCommand::ExcludeRev: r.m_nDataType = KRFlagExcludeRev(r.m_nDataType); break;
    }
    // Clearing also happens when the command leaves the data type unchanged, and such a row is
    // still reported as changed.
    clearSync(r, command == KRSampleFlagCommand::ExcludeRev);
    changed.push_back(row);
  }
  return changed;
}

namespace {
// KRFlagMove keeps bit 0x10: 0x111 becomes 0x131.
CKRResult movedCopy(const CKRResult& r, const QString& target) {
  CKRResult copy(r);
  copy.m_resultData.m_strItemCode = target;
  copy.m_nDataType = KRFlagMove(copy.m_nDataType);
  clearSync(copy, false);
  return copy;
}
}  // namespace

bool KRMoveSamples(CKRResultListMap& map, const QString& fromCode, std::vector<int> rows, const QString& target) {
  // Looked up before map[target] below, which creates a missing entry and would make each target
  // look old.
  const bool isNew = map.find(target) == map.end();
  auto from = map.find(fromCode);
  if (from == map.end() || fromCode == target) return false;
  sortUnique(rows);
  CKRResultList& targetList = map[target];
  CKRResultList& list = map[fromCode];
  // Going backwards also reverses the order in the target: rows 2 and 5 arrive as 5, then 2.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= static_cast<int>(list.size())) continue;
    targetList.push_back(movedCopy(list[*it], target));
    list.erase(list.begin() + *it);
  }
  return isNew;
}

bool KRMoveAllSamples(CKRResultListMap& map, const QString& fromCode, const QString& target) {
  // Moving an item onto itself must stop here: the loop would append to the list it is walking,
  // and clear() would then empty it.
  if (fromCode == target || map.find(fromCode) == map.end()) return false;
  const bool isNew = map.find(target) == map.end();
  CKRResultList& targetList = map[target];
  CKRResultList& list = map[fromCode];
  for (const CKRResult& r : list) targetList.push_back(movedCopy(r, target));
  list.clear();
  return isNew;
}

int KRDeleteSamples(CKRResultList& list, std::vector<int> rows) {
  sortUnique(rows);
  int first = -1;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= static_cast<int>(list.size())) continue;
    list.erase(list.begin() + *it);
    // Rows descend, so the last value stored is the smallest removed index. Removing rows 3 and 4
    // of five gives 3, which the final min lowers to 2, the new last row.
    first = *it;
  }
  if (list.empty()) return -1;
  if (first < 0) return -1;
  return std::min(first, static_cast<int>(list.size()) - 1);
}

int KRResetExclusions(CKRResultListMap& map) {
  int count = 0;
  for (auto& [code, list] : map)
    for (CKRResult& r : list)
      if (r.m_nDataType & DATA_TYPE_EXCLUDED) {
        r.m_nDataType = KRFlagExcludeRev(r.m_nDataType);
        // Unlike the ExcludeRev command, the reset also zeroes the update time; samples that were
        // not excluded keep theirs.
        clearSync(r, false);
        ++count;
      }
  return count;
}

// The cap is raised so that about maxCount samples remain after the second pass: 1000 at 5 percent
// gives 100000 / 95 = 1052, of which 52 are dropped later. A rate outside 1 to 99 leaves maxCount,
// which also avoids dividing by zero at 100; a result of zero or less becomes 1000.
int KRAutoSelectCap(int maxCount, int errorRate) {
  int k = errorRate >= 1 && errorRate <= 99 ? maxCount * 100 / (100 - errorRate) : maxCount;
  return k <= 0 ? 1000 : k;
}

// A sample with fewer than dim features counts as 0.0 for the missing ones, the same rule
// KRAutoSelect uses for scoring. No samples give zeros throughout.
void KRCalcAveSdv(const std::vector<const CKRResult*>& samples, int dim, std::vector<double>& mean,
                  std::vector<double>& sdv) {
  mean.assign(std::max(0, dim), 0.0);
  sdv.assign(std::max(0, dim), 0.0);
  if (samples.empty()) return;
  const double n = static_cast<double>(samples.size());
  for (int i = 0; i < dim; ++i) {
    double sum = 0.0;
    for (const CKRResult* r : samples) sum += i < static_cast<int>(r->m_arrFeature.size()) ? r->m_arrFeature[i] : 0.0;
    const double m = sum / n;
    double sq = 0.0;
    for (const CKRResult* r : samples) {
      const double d = (i < static_cast<int>(r->m_arrFeature.size()) ? r->m_arrFeature[i] : 0.0) - m;
      sq += d * d;
    }
    mean[i] = m;
    sdv[i] = std::sqrt(sq / n);
  }
}

int KRAutoSelect(CKRResultListMap& map, const CKRItemList& items, const CLearnParam& param,
                 const std::function<void()>& progress) {
  const int cap = KRAutoSelectCap(param.MAX_LEARNING_DATA_COUNT, param.RESULT_ERROR_RATE);
  const int dim = param.GetFeatureLength();
  int excluded = 0;
  // Holds pointers into the lists of map, so no list may grow, shrink or be reordered until the
  // second pass ends; this binds the progress callback too.
  std::map<QString, std::vector<CKRResult*>> kept;
  for (auto& [code, list] : map) {
    const CKRItem* item = items.FindItem(code);
    if (item != nullptr && item->m_nEnableFlag) {
      int n = 0;
      for (CKRResult& r : list) {
        // Samples already excluded or outside the filter neither use up the cap nor enter the
        // mean.
        if (r.IsExcluded() || !r.MatchFilter(param.LEARNING_DATA_TYPE)) continue;
        if (n < cap) {
          kept[code].push_back(&r);
        } else {
          // The first pass changes only the data type.
          r.m_nDataType = KRFlagAutoExclude(r.m_nDataType);
          ++excluded;
        }
        ++n;
      }
    }
    if (progress) progress();
  }
  for (auto& [code, samples] : kept) {
    const int c = static_cast<int>(samples.size());
    // Integer division rounds down, so small items lose nothing: 19 samples at 5 percent give 0.
    // The check on c - l skips an item whose samples would all go, as at a rate of 100.
    const int l = c * param.RESULT_ERROR_RATE / 100;
    if (l > 0 && c - l > 0) {
      std::vector<const CKRResult*> view(samples.begin(), samples.end());
      std::vector<double> mean, sdv;
      KRCalcAveSdv(view, dim, mean, sdv);
      std::vector<std::pair<double, CKRResult*>> scored;
      scored.reserve(c);
      for (CKRResult* r : samples) {
        double score = 0.0;
        for (int i = 0; i < dim; ++i) {
          // A feature equal in all kept samples has no spread; skipping it avoids a division by
          // zero.
          if (sdv[i] == 0.0) continue;
          const double v = i < static_cast<int>(r->m_arrFeature.size()) ? r->m_arrFeature[i] : 0.0;
          const double z = (v - mean[i]) / sdv[i];
          // The score is the squared distance from the mean, each feature measured in its own
          // deviations.
          score += z * z;
        }
        scored.emplace_back(score, r);
      }
      // Stable, so among equal scores the samples later in the list are the ones dropped.
      std::stable_sort(scored.begin(), scored.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (int i = c - l; i < c; ++i) {
        CKRResult* r = scored[i].second;
        r->m_nDataType = KRFlagAutoExclude(r->m_nDataType);
        clearSync(*r, false);
        ++excluded;
      }
    }
    // Steps once per item that kept samples; the loop below adds the others, so a run makes twice
    // as many steps as map has items.
    if (progress) progress();
  }
  // The second pass steps once per item, also for items that kept nothing.
  if (progress)
    for (size_t i = kept.size(); i < map.size(); ++i) progress();
  return excluded;
}

QString KRItemEntryText(const QString& code, const QString& name) {
  // leftJustified pads but does not cut, so a code over ten characters stays whole. Passing both
  // texts in one arg call keeps a "%2" inside the code from being replaced.
  return QStringLiteral("%1 %2").arg(code.leftJustified(10, u' '), name);
}

// Items with equal readings may come out in any order, since std::sort is not stable.
void KRSortItemsByReading(std::vector<CKRItem>& items) {
  std::sort(items.begin(), items.end(),
            [](const CKRItem& a, const CKRItem& b) { return a.GetSortString() < b.GetSortString(); });
}

QString KRSummaryFilePath(const QString& folder, const QDateTime& now) {
  return folder + QStringLiteral("/RecogSummary-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
         QStringLiteral(".csv");
}

QString KRExportFileName(const QString& terminal, const QDate& today) {
  return QStringLiteral("RecogExport_%1_%2.csv").arg(terminal, today.toString(QStringLiteral("yyyyMMdd")));
}
