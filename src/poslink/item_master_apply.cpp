#include "poslink/item_master_apply.h"

namespace mv::pos {

ItemCodeIndex::ItemCodeIndex(const CKRItemList& list) {
  first_.reserve(static_cast<qsizetype>(list.size()));
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) first_.insert(list[i].m_strItemCode, i);
}

int ItemCodeIndex::Find(const QString& code) const {
  if (code.isEmpty()) return -1;
  return first_.value(code, -1);
}

CKRItemList ApplyFullUpdate(std::vector<PluRow>& rows) {
  CKRItemList out;
  out.reserve(rows.size());
  for (PluRow& row : rows) {
    if (!row.remove) out.push_back(std::move(row.item));
  }
  return out;
}

CKRItemList ApplyChangeList(const CKRItemList& current, std::vector<PluRow>& rows, ChangeCounts& counts) {
  counts = {};
  const int n = static_cast<int>(current.size());
  // Positions 0..n-1 are the current items, n.. the appended ones. Each
  // position is still there, replaced by a row, or removed; the list is built
  // once at the end, so no item is copied more than once.
  enum : char { kKept, kReplaced, kRemoved };
  std::vector<char> state(static_cast<size_t>(n), kKept);
  std::vector<int> source(static_cast<size_t>(n), -1);  // the row an item was last replaced by
  std::vector<int> appended;                            // rows appended, by position - n
  // Every code keeps a chain to its next position, so that after a delete
  // the next item of that code is found first.
  std::vector<int> next(static_cast<size_t>(n), -1);
  QHash<QString, int> first;
  first.reserve(static_cast<qsizetype>(n) + static_cast<qsizetype>(rows.size()));
  for (int i = n - 1; i >= 0; --i) {
    auto it = first.find(current[i].m_strItemCode);
    if (it != first.end()) {
      next[i] = it.value();
      it.value() = i;
    } else {
      first.insert(current[i].m_strItemCode, i);
    }
  }
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const QString& code = rows[r].item.m_strItemCode;
    auto it = code.isEmpty() ? first.end() : first.find(code);
    if (!rows[r].remove) {
      if (it == first.end()) {
        first.insert(code, n + static_cast<int>(appended.size()));
        appended.push_back(r);
        state.push_back(kKept);
        source.push_back(r);
        next.push_back(-1);
        ++counts.inserted;
      } else {
        state[it.value()] = kReplaced;
        source[it.value()] = r;
        ++counts.updated;
      }
    } else if (it != first.end()) {
      const int i = it.value();
      state[i] = kRemoved;
      if (next[i] >= 0) {
        it.value() = next[i];
      } else {
        first.erase(it);
      }
      ++counts.deleted;
    }
  }
  CKRItemList out;
  out.reserve(state.size() - static_cast<size_t>(counts.deleted));
  // Each register row names one position, so each row's item is moved at
  // most once.
  for (size_t i = 0; i < state.size(); ++i) {
    if (state[i] == kRemoved) continue;
    if (i < static_cast<size_t>(n) && state[i] == kKept) {
      out.push_back(SharedCopy(current[i]));
    } else {
      out.push_back(std::move(rows[source[i]].item));
    }
  }
  return out;
}

CKRItem SharedCopy(const CKRItem& item) {
  CKRItem copy;
  copy.Copy(item, false);
  copy.m_imgItem = item.m_imgItem;
  return copy;
}

QStringList DeletedCodes(const std::vector<PluRow>& rows) {
  QStringList codes;
  for (const PluRow& row : rows) {
    if (row.remove) codes.append(row.item.m_strItemCode);
  }
  return codes;
}

void KeepAttributes(CKRItemList& fromPos, const CKRItemList& current) {
  const ItemCodeIndex index(current);
  for (CKRItem& item : fromPos) {
    const int i = index.Find(item.m_strItemCode);
    if (i < 0) continue;
    const CKRItem& known = current[i];
    item.m_strSortString = known.m_strSortString;
    item.m_strGroupCode = known.m_strGroupCode;
    item.m_nEnableFlag = known.m_nEnableFlag;
    item.m_nLearningLevel = known.m_nLearningLevel;
  }
}

void KeepEnableFlags(CKRItemList& fromPos, const CKRItemList& current) {
  const ItemCodeIndex index(current);
  for (CKRItem& item : fromPos) {
    const int i = index.Find(item.m_strItemCode);
    if (i < 0) continue;
    item.m_nEnableFlag = current[i].m_nEnableFlag;
    item.m_nLearningLevel = current[i].m_nLearningLevel;
  }
}

}  // namespace mv::pos
