#pragma once
// The child terminals of a parent as the child settings dialog edits them:
// one entry per child with everything stored for it, so that a child's last
// recognition-data sync date stays with that child when others are added or
// deleted (a table of parallel lists would hand a deleted child's date to
// the one after it).

#include <QString>

#include <vector>

class CKRSettings;

struct KRChildEntry {
  QString terminalCode;
  QString path;        // its shared data folder, as the parent reaches it
  QString user;
  QString password;    // never logged
  int syncType = 15;   // item master with pictures, samples, shape matching (and bit 8)
  QString localPath;   // its own data root
  QString lastRecogSyncDate;  // empty for a child never synchronised
};

// The default data root a new child is given as its local folder.
QString KRDefaultChildLocalPath();

class KRChildTable {
 public:
  static constexpr int kNewChildSyncType = 15;

  // The stored child table (CHILD_COUNT entries of the CHILD_* lists).
  static KRChildTable FromSettings(const CKRSettings& settings);
  // Writes CHILD_COUNT and every CHILD_* list (dates included); nothing is
  // saved to the file.
  void ToSettings(CKRSettings& settings) const;

  int Count() const { return static_cast<int>(children.size()); }
  bool IsValid(int index) const { return index >= 0 && index < Count(); }

  // The largest of 1 and every terminal code read from its leading digits.
  int GetMaxTerminalCode() const;
  QString NextTerminalCode() const { return QString::number(GetMaxTerminalCode() + 1); }
  // Stores the trimmed code for a child; an empty one becomes the next free
  // number. The code stored.
  QString SetTerminalCode(int index, const QString& text);

  // Appends a child with the next free code, sync type 15, no date and the
  // given local folder; it becomes the current child. Its index.
  int Add(const QString& localPath);
  // Removes the child with everything stored for it. The current child
  // becomes the one now at that position, or the new last one; -1 when none
  // is left.
  int Delete(int index);
  // Cuts or extends the table: the first children keep their values, new
  // ones get empty texts, no date and sync type 15.
  void SetCount(int count);
  // The later child of the first pair with equal codes (exact texts), -1
  // when the codes are distinct.
  int FindDuplicate() const;

  std::vector<KRChildEntry> children;
  int current = 0;  // the child the edits show (-1 none)
};
