/*
 * Runs the real dialog and sound classes inside a live QApplication. A dialog call returns only
 * once its dialog is closed, so each dialog test first queues an answer with AnswerNextDialog and
 * then calls GetFileNames, whose event loop delivers it. The sound tests need no audio: they look
 * at the number of kept effects and at the resolved paths.
 */
#include "shell/ui/system_dialogs.h"

#include "foundation/kr_utility.h"

#include "shell/ui/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the next file dialog with name (empty: cancels it); its title and
// file mode go to the optional outs.
void AnswerNextDialog(const QString& name, QString* title = nullptr, QFileDialog::FileMode* mode = nullptr) {
  // The zero timer fires only when an event loop runs, here the dialog's own, when the dialog is
  // already the active modal widget. The name is copied, but title and mode are written through
  // pointers, so their targets must outlive the dialog call.
  QTimer::singleShot(0, [name, title, mode] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // A failed assertion leaves only this lambda, not the test that queued it.
    ASSERT_NE(dialog, nullptr);
    if (title) *title = dialog->windowTitle();
    if (mode) *mode = dialog->fileMode();
    if (name.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(name);
    // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

TEST(FileDialogTest, OpenAndSaveAnswerAbsolutePathsAndCancelAnswersNothing) {
  mv::TestApp();
  QTemporaryDir dir;
  // Opening for writing creates the file, so the open dialog has an existing one to pick.
  QFile(dir.filePath("master.csv")).open(QIODevice::WriteOnly);
  KRQtFileDialog seam;

  mv::FileDialogRequest open;
  open.filter = QStringLiteral("商品マスタファイル (*.csv)|*.csv|すべてのファイル (*.*)|*.*||");
  open.initialDir = dir.path();
  QStringList paths;
  AnswerNextDialog(QStringLiteral("master.csv"));
  ASSERT_TRUE(seam.GetFileNames(open, &paths));
  EXPECT_EQ(paths, QStringList{dir.filePath("master.csv")});

  mv::FileDialogRequest save;
  save.save = true;
  save.defaultExt = QStringLiteral("csv");
  save.initialDir = dir.path();
  paths.clear();
  AnswerNextDialog(QStringLiteral("export"));
  ASSERT_TRUE(seam.GetFileNames(save, &paths));
  EXPECT_EQ(paths, QStringList{dir.filePath("export.csv")});  // the default extension added

  // A marker entry shows that a cancelled dialog leaves the caller's list as it was instead of
  // clearing it.
  paths = QStringList{QStringLiteral("kept")};
  AnswerNextDialog(QString());
  EXPECT_FALSE(seam.GetFileNames(open, &paths));
  EXPECT_EQ(paths, QStringList{QStringLiteral("kept")});
}

TEST(FileDialogTest, FolderModeAnswersTheChosenFolderUnderItsTitle) {
  mv::TestApp();
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("Backup"));
  KRQtFileDialog seam;
  mv::FileDialogRequest request;
  request.folder = true;
  request.title = QStringLiteral("フォルダを選択してください。");
  request.initialDir = dir.path();
  QStringList paths;
  QString title;
  // Starts as a different mode, so the check for Directory passes only if the dialog reported it.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  AnswerNextDialog(QStringLiteral("Backup"), &title, &mode);
  ASSERT_TRUE(seam.GetFileNames(request, &paths));
  EXPECT_EQ(paths, QStringList{dir.filePath("Backup")});
  EXPECT_EQ(title, request.title);
  EXPECT_EQ(mode, QFileDialog::Directory);
}

TEST(SoundTest, EachFileIsLoadedOnceAndAMissingFileIsHarmless) {
  mv::TestApp();
  KRQtSound sound;
  // An empty path adds no entry to the kept effects.
  sound.PlaySoundFile(QString(), true);
  EXPECT_EQ(sound.LoadedCount(), 0);
  sound.PlaySoundFile(QStringLiteral("/nonexistent/click.wav"), true);
  sound.PlaySoundFile(QStringLiteral("/nonexistent/click.wav"), true);
  EXPECT_EQ(sound.LoadedCount(), 1);
  // A second path brings the count to 2, even though neither file exists.
  sound.PlaySoundFile(QStringLiteral("/nonexistent/capture.wav"), false);  // returns: nothing to play
  EXPECT_EQ(sound.LoadedCount(), 2);
}

TEST(SoundTest, ARelativeSoundIsBesideTheProgramNotTheWorkingFolder) {
  mv::TestApp();
  const QString moduleDir = CKRUtility::GetModuleDir();
  EXPECT_EQ(KRQtSound::SoundFileLocation(QStringLiteral("sound/click.wav")),
            QDir(moduleDir).absoluteFilePath(QStringLiteral("sound/click.wav")));
  EXPECT_EQ(KRQtSound::SoundFileLocation(QStringLiteral("/opt/x/sound/click.wav")),
            QStringLiteral("/opt/x/sound/click.wav"));
}

}  // namespace
