#pragma once
// The real sound and file-dialog seams of the shell: Qt Multimedia plays the
// wave files, QFileDialog asks for files (the program's own dialog, the same
// on every system).

#include "shell/shell_seams.h"

#include <QHash>
#include <QString>

#include <memory>

class QSoundEffect;

class KRQtSound : public mv::SoundSeam {
 public:
  KRQtSound();
  ~KRQtSound() override;
  // Each file is loaded once and kept. Played synchronously the call returns
  // when the sound has ended (at most 10 seconds), taking no user input
  // meanwhile. A relative path is beside the program, wherever it was
  // started from.
  void PlaySoundFile(const QString& path, bool async) override;
  static QString SoundFileLocation(const QString& path);
  int LoadedCount() const { return static_cast<int>(m_effects.size()); }

 private:
  QHash<QString, QSoundEffect*> m_effects;
};

class KRQtFileDialog : public mv::FileDialogSeam {
 public:
  bool GetFileNames(const mv::FileDialogRequest& request, QStringList* paths) override;
};
