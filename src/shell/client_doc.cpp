/*
 * Supplies the document's settings, its guarded way of running hooks, and the replacement of the
 * item master by a file from a parent. Hooks in m_steps go through RunStep, which turns a missing
 * hook or an exception into a log entry and false. The takeover passes its checks and the backup
 * before it touches the master, then replaces, stores and recalculates under both item-list locks.
 * The sample archive comes from a hook or, without one, from the database or the sample files.
 */
#include "shell/client_doc.h"

#include "foundation/app_context.h"
#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/kr_database.h"
#include "platform/clock.h"
#include "shell/frame_port.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include <QFileInfo>

#include <cstdlib>
#include <exception>

CKRClientDoc::CKRClientDoc(CKRSettings* settings) : m_pSettings(settings) {
  std::srand(static_cast<unsigned>(mv::clock().now().toSecsSinceEpoch()));
  // The hook is looked up when the archive is requested, not here, so one put into m_steps after
  // construction still takes effect.
  SetSampleArchiveLoader([this](CKRResultListMap& archive) {
    return m_steps.LoadSampleArchive ? m_steps.LoadSampleArchive(*this, archive) : LoadSampleArchiveDefault(archive);
  });
}

CKRClientDoc::~CKRClientDoc() = default;

// Without settings of its own the document asks KRSettings() on each call; that store must exist
// by then, as the pointer is dereferenced.
CKRSettings& CKRClientDoc::Settings() const { return m_pSettings != nullptr ? *m_pSettings : *KRSettings(); }

const CKRSettings* CKRClientDoc::PricingSettings() const { return m_pSettings != nullptr ? m_pSettings : KRSettings(); }

void CKRClientDoc::PricesChanged() {
  if (m_pFrame == nullptr) return;
  if (mv::UiDispatcher::IsUiThread()) {
    m_pFrame->RefreshTrays();
  } else {
    // The frame is tested again inside the posted call because m_pFrame may have been cleared
    // before the UI thread gets to it.
    mv::UiDispatcher::RunOnUi(mv::UiDispatcher::AppTarget(), [this] {
      if (m_pFrame != nullptr) m_pFrame->RefreshTrays();
    });
  }
}

bool CKRClientDoc::RunStep(const std::function<bool(CKRClientDoc&)>& hook, const char* name, const QString& context) {
  if (!hook) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("%1 is not available in this program; the step is not run.").arg(QLatin1String(name)));
    return false;
  }
  try {
    // A hook that merely returns false is not logged here, so the caller has to report that case.
    return hook(*this);
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("%1 failed: %2").arg(QLatin1String(name), QString::fromUtf8(e.what())));
  } catch (...) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("%1 failed").arg(QLatin1String(name)));
  }
  return false;
}

bool CKRClientDoc::PosPricesInHundredths() const { return CKRClientData::PosPricesInHundredths(Settings()); }

QString CKRClientDoc::ItemMasterSaveRefusal() const { return CKRClientData::ItemMasterSaveRefusal(Settings()); }

bool CKRClientDoc::StoreItemMaster() { return CKRClientData::StoreItemMaster(Settings()); }

bool CKRClientDoc::BackupItemMasterBeforeReplacing(const QString& context) {
  // Tested ahead of RunStep so that a missing hook gives one entry, which also names the
  // consequence; a hook that throws gives two, RunStep's and the one below.
  if (!m_steps.BackupItemMaster) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("BackupItemMaster is not available in this program; the item master is not replaced."));
    return false;
  }
  if (!RunStep(m_steps.BackupItemMaster, "BackupItemMaster", context)) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("the generation backup of the item master failed; the item master is not replaced."));
    return false;
  }
  return true;
}

bool CKRClientDoc::TakeOverParentItemMaster(const QString& context) {
  const QString file = CKRUtility::GetLinkParentDir() + QLatin1Char('/') + KR_FILE_ITEM_MASTER;
  if (!CKRUtility::IsFileExist(file)) return false;
  if (const QString refusal = ItemMasterSaveRefusal(); !refusal.isEmpty()) {
    // Kept for a later attempt, once the table has been read.
    CKRLogManager::Write(KR_LOG_ERROR, context, refusal + QStringLiteral("\nPath : ") + file);
    return false;
  }
  // Read into a local list, so a file that fails to load leaves the master as it was.
  CKRItemList list;
  if (!list.LoadCsv(file) || list.empty()) {
    // Kept for a later attempt: deleting it would lose the parent's update.
    CKRLogManager::Write(KR_LOG_ERROR, context, LoadKRString(40015) + QStringLiteral("\nPath : ") + file);
    return false;
  }
  if (!BackupItemMasterBeforeReplacing(context)) return false;
  bool stored = false;
  {
    // StoreItemMaster needs the master's lock held; the block ends before the logging and the file
    // deletion, which need no lock.
    auto lock = LockBothItemLists(*this);
    m_ItemMaster.Clear();
    m_ItemMaster.Copy(list);
    stored = StoreItemMaster();
    // Runs even when the store failed, since the master in memory has changed either way and the
    // items on sale derive from it.
    RecalcItemListForSale();
  }
  if (!stored) {
    CKRLogManager::Write(KR_LOG_ERROR, context, LoadKRString(40020) + QStringLiteral("\nPath : ") + file);
    return false;
  }
  CKRUtility::DeleteFileRetry(file);
  return true;
}

bool CKRClientDoc::LoadSampleArchiveDefault(CKRResultListMap& archive) {
  const CKRSettings& s = Settings();
  const int featureCount = s.m_learnParam.GetFeatureLength();
  if (s.DB_USED != 0) {
    return archive.LoadFromDB(nullptr, nullptr, KRDatabase::FromSettings(s), featureCount, QString(), 0, false, nullptr,
                              nullptr, QString());
  }
  QStringList files;
  CKRUtility::FindRecogItemFilesIn(files, QString(), QString(), CKRUtility::GetRecogDataDir());
  return archive.LoadCsv(files, featureCount, 0);
}
