#pragma once
// The import archive ("Import" under the log folder), into which the standard
// and TERAOKA imports copy every POS file they take.

#include <QString>

namespace mv::pos {

// Before an import: with maxLogSize at least 1 (a negative value counts as
// 30), the oldest files by modification time (then by name) are deleted
// until maxLogSize - 1 remain, so that the import's own copies fit. Failed
// deletions are ignored. Returns how many files were deleted.
int TrimImportArchive(const QString& folder, int maxLogSize);

// Copies copyFrom to archivePath and, only when that copy was written,
// deletes source from the link folder. A failed copy or deletion is logged
// and the source stays (applying a file again gives the same master).
// Returns whether the source is gone.
bool ArchiveAndRemovePosFile(const QString& copyFrom, const QString& archivePath, const QString& source);

}  // namespace mv::pos
