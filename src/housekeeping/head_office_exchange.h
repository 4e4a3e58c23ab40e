#pragma once
// The head-office exchanges over plain inputs: the cores of the item master
// screen's per-item exchange (CKRItemMasterView::OnBnClickBtnEachProvideService),
// the document's head-office download (CKRClientDoc::InitDocProvideService),
// the settings screen's address check and all-items exchange, and the item
// list's upload. The screens and the document keep their questions, messages,
// pending flags and the picture caches; these run the network, the folders
// and the replacement, and move the progress bar by the Parts' step counts.
//
// What they replace they replace whole (StagedReplacement): the new sample
// files and pictures are written beside the old ones and renamed in, pictures
// last, and put back from the Backup run folder if that fails; the folder is
// deleted only after success. An exchange that downloads no sample replaces
// nothing. With DB_USED the item's rows are deleted and the downloaded ones
// written in one transaction. Downloaded samples take the run's stamp as
// their recognition time and keep distinct keys: a tray whose number its
// terminal already has in the run (numbers restart daily) is renumbered, and
// a stored row is never replaced by a downloaded one.

#include "housekeeping/progress_steps.h"
#include "housekeeping/provide_service_manager.h"
#include "model/kr_database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CKRResultListMap;
class CKRSettings;

namespace mv {

class ProgressSink;

// The head office to talk to and how.
struct HeadOfficeAccess {
  QString url;
  QString companyCode;
  QString password;
  int featureCount = 111;  // the learning parameters' feature length
  CProvideServiceManager::Options options;
  int operationSeconds = 300;  // how long one whole operation may take
  // CORP_CODE, PROVIDE_SERVICE PASSWORD, URL, the feature length and the
  // transfer bounds.
  static HeadOfficeAccess FromSettings(const CKRSettings& settings);
  // These values for one operation starting now: its deadline set, and
  // cancelled when the progress sink (if any) says so.
  HeadOfficeAccess ForOperation(const ProgressSink* progress) const;
  // A client set up with these values (not yet open).
  void Configure(CProvideServiceManager& client) const;
};

struct ExchangeContext {
  CKRSettings* settings = nullptr;  // read; LAST_DATE_TIME is stored by the download and the all-items exchange
  HeadOfficeAccess access;
  KRDatabase database;              // with DB_USED
  ProgressSink* progress = nullptr;
  // The children check of a parent (default settings->CheckChildTerminals):
  // today's file of each reachable child loses the replaced items' rows too.
  std::function<bool(std::vector<int>& pathOk, std::vector<int>& hostOk)> checkChildren;
};

struct ExchangeResult {
  bool ok = false;
  // The head office has nothing for the item(s): "本部サーバに対象の学習データがありません。"
  // (nothing was changed).
  bool noData = false;
  QString errorText;     // why it failed (the client's text, or the exchange's own)
  QString stamp;         // "yyyyMMdd-HHmmss" of the run
  int samples = 0;       // samples taken over
  int items = 0;         // items replaced or completed
  bool backupKept = false;  // a failed replacement left its Backup run folder
};

// Each exchange below is one operation: every request it makes ends by the
// access's operationSeconds from its start, and a cancel from its progress
// sink ends the request in flight. Either fails the exchange with the
// client's text; what an earlier phase had already taken over stays.

// Per-item exchange (10.103) after the item was saved and the question
// answered: 12 steps.
ExchangeResult ExchangeItemWithHeadOffice(const ExchangeContext& context, const QString& itemCode);

// The head-office download (12.107): forced items replaced, then items
// without learning data completed; 14 steps. learnerCount gives the main
// learner's sample count of an item (taken under the learner's lock by the
// caller's function); empty when there is no learner.
ExchangeResult DownloadFromHeadOffice(const ExchangeContext& context, const QStringList& masterCodes,
                                      const std::function<int(const QString&)>& learnerCount);

// All-items exchange (11.104): every sample file and item picture replaced by
// the head office's; 10 steps. An empty download fails and changes nothing.
ExchangeResult ReplaceAllFromHeadOffice(const ExchangeContext& context, const QStringList& masterCodes);

// Address check (11.104): Open and CheckFeatures of "00002"; the progress
// sink's cancel (if any) ends it.
ExchangeResult CheckHeadOfficeUrl(const HeadOfficeAccess& access, const ProgressSink* progress = nullptr);

// Item list upload (10.104). Whether the terminal has learning data of the
// item: the learner's count, else today's sample file of this terminal.
bool HasLearningDataToUpload(const CKRSettings& settings, const QString& itemCode, int learnerCount);

class ItemUpload {
 public:
  ItemUpload(const ExchangeContext& context, QString itemCode, QString itemName);
  // Steps 1-3 (trim, open, check): the head office's count of the item.
  bool Begin(int* headOfficeCount);
  // Steps 4-7 (folders, file, samples, picture); the caller may ask its
  // overwrite question between Begin and Send. Begin and Send are an
  // operation each: the time a person takes to answer is not counted.
  bool Send();
  const QString& ErrorText() const { return errorText_; }
  // "本部サーバに登録する学習データがありません。": nothing matched the filter.
  bool NothingToSend() const { return nothingToSend_; }

 private:
  const ExchangeContext& context_;
  HeadOfficeAccess access_;
  QString itemCode_;
  QString itemName_;
  QString stamp_;
  QString runFolder_;
  CProvideServiceManager client_;
  QString errorText_;
  bool nothingToSend_ = false;
  ProgressSteps steps_;
};

}  // namespace mv
