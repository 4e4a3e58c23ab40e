/*
 * Takes an import request from the link folder to a report for the user. ImportItemMaster checks
 * the folder, connects to it if credentials are given, trims the archive, and runs the importer
 * that ChooseImporter picks for the link type. It then compares the master before and after to
 * find new items. MakeLinkPosReport turns the result, messages and new items into text and display
 * flags.
 */
#include "poslink/import_dispatch.h"

#include "poslink/import_archive.h"
#include "poslink/item_master_apply.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ImportItemMaster");
constexpr int kNewItemsListed = 10;

}  // namespace

// The comparison is case-sensitive, so "standard" gives None. Kinds other than Standard keep the
// default encoding, which RunImporter does not pass on.
ImporterChoice ChooseImporter(const QString& linkType) {
  if (linkType.isEmpty()) return {ImporterKind::Standard, kPosAnsi};
  for (const char* name : {"STANDARD", "CASIO", "ANNIE", "NRI", "VINX"}) {
    if (linkType == QLatin1String(name)) return {ImporterKind::Standard, kPosAnsi};
  }
  if (linkType == u"MVPOS" || linkType == u"COINMASTERS") return {ImporterKind::Standard, kPosUtf8};
  if (linkType == u"TEC-SW") return {ImporterKind::TecSw};
  if (linkType == u"TEC-FSC") return {ImporterKind::TecFsc};
  if (linkType == u"TEC-FSC-XML") return {ImporterKind::TecFscXml};
  if (linkType == u"TERAOKA") return {ImporterKind::Teraoka};
  if (linkType == u"ZIN") return {ImporterKind::Standard, kPosUtf16};
  return {};
}

int RunImporter(const ImporterChoice& choice, const ImportEnv& env, ItemMasterSlot& master,
                const QString& linkFolder, QString& messages) {
  switch (choice.kind) {
    case ImporterKind::Standard:
      return ImportItemMasterStandard(env, master, linkFolder, choice.encoding, messages);
    case ImporterKind::TecSw:
      return ImportItemMasterTecSW(env, master, linkFolder, messages);
    case ImporterKind::TecFsc:
      return ImportItemMasterTecFSC(env, master, linkFolder, messages);
    case ImporterKind::TecFscXml:
      return ImportItemMasterTecFSC_XML(env, master, linkFolder, messages);
    case ImporterKind::Teraoka:
      return ImportItemMasterTeraoka(env, master, linkFolder, messages);
    case ImporterKind::None:
      break;
  }
  // Zero means failure, as it does for an importer's own result.
  return 0;
}

ImportRequest ImportRequest::FromSettings(const CKRSettings& settings) {
  ImportRequest r;
  r.linkType = settings.GetLinkType();
  r.linkFolder = settings.GetLinkPath();
  r.linkUser = settings.GetLinkUser();
  r.linkPassword = settings.GetLinkPassword();
  r.maxLogSize = settings.MAX_LOG_SIZE;
  return r;
}

CKRItemList FindNewItems(const CKRItemList& oldMaster, const CKRItemList& newMaster, const LearnedCheck& learned) {
  CKRItemList found;
  const ItemCodeIndex known(oldMaster);
  for (const CKRItem& item : newMaster) {
    // The index covers only the old master, so a code that occurs twice in the new one is listed
    // twice. With an empty learned function, every code missing from the old master counts as new.
    if (known.Find(item.m_strItemCode) >= 0) continue;
    if (learned && learned(item.m_strItemCode)) continue;
    found.push_back(item);
  }
  return found;
}

bool ImportItemMaster(const ImportEnv& env, ItemMasterSlot& master, const ImportRequest& request, QString* message,
                      int* newItemFlag, CKRItemList* newItems, const LearnedCheck* learned,
                      QString* importerTexts) {
  KRLogScope scope(KR_LOG_INFO, kContext);
  auto failEnd = [&](const QString& text) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, text);
    if (message) message->append(text).append(u'\n');
    return false;
  };
  const QString& folder = request.linkFolder;
  if (folder.isEmpty()) return failEnd(env.text(KR_MSG_LINK_FOLDER_NOT_SET));
  bool connected = false;
  // Both user and password are needed for a connection; with either one empty the folder is used
  // as it is.
  if (!request.linkUser.isEmpty() && !request.linkPassword.isEmpty()) {
    QString error;
    if (!CKRUtility::ConnectNetworkPath(error, folder, request.linkUser, request.linkPassword)) {
      QString text = env.text(KR_MSG_LINK_FOLDER_CONNECT_FAILED);
      if (!error.isEmpty()) text += u'\n' + error;
      return failEnd(text + QStringLiteral("\nPath : ") + folder);
    }
    connected = true;
  }
  // Has to be called on every way out after the connection was made. It does nothing when this
  // import did not connect, and a failure to disconnect is only logged, without changing the
  // result.
  auto disconnect = [&] {
    if (!connected) return;
    QString error;
    if (!CKRUtility::CancelNetworkPath(error, folder)) CKRLogManager::Write(KR_LOG_ERROR, kContext, error);
  };
  if (!CKRUtility::IsDirExist(folder)) {
    disconnect();
    return failEnd(env.text(KR_MSG_LINK_FOLDER_MISSING) + QStringLiteral("\nPath : ") + folder);
  }
  CKRItemList oldMaster;
  // Taken before the importer runs, because a successful import replaces the list in the slot. It
  // is skipped when the caller does not ask for new items.
  if (newItemFlag) {
    oldMaster.reserve(master.Current().size());
    for (const CKRItem& item : master.Current()) oldMaster.push_back(SharedCopy(item));
  }
  // Comes before the link type is checked, so an unknown type trims the archive as well.
  TrimImportArchive(env.importArchiveDir, request.maxLogSize);

  const ImporterChoice choice = ChooseImporter(request.linkType);
  if (choice.kind == ImporterKind::None) {
    disconnect();
    return failEnd(env.text(KR_MSG_LINK_TYPE_INVALID));
  }
  QString local;
  const int result = RunImporter(choice, env, master, folder, local);
  if (importerTexts) importerTexts->append(local);
  if (!result) {
    // Only a failure passes the importer's texts to the caller. They already end in a line break,
    // so the one added here leaves an empty line after them.
    if (!local.isEmpty() && message) message->append(local).append(u'\n');
  } else if (newItemFlag && learned && *learned) {
    const CKRItemList found = FindNewItems(oldMaster, master.Current(), *learned);
    // The flag is set but never cleared here, and newItems is appended to, so the caller has to
    // start with 0 and an empty list.
    if (!found.empty()) {
      *newItemFlag = 1;
      if (newItems) newItems->insert(newItems->end(), found.begin(), found.end());
    }
  }
  disconnect();
  return result != 0;
}

LinkPosReport MakeLinkPosReport(bool imported, const QString& messages, int newItemFlag, const CKRItemList& newItems,
                                bool linkMode, const TextLookup& text) {
  // The defaults mean silence: no text, no log level and no box.
  LinkPosReport report;
  if (imported) {
    if (newItemFlag != 1) {
      report.text = text(KR_MSG_IMPORT_DONE);
      report.logLevel = KR_LOG_INFO;
      return report;
    }
    report.text = text(KR_MSG_NEW_ITEMS);
    // Only the first ten names are listed, to keep the text short; with 14 new items the last four
    // are left out without a note.
    for (size_t i = 0; i < newItems.size() && i < kNewItemsListed; ++i) {
      report.text += QStringLiteral("\n・") + newItems[i].GetItemNameForDisp();
    }
    report.logLevel = KR_LOG_INFO;
    report.showBox = !linkMode;
    return report;
  }
  // The POS simply left no file: nothing to say.
  if (messages.contains(text(KR_MSG_NO_MASTER_FILE))) return report;
  // The importer's messages follow after an empty line. Link mode suppresses the box, but the text
  // and its error level stay set for the log.
  report.text = text(KR_MSG_IMPORT_FAILED);
  if (!messages.isEmpty()) report.text += QStringLiteral("\n\n") + messages;
  report.logLevel = KR_LOG_ERROR;
  report.showBox = !linkMode;
  report.errorIcon = true;
  return report;
}

}  // namespace mv::pos
