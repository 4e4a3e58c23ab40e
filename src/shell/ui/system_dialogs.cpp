/*
 * Plays sound files and shows file choosers through Qt. KRQtSound keeps one effect per path for
 * later plays and deletes them all in its destructor; a synchronous play waits in a local event
 * loop. KRQtFileDialog turns a request into a QFileDialog and hands back absolute paths.
 */
#include "shell/ui/system_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "foundation/kr_utility.h"

namespace {
constexpr int kSynchronousSoundLimitMs = 10000;
}  // namespace

KRQtSound::KRQtSound() = default;

KRQtSound::~KRQtSound() { qDeleteAll(m_effects); }

QString KRQtSound::SoundFileLocation(const QString& path) {
  if (QFileInfo(path).isAbsolute()) return path;
  return QDir(CKRUtility::GetModuleDir()).absoluteFilePath(path);
}

void KRQtSound::PlaySoundFile(const QString& path, bool async) {
  if (path.isEmpty()) return;
  // A reference into the map: a new path gets a null entry, which the lines below fill in place.
  QSoundEffect*& effect = m_effects[path];
  if (effect == nullptr) {
    effect = new QSoundEffect;
    effect->setSource(QUrl::fromLocalFile(SoundFileLocation(path)));
  }
  effect->play();
  if (async) return;
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  // With the loop as context, these connections end with it, while the effect lives on in the map
  // for the next play.
  QObject::connect(effect, &QSoundEffect::playingChanged, &loop, [effect, &loop] {
    if (!effect->isPlaying()) loop.quit();
  });
  QObject::connect(effect, &QSoundEffect::statusChanged, &loop, [effect, &loop] {
    if (effect->status() == QSoundEffect::Error) loop.quit();
  });
  // An effect that has already failed would send no further signal, and the loop would then run
  // until the time limit.
  if (effect->status() == QSoundEffect::Error) return;
  limit.start(kSynchronousSoundLimitMs);
  // Timers and repaints go on during the wait, but clicks and keys stay queued until it ends.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool KRQtFileDialog::GetFileNames(const mv::FileDialogRequest& request, QStringList* paths) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!request.title.isEmpty()) dialog.setWindowTitle(request.title);
  if (request.folder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else if (request.save) {
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  const QString filter = mv::ToQtFileFilter(request.filter);
  if (!filter.isEmpty() && !request.folder) {
    const QStringList filters = filter.split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    // filterIndex counts from 1: with three filters, 2 selects filters[1], while 0 or 4 leaves the
    // dialog's default.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
      dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
  }
  if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
  if (!request.initialDir.isEmpty()) dialog.setDirectory(request.initialDir);
  // The folder is set first because a relative name is resolved against the dialog's current
  // directory.
  if (!request.defaultName.isEmpty()) dialog.selectFile(request.defaultName);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  for (const QString& file : chosen) {
    // Paths are added after whatever the list already holds; a cancelled dialog leaves it
    // untouched.
    paths->append(QFileInfo(file).absoluteFilePath());
    if (!request.multiSelect) break;
  }
  return true;
}
