/*
 * Carries out the document's housekeeping: each operation gathers what it needs from the document
 * or its settings, calls the routine that does the work and turns the outcome into a DocOpResult.
 * The synchronisation, exchange and backup operations run inside Guarded, which makes a result of
 * an exception; the deletions and the address check run outside it. Failures reported by a routine
 * that works on the document pass through Failed, which decides whether their text becomes
 * m_strLastError. Successful head-office downloads end by dropping cached item pictures, for which
 * both item lists are locked.
 */
#include "housekeeping/doc_operations.h"

#include "housekeeping/backup.h"
#include "housekeeping/cleanup.h"
#include "housekeeping/head_office_exchange.h"
#include "housekeeping/parent_sync.h"
#include "housekeeping/recog_deletion.h"

#include "engine/learning.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/item.h"
#include "model/kr_database.h"
#include "model/result_list.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <exception>

namespace mv {
namespace {

QString Ctx(const char* method) { return QStringLiteral("CKRClientDoc::") + QLatin1String(method); }

constexpr int kExceptionTextMax = 255;

QString ExceptionText(const std::exception* e) {
  if (e == nullptr) return KR_DB_GENERIC_ERROR;
  // The cut comes after decoding, so it counts QString characters and splits no UTF-8 sequence: a
  // text of 300 characters keeps its first 255. An empty what() falls back to the generic text.
  const QString text = QString::fromUtf8(e->what()).left(kExceptionTextMax);
  return text.isEmpty() ? KR_DB_GENERIC_ERROR : text;
}

// Runs body; an escaping exception becomes the document's error text, is
// logged under context and, with a heading, the result's error message.
DocOpResult Guarded(CKRClientDoc& doc, const QString& context, int headingId, const char* heading,
                    const std::function<DocOpResult()>& body) {
  QString text;
  try {
    return body();
  } catch (const std::exception& e) {
    text = ExceptionText(&e);
  } catch (...) {
    text = ExceptionText(nullptr);
  }
  // The document keeps the bare text; the heading goes only into the message and the log.
  doc.m_strLastError = text;
  // waitResult stays at kWaitTimeout, so an exception does not look like a stop to the caller.
  DocOpResult r;
  // A heading id other than 0 wins and heading may then be null. With id 0 the literal is used,
  // and an empty one leaves the exception text alone in the message.
  const QString head = headingId != 0 ? LoadKRString(headingId) : QString::fromUtf8(heading);
  r.message = head.isEmpty() ? text : head + QLatin1Char('\n') + text;
  r.icon = MB_ICONERROR;
  CKRLogManager::Write(KR_LOG_ERROR, context, r.message);
  return r;
}

// A failure's text kept as the document's error text (a stop keeps it as
// it was).
DocOpResult Failed(CKRClientDoc& doc, const QString& text, int waitResult = kWaitTimeout) {
  DocOpResult r;
  r.waitResult = waitResult;
  // An empty text leaves the earlier error in place. The result's message is not filled here;
  // callers that want something shown set it themselves.
  if (waitResult == kWaitTimeout && !text.isEmpty()) doc.m_strLastError = text;
  return r;
}

DocOpResult Succeeded(const QString& message = {}, int icon = 0) {
  DocOpResult r;
  r.ok = true;
  r.message = message;
  r.icon = icon;
  return r;
}

// The children check of the document's hook, or of the settings store.
std::function<bool(std::vector<int>&, std::vector<int>&)> ChildCheck(CKRClientDoc& doc) {
  // An empty function tells the routine that receives it that the document has no hook of its own.
  if (!doc.m_steps.CheckChildTerminals) return {};
  // The document is captured by reference and the hook is looked up at each call, so the function
  // must not outlive doc.
  return [&doc](std::vector<int>& paths, std::vector<int>& hosts) {
    return doc.m_steps.CheckChildTerminals(doc, paths, hosts);
  };
}

DeletionInputs DeletionInputsOf(CKRClientDoc& doc, ProgressSink* progress, int span, StopEventSet* stop) {
  DeletionInputs in;
  // Settings, progress and stop are borrowed pointers, so the inputs are good only while the
  // document and the caller's objects live.
  in.settings = &doc.Settings();
  in.database = KRDatabase::FromSettings(doc.Settings());
  in.checkChildren = ChildCheck(doc);
  in.progress = progress;
  in.progressSpan = span;
  in.stop = stop;
  return in;
}

DocOpResult FromDeletion(CKRClientDoc& doc, const DeletionResult& d) {
  // The sample counts are copied only on success. A run that skipped 2 samples but completed is ok
  // with samplesSkipped 2; a failed run reports 0 for both counts.
  if (!d.ok) return Failed(doc, d.errorText, d.waitResult);
  DocOpResult r = Succeeded();
  r.samplesSkipped = d.skipped;
  r.samplesNotFound = d.notFound;
  return r;
}

ExchangeContext ExchangeContextOf(CKRClientDoc& doc, ProgressSink* progress) {
  ExchangeContext c;
  c.settings = &doc.Settings();
  c.access = HeadOfficeAccess::FromSettings(doc.Settings());
  c.database = KRDatabase::FromSettings(doc.Settings());
  c.progress = progress;
  c.checkChildren = ChildCheck(doc);
  return c;
}

HeadOfficeAccess AccessOf(const CKRSettings& settings, const HeadOfficeEdits& edits) {
  // Starts from the stored access and replaces four values, so edits can be tried before they are
  // saved while the rest still comes from the settings.
  HeadOfficeAccess a = HeadOfficeAccess::FromSettings(settings);
  a.companyCode = edits.companyCode;
  a.password = edits.password;
  a.url = edits.url;
  a.options.caFile = edits.caFile;
  return a;
}

// The address as the client keeps it (trimmed, no trailing "/").
QString TrimmedUrl(const QString& url) {
  // The client does the trimming itself, so the address shown in a message follows the same rule
  // as the one it uses.
  CProvideServiceManager client;
  client.SetUrl(url);
  return client.GetUrl();
}

QStringList ItemMasterCodes(CKRClientDoc& doc) {
  QStringList codes;
  // The lock is held only while the codes are copied; the exchange that uses them then runs
  // without blocking the item master.
  std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
  codes.reserve(static_cast<int>(doc.m_ItemMaster.size()));
  for (const CKRItem& item : doc.m_ItemMaster) codes.append(item.GetItemCode());
  return codes;
}

// The main learner's sample count of an item, read under the learner's lock;
// empty when there is no learner.
std::function<int(const QString&)> LearnerCount(CKRClientDoc& doc) {
  std::shared_ptr<CKRLearning> learner = doc.GetLearner(0);
  if (!learner) return {};
  // The captured shared_ptr keeps the learner alive as long as the function. Lookup and count
  // share one lock, so the item found cannot change in between, and nothing stays locked between
  // calls.
  return [learner](const QString& code) {
    std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
    return learner->GetDataCount(learner->FindItemCode(code));
  };
}

QString WithReason(int headingId, const QString& reason) {
  return reason.isEmpty() ? LoadKRString(headingId) : LoadKRString(headingId) + QStringLiteral("\n\n") + reason;
}

}  // namespace

// ----- Start-up and shut-down steps -----

DocOpResult InitDocSyncParent(CKRClientDoc& doc, ProgressSink* progress) {
  const QString context = Ctx("InitDocSyncParent");
  KRLogScope scope(KR_LOG_INFO, context);
  return Guarded(doc, context, 40293, nullptr, [&] {
    SyncInputs in;
    in.settings = &doc.Settings();
    in.database = KRDatabase::FromSettings(doc.Settings());
    in.checkChildren = ChildCheck(doc);
    in.progress = progress;
    const SyncResult s = SyncChildren(in);
    DocOpResult r = s.ok ? Succeeded() : Failed(doc, s.errorText);
    // A completed run can still bring an error text, which is kept although the result is ok.
    // Likewise failedChildren is copied either way: ok with {2} means the run ended but the second
    // child was not handed over.
    if (s.ok && !s.errorText.isEmpty()) doc.m_strLastError = s.errorText;  // a hand-over file not made
    r.failedChildren = s.failedChildren;
    return r;
  });
}

DocOpResult InitDocProvideService(CKRClientDoc& doc, ProgressSink* progress) {
  const QString context = Ctx("InitDocProvideService");
  KRLogScope scope(KR_LOG_INFO, context);
  return Guarded(doc, context, 40444, nullptr, [&] {
    const ExchangeResult e =
        DownloadFromHeadOffice(ExchangeContextOf(doc, progress), ItemMasterCodes(doc), LearnerCount(doc));
    // No message is set here, so a reported failure shows nothing by itself, while an exception
    // comes back from Guarded with heading and icon.
    if (!e.ok) return Failed(doc, e.errorText);
    DropItemPictures(doc);
    return Succeeded();
  });
}

DocOpResult InitDocBackup(CKRClientDoc& doc, ProgressSink* progress, StopEventSet* stop) {
  const QString context = Ctx("InitDocBackup");
  bool threw = false;
  // The backup logs its own failures; an exception is logged here, kept as
  // the document's error text and shown in no box.
  DocOpResult r = Guarded(doc, context, 0, "", [&] {
    // Raised before RunBackup and lowered once it returns, so a flag still set after Guarded means
    // that an exception got out. Guarded's result alone does not tell this from a reported
    // failure.
    threw = true;
    BackupEnv env;
    env.progress = progress;
    env.stop = stop;
    const BackupResult b = RunBackup(doc.Settings(), env);
    threw = false;
    if (b.ok) {
      DocOpResult ok = Succeeded();
      ok.waitResult = b.waitResult;
      return ok;
    }
    DocOpResult failed = Failed(doc, b.errorText, b.waitResult);
    // A stop is no error to show: the message stays empty and waitResult names the event.
    if (!b.stopped()) {
      failed.message = b.errorText;
      failed.icon = MB_ICONERROR;
    }
    return failed;
  });
  if (threw) {
    r.message.clear();  // logged, not shown
    r.icon = 0;
    // The exception took the backup's own wait result with it, so the stop set is asked again;
    // otherwise a stopped run would count as a plain failure. Without a stop set the result stays
    // at kWaitTimeout.
    if (stop != nullptr) r.waitResult = stop->poll();
  }
  return r;
}

DocOpResult InitDocDeleteRecogImage(CKRClientDoc& doc, ProgressSink* progress) {
  QString error;
  // The condition is evaluated first, so error is filled before Failed reads it. The failure text
  // goes to the document and the message stays empty.
  return DeleteOldRecogImages(doc.Settings(), progress, &error) ? Succeeded() : Failed(doc, error);
}

DocOpResult InitDocDeleteRecogData(CKRClientDoc& doc, ProgressSink* progress) {
  QString error;
  return DeleteOldRecogData(doc.Settings(), KRDatabase::FromSettings(doc.Settings()), progress, &error)
             ? Succeeded()
             : Failed(doc, error);
}

DocOpResult InitDocDeleteCheckoutData(CKRClientDoc& doc, ProgressSink* progress) {
  QString error;
  return DeleteOldCheckoutData(doc.Settings(), progress, &error) ? Succeeded() : Failed(doc, error);
}

// ----- Deleting stored samples -----

DocOpResult DeleteRecogDataItem(CKRClientDoc& doc, const QStringList& itemCodes, ProgressSink* progress,
                                int progressSpan, StopEventSet* stop) {
  KRLogScope scope(KR_LOG_INFO, Ctx("DeleteRecogDataItem"));
  return FromDeletion(doc, DeleteRecogDataItems(DeletionInputsOf(doc, progress, progressSpan, stop), itemCodes));
}

DocOpResult DeleteRecogDataItem(CKRClientDoc& doc, const CKRItemList& items, StopEventSet* stop) {
  QStringList codes;
  // The list is read without taking a lock here, so the caller must keep it unchanged during this
  // loop. The deletion itself works on the copied codes.
  for (const CKRItem& item : items) codes.append(item.GetItemCode());
  return DeleteRecogDataItem(doc, codes, nullptr, 100, stop);
}

DocOpResult DeleteRecogDataItemOne(CKRClientDoc& doc, const QString& itemCode, ProgressSink* progress,
                                   int progressSpan, StopEventSet* stop) {
  return DeleteRecogDataItem(doc, QStringList{itemCode}, progress, progressSpan, stop);
}

DocOpResult DeleteRecogDataResultList(CKRClientDoc& doc, const CKRResultList& results, ProgressSink* progress,
                                      StopEventSet* stop) {
  KRLogScope scope(KR_LOG_INFO, Ctx("DeleteRecogDataResultList"));
  return FromDeletion(doc, DeleteRecogDataResults(DeletionInputsOf(doc, progress, 100, stop), results));
}

// ----- Cores of the screens' commands -----

DocOpResult SyncGetChildData(CKRClientDoc& doc, const QDate& from, const QDate& to, ProgressSink* progress) {
  const QString context = QStringLiteral("CKRRecogEditView::SyncGetChildData");
  KRLogScope scope(KR_LOG_INFO, context);
  return Guarded(doc, context, 0, "子機の学習データの取得に失敗しました。", [&] {
    SyncInputs in;
    in.settings = &doc.Settings();
    in.database = KRDatabase::FromSettings(doc.Settings());
    in.checkChildren = ChildCheck(doc);
    in.progress = progress;
    // Unlike InitDocSyncParent, a text that comes with a successful run is not kept in the
    // document; the children that failed are still passed on.
    const SyncResult s = GatherChildData(in, from, to);
    DocOpResult r = s.ok ? Succeeded() : Failed(doc, s.errorText);
    r.failedChildren = s.failedChildren;
    return r;
  });
}

DocOpResult ProvideServiceEachItem(CKRClientDoc& doc, const QString& itemCode, ProgressSink* progress) {
  const QString context = QStringLiteral("CKRItemMasterView::OnBnClickBtnEachProvideService");
  KRLogScope scope(KR_LOG_INFO, context);
  return Guarded(doc, context, 40444, nullptr, [&] {
    const ExchangeResult e = ExchangeItemWithHeadOffice(ExchangeContextOf(doc, progress), itemCode);
    // Tested before e.ok, so missing data at the head office ends in a warning. The result is not
    // ok, yet m_strLastError and the pending flags stay as they were.
    if (e.noData) {
      DocOpResult r;
      r.message = LoadKRString(40452);
      r.icon = MB_ICONWARNING;
      return r;
    }
    if (!e.ok) {
      DocOpResult r = Failed(doc, e.errorText);
      r.message = WithReason(40444, e.errorText);
      r.icon = MB_ICONERROR;
      // Guarded logs only exceptions, so a failure the exchange reports has to be logged here.
      CKRLogManager::Write(KR_LOG_ERROR, context, r.message);
      return r;
    }
    MarkLearningDataChanged(doc);
    // Passes a list with this one code, since an empty list would drop the pictures of all items.
    DropItemPictures(doc, {itemCode});
    return Succeeded(LoadKRString(40453), MB_ICONINFORMATION);
  });
}

DocOpResult ProvideServiceUploadItem(CKRClientDoc& doc, const QString& itemCode, const QString& itemName,
                                     ProgressSink* progress, const std::function<bool()>& confirmOverwrite) {
  const QString context = QStringLiteral("CKRItemListView::OnUploadIconButtonClicked");
  KRLogScope scope(KR_LOG_INFO, context);
  return Guarded(doc, context, 40448, nullptr, [&] {
    const auto count = LearnerCount(doc);
    // Without a learner, count is an empty function and calling it would throw, so 0 is used and
    // the routine judges by the settings and the code.
    if (!HasLearningDataToUpload(doc.Settings(), itemCode, count ? count(itemCode) : 0)) {
      DocOpResult r;
      r.message = LoadKRString(40450);
      r.icon = MB_ICONWARNING;
      return r;
    }
    const ExchangeContext c = ExchangeContextOf(doc, progress);
    ItemUpload upload(c, itemCode, itemName);
    int headOfficeCount = 0;
    bool sent = upload.Begin(&headOfficeCount);
    // Asked between Begin and Send, while the upload can still be given up. A count of 0 sends
    // unasked; a count of 12 sends only if confirmOverwrite returns true, and a missing callback
    // counts as a no. The plain result is neither ok nor stopped() and carries no message.
    if (sent && headOfficeCount > 0 && !(confirmOverwrite && confirmOverwrite())) return DocOpResult{};
    if (sent) sent = upload.Send();
    if (sent) return Succeeded(LoadKRString(40447), MB_ICONINFORMATION);
    // Reached when Begin or Send returned false. Having nothing to send is told apart from a real
    // failure, so it gives the same warning as the early check and leaves m_strLastError alone.
    if (upload.NothingToSend()) {
      DocOpResult r;
      r.message = LoadKRString(40450);
      r.icon = MB_ICONWARNING;
      return r;
    }
    DocOpResult r = Failed(doc, upload.ErrorText());
    r.message = WithReason(40448, upload.ErrorText());
    r.icon = MB_ICONERROR;
    CKRLogManager::Write(KR_LOG_ERROR, context, r.message);
    return r;
  });
}

DocOpResult CheckProvideServiceUrl(const CKRSettings& settings, const HeadOfficeEdits& edits,
                                   const ProgressSink* progress) {
  const QString context = QStringLiteral("CKREnvironmentSettingView::OnBnClickBtnCheckProvideServiceURL");
  KRLogScope scope(KR_LOG_INFO, context);
  const QString url = TrimmedUrl(edits.url);
  // Works from the settings without the document, so a failure reaches only the message and the
  // log, never m_strLastError.
  const ExchangeResult e = CheckHeadOfficeUrl(AccessOf(settings, edits), progress);
  if (e.ok) return Succeeded(LoadKRString(40209) + QStringLiteral("\n\nURL : ") + url, MB_ICONINFORMATION);
  DocOpResult r;
  r.message = LoadKRString(40210) + QStringLiteral("\nURL : ") + url + QStringLiteral("\n\n") + e.errorText;
  r.icon = MB_ICONERROR;
  CKRLogManager::Write(KR_LOG_ERROR, context, r.message);
  return r;
}

DocOpResult ProvideServiceAllItems(CKRClientDoc& doc, const HeadOfficeEdits& edits, ProgressSink* progress) {
  const QString context = QStringLiteral("CKREnvironmentSettingView::OnBnClickBtnAllProvideService");
  KRLogScope scope(KR_LOG_INFO, context);
  const QString url = TrimmedUrl(edits.url);
  return Guarded(doc, context, 40444, nullptr, [&] {
    ExchangeContext c = ExchangeContextOf(doc, progress);
    // Only the access is replaced by the edited values; settings, database and children check
    // remain those of the document.
    c.access = AccessOf(doc.Settings(), edits);
    const ExchangeResult e = ReplaceAllFromHeadOffice(c, ItemMasterCodes(doc));
    if (!e.ok) {
      DocOpResult r = Failed(doc, e.errorText);
      r.message = LoadKRString(40444) + QStringLiteral("\nURL : ") + url + QStringLiteral("\n\n") + e.errorText;
      r.icon = MB_ICONERROR;
      CKRLogManager::Write(KR_LOG_ERROR, context, r.message);
      return r;
    }
    // Done only after success, so a failed exchange neither raises the pending flags nor drops
    // pictures.
    MarkLearningDataChanged(doc);
    DropItemPictures(doc);
    return Succeeded(LoadKRString(40443), MB_ICONINFORMATION);
  });
}

// ----- Shared with the screens -----

void DropItemPictures(CKRClientDoc& doc, const QStringList& codes) {
  // Held until the function returns, so both lists are cleared as one step for other threads that
  // take these locks.
  auto lock = LockBothItemLists(doc);
  // Goes over pointers so that the lists themselves are changed; a braced list of the objects
  // would hold copies.
  for (CKRItemList* list : {&doc.m_ItemMaster, &doc.m_ItemListForSale}) {
    for (CKRItem& item : *list) {
      if (codes.isEmpty() || codes.contains(item.GetItemCode())) item.m_imgItem.release();
    }
  }
}

void MarkLearningDataChanged(CKRClientDoc& doc) {
  // Without an application object there are no flags to raise, and the call does nothing.
  if (doc.m_pApp == nullptr) return;
  doc.m_pApp->m_bLearningPending.store(1);
  const CKRSettings& s = doc.Settings();
  // Both conditions count: a parent with CHILD_COUNT 0 raises only the learning flag, and so does
  // a terminal that is no parent, whatever its count.
  if (s.IS_PARENT != 0 && s.CHILD_COUNT > 0) doc.m_pApp->m_bChildSyncPending.store(1);
}

}  // namespace mv
