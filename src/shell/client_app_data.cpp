/*
 * Runs the file exchange with the POS: it checks the link folder, clears command files out of it,
 * writes the error code file and starts the folder watchers. A command noted by ServeLinkCommand
 * ends in StartLinkPos, which hands over to DeleteLinkFilePos; that compares the files on disk
 * with the ones served before removing them, and CompleteServe then notes the outcome.
 * m_csLinkFiles guards the remembered paths and the served commands, m_csDeferred the waiting
 * messages, and neither is held while a file is deleted. Settings, frame and watchers are wired in
 * from outside, and the operations check for null before relying on them.
 */
#include "shell/client_app_data.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/durable_file.h"
#include "shell/frame_port.h"
#include "shell/link_folder_watcher.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString kAppContext = QStringLiteral("CKRClientApp");

QString Ctx(const char* method) { return kAppContext + QStringLiteral("::") + QLatin1String(method); }

// The box and the log take separate texts, so that paths and network errors go to the log while
// the user sees the short message. The log entry is written even when no box is wanted.
void Report(bool showMessage, const QString& shown, const QString& logged, const QString& context) {
  if (showMessage) mv::ShowMessageFromAnyThread(shown, MB_ICONERROR);
  CKRLogManager::Write(KR_LOG_ERROR, context, logged);
}

QString WithPath(const QString& text, const QString& path) { return text + QStringLiteral("\nPath : ") + path; }

enum class EntryKind { Missing, Regular, Other };

// Uses lstat, which does not follow links: a symbolic link to a regular file comes out as Other. A
// failing lstat counts as Missing whatever its cause, and so does an empty path.
EntryKind KindOf(const QString& mapped) {
  struct stat st {};
  if (mapped.isEmpty() || ::lstat(QFile::encodeName(mapped).constData(), &st) != 0) return EntryKind::Missing;
  return S_ISREG(st.st_mode) ? EntryKind::Regular : EntryKind::Other;
}

// Removes the file when something is there; a missing file is no error.
bool RemoveIfPresent(const QString& path) {
  if (KindOf(CKRUtility::MapSharePath(path)) == EntryKind::Missing) return true;
  return CKRUtility::DeleteFileRetry(path);
}

// A function-local static is set up on the first call, in a thread-safe way, so the pointer can be
// used even while other static objects are being built.
std::atomic<CKRClientAppData*>& Installed() {
  static std::atomic<CKRClientAppData*> data{nullptr};
  return data;
}

}  // namespace

CKRClientAppData* KRAppData() { return Installed().load(); }
// The atomic covers the pointer, not the object behind it: a thread that loaded the old pointer
// may still be using it after this store, so the object has to outlive such callers.
void SetKRAppData(CKRClientAppData* data) { Installed().store(data); }

void CKRClientAppData::SetFrame(mv::FramePort* frame, int frameDispatcherId) {
  m_pFrame.store(frame);
  m_nFrameTarget.store(frameDispatcherId);
}

// Plain pointers, unlike the frame's, because the watcher operations stay on the UI thread.
void CKRClientAppData::SetWatchers(mv::LinkFolderWatcher* posWatcher, mv::LinkFolderWatcher* parentWatcher) {
  m_pWatchPos = posWatcher;
  m_pWatchParent = parentWatcher;
}

QString CKRClientAppData::GetLinkStartFile() const {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  return m_strLinkStartFile;
}

void CKRClientAppData::SetLinkStartFile(const QString& path) {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  m_strLinkStartFile = path;
}

QString CKRClientAppData::GetLinkCaptureFile() const {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  return m_strLinkCaptureFile;
}

void CKRClientAppData::SetLinkCaptureFile(const QString& path) {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  m_strLinkCaptureFile = path;
}

// ----- folder checks -----

bool CKRClientAppData::CheckLinkFolder(bool showMessage, const QString& context) {
  // The one failure here that is neither shown nor logged.
  if (m_pSettings == nullptr) return false;
  const QString folder = m_pSettings->GetLinkPath();
  if (folder.isEmpty()) {
    const QString text = LoadKRErrorText(40275);
    Report(showMessage, text, text, context);
    return false;
  }
  const QString user = m_pSettings->GetLinkUser();
  const QString password = m_pSettings->GetLinkPassword();
  // The login comes before the existence check, as a protected share may not be visible without
  // it. Both values are needed: user "pos" with an empty password skips the login and goes
  // straight to the folder check.
  if (!user.isEmpty() && !password.isEmpty()) {
    QString error;
    if (!CKRUtility::ConnectNetworkPath(error, folder, user, password)) {
      const QString text = LoadKRErrorText(40276);
      // The box shows the fixed text alone. If error is "refused", the log entry continues with a
      // line "refused" and a line "Path : " plus the folder; with an empty error the middle line
      // is left out.
      Report(showMessage, text, WithPath(error.isEmpty() ? text : text + QLatin1Char('\n') + error, folder), context);
      return false;
    }
  }
  if (!CKRUtility::IsDirExist(folder)) {
    const QString text = LoadKRErrorText(40277);
    Report(showMessage, text, WithPath(text, folder), context);
    return false;
  }
  return true;
}

void CKRClientAppData::SendFrameToBack() {
  const auto toBack = [this] {
    // Loaded when the work runs, not when it is queued, so a frame taken away in the meantime is
    // skipped.
    mv::FramePort* frame = m_pFrame.load();
    if (frame == nullptr) return;
    frame->SetForeground(false);
    frame->RepaintNow();
  };
  if (mv::UiDispatcher::IsUiThread()) {
    toBack();
  } else {
    // The queued work captures this, so the object must still exist when the UI thread gets to it.
    // The caller does not wait for the frame to move.
    mv::UiDispatcher::RunOnUi(m_nFrameTarget.load(), toBack);
  }
}

bool CKRClientAppData::IsLinkCustomerWaiting() const {
  // The file check stands last, so the disk is touched only when the cheaper conditions hold.
  return m_pSettings != nullptr && m_pSettings->IsLinkMode() && m_nLinkState.load() == KR_LINK_STATE_RECOGNIZE &&
         CKRUtility::IsFileExist(GetLinkStartFilePath(*m_pSettings));
}

// ----- POS link folder -----

bool CKRClientAppData::StartLinkPos(bool showMessage, bool toBack, int mask, const mv::LinkCommandSnapshot* consumed) {
  const QString context = Ctx("StartLinkPos");
  KRLogScope scope(KR_LOG_DEBUG, context);
  // A failed check leaves both the files and the frame alone. It also covers null settings, which
  // is why m_pSettings can be used below without another test.
  if (!CheckLinkFolder(showMessage, context)) return false;
  DeleteLinkFilePos(mask, consumed);
  if (toBack && m_pSettings->IsLinkMode()) SendFrameToBack();
  // True means that the folder was usable. A file that could not be deleted is logged by
  // DeleteLinkFilePos and does not change this result.
  return true;
}

void CKRClientAppData::DeferLinkCommand(int msg) {
  std::lock_guard<std::mutex> lock(m_csDeferred);
  if (std::find(m_deferredLinkCommands.begin(), m_deferredLinkCommands.end(), msg) == m_deferredLinkCommands.end()) {
    m_deferredLinkCommands.push_back(msg);
  }
}

void CKRClientAppData::ResumeDeferredLinkCommand() {
  std::deque<int> waiting;
  {
    std::lock_guard<std::mutex> lock(m_csDeferred);
    // The queue is emptied under the lock and posted after it is released. A command deferred
    // during the posting lands in the fresh queue and waits for the next resume.
    waiting.swap(m_deferredLinkCommands);
  }
  const int target = m_nLinkCommandTarget.load();
  if (target == 0) return;
  for (const int msg : waiting) mv::UiDispatcher::Post(target, msg, kLinkCommandWake);
}

mv::LinkCommandSnapshot CKRClientAppData::LinkCommandFilesNow() const {
  if (m_pSettings == nullptr) return {};
  return mv::LinkCommandSnapshot::Take(m_pSettings->GetLinkPath());
}

mv::ServedLinkCommands CKRClientAppData::ServedCommands() const {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  return m_servedLinkCommands;
}

void CKRClientAppData::ServeLinkCommand(int mask, const mv::LinkFileIdentity& file) {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  m_servedLinkCommands.Serve(mask, file);
}

mv::LinkCommandSnapshot CKRClientAppData::ServedLinkCommands() const {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  return m_servedLinkCommands.Files();
}

// Merges instead of replacing: a name that the snapshot did not see keeps whatever was served
// under it before.
void CKRClientAppData::SetServedLinkCommands(const mv::LinkCommandSnapshot& served) {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  const mv::LinkCommandFile* files = mv::LinkCommandFiles();
  for (int i = 0; i < mv::kLinkCommandFileCount; ++i) {
    if (const std::optional<mv::LinkFileIdentity> file = served.Seen(files[i].mask)) {
      m_servedLinkCommands.Serve(files[i].mask, *file);
    }
  }
}

bool CKRClientAppData::FinishServedLinkCommand(bool showMessage, bool toBack, int mask) {
  // One copy serves the whole operation, so a command served meanwhile does not change what gets
  // compared. The lock must be free again before StartLinkPos, because CompleteServe takes the
  // same non-recursive mutex.
  const mv::LinkCommandSnapshot served = ServedLinkCommands();
  return StartLinkPos(showMessage, toBack, mask, &served);
}

// Handles the files of mask one by one, and a file that is kept or cannot be deleted does not stop
// the rest. Example: mask holds start and cancel, and consumed saw just start.txt. An unchanged
// start.txt is deleted, while a cancel.txt found there now is kept and logged. Without consumed
// the comparison is skipped and the files go whatever they hold.
void CKRClientAppData::DeleteLinkFilePos(int mask, const mv::LinkCommandSnapshot* consumed) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("DeleteLinkFilePos"));
  if (m_pSettings == nullptr) return;
  const QString folder = m_pSettings->GetLinkPath();
  if (folder.isEmpty()) return;
  const mv::LinkCommandFile* files = mv::LinkCommandFiles();
  for (int i = 0; i < mv::kLinkCommandFileCount; ++i) {
    const int bit = files[i].mask;
    if ((mask & bit) == 0) continue;
    const QString path = folder + QLatin1Char('/') + *files[i].name;
    // The identity taken from the snapshot tells CompleteServe which file was answered; it is
    // empty without a snapshot or when the snapshot did not see this name.
    const std::optional<mv::LinkFileIdentity> answered = consumed != nullptr ? consumed->Seen(bit) : std::nullopt;
    if (consumed != nullptr && !consumed->StillHolds(bit, path)) {
      // Only a file that is really left behind is worth a log entry; a name with nothing under it
      // passes silently.
      if (KindOf(CKRUtility::MapSharePath(path)) != EntryKind::Missing) {
        CKRLogManager::Write(KR_LOG_INFO, Ctx("DeleteLinkFilePos"),
                             QStringLiteral("%1 kept: written after the command it would go with").arg(path));
      }
      // Answered all the same: what is written into it from now on is the
      // POS's next command.
      CompleteServe(bit, answered, false);
      continue;
    }
    if (!RemoveIfPresent(path)) {
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("DeleteLinkFilePos"), QStringLiteral("Failed to delete %1").arg(path));
      CompleteServe(bit, answered, false);
      continue;
    }
    // Also reached when there was no file to delete, since RemoveIfPresent reports success for a
    // missing one.
    CompleteServe(bit, answered, true);
  }
}

void CKRClientAppData::CompleteServe(int mask, const std::optional<mv::LinkFileIdentity>& answered, bool removed) {
  std::lock_guard<std::mutex> lock(m_csLinkFiles);
  // With neither an answered file nor a removal, both branches are passed over and the served
  // commands stay as they were.
  if (answered) {
    m_servedLinkCommands.Complete(mask, answered, removed);
  } else if (removed) {
    // The folder cleared without a command to answer (the start): nothing
    // served stays.
    m_servedLinkCommands.Complete(mask, std::nullopt, true);
  }
}

bool CKRClientAppData::SetLinkErrorFile(int code) {
  const QString context = Ctx("SetLinkErrorFile");
  KRLogScope scope(KR_LOG_DEBUG, context);
  // Refused before the disk is touched, so an earlier error.txt keeps its code: after 7 was
  // written, a call with 8 leaves the 7 in place.
  if (code >= KR_LINK_ERROR_LIMIT || m_pSettings == nullptr) return false;
  const QString path = GetLinkErrorFilePath(*m_pSettings);
  const QString mapped = CKRUtility::MapSharePath(path);
  QString error;
  // Only this program writes "error.txt": a temporary file left by a crash
  // is taken over at once.
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;
  // The first write and five more at once, as the POS may hold the file.
  for (int attempt = 0; attempt < 6 && !mapped.isEmpty(); ++attempt) {
    if (mv::writeFileDurably(mapped, QByteArray::number(code), options, &error)) return true;
  }
  QString text = QStringLiteral("Failed to open error file. %1").arg(path);
  // When the path could not be mapped, the loop made no attempt and error is still empty, so the
  // entry carries the path alone.
  if (!error.isEmpty()) text += QLatin1Char(' ') + error;
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
  return false;
}

bool CKRClientAppData::DeleteLinkErrorFile() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("DeleteLinkErrorFile"));
  if (m_pSettings == nullptr) return false;
  return RemoveIfPresent(GetLinkErrorFilePath(*m_pSettings));
}

// Needs m_pSettings to be set; StartWatchFilePos calls it only after CheckLinkFolder has
// succeeded, which ensures that.
void CKRClientAppData::RemoveRememberedFile(const QString& path, const QString& context) {
  if (path.isEmpty()) return;
  // Only what a POS may name, and only regular files: never a folder, a
  // link or a device, whatever the remembered text says.
  const mv::LinkPathVerdict verdict = mv::CheckLinkFilePath(path, mv::LinkFileRoots(*m_pSettings));
  if (!verdict.accepted) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("not deleted (%1): %2").arg(verdict.reason, path));
    return;
  }
  // Works on the path the check returned, not on the remembered text, so what was checked is also
  // what gets deleted.
  if (KindOf(verdict.path) == EntryKind::Regular) CKRUtility::DeleteFileRetry(verdict.path);
}

bool CKRClientAppData::StartWatchFilePos(bool showMessage) {
  const QString context = Ctx("StartWatchFilePos");
  KRLogScope scope(KR_LOG_DEBUG, context);
  // Kept for later instead of returning at once, because the watcher is to be started even when
  // the folder is missing.
  const bool folderThere = CheckLinkFolder(showMessage, context);
  if (folderThere) {
    RemoveRememberedFile(GetLinkStartFile(), context);
    RemoveRememberedFile(GetLinkCaptureFile(), context);
    // The clearing comes before the watcher starts, so that leftovers of an earlier run are not
    // taken for new commands.
    DeleteLinkFilePos(KR_LINK_FILE_ALL);
  }
  // Also fails for null settings or an empty link path, so the log lines below can use
  // m_pSettings.
  if (!StartPosWatcher(context)) return false;
  if (!folderThere) {
    CKRLogManager::Write(KR_LOG_WARNING, context,
                         QStringLiteral("the link folder is not there yet: it is watched once it is. Path : %1")
                             .arg(m_pSettings->GetLinkPath()));
    return false;
  }
  // Checks and clears once more, now with the watcher started, and in link mode sends the frame to
  // the back. Its result is not used.
  StartLinkPos(showMessage, true, KR_LINK_FILE_ALL);
  CKRLogManager::Write(KR_LOG_INFO, context,
                       QStringLiteral("start to watch link path. Path : %1").arg(m_pSettings->GetLinkPath()));
  return true;
}

bool CKRClientAppData::StartPosWatcher(const QString& context) {
  if (m_pSettings == nullptr || m_pSettings->GetLinkPath().isEmpty()) return false;
  if (m_pWatchPos == nullptr) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("no link folder watcher in this program"));
    return false;
  }
  // A running watcher keeps the watch it was given: a changed link path takes effect only once it
  // has stopped and is started again.
  if (m_pWatchPos->IsRunning()) return true;
  mv::LinkWatch watch;
  watch.ownerId = m_nLinkCommandTarget.load();
  watch.folder = m_pSettings->GetLinkPath();
  const mv::LinkCommandFile* files = mv::LinkCommandFiles();
  for (int i = 0; i < mv::kLinkCommandFileCount; ++i) {
    watch.files.append(watch.folder + QLatin1Char('/') + *files[i].name);
    watch.states.push_back(0);
    // The message follows from the position in the table, so the order of LinkCommandFiles and
    // that of the WM_KR_LINK_ messages must stay in step: start.txt at 0 gives WM_KR_LINK_START,
    // capture.txt at 2 gives WM_KR_LINK_START + 2. The three lists share this index.
    watch.messages.push_back(WM_KR_LINK_START + i);
    // A cancel.txt ends the customer before: between two commands whose
    // order cannot be told, it goes first.
    if (files[i].mask == KR_LINK_FILE_CANCEL) watch.firstWhenUnordered = i;
  }
  m_pWatchPos->SetWatch(watch);
  if (!m_pWatchPos->Start()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("the link folder watcher could not be started"));
    return false;
  }
  return true;
}

bool CKRClientAppData::ReStartWatchFilePos() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("ReStartWatchFilePos"));
  // The outcome of the start is not passed on; the caller gets true either way.
  if (m_pWatchPos != nullptr && !m_pWatchPos->IsRunning()) StartPosWatcher(Ctx("ReStartWatchFilePos"));
  return true;
}

// ----- parent folder -----

bool CKRClientAppData::CheckParentFolder(const QString& folder, bool showMessage, const QString& context) {
  // Unlike CheckLinkFolder, this tries no network login: the folder must already be reachable.
  if (folder.isEmpty()) {
    const QString text = LoadKRErrorText(40278);
    Report(showMessage, text, text, context);
    return false;
  }
  if (!CKRUtility::IsDirExist(folder)) {
    const QString text = LoadKRErrorText(40251);
    Report(showMessage, text, WithPath(text, folder), context);
    return false;
  }
  return true;
}

bool CKRClientAppData::StartLinkParent(bool showMessage) {
  const QString context = Ctx("StartLinkParent");
  KRLogScope scope(KR_LOG_DEBUG, context);
  if (m_pSettings == nullptr) return false;
  if (m_pSettings->IS_PARENT != 0) return true;
  const QString folder = CKRUtility::GetLinkParentDir();
  if (!CheckParentFolder(folder, showMessage, context)) return false;
  DeleteLinkFileParent();
  return true;
}

void CKRClientAppData::DeleteLinkFileParent() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("DeleteLinkFileParent"));
  const QString path = CKRUtility::GetLinkParentStartFile();
  if (!path.isEmpty()) RemoveIfPresent(path);
}

bool CKRClientAppData::StartWatchFileParent(bool showMessage) {
  const QString context = Ctx("StartWatchFileParent");
  KRLogScope scope(KR_LOG_DEBUG, context);
  if (m_pSettings == nullptr) return false;
  if (m_pSettings->IS_PARENT != 0) return true;
  const QString folder = CKRUtility::GetLinkParentDir();
  // A parent folder that is missing now is not watched for later, in contrast to the link folder.
  // ReStartWatchFileParent makes a new attempt from the top.
  if (!CheckParentFolder(folder, showMessage, context)) return false;
  DeleteLinkFileParent();
  if (m_pWatchParent == nullptr) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("no parent folder watcher in this program"));
    return false;
  }
  // The watch is filled only while the watcher is stopped, but Start below is called in both
  // cases.
  if (!m_pWatchParent->IsRunning()) {
    mv::LinkWatch watch;
    watch.ownerId = m_nLinkCommandTarget.load();
    watch.folder = folder;
    watch.files.append(CKRUtility::GetLinkParentStartFile());
    watch.states.push_back(0);
    watch.messages.push_back(WM_KR_LINK_SYNC_PARENT_CHILD);
    m_pWatchParent->SetWatch(watch);
  }
  if (!m_pWatchParent->Start()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("the parent folder watcher could not be started"));
    return false;
  }
  // Removes a start file that appeared since the first clearing. Its result does not affect the
  // one returned here.
  StartLinkParent(showMessage);
  CKRLogManager::Write(KR_LOG_INFO, context, QStringLiteral("start to watch link parent path. Path : %1").arg(folder));
  return true;
}

bool CKRClientAppData::ReStartWatchFileParent() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("ReStartWatchFileParent"));
  if (m_pSettings != nullptr && m_pSettings->IS_PARENT == 0 && m_pWatchParent != nullptr &&
      !m_pWatchParent->IsRunning()) {
    // Runs the complete start, so unlike ReStartWatchFilePos it also removes a start file that is
    // waiting. It shows no boxes; failures go to the log.
    StartWatchFileParent(false);
  }
  return true;
}

bool CKRClientAppData::StopWatchers(int timeoutMs) {
  bool ok = true;
  // The second watcher is stopped even when the first hits its bound. The waits follow one
  // another, so a timeoutMs of 5000 can take up to 10 seconds.
  for (auto [watcher, name] : {std::pair{m_pWatchPos, "link folder"}, std::pair{m_pWatchParent, "parent folder"}}) {
    // A watcher that was not wired in counts as stopped.
    if (watcher == nullptr || watcher->StopAndWait(timeoutMs)) continue;
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("ExitInstance"),
                         QStringLiteral("the %1 watcher did not end within %2 ms").arg(QLatin1String(name)).arg(timeoutMs));
    ok = false;
  }
  return ok;
}
