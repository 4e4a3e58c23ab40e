#pragma once
// CKRClientDoc: the program's one document: its data half CKRClientData, the
// start-up and shut-down sequences InitDoc and ExitDoc, and the six commands
// of the File menu.
//
// The steps other parts of the program own (POS item-master import and
// export, generation backups, head-office download, parent/child sync,
// backup, the deletions, the maintenance screen's import) are hooks in
// DocSteps, filled by app/ when it wires the program. A hook that is not
// filled while the settings ask for its step is logged at level 1 and that
// step fails; nothing is replaced without the backup its hook makes.

#include "shell/client_data.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CKRClientAppData;
class CKRClientDoc;
class CKRSettings;

namespace mv {

class FramePort;
class LinkCommandSnapshot;
class MainScreenPort;

struct DocSteps {
  // ----- POS link -----
  // Start-up import of the POS item master (moves the progress bar itself).
  std::function<bool(CKRClientDoc&)> InitDocLinkPos;
  // Imports the POS's export into the item master; the caller holds both
  // item-list locks. False with the reason in error (string 40262 when there
  // is no export file).
  std::function<bool(CKRClientDoc&, QString& error)> ImportItemMaster;
  // Generation backup of the item-master file; true when the backup is in
  // place (or there was nothing to back up). False stops the replacement.
  std::function<bool(CKRClientDoc&)> BackupItemMaster;
  // Generation backup of the learning-result file of a recognize mode; as
  // above.
  std::function<bool(CKRClientDoc&, int mode)> BackupLearningResult;
  // Writes the item master into the link folder as a TEC-SW PLU file; false
  // with the reason in error. Takes no item-list lock.
  std::function<bool(CKRClientDoc&, const QString& folder, QString& error)> ExportItemMasterTecSW;
  // The end of the session, once the screens and their sale workers are
  // gone: every sale already partly recorded is finished from its copy as
  // far as it can be, and each one left unfinished is logged.
  std::function<void(CKRClientDoc&)> FinishHeldSales;
  // The start, before anything else: every sale the program ended before
  // finishing is finished as far as the POS got it (and dropped when the
  // POS never got it); what cannot be made is logged and the technician is
  // told.
  std::function<void(CKRClientDoc&)> FinishOwedSales;
  // A command of the POS other than cancel.txt is about to be answered
  // (commands: the link folder as its message found it): every result the
  // POS read and left in the folder before that command was written is
  // handled, and its sale final, before the command is answered (an exit.txt
  // ends the session and goes with it).
  std::function<void(CKRClientDoc&, const LinkCommandSnapshot& commands)> KeepResultsThePosHandled;

  // ----- Housekeeping (each moves the progress bar itself) -----
  // Head-office download at start-up; false with m_strLastError filled.
  std::function<bool(CKRClientDoc&)> InitDocProvideService;
  // A parent pushes its data to its children at start-up.
  std::function<bool(CKRClientDoc&)> InitDocSyncParent;
  // The backup at shut-down (failures shown in boxes, no stop events).
  std::function<bool(CKRClientDoc&)> InitDocBackup;
  std::function<bool(CKRClientDoc&)> InitDocDeleteRecogImage;
  std::function<bool(CKRClientDoc&)> InitDocDeleteRecogData;
  std::function<bool(CKRClientDoc&)> InitDocDeleteCheckoutData;
  // The child check of a parent's start-up; when not filled, the settings
  // store's CKRSettings::CheckChildTerminals.
  std::function<bool(CKRClientDoc&, std::vector<int>& pathResults, std::vector<int>& hostResults)>
      CheckChildTerminals;

  // ----- Screens -----
  // The maintenance screen's POS import button (CKRMaintenanceView::
  // OnBnClickBtnLinkPos), run by the File menu's import.
  std::function<void()> ImportItemMasterFromMaintenance;

  // ----- Sample archive -----
  // Fills the sample archive on its first request; when not filled, every
  // sample file of the recognition-data folder (DB_USED 0) or every row of
  // the database is read.
  std::function<bool(CKRClientDoc&, CKRResultListMap&)> LoadSampleArchive;
};

}  // namespace mv

// Command ids of the File menu's document commands.
inline constexpr int ID_LOAD_LEARNING_RESULT = 32804;
inline constexpr int ID_SAVE_ITEM_MASTER = 32823;
inline constexpr int ID_LOAD_ITEM_MASTER = 32819;
inline constexpr int ID_ADD_ITEM_MASTER = 32923;
inline constexpr int ID_IMPORT_ITEM_MASTER = 32914;
inline constexpr int ID_EXPORT_ITEM_MASTER = 32854;

class CKRClientDoc : public CKRClientData {
 public:
  // settings null: the installed store (KRSettings()).
  explicit CKRClientDoc(CKRSettings* settings = nullptr);
  ~CKRClientDoc() override;

  // ----- Wiring (app/) -----
  CKRSettings* m_pSettings = nullptr;
  CKRClientAppData* m_pApp = nullptr;
  mv::FramePort* m_pFrame = nullptr;
  mv::MainScreenPort* m_pMainScreen = nullptr;
  mv::DocSteps m_steps;
  CKRSettings& Settings() const;
  const CKRSettings* PricingSettings() const override;
  // The frame's screen and customer window draw the trays again (on the UI
  // thread; an import on a worker posts it there).
  void PricesChanged() override;

  // ----- Start-up and shut-down (UI thread) -----
  // Loads the item master and the learners, runs the POS start-up import,
  // the head-office download and the parent/child synchronisation, moving
  // the progress bar by 24 on the way. TRUE in every case; a failure's text
  // stays in m_strLastError.
  static bool InitDoc(CKRClientDoc* doc);
  // Backup (not in link mode) and the three deletions, as configured. TRUE.
  static bool ExitDoc(CKRClientDoc* doc);

  // ----- File menu (UI thread) -----
  // The six commands are enabled only while the main screen is active.
  bool OnUpdateDocCommand() const;
  void OnLoadLearningResult();
  void OnSaveItemMaster();
  void OnLoadItemMaster();
  void OnAddItemMaster();
  void OnImportItemMaster();
  void OnExportItemMaster();
  // Runs the command of a File-menu id; false for another id.
  bool OnCommand(int id);

  // Multi-select dialog for recognition-sample files; TRUE when paths is
  // not empty afterwards.
  bool GetRecogResultPathArrAsk(QStringList& paths);

  // ----- Shared with the link-file handlers -----
  // Stores the item master to the database (DB_USED) or the item-master
  // file. The caller holds the master's lock. Refused (false, the reason in
  // the master's m_strError) while ItemMasterSaveRefusal says why.
  bool StoreItemMaster();
  using CKRClientData::StoreItemMaster;
  // Why no save of the item master may be made now (the item table could
  // not be read, so memory does not hold it); empty when it may.
  QString ItemMasterSaveRefusal() const;
  using CKRClientData::ItemMasterSaveRefusal;
  // CKRClientData::PosPricesInHundredths of the document's settings.
  bool PosPricesInHundredths() const;
  // Takes over the item master a parent left in the parent link folder
  // ("ItemMaster.csv"): an unreadable or empty file is kept and logged
  // (40015); otherwise the master is backed up, replaced, stored and the
  // items on sale rebuilt, and the file is deleted only once the master is
  // stored. True when the master was replaced.
  bool TakeOverParentItemMaster(const QString& context);
  // Runs a hook with the step's name for the log; an empty hook logs at
  // level 1 and fails.
  bool RunStep(const std::function<bool(CKRClientDoc&)>& hook, const char* name, const QString& context);

 private:
  void LoadItemMasterAtStart(bool exchangeAtStart);
  void SetAsideFailedLearningResult();
  void CheckChildren();
  void TakeParentItemMasterAtStart();
  bool LoadSampleArchiveDefault(CKRResultListMap& archive);
  // Asks for an item-master file and, once it is read and the master backed
  // up, applies it under both locks, stores the master and rebuilds the
  // items on sale; the boxes of the open and add commands.
  bool ChangeItemMasterFromFile(const QString& context, const std::function<void(const CKRItemList&)>& apply);
  bool BackupItemMasterBeforeReplacing(const QString& context);
};
