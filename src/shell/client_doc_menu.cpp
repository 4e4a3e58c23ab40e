// The document's File-menu commands: open a learning result; save, open and
// add to the item master; import it from and export it for the POS.

#include "shell/client_doc.h"

#include "engine/learning.h"
#include "foundation/kr_constants.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/frame_port.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QFileInfo>

#include <opencv2/core.hpp>

#include <exception>

namespace {

// Builds the context name that goes with log entries, so a failure can be traced to the command
// that hit it.
QString Ctx(const char* method) { return QStringLiteral("CKRClientDoc::") + QLatin1String(method); }

const QString kLearningResultSaveFailed = QStringLiteral("学習結果ファイルの保存に失敗しました。");
// A generation backup that failed: nothing was replaced, and the box says so
// rather than that a save failed.
const QString kLearningResultBackupFailed =
    QStringLiteral("学習結果ファイルのバックアップに失敗しました。\n学習結果は変更していません。");
const QString kItemMasterBackupFailed =
    QStringLiteral("商品マスタのバックアップに失敗しました。\n商品マスタは変更していません。");

// Shows and logs the same text. A caller that has a more exact reason, such as a learner's last
// error, logs it first and passes only the user's text here.
void ShowError(const QString& text, const QString& context) {
  mv::messageBox().ShowMessage(text, MB_ICONERROR);
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
}

void ShowInfo(const QString& text, const QString& context) {
  mv::messageBox().ShowMessage(text, MB_ICONINFORMATION);
  CKRLogManager::Write(KR_LOG_INFO, context, text);
}

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// Returns false when the dialog is cancelled or hands back an empty list, and then leaves *path as
// it was. Callers treat false as a quiet end: no box and no change.
bool AskOneFile(const mv::FileDialogRequest& request, QString* path) {
  QStringList paths;
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return false;
  *path = paths.first();
  return true;
}

// One request serves both directions; save alone tells the dialog which kind it is. The folder
// comes from the caller, who updates it after a file has been used.
mv::FileDialogRequest ItemMasterRequest(bool save, const QString& folder) {
  mv::FileDialogRequest r;
  r.save = save;
  r.filter = KR_FILTER_ITEM_MASTER;
  r.defaultExt = KR_EXT_ITEM_MASTER;
  r.defaultName = KR_NAME_ITEM_MASTER;
  r.initialDir = folder;
  return r;
}

}  // namespace

// Only answers whether the commands should be enabled. OnCommand does not repeat this test, so a
// caller that skips it can run a command from another view.
bool CKRClientDoc::OnUpdateDocCommand() const {
  return m_pFrame != nullptr && m_pFrame->GetActiveViewIndex() == KR_VIEW_MAIN;
}

// The result says whether the id belongs to the document, not whether the command worked: a
// cancelled or failed command still returns true. Only an id without a case here gives false.
bool CKRClientDoc::OnCommand(int id) {
  switch (id) {
    case ID_LOAD_LEARNING_RESULT: OnLoadLearningResult(); return true;
    case ID_SAVE_ITEM_MASTER: OnSaveItemMaster(); return true;
    case ID_LOAD_ITEM_MASTER: OnLoadItemMaster(); return true;
    case ID_ADD_ITEM_MASTER: OnAddItemMaster(); return true;
    case ID_IMPORT_ITEM_MASTER: OnImportItemMaster(); return true;
    case ID_EXPORT_ITEM_MASTER: OnExportItemMaster(); return true;
    default: return false;
  }
}

// Goes through ask, back up, load, save, swap in that order. Each failure returns before
// InstallLearner, so the learner in use is replaced only by one that has been loaded and written
// to the terminal's own file.
void CKRClientDoc::OnLoadLearningResult() {
  const QString context = Ctx("OnLoadLearningResult");
  KRLogScope scope(KR_LOG_INFO, context);
  CKRSettings& s = Settings();
  // Read once, so that the dialog's filter, the backup, the new learner and the target file all
  // speak of the same mode.
  const int mode = s.m_learnParam.LEARNING_RECOGNIZE_MODE;
  mv::FileDialogRequest request;
  request.filter = CKRUtility::GetLearningResultFilter(mode);
  request.defaultExt = CKRUtility::GetLearningResultExt(mode);
  request.defaultName = CKRUtility::GetLearningResultName(mode);
  request.initialDir = m_strLearningResultDir;
  QString chosen;
  if (!AskOneFile(request, &chosen)) return;

  // Without a backup hook the command refuses, because the save further down writes over the
  // terminal's learning result.
  if (!m_steps.BackupLearningResult) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("BackupLearningResult is not available in this program; nothing is loaded."));
    ShowError(LoadKRString(40018), context);
    return;
  }
  bool backedUp = false;
  try {
    // An exception from the hook leaves backedUp false, so it is handled like a backup that
    // reported failure.
    backedUp = m_steps.BackupLearningResult(*this, mode);
  } catch (...) {
  }
  if (!backedUp) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("the generation backup failed; nothing is loaded."));
    ShowError(kLearningResultBackupFailed, context);
    return;
  }

  // Into a fresh learner: the one in use stays whole until this one is ready.
  std::shared_ptr<CKRLearning> fresh = CreateLearning(mode, 0);
  bool loaded = false;
  try {
    // Load reports failure either by returning 0, with the reason in GetLastError, or by throwing.
    // In both cases loaded stays false and the single check after the handlers shows the box.
    loaded = fresh->Load(chosen) != 0;
    if (!loaded) CKRLogManager::Write(KR_LOG_ERROR, context, fresh->GetLastError());
  } catch (const cv::Exception& e) {
    // cv::Exception derives from std::exception, so its handler has to stand before the general
    // one or it would never be reached.
    CKRLogManager::Write(KR_LOG_ERROR, context, QString::fromStdString(e.msg));
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QString::fromUtf8(e.what()).left(255));
  } catch (...) {
    m_strLastError = QStringLiteral("エラー");
    CKRLogManager::Write(KR_LOG_ERROR, context, m_strLastError);
  }
  if (!loaded) {
    ShowError(LoadKRString(40018), context);
    return;
  }
  // Set before Save and InstallLearner, so that the learner which is written and put to use
  // carries the current settings and not the parameters it had after Load.
  fresh->m_learnParam = s.m_learnParam;
  // Writes to the terminal's path for this mode, not to the chosen file. A failure here returns
  // with the old learner still in use.
  if (fresh->Save(CKRUtility::GetLearningResultFile(mode)) == 0) {
    CKRLogManager::Write(KR_LOG_ERROR, context, fresh->GetLastError());
    ShowError(kLearningResultSaveFailed, context);
    return;
  }
  // The model file is good now: the next start must not set it aside.
  if (!s.ClearDeleteLearning()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("DELETE_LEARNING could not be cleared in the settings file"));
  }
  // The learning workers are stopped just before the swap, so none of them goes on with the
  // learner being replaced. Doing it this late means that a refused file or a failed save does not
  // interrupt them.
  if (m_pMainScreen != nullptr) m_pMainScreen->StopThread(KR_THREAD_LEARNING | KR_THREAD_LEARNING_PLAIN, true);
  InstallLearner(0, fresh);
  m_strLearningResultName = QFileInfo(chosen).fileName();
  if (m_pFrame != nullptr) m_pFrame->UpdateWindowTitle();
  // The next dialog opens in this folder. It is remembered on success only; a failed open leaves
  // the earlier one.
  m_strLearningResultDir = FolderOf(chosen);
  ShowInfo(LoadKRString(40019), context);
}

// The item master's lock is held for the write alone. The dialog and the boxes stay outside it, so
// other users of the list do not wait for a person.
void CKRClientDoc::OnSaveItemMaster() {
  const QString context = Ctx("OnSaveItemMaster");
  KRLogScope scope(KR_LOG_INFO, context);
  QString chosen;
  if (!AskOneFile(ItemMasterRequest(true, m_strItemMasterDir), &chosen)) return;
  bool saved = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_ItemMaster.m_lock);
    saved = m_ItemMaster.SaveCsv(chosen);
  }
  if (!saved) {
    ShowError(LoadKRString(40020), context);
    return;
  }
  m_strItemMasterDir = FolderOf(chosen);
  ShowInfo(LoadKRString(40021), context);
}

// The common path of open and add: refuse, ask, read, back up, apply, store. The callback receives
// the list read from the file and changes m_ItemMaster while both list locks are held, so it must
// not wait for a person. True means that the change was also stored.
bool CKRClientDoc::ChangeItemMasterFromFile(const QString& context, const std::function<void(const CKRItemList&)>& apply) {
  // Said before a file is chosen: nothing could be stored.
  if (const QString refusal = ItemMasterSaveRefusal(); !refusal.isEmpty()) {
    ShowError(refusal, context);
    return false;
  }
  QString chosen;
  if (!AskOneFile(ItemMasterRequest(false, m_strItemMasterDir), &chosen)) return false;
  CKRItemList list;
  // A file without one readable item is refused like an unreadable one: it
  // would empty the item master.
  if (!list.LoadCsv(chosen) || list.empty()) {
    ShowError(LoadKRString(40015), context);
    return false;
  }
  // Remembered as soon as the file has proved readable, even if the backup or the store fails
  // afterwards.
  m_strItemMasterDir = FolderOf(chosen);
  // Comes after the file has been checked, so a bad file does not cost a backup, and before apply,
  // so a failed backup leaves the list in memory untouched.
  if (!BackupItemMasterBeforeReplacing(context)) {
    ShowError(kItemMasterBackupFailed, context);
    return false;
  }
  bool stored = false;
  {
    // Covers both lists because apply changes the master and RecalcItemListForSale rebuilds the
    // sale list from it. Under one lock nobody sees new items beside old sale entries.
    auto lock = LockBothItemLists(*this);
    apply(list);
    // The result is only kept here and checked after the rebuild, so the two lists in memory agree
    // even when the store fails.
    stored = StoreItemMaster();
    // Pictures are loaded again where they are shown.
    for (CKRItem& item : m_ItemMaster) item.m_imgItem.release();
    // The trays are shown at the new prices from here on.
    RecalcItemListForSale();
  }
  if (!stored) {
    ShowError(LoadKRString(40020), context);
    return false;
  }
  ShowInfo(LoadKRString(40022), context);
  return true;
}

void CKRClientDoc::OnLoadItemMaster() {
  const QString context = Ctx("OnLoadItemMaster");
  KRLogScope scope(KR_LOG_INFO, context);
  ChangeItemMasterFromFile(context, [this](const CKRItemList& list) {
    m_ItemMaster.Clear();
    m_ItemMaster.Copy(list);
  });
}

// Merges by item code: a known code is overwritten in place and keeps its position, an unknown one
// goes to the end. The search sees items appended by the same run, so with 001 and 5 in the master
// a file holding 1, 5, 9, 9 gives 001, 5, 1, 9, and the second 9 supplies the values.
void CKRClientDoc::OnAddItemMaster() {
  const QString context = Ctx("OnAddItemMaster");
  KRLogScope scope(KR_LOG_INFO, context);
  ChangeItemMasterFromFile(context, [this](const CKRItemList& list) {
    for (const CKRItem& added : list) {
      // Exact code text: "001" and "1" are different items.
      if (CKRItem* existing = m_ItemMaster.FindItem(added.m_strItemCode)) {
        existing->Copy(added, true);
      } else {
        m_ItemMaster.push_back(added);
      }
    }
  });
}

void CKRClientDoc::OnImportItemMaster() {
  const QString context = Ctx("OnImportItemMaster");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!m_steps.ImportItemMasterFromMaintenance) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("the maintenance screen's import is not available in this program"));
    return;
  }
  m_steps.ImportItemMasterFromMaintenance();
}

// Writes the master to the link folder for the TEC-SW link type; other types get message 40290. A
// network connection opened here is closed at the end whichever branch was taken, so a new branch
// after the connection must not return early.
void CKRClientDoc::OnExportItemMaster() {
  const QString context = Ctx("OnExportItemMaster");
  KRLogScope scope(KR_LOG_INFO, context);
  const CKRSettings& s = Settings();
  const QString folder = s.GetLinkPath();
  if (folder.isEmpty()) {
    ShowError(LoadKRErrorText(40275), context);
    return;
  }
  bool connected = false;
  // Both user and password are needed for a connection. With one of them empty the folder is tried
  // as it is.
  if (!s.GetLinkUser().isEmpty() && !s.GetLinkPassword().isEmpty()) {
    QString error;
    if (!CKRUtility::ConnectNetworkPath(error, folder, s.GetLinkUser(), s.GetLinkPassword())) {
      const QString text = LoadKRErrorText(40276);
      mv::messageBox().ShowMessage(text, MB_ICONERROR);
      // The log gets the system's error and the path on top of the text in the box.
      CKRLogManager::Write(KR_LOG_ERROR, context,
                           text + (error.isEmpty() ? QString() : QLatin1Char('\n') + error) +
                               QStringLiteral("\nPath : ") + folder);
      return;
    }
    connected = true;
  }
  // Tested after connecting, since a shared folder may become reachable only then.
  if (!CKRUtility::IsDirExist(folder)) {
    const QString text = LoadKRErrorText(40277);
    mv::messageBox().ShowMessage(text, MB_ICONERROR);
    CKRLogManager::Write(KR_LOG_ERROR, context, text + QStringLiteral("\nPath : ") + folder);
  } else if (s.IsLinkTypeTecSw()) {
    QString error;
    bool exported = false;
    if (m_steps.ExportItemMasterTecSW) {
      exported = m_steps.ExportItemMasterTecSW(*this, folder, error);
    } else {
      error = QStringLiteral("ExportItemMasterTecSW is not available in this program");
      CKRLogManager::Write(KR_LOG_ERROR, context, error);
    }
    if (exported) {
      mv::messageBox().ShowMessage(LoadKRString(40026), MB_ICONINFORMATION);
    } else {
      QString text = LoadKRString(40259);
      if (!error.isEmpty()) text += QStringLiteral("\n\n") + error;
      mv::messageBox().ShowMessage(text, MB_ICONERROR);
    }
  } else {
    const QString text = LoadKRErrorText(40290);
    mv::messageBox().ShowMessage(text, MB_ICONINFORMATION);
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
  }
  if (connected) {
    QString error;
    if (!CKRUtility::CancelNetworkPath(error, folder)) CKRLogManager::Write(KR_LOG_ERROR, context, error);
  }
}

// Appends to the caller's list and reports whether that list holds anything. A cancelled dialog
// therefore still gives true if the caller passed in paths.
bool CKRClientDoc::GetRecogResultPathArrAsk(QStringList& paths) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("GetRecogResultPathArrAsk"));
  mv::FileDialogRequest request;
  request.multiSelect = true;
  request.filter = KR_FILTER_RECOG_RESULT;
  request.initialDir = m_strRecogResultDir;
  QStringList chosen;
  if (mv::fileDialog().GetFileNames(request, &chosen)) {
    paths.append(chosen);
    if (!paths.isEmpty()) m_strRecogResultDir = FolderOf(paths.first());
  }
  return !paths.isEmpty();
}
