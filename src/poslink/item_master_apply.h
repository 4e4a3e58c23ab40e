#pragma once
// The ways a POS item-master file changes the item master, each working on a
// code index (the first item of each code) so that a change list of n rows
// against m items costs O(n + m), not O(n * m).

#include "model/item.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace mv::pos {

// One accepted data row of a standard or TERAOKA file: register (add or
// replace) the item, or delete the item with its code.
struct PluRow {
  CKRItem item;
  bool remove = false;
};

// First index of each item code in a list, in list order.
class ItemCodeIndex {
 public:
  explicit ItemCodeIndex(const CKRItemList& list);
  // Index of the first item with exactly that code, or -1 (also for "").
  int Find(const QString& code) const;

 private:
  QHash<QString, int> first_;
};

struct ChangeCounts {
  int updated = 0;
  int inserted = 0;
  int deleted = 0;
};

// Both take the items of the register rows out of rows (moved into the
// result); the delete rows stay as they are (see DeletedCodes).

// Full update: the items of the register rows, in file order.
CKRItemList ApplyFullUpdate(std::vector<PluRow>& rows);

// Change list, row by row on (a copy of) current: a register row replaces
// every field of the first item of its code (update) or is appended
// (insert); a delete row removes the first item of its code (delete) or does
// nothing.
CKRItemList ApplyChangeList(const CKRItemList& current, std::vector<PluRow>& rows, ChangeCounts& counts);

// A copy of an item that shares its thumbnail's pixels instead of cloning
// them: for the lists that take the place of the master they come from (the
// thumbnails are replaced whole, never written in place).
CKRItem SharedCopy(const CKRItem& item);

// The codes of the delete rows, in row order (their pictures go too).
QStringList DeletedCodes(const std::vector<PluRow>& rows);

// Keep-attributes replacement (TEC SW, TEC FSC): each item read from the POS
// whose code is in current takes over that item's reading, group code,
// enable flag and learning level; code, name and price stay the POS's.
void KeepAttributes(CKRItemList& fromPos, const CKRItemList& current);

// The narrower keep of the XML master: only the enable flag and the learning
// level are taken over.
void KeepEnableFlags(CKRItemList& fromPos, const CKRItemList& current);

}  // namespace mv::pos
