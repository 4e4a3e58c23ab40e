#pragma once
// Generation backups: before the item master or a learning result is
// replaced, the previous versions are kept as five numbered generations in the
// data root, "#<base>_01.<ext>" the newest and "#<base>_05.<ext>" the oldest.
// Every copy goes through a temporary file renamed into place; failures are
// logged at level 1 and reported to the caller, which decides whether its
// replacement goes on.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace mv::pos {

inline constexpr int kGenerationCount = 5;

// The bytes of a file; nothing when it does not exist or cannot be read
// (logged).
std::optional<QByteArray> ReadWholeFile(const QString& path);

// "<root>/#<base>_<nn>.<ext>".
QString GenerationPath(const QString& root, const QString& base, const QString& ext, int generation);

// One shift of the generations of a small file (the item master), which can
// be undone: the generations are read before they are replaced.
class GenerationShift {
 public:
  GenerationShift(const QString& root, const QString& base, const QString& ext);

  // For n = 5 down to 2, generation n - 1 (when it exists) is copied over
  // generation n; then newest becomes generation 1 (without newest,
  // generation 1 keeps its content). False when a copy could not be written.
  bool Shift(const std::optional<QByteArray>& newest);
  // Puts every generation that Shift replaced back as it was (removing the
  // ones that did not exist). Used when the replacement the backup was made
  // for fails.
  void Undo();

 private:
  bool Put(int generation, const QByteArray& bytes);

  QString m_root, m_base, m_ext;
  std::array<std::optional<QByteArray>, kGenerationCount + 1> m_before;  // index 1..5
  std::array<bool, kGenerationCount + 1> m_written{};
};

// The generations of the learning result of a classifier type ("#<name>_NN.<ext>"
// with CKRUtility's name and extension of the type), copied file by file
// without reading them into memory; generation 1 is a copy of
// learningResultFile when it exists. Nothing for a type without a name.
// False when a copy failed (nothing to copy is no failure).
bool BackupLearningResultFiles(const QString& root, int type, const QString& learningResultFile);

}  // namespace mv::pos
