#pragma once
// CUnLha: unpacks an LHA archive ("posprog.lzh") into the folder that holds
// it, through liblhasa.
//
// The archive is outside input, so only plain files are unpacked, each as
// <archive folder>/<last element of its stored name> (names read as CP932):
// entries with an absolute path or a ".." element, an empty (or ".") last
// element, directories, links and devices are skipped and logged. At most
// kMaxEntries entries and kMaxUnpackedBytes bytes are unpacked. Every entry is
// first written to a temporary file in the folder and checked against its
// stored length and CRC; only when the whole archive has been read cleanly
// are the files renamed into place, so a corrupt archive leaves no file of it
// behind.

#include <QString>
#include <QStringList>

class CUnLha {
 public:
  // Results of Extract: 0 is success, as with the archiver library it
  // replaces; the callers look for the files they need in any case.
  enum Result {
    LHA_OK = 0,
    LHA_ERROR_OPEN = 1,     // the archive does not open
    LHA_ERROR_CORRUPT = 2,  // a header, the data or a checksum is broken
    LHA_ERROR_LIMIT = 3,    // too many entries or too many bytes
    LHA_ERROR_WRITE = 4,    // a file could not be written in the folder
  };

  static constexpr int kMaxEntries = 1000;
  static constexpr qint64 kMaxUnpackedBytes = qint64{256} << 20;

  CUnLha() = default;
  virtual ~CUnLha() = default;
  CUnLha(const CUnLha&) = delete;
  CUnLha& operator=(const CUnLha&) = delete;

  // Unpacks archivePath into its own folder; 0 on success.
  int Extract(const QString& archivePath);

  // The names written by the last Extract (last elements, in archive order;
  // a name that appears twice is written once, with the later entry).
  const QStringList& ExtractedNames() const { return m_extracted; }

 private:
  QStringList m_extracted;
};

namespace mv::pos {

// The file name an archive entry may be written under: the last element of
// its stored name, or empty when the entry must be skipped (an absolute path,
// a ".." element anywhere, an empty or "." last element, a NUL character).
// "/" and "\" both separate elements.
QString SafeEntryName(const QString& storedName);

}  // namespace mv::pos
