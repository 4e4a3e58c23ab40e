// CKRClientDoc::InitDoc and CKRClientDoc::ExitDoc: the document's start-up
// loading and shut-down housekeeping, behind the progress dialog.

#include "shell/client_doc.h"

#include "engine/learning.h"
#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/kr_database.h"
#include "platform/clock.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

namespace {

QString Ctx(const char* method) { return QStringLiteral("CKRClientDoc::") + QLatin1String(method); }

// The progress bar as the two sequences move it: read once, advanced by one
// per step, read again after a step that moves it itself.
class Progress {
 public:
  // A bar that does not exist counts from 0 without being drawn. bar_ has to stay declared before
  // position_, because members are initialised in declaration order and position_ reads bar_.
  Progress() : bar_(mv::progressDialog()), position_(bar_.Exists() ? bar_.GetPos() : 0) {}
  void Advance(int times = 1) {
    // Sets each position in turn, so a skipped step of 14 moves the bar through the same places as
    // 14 single steps.
    for (int i = 0; i < times; ++i) {
      ++position_;
      if (bar_.Exists()) bar_.SetPos(position_);
    }
  }
  // Needed after a hook that moved the bar itself; otherwise the next Advance would set the bar
  // back to a position counted before the hook ran.
  void Reread() {
    if (bar_.Exists()) position_ = bar_.GetPos();
  }
  void Message(int id) { bar_.SetMsg(LoadKRString(id)); }

 private:
  mv::ProgressDialogSeam& bar_;
  int position_;
};

// Bits 0x01 and 0x10 of LINK_POS or of the command-line link flags: the POS
// item master is exchanged at start-up.
bool IsItemMasterExchangeAtStart(const CKRSettings& s) {
  // The two sources are combined before the test, so the bits may come from different places:
  // LINK_POS 0x01 with command-line flags 0x10 gives 0x11 and counts, while 0x10 alone does not.
  const int flags = s.LINK_POS | s.m_nCmdLinkFlags;
  return (flags & 0x01) != 0 && (flags & 0x10) != 0;
}

// The session ends during the start-up (a signal under one of its boxes):
// the steps after the one running are skipped.
bool IsEnding(const CKRClientDoc& doc) { return doc.m_bExiting.load() != 0; }

// The placeholder is replaced as plain text and not through a format call, so a string without it
// comes back unchanged.
QString RetryText(int seconds) {
  QString text = LoadKRString(40362);
  return text.replace(QStringLiteral("%d"), QString::number(seconds));
}

}  // namespace

// Fills the item master from the database table or from the CSV file, then rebuilds the sale list.
// It returns nothing: a failure is left in m_strLastError and the log, and the start-up goes on.
void CKRClientDoc::LoadItemMasterAtStart(bool exchangeAtStart) {
  const QString context = Ctx("InitDoc");
  const CKRSettings& s = Settings();
  bool ok = false;
  QString detail;
  {
    // Held from the load to the rebuild, so no other thread meets a half-filled master or a sale
    // list that belongs to the previous one.
    auto lock = LockBothItemLists(*this);
    if (s.DB_USED != 0) {
      ok = LoadItemTable(m_ItemMaster, KRDatabase::FromSettings(s), PosPricesInHundredths());
      detail = m_ItemMaster.m_strError;
      // What is in memory now is not the table: no save may replace it.
      m_bItemMasterUnread.store(ok ? 0 : 1);
    } else {
      const QString path = CKRUtility::GetItemMasterFile();
      // On a first start the list in memory is empty, so this creates a file that the load below
      // reads as a valid master without items.
      if (!CKRUtility::IsFileExist(path)) m_ItemMaster.SaveCsv(path);  // the header line only
      ok = m_ItemMaster.LoadCsv(path);
      // The second existence test separates a file that cannot be read from one that could not be
      // created; only the first has contents worth keeping.
      if (!ok && CKRUtility::IsFileExist(path)) {
        // Later saves would write over the file: keep what it holds.
        const QString aside = path + QStringLiteral(".unreadable-") + CKRUtility::GetNowString();
        // Copied and not moved, so the unreadable file also stays at its own path.
        const bool copied = CKRUtility::CopyFileRetry(path, aside);
        detail = copied ? QStringLiteral("kept as ") + aside : QStringLiteral("could not be copied aside: ") + path;
      }
    }
    // Runs after a failed load too, so the items on sale always follow what the master holds at
    // that moment.
    RecalcItemListForSale();
  }
  if (ok) return;
  const QString text = LoadKRString(40015);
  m_strLastError = text;
  CKRLogManager::Write(KR_LOG_ERROR, context, detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
  // No box when an exchange with the POS is configured for this start; the log and m_strLastError
  // carry the failure instead.
  if (!exchangeAtStart) mv::messageBox().ShowMessage(text, MB_ICONERROR);
}

// Second half of a routine that spans two starts: InitDoc sets DELETE_LEARNING when the main model
// fails to load, and the next start moves the file away here before loading. The flag is cleared
// only after the move has worked, so a failed move is tried again at the following start.
void CKRClientDoc::SetAsideFailedLearningResult() {
  CKRSettings& s = Settings();
  if (s.DELETE_LEARNING == 0) return;
  const QString path = CKRUtility::GetLearningResultFile(s.m_learnParam.LEARNING_RECOGNIZE_MODE);
  if (path.isEmpty() || !CKRUtility::IsFileExist(path)) return;
  // Set aside, not deleted: a model that failed once may be whole again
  // elsewhere, and only a person should throw it away.
  const QString aside = path + QStringLiteral(".failed-") + CKRUtility::GetNowString();
  if (!CKRUtility::MoveFileRetry(path, aside)) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("InitDoc"),
                         QStringLiteral("the learning result that failed to load could not be set aside: ") + path);
    return;
  }
  CKRLogManager::Write(KR_LOG_WARNING, Ctx("InitDoc"),
                       QStringLiteral("the learning result that failed to load was set aside as ") + aside);
  s.DELETE_LEARNING = 0;
  s.SaveDeleteLearning();
}

// Checks the child terminals up to five times and waits in the dialog after each failed check. It
// returns no result because InitDoc runs the synchronisation whatever was found; only the end of
// the session stops that.
void CKRClientDoc::CheckChildren() {
  const QString context = Ctx("InitDoc");
  const CKRSettings& s = Settings();
  mv::ChildWaitDialog& dialog = mv::childWaitDialog();
  const QString baseText = LoadKRString(40293) + QLatin1Char('\n') + LoadKRString(40312);
  const int retrySeconds = s.RETRY_SYNC_CHILD_TIME;
  for (int retries = 0;;) {
    std::vector<int> paths;
    std::vector<int> hosts;
    // A wired hook takes the place of the settings' own check. Both fill two parallel lists, one
    // entry per child, which are created anew for each round.
    const bool ok = m_steps.CheckChildTerminals ? m_steps.CheckChildTerminals(*this, paths, hosts)
                                                : s.CheckChildTerminals(paths, hosts);
    for (size_t i = 0; i < paths.size() && i < hosts.size(); ++i) {
      CKRLogManager::Write(KR_LOG_INFO, context,
                           QStringLiteral("＜child %1＞%2%3")
                               .arg(i + 1)
                               .arg(hosts[i] != 0 ? QStringLiteral("connect success") : QStringLiteral("connect error"))
                               .arg(paths[i] != 0 ? QStringLiteral(": valid") : QStringLiteral(": invalid")));
    }
    if (ok) return;

    dialog.Open(retrySeconds > 0 ? baseText + QStringLiteral("\n\n") + RetryText(retrySeconds) : baseText);
    const QDateTime start = mv::clock().now();
    mv::ChildWaitButton button = mv::ChildWaitButton::None;
    for (;;) {
      button = dialog.WaitForButton(1000);
      if (button != mv::ChildWaitButton::None || IsEnding(*this)) break;
      // Without a retry time there is no countdown: the loop goes on until a button is pressed or
      // the session ends.
      if (retrySeconds <= 0) continue;
      // Measured from the clock and not by counting waits, so a wait that takes longer than a
      // second does not stretch the countdown. With 3 seconds the remainder goes 2, 1, 0, and at 0
      // the loop acts as if Retry had been pressed.
      const qint64 left = retrySeconds - start.secsTo(mv::clock().now());
      if (left <= 0) {
        button = mv::ChildWaitButton::Retry;
        break;
      }
      dialog.SetMessage(baseText + QStringLiteral("\n\n") + RetryText(static_cast<int>(left)));
    }
    dialog.Close();
    if (IsEnding(*this)) return;

    if (button == mv::ChildWaitButton::Start) {
      // Start continues in either case; this only decides whether the log notes that no child had
      // a valid path.
      bool anyUsable = false;
      for (int p : paths) anyUsable = anyUsable || p != 0;
      if (!anyUsable) {
        CKRLogManager::Write(KR_LOG_ERROR, context,
                             LoadKRString(40293) + QStringLiteral("\n\n") + LoadKRString(40312));
      }
      return;
    }
    // The fifth failed check still gets its dialog, and then the function returns without a sixth
    // check.
    if (++retries >= 5) return;
  }
}

// The child's side of the start. Nothing is taken under the MVPOS link type or before the parent's
// start file exists.
void CKRClientDoc::TakeParentItemMasterAtStart() {
  const CKRSettings& s = Settings();
  if (s.IsLinkTypeMVPOS()) return;
  if (!CKRUtility::IsFileExist(CKRUtility::GetLinkParentStartFile())) return;
  TakeOverParentItemMaster(Ctx("InitDoc"));
}

// Runs the start-up in a fixed order and returns false only when the session ends under way;
// failed loads are reported and passed over. Each branch moves the bar by the same amount whether
// its step runs or not: 1 + 1 + 2 + 1 + 14 + 5 = 24, so a bar that begins at 3 ends at 27.
bool CKRClientDoc::InitDoc(CKRClientDoc* doc) {
  const QString context = Ctx("InitDoc");
  KRLogScope scope(KR_LOG_INFO, context);
  CKRSettings& s = doc->Settings();
  Progress progress;

  // 1. Dialog folders.
  doc->m_strRecogResultDir = CKRUtility::GetRecogDataDir();
  doc->m_strLearningResultDir = CKRUtility::GetRootDir();
  doc->m_strItemMasterDir = CKRUtility::GetRootDir();
  doc->m_strRecogImageDir = CKRUtility::GetRecogImagesDir();
  doc->m_strItemImageDir = CKRUtility::GetItemImagesDir();
  // What the last run owed the terminal for sales it did not live to finish,
  // before anything can sell again or take the POS folder back.
  if (doc->m_steps.FinishOwedSales) doc->m_steps.FinishOwedSales(*doc);
  progress.Advance();
  progress.Message(40244);

  // 2. Item master.
  const bool exchangeAtStart = IsItemMasterExchangeAtStart(s);
  doc->LoadItemMasterAtStart(exchangeAtStart);
  if (IsEnding(*doc)) return false;
  progress.Advance();
  progress.Message(40246);

  // 3, 4. The main learner, after a model that failed last time is set aside.
  doc->SetAsideFailedLearningResult();
  const CLearnParam& lp = s.m_learnParam;
  if (!doc->LoadLearning(lp.LEARNING_RECOGNIZE_MODE)) {
    doc->m_bDataReady.store(0);
    // Saved at once, so the next start knows about the failed model even if this run does not end
    // normally.
    s.DELETE_LEARNING = 1;
    s.SaveDeleteLearning();
    doc->m_strLastError = LoadKRString(40018);
    CKRLogManager::Write(KR_LOG_ERROR, context, LoadKRString(40018));
    // A terminal without its model recognises nothing: say so where the
    // item master's failure is said (the window title says it too).
    if (!exchangeAtStart) mv::messageBox().ShowMessage(LoadKRString(40018), MB_ICONERROR);
    if (IsEnding(*doc)) return false;
  }
  // Gives a learner the settings' parameters under its own lock. A learner that does not exist is
  // passed over.
  const auto giveParams = [&](const std::shared_ptr<CKRLearning>& learner) {
    if (!learner) return;
    std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
    learner->m_learnParam = lp;
  };
  giveParams(doc->GetLearner(0));

  // 5. Sub learners.
  if ((lp.SECOND_RECOG_TYPE & 0x01) != 0) {
    if (!doc->LoadLearningSub1(lp.LEARNING_RECOGNIZE_MODE_SUB_1)) {
      doc->m_bDataReady.store(0);
      CKRLogManager::Write(KR_LOG_ERROR, context, LoadKRString(40018));
    }
    giveParams(doc->GetLearner(1));
  }
  if ((lp.SECOND_RECOG_TYPE & 0x02) != 0) {
    if (!doc->LoadLearningSub2(lp.LEARNING_RECOGNIZE_MODE_SUB_2)) {
      doc->m_bDataReady.store(0);
      CKRLogManager::Write(KR_LOG_ERROR, context, LoadKRString(40018));
    }
    giveParams(doc->GetLearner(2));
  }
  // One position for the main learner and one for the sub learners, counted even if no sub learner
  // is configured.
  progress.Advance(2);

  // 6. POS item-master import at start-up.
  if (s.IS_PARENT != 0 && exchangeAtStart && doc->m_steps.InitDocLinkPos) {
    progress.Message(40244);
    doc->RunStep(doc->m_steps.InitDocLinkPos, "InitDocLinkPos", context);
    if (IsEnding(*doc)) return false;
    progress.Reread();
  } else {
    // An empty hook is handed to RunStep so that a step which is configured but not wired leaves a
    // line in the log.
    if (s.IS_PARENT != 0 && exchangeAtStart) doc->RunStep(nullptr, "InitDocLinkPos", context);
    progress.Advance();
  }

  // 7. Head-office download.
  const bool provide = (s.PROVIDE_SERVICE_TYPE & 0x01) != 0 && (s.PROVIDE_SERVICE_TYPE & 0x10) != 0;
  if (s.IS_PARENT != 0 && provide && doc->m_steps.InitDocProvideService) {
    progress.Message(40455);
    // A failed download does not stop the start; the reason left in m_strLastError is added to the
    // log text.
    if (!doc->RunStep(doc->m_steps.InitDocProvideService, "InitDocProvideService", context)) {
      QString text = LoadKRString(40444);
      if (!doc->m_strLastError.isEmpty()) text += QStringLiteral("\n\n") + doc->m_strLastError;
      CKRLogManager::Write(KR_LOG_ERROR, context, text);
    }
    if (IsEnding(*doc)) return false;
    progress.Reread();
  } else {
    if (s.IS_PARENT != 0 && provide) doc->RunStep(nullptr, "InitDocProvideService", context);
    progress.Advance(14);
  }

  // 8. Parent/child synchronisation.
  if ((s.SYNC_TYPE & 0x10) != 0 && s.IS_PARENT != 0 && s.CHILD_COUNT > 0 && doc->m_steps.InitDocSyncParent) {
    progress.Message(40245);
    doc->CheckChildren();
    if (IsEnding(*doc)) return false;
    doc->RunStep(doc->m_steps.InitDocSyncParent, "InitDocSyncParent", context);
    progress.Reread();
  } else {
    if ((s.SYNC_TYPE & 0x10) != 0 && s.IS_PARENT != 0 && s.CHILD_COUNT > 0) {
      doc->RunStep(nullptr, "InitDocSyncParent", context);
    } else if ((s.SYNC_TYPE & 0x10) != 0 && s.IS_PARENT == 0) {
      progress.Message(40245);
      doc->TakeParentItemMasterAtStart();
    }
    progress.Advance(5);
  }

  // 9. Ready.
  doc->m_tHousekeepingDate.store(mv::clock().now().toSecsSinceEpoch());
  doc->m_bDataReady.store(1);
  return true;
}

// Runs the backup and then the deletions, each only if configured. As in InitDoc, skipped steps
// still move the bar, by 6 + 1 + 1 + 1 = 9 in all. The results of the steps are not looked at, so
// one failure does not hold back the next step.
bool CKRClientDoc::ExitDoc(CKRClientDoc* doc) {
  const QString context = Ctx("ExitDoc");
  KRLogScope scope(KR_LOG_INFO, context);
  const CKRSettings& s = doc->Settings();
  Progress progress;
  const mv::DocSteps& steps = doc->m_steps;

  // Needs bit 0x02 of IS_BACKUP and is left out in link mode; a value of 1 does not ask for it.
  if (!s.IsLinkMode() && (s.IS_BACKUP & 0x02) != 0 && steps.InitDocBackup) {
    progress.Message(40247);
    doc->RunStep(steps.InitDocBackup, "InitDocBackup", context);
    progress.Reread();
  } else {
    if (!s.IsLinkMode() && (s.IS_BACKUP & 0x02) != 0) doc->RunStep(nullptr, "InitDocBackup", context);
    progress.Advance(6);
  }

  const struct {
    bool asked;
    const std::function<bool(CKRClientDoc&)>& hook;
    const char* name;
  } deletions[] = {
      {s.RECOG_IMAGES_BACKUP_DAYS > 0, steps.InitDocDeleteRecogImage, "InitDocDeleteRecogImage"},
      {s.RECOG_ITEM_BACKUP_DAYS > 0 || s.RECOG_ITEM_BACKUP_DATA_COUNT > 0 || s.RECOG_CANDIDATE_BACKUP_DAYS > 0,
       steps.InitDocDeleteRecogData, "InitDocDeleteRecogData"},
      {s.RECOG_CHECKOUT_BACKUP_DAYS > 0, steps.InitDocDeleteCheckoutData, "InitDocDeleteCheckoutData"},
  };
  // Follows the order of the table. A deletion that is not asked for is passed over silently, one
  // that is asked for but not wired is logged.
  for (const auto& d : deletions) {
    if (d.asked && d.hook) {
      progress.Message(40248);
      doc->RunStep(d.hook, d.name, context);
      progress.Reread();
    } else {
      if (d.asked) doc->RunStep(nullptr, d.name, context);
      progress.Advance();
    }
  }
  return true;
}
