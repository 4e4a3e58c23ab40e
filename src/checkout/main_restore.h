#pragma once
// The restore command of the main screen, free of widgets: choose the
// backup folder and one generation, stop the workers, copy the generation
// back over the terminal's files and close the program so that it starts
// again on them. The dialogs, the message box, the progress and the close
// come in through KRRestoreEnv.
//
// Rulings kept here: only generation folders named by exactly eight digits
// are offered, those without the backup's completion mark labelled as such
// and refused when chosen; every worker is stopped before anything is copied (a worker
// that does not stop cancels the restore and the stopped ones restart); the
// mirror targets are checked by the folder copy; copy failures are counted
// and reported; the password is never logged.

#include "shell/ui/checkout_dialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

class CKRSettings;

struct KRRestoreEnv {
  const CKRSettings* settings = nullptr;
  std::function<bool(KRBackupFolderChoice&)> chooseFolder;       // false: cancelled
  std::function<int(const QStringList& labels)> chooseGeneration;  // -1: cancelled
  std::function<bool()> stopWorkers;     // false when a worker did not stop in time
  std::function<void()> restartWorkers;  // after a stop, when nothing was restored
  std::function<void(const QString& text, unsigned icon)> message;
  std::function<void(bool show, int position)> progress;  // range 0..mv::kRestoreSteps
  std::function<void()> closeProgram;    // posts the frame's close
  // Share connection (defaults: CKRUtility's).
  std::function<bool(QString& error, const QString& folder, const QString& user, const QString& password)> connect;
  std::function<bool(QString& error, const QString& folder)> disconnect;
};

enum class KRRestoreOutcome {
  Cancelled,           // a dialog was cancelled: nothing changed
  NoFolder,            // 40252
  ConnectFailed,       // 40253
  WorkersBusy,         // a worker did not stop: nothing copied, workers restarted
  Refused,             // the generation is gone or not complete: nothing copied, workers restarted
  Restored,            // everything copied; the program closes
  RestoredWithErrors,  // some copies failed (counted, reported); the program closes
};

struct KRRestoreReport {
  KRRestoreOutcome outcome = KRRestoreOutcome::Cancelled;
  int failedCopies = 0;
  QString generation;  // the folder restored from
};

KRRestoreReport KRRunRestore(const KRRestoreEnv& env);
