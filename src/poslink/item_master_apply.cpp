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

CKRItemList ApplyFullUpdate(const std::vector<PluRow>& rows) {
  CKRItemList out;
  out.reserve(rows.size());
  for (const PluRow& row : rows) {
    if (!row.remove) out.push_back(row.item);
  }
  return out;
}

CKRItemList ApplyChangeList(const CKRItemList& current, const std::vector<PluRow>& rows,
                            ChangeCounts& counts) {
  counts = {};
  CKRItemList work(current);
  work.reserve(current.size() + rows.size());
  // Removed items are only marked, and every code keeps a chain to its next
  // item, so that after a delete the next item of that code is found first.
  std::vector<char> removed(work.size(), 0);
  std::vector<int> next(work.size(), -1);
  QHash<QString, int> first;
  first.reserve(static_cast<qsizetype>(work.size() + rows.size()));
  for (int i = static_cast<int>(work.size()) - 1; i >= 0; --i) {
    auto it = first.find(work[i].m_strItemCode);
    if (it != first.end()) {
      next[i] = it.value();
      it.value() = i;
    } else {
      first.insert(work[i].m_strItemCode, i);
    }
  }
  for (const PluRow& row : rows) {
    const QString& code = row.item.m_strItemCode;
    auto it = code.isEmpty() ? first.end() : first.find(code);
    if (!row.remove) {
      if (it != first.end()) {
        work[it.value()] = row.item;
        ++counts.updated;
      } else {
        first.insert(code, static_cast<int>(work.size()));
        work.push_back(row.item);
        removed.push_back(0);
        next.push_back(-1);
        ++counts.inserted;
      }
    } else if (it != first.end()) {
      const int i = it.value();
      removed[i] = 1;
      if (next[i] >= 0) {
        it.value() = next[i];
      } else {
        first.erase(it);
      }
      ++counts.deleted;
    }
  }
  CKRItemList out;
  out.reserve(work.size() - static_cast<size_t>(counts.deleted));
  for (size_t i = 0; i < work.size(); ++i) {
    if (!removed[i]) out.push_back(std::move(work[i]));
  }
  return out;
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
