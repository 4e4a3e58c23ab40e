#pragma once
// Ini files with the semantics of the Windows profile API that the settings
// depend on: case-insensitive sections and keys, values with surrounding
// quotes stripped, unknown lines kept in place, new keys appended to their
// section and new sections to the file. A UTF-16LE file with BOM stays
// UTF-16LE; a file without BOM is read as the ANSI code page (CP932) and
// written back in it. A new file is created as UTF-16LE with BOM.
//
// All writes of one IniFile go to disk together in save(): temp file, fsync,
// rename, keeping the file's mode.
//
// Lines: "[name]" starts a section (name trimmed, up to the last "]");
// "key=value" is a key (split at the first "=", both sides trimmed of blanks
// and tabs); lines starting with ";" are comments; blank lines, comments,
// lines without "=" and key lines before the first section are no keys but are
// kept where they are. Of duplicate sections or keys the first one counts.
// Every line is written back with CR LF. Lines of a narrow (ANSI or UTF-8)
// file that no edit touched keep their exact bytes.

#include <QString>
#include <QStringList>

#include <memory>

namespace mv {

class IniFile {
 public:
  enum class Encoding { Utf16LE, Ansi, Utf8, Utf8Bom };

  explicit IniFile(const QString& path);
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  // Reads the file; a missing file is an empty ini (true). False only when an
  // existing file cannot be read.
  bool load();
  const QString& path() const;
  // Whether the file exists on disk now.
  bool exists() const;

  // GetPrivateProfileString: the value with one pair of matching surrounding
  // quotes (" or ') removed, or def (less its trailing blanks) when the section
  // or key is missing; at most maxChars - 1 characters when maxChars > 0 (the
  // Win32 buffer size rule, applied after the quotes are removed).
  QString readString(const QString& section, const QString& key, const QString& def = {},
                     int maxChars = 0) const;
  // GetPrivateProfileInt: optional sign, decimal or "0x" hex (lower-case x,
  // as Windows has it), leading digits only ("12abc" is 12); def when the key
  // is missing or its value empty; 0 when the value has no leading digits.
  // Like Windows, only the first 29 characters count and the arithmetic wraps
  // at 32 bits ("4294967295" is -1).
  int readInt(const QString& section, const QString& key, int def) const;
  bool hasKey(const QString& section, const QString& key) const;
  bool hasSection(const QString& section) const;
  QStringList sections() const;
  QStringList keys(const QString& section) const;

  // WritePrivateProfileString, in memory until save(): an existing key's line
  // becomes "key=value" in place (keeping the key's spelling); a new key goes
  // after the last key (or other non-comment) line of its section, before
  // trailing blank lines and comments; a new section goes to the end.
  // A CR or LF in the section, key or value would start a line of its own
  // (another key): each becomes a blank, and a warning is kept for the caller
  // to log (takeWarnings).
  void writeString(const QString& section, const QString& key, const QString& value);
  void removeKey(const QString& section, const QString& key);
  void removeSection(const QString& section);

  // Encoding used by save(); set from the file by load(), UTF-16LE for new files.
  Encoding encoding() const;
  void setEncoding(Encoding encoding);
  // Permission bits for a file that does not exist yet (e.g. 0600 for files
  // holding passwords); an existing file keeps its own mode.
  void setCreateMode(unsigned mode);

  // Writes the whole file atomically; false (with errorText) on any failure,
  // in which case the old file is untouched. A symbolic link is followed and
  // its target replaced. Characters an ANSI file cannot hold become "?".
  bool save();
  QString errorText() const;
  // The warnings of the writes so far (never holding a value), emptied.
  QStringList takeWarnings();

  // One-shot forms: load, act, (save). A missing file reads as empty;
  // writeStringTo is serialised within the process so that two threads
  // editing the same file do not lose each other's change.
  static QString getString(const QString& path, const QString& section, const QString& key,
                           const QString& def = {}, int maxChars = 0);
  static int getInt(const QString& path, const QString& section, const QString& key, int def);
  static bool writeStringTo(const QString& path, const QString& section, const QString& key,
                            const QString& value);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace mv
