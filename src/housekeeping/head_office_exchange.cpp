/*
 * Moves learning samples and item pictures between this terminal and the head office. A download
 * first fetches everything it needs into memory and a run folder, and only then touches live data,
 * so a failed transfer leaves that data as it was. One time stamp ties a run together: it names
 * the run and backup folders and becomes the recognition time of the samples taken over. Live
 * files change through a staged replacement with a backup, and database rows through one
 * transaction committed ahead of it. An upload takes two calls on one object, Begin and then Send,
 * which share the open client and the stamp. Failures come back as text for the caller to show.
 */
#include "housekeeping/head_office_exchange.h"

#include "housekeeping/cleanup.h"
#include "housekeeping/head_office_answers.h"
#include "housekeeping/progress_steps.h"
#include "housekeeping/recog_deletion.h"
#include "housekeeping/staged_replacement.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/progress.h"
#include "model/recog_statements.h"
#include "model/result_list_map.h"
#include "platform/clock.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <tuple>

namespace mv {
namespace {

const QString kNoData = QStringLiteral("本部サーバに対象の学習データがありません。");
const QString kSaveFailed = QStringLiteral("本部の学習データの保存に失敗しました。");
constexpr int kUploadLimit = 50;

// 14:25:30 on 5 March 2024 gives 20240305-142530. The width is fixed, so text order is time order,
// and callers cut the day out with left(8). Two stamps taken within one second are equal.
QString stampNow() { return clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

// The run folder of a stamp with its two sub-folders, made.
QString makeRunFolder(const QString& base, const QString& stamp) {
  // The sub-folder constants are appended without a separator, here and wherever the run folder is
  // used, so they must bring their own leading slash. mkpath also succeeds on folders that exist
  // already.
  const QString run = base + u'/' + stamp;
  QDir().mkpath(run + KR_DIR_ITEM_IMAGES);
  QDir().mkpath(run + KR_DIR_LEARNING_DATA);
  return run;
}

// Code 00123 gives Item_00123.jpg. The downloads write this name, takeOver looks for it, and the
// full replacement finds its pictures with the pattern Item_*.jpg, so all of them must change
// together.
QString pictureName(const QString& code) { return QStringLiteral("Item_") + code + QStringLiteral(".jpg"); }

// Opens a client as the access says; false with the client's text.
bool openClient(const HeadOfficeAccess& access, CProvideServiceManager& client, QString* error) {
  // The options, address and account must be in the client before Open, which is why the two calls
  // are joined here.
  access.Configure(client);
  if (client.Open()) return true;
  *error = client.GetErrorText();
  return false;
}

// The pictures of the codes that have samples, into folder.
bool downloadPictures(CProvideServiceManager& client, const CKRResultListMap& samples, const QString& folder,
                      QString* error) {
  for (const auto& [code, list] : samples) {
    // A code without samples gets no picture, so takeOver finds no fresh file for it and its
    // PictureRule decides what happens to the stored one.
    if (list.empty()) continue;
    if (!client.DownloadItemImages(code, folder + u'/' + pictureName(code))) {
      *error = client.GetErrorText();
      return false;
    }
  }
  return true;
}

// The samples of codes, then the pictures of the codes that have samples
// into the run folder, a step after each.
bool downloadInto(CProvideServiceManager& client, const std::vector<QString>& codes, const QString& run,
                  CKRResultListMap& samples, ProgressSteps& steps, QString* error) {
  if (!client.DownloadFeatures(codes, &samples)) {
    *error = client.GetErrorText();
    return false;
  }
  steps.Step();
  if (!downloadPictures(client, samples, run + KR_DIR_ITEM_IMAGES, error)) return false;
  steps.Step();
  return true;
}

// Downloaded samples all take the run's stamp as their recognition time,
// while recognition numbers restart every day: two trays of one terminal
// from different days would share a key, and the later would replace the
// earlier. Each tray (terminal, date-time and number as downloaded) keeps
// its number when that is still free for its terminal in this run, else it
// gets the terminal's next free number; a sample whose whole key is still
// taken (a record sent twice) gets a number of its own.
class DistinctKeys {
 public:
  // Example for one terminal: the tray of Monday with number 5 keeps 5; the tray of Tuesday with
  // number 5 finds 5 used and gets 6; a Tuesday tray that came as 6 then gets 7. Further samples
  // of a known tray find it in trays and follow it to the same number, so a tray stays together.
  // The date-time passed must be the downloaded one, as the sample's own field already holds the
  // run's stamp.
  void Apply(CKRResult& r, const QString& downloadedDateTime) {
    Terminal& t = terminals_[r.m_strTerminalCode];
    const auto tray = std::make_pair(downloadedDateTime, r.m_nRecogNumber);
    auto it = t.trays.find(tray);
    if (it == t.trays.end()) {
      const int number = t.used.count(r.m_nRecogNumber) == 0 ? r.m_nRecogNumber : NextFree(t);
      t.used.insert(number);
      it = t.trays.emplace(tray, number).first;
    }
    r.m_nRecogNumber = it->second;
    // The insert fails when number, item number and sub number were all seen before. Only this
    // sample moves to a new number then; the entry of its tray stays, so later samples of the tray
    // still get the tray's number.
    if (!t.keys.insert({r.m_nRecogNumber, r.m_nItemNumber, r.m_nSubNumber}).second) Renumber(r);
  }
  // Gives r a number no sample of its terminal has in this run.
  void Renumber(CKRResult& r) {
    Terminal& t = terminals_[r.m_strTerminalCode];
    r.m_nRecogNumber = NextFree(t);
    t.used.insert(r.m_nRecogNumber);
    t.keys.insert({r.m_nRecogNumber, r.m_nItemNumber, r.m_nSubNumber});
  }

 private:
  // trays maps a tray as downloaded to the number it was given, used holds all numbers given out
  // for the terminal, and keys holds the full sample keys. A number put into trays or keys must
  // also be in used, or NextFree could give it out again.
  struct Terminal {
    std::map<std::pair<QString, int>, int> trays;
    std::set<int> used;
    std::set<std::tuple<int, int, int>> keys;
  };
  // Takes one more than the largest used number and does not fill gaps: with 2 and 9 used the
  // answer is 10. The lower bound of 1 matters when only negative numbers are in use.
  static int NextFree(const Terminal& t) { return t.used.empty() ? 1 : std::max(*t.used.rbegin() + 1, 1); }
  std::map<QString, Terminal> terminals_;
};

// Inserts the downloaded samples in the session's transaction. A row that
// already holds a sample's key (written at the same second by this
// terminal's own sale or an earlier phase of the run) is never replaced: the
// sample takes a free number instead.
bool insertRows(KRDbSession& session, std::vector<CKRResult>& samples, DistinctKeys& keys) {
  // The keys object must be the one that went over the whole batch beforehand. Its used numbers
  // then cover samples still waiting in the loop, so a number given out here cannot collide with
  // one of them.
  KRRecogStatements statements(session);
  constexpr int kTries = 1000;
  for (CKRResult& r : samples) {
    bool exists = true;
    // Looks up the key, and while a row holds it, moves the sample to the next number and looks
    // again. With 5 taken in the database and 8 the highest number of the run, the sample is tried
    // as 9, then 10. After 1000 renumberings that all hit existing rows the insert gives up with
    // an error instead of looping on.
    for (int i = 0; exists; ++i) {
      if (!r.ExistsRecogItemFeature(statements, exists)) return false;
      if (!exists) break;
      if (i == kTries) {
        session.SetError(QString(), QStringLiteral("no free recognition number for a downloaded sample"));
        return false;
      }
      keys.Renumber(r);
    }
    if (!r.InsertRecogItemFeature(statements)) return false;
  }
  return true;
}

// Says what becomes of a stored picture when the run folder has no new one for its code: it stays,
// or it is removed along with the item's old samples.
enum class PictureRule { KeepWithoutDownload, RemoveWithoutDownload };

// Takes the downloaded samples (dated with the stamp) and pictures of codes
// over: with dropOld the codes' stored samples go first. Sample files and
// pictures change through one staged replacement; with the database the rows
// change in one transaction before the pictures.
bool takeOver(const ExchangeContext& c, const std::vector<QString>& codes, const CKRResultListMap& downloaded,
              const QString& pictureFolder, bool dropOld, PictureRule rule, const QString& backupRun,
              const QString& stamp, ExchangeResult& result) {
  const CKRSettings& s = *c.settings;
  const QString recogData = CKRUtility::GetRecogDataDir();
  std::map<QString, std::vector<CKRResult>> byFile;
  std::vector<CKRResult> all;
  DistinctKeys keys;
  for (const auto& [code, list] : downloaded) {
    for (CKRResult r : list) {
      // Must be read before the next line overwrites it: the downloaded time is what tells apart
      // two trays with the same number.
      const QString downloadedDateTime = r.m_strRecogDateTime;
      r.m_strRecogDateTime = stamp;
      r.m_nSynced = 0;
      keys.Apply(r, downloadedDateTime);
      // Groups the samples by the terminal they came from and the day of the stamp, so one
      // download can feed several files. Only the branch without a database uses these groups; the
      // other inserts from the flat list.
      byFile[CKRResultListMap::SampleFilePath(recogData, r.m_strTerminalCode, stamp.left(8))].push_back(r);
      all.push_back(std::move(r));
    }
  }
  StagedReplacement staged(backupRun);
  QString error;
  for (const QString& code : codes) {
    const QString live = CKRUtility::GetItemImageFile(code);
    // A code for which no picture path is given is skipped here; its samples are still taken over.
    if (live.isEmpty()) continue;
    const QString fresh = pictureFolder + u'/' + pictureName(code);
    if (QFileInfo::exists(fresh)) {
      if (!staged.ReplacePicture(live, fresh, &error)) {
        result.errorText = kSaveFailed + u'\n' + error;
        return false;
      }
    } else if (rule == PictureRule::RemoveWithoutDownload && QFileInfo::exists(live)) {
      staged.RemoveFile(live, StagedReplacement::Kind::Pictures);
    }
  }
  if (s.DB_USED) {
    KRDbSession session(c.database);
    int deleted = 0;
    const QStringList list(codes.begin(), codes.end());
    // The chain stops at the first call that fails, so Commit is reached only when the old rows
    // are deleted and all new ones inserted. A failure returns before the staged pictures are
    // committed.
    const bool ok = session.Open() && session.Begin() && (!dropOld || DeleteItemRows(session, list, &deleted)) &&
                    insertRows(session, all, keys) && session.Commit();
    if (!ok) {
      result.errorText = kSaveFailed + u'\n' + session.LastError();
      return false;
    }
  } else {
    // The drops are staged ahead of the appends because today's file can get both: a drop applied
    // after the append would take out the samples just added for the same codes.
    if (dropOld) {
      QStringList files;
      CKRUtility::FindRecogItemFilesIn(files, QString(), QString(), recogData);
      for (const auto& [code, path] : ChildSampleFilesOfToday(s, c.checkChildren)) files << path;
      for (const QString& f : files) staged.EditSampleFile(f, StagedReplacement::DropItems(codes));
    }
    for (auto& [file, samples] : byFile) staged.EditSampleFile(file, StagedReplacement::AppendSamples(samples));
  }
  // With the database this commit covers pictures only, otherwise sample files and pictures
  // together. On failure the caller also learns whether the backup was kept.
  if (!staged.Commit(&error)) {
    result.errorText = kSaveFailed + u'\n' + error;
    result.backupKept = staged.BackupKept();
    return false;
  }
  // Adds instead of assigning, because the two phases of DownloadFromHeadOffice pass the same
  // result; samples count only once their takeover is complete.
  result.samples += static_cast<int>(all.size());
  return true;
}

// The start of a run: its stamp, the run folders trimmed (step 1), the
// client opened (step 2); false with the client's text.
bool startRun(const HeadOfficeAccess& access, ProgressSteps& steps, ExchangeResult& result,
              CProvideServiceManager& client, QString* error) {
  // Both folders are trimmed before the caller makes the folder of this run, so the new folder is
  // not among those considered for removal.
  result.stamp = stampNow();
  KeepNewestFolders(CKRUtility::GetProvideServiceDownloadDir());
  KeepNewestFolders(CKRUtility::GetProvideServiceBackupDir());
  steps.Step();
  if (!openClient(access, client, error)) return false;
  steps.Step();
  return true;
}

// Works on a copy of the result, so what was set before the failure (stamp, noData, backupKept,
// counts from an earlier phase) reaches the caller. The copy also lets callers pass their own
// result.errorText as the text.
ExchangeResult failedWith(ExchangeResult r, const QString& context, const QString& text) {
  r.ok = false;
  r.errorText = text;
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
  return r;
}

}  // namespace

HeadOfficeAccess HeadOfficeAccess::FromSettings(const CKRSettings& settings) {
  HeadOfficeAccess a;
  a.url = settings.URL;
  a.companyCode = settings.CORP_CODE;
  a.password = settings.PROVIDE_SERVICE_PASSWORD;
  a.featureCount = settings.m_learnParam.GetFeatureLength();
  a.options.minTransferBytesPerSec = settings.MIN_TRANSFER_RATE;
  a.operationSeconds = settings.OPERATION_TIMEOUT;
  return a;
}

// The time limit starts at this call: with 60 operation seconds the deadline is 60 seconds from
// now, and each further call starts a new one. Zero or less leaves the deadline in the options
// unchanged. The cancel check keeps the bare pointer, so the progress sink must outlive every
// client configured from the returned access.
HeadOfficeAccess HeadOfficeAccess::ForOperation(const ProgressSink* progress) const {
  HeadOfficeAccess a = *this;
  if (operationSeconds > 0) {
    a.options.operationDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(operationSeconds);
  }
  if (progress != nullptr) a.options.cancelled = [progress] { return progress->cancelled(); };
  return a;
}

void HeadOfficeAccess::Configure(CProvideServiceManager& client) const {
  client.SetOptions(options);
  client.SetCompanyCode(companyCode);
  client.SetCompanyPassword(password);
  client.SetUrl(url);
  client.SetFeatureCount(featureCount);
}

ExchangeResult ExchangeItemWithHeadOffice(const ExchangeContext& c, const QString& itemCode) {
  const QString context = QStringLiteral("CKRItemMasterView::OnBnClickBtnEachProvideService");
  ExchangeResult result;
  ProgressSteps steps(c.progress);
  CProvideServiceManager client;
  QString error;
  if (!startRun(c.access.ForOperation(c.progress), steps, result, client, &error)) {
    return failedWith(result, context, error);  // steps 1 and 2
  }
  int count = 0;
  if (!client.CheckFeatures(itemCode, &count)) return failedWith(result, context, client.GetErrorText());
  // Only a negative count ends the run here. A count of 0 goes on, and the downloaded samples
  // decide further down. Having no data is returned directly, so unlike the failures it is not
  // written to the log.
  if (count < 0) {
    result.noData = true;
    result.errorText = kNoData;
    return result;
  }
  steps.Step();  // 3
  const QString download = makeRunFolder(CKRUtility::GetProvideServiceDownloadDir(), result.stamp);
  steps.Step();  // 4
  if (!client.DownloadItemImages(itemCode, download + KR_DIR_ITEM_IMAGES + u'/' + pictureName(itemCode))) {
    return failedWith(result, context, client.GetErrorText());
  }
  steps.Step();  // 5
  CKRResultListMap samples;
  if (!client.DownloadFeatures({itemCode}, &samples)) return failedWith(result, context, client.GetErrorText());
  client.Close();
  steps.Step();  // 6
  if (samples.GetResultCount() == 0) {
    // Nothing downloaded replaces nothing.
    result.noData = true;
    result.errorText = kNoData;
    return result;
  }
  const QString backup = CKRUtility::GetProvideServiceBackupDir() + u'/' + result.stamp;
  steps.Step();  // 7
  // The item's old samples are dropped here, which is why an empty download has to return above:
  // it would otherwise leave the item with nothing.
  if (!takeOver(c, {itemCode}, samples, download + KR_DIR_ITEM_IMAGES, true, PictureRule::KeepWithoutDownload, backup,
                result.stamp, result)) {
    return failedWith(result, context, result.errorText);
  }
  steps.To(12);
  result.items = 1;
  result.ok = true;
  return result;
}

ExchangeResult DownloadFromHeadOffice(const ExchangeContext& c, const QStringList& masterCodes,
                                      const std::function<int(const QString&)>& learnerCount) {
  const QString context = QStringLiteral("CKRClientDoc::InitDocProvideService");
  KRLogScope scope(KR_LOG_INFO, context);
  ExchangeResult result;
  ProgressSteps steps(c.progress);
  CKRSettings& s = *c.settings;
  const QString downloads = CKRUtility::GetProvideServiceDownloadDir();
  const QString backups = CKRUtility::GetProvideServiceBackupDir();

  // Items phase A replaced have data now, whatever the learner says.
  std::set<QString> replacedInA;

  // ----- Phase A: the forced items -----
  KeepNewestFolders(downloads);
  KeepNewestFolders(backups);
  steps.Step();  // 1
  result.stamp = stampNow();
  // Made once for both phases, so they share a single deadline; phase B gets only the time phase A
  // has left over.
  const HeadOfficeAccess access = c.access.ForOperation(c.progress);
  CProvideServiceManager client;
  QString error;
  if (!openClient(access, client, &error)) return failedWith(result, context, error);
  steps.Step();  // 2
  std::vector<QString> forced;
  if (!client.ForcedItemCheck(s.LAST_DATE_TIME, &forced)) return failedWith(result, context, client.GetErrorText());
  steps.Step();  // 3
  if (forced.empty()) {
    client.Close();
    steps.To(7);
  } else {
    const QString download = makeRunFolder(downloads, result.stamp);
    CKRResultListMap samples;
    if (!downloadInto(client, forced, download, samples, steps, &error)) return failedWith(result, context, error);
    client.Close();  // steps 4 and 5 done
    // The head office wants these items replaced: one it sends no sample of
    // loses its stored samples and its picture all the same.
    for (const QString& code : forced) {
      if (samples.count(code) == 0 || samples.at(code).empty()) {
        CKRLogManager::Write(KR_LOG_WARNING, context,
                             QStringLiteral("no samples of the forced item %1 from the head office: its samples and "
                                            "picture are removed")
                                 .arg(code));
      }
    }
    if (!takeOver(c, forced, samples, download + KR_DIR_ITEM_IMAGES, true, PictureRule::RemoveWithoutDownload,
                  backups + u'/' + result.stamp, result.stamp, result)) {
      return failedWith(result, context, result.errorText);
    }
    result.items += static_cast<int>(forced.size());
    // All forced codes go in, also those that came without samples, so phase B does not ask the
    // head office for them again.
    replacedInA.insert(forced.begin(), forced.end());
    steps.To(7);
  }
  // Reached only when phase A is complete, so after a failure the next run asks from the old time
  // again. The value is the stamp taken before the request, not the present time, so the duration
  // of the run is not skipped. Saving before phase B keeps a failure there from repeating phase A.
  s.LAST_DATE_TIME = result.stamp;
  s.SaveProvideServiceLastDateTime();

  // ----- Phase B: items without learning data -----
  KeepNewestFolders(downloads);
  KeepNewestFolders(backups);
  steps.Step();  // 8
  // Phase B takes its own stamp for its folders, backup and samples, and the day may have changed
  // since phase A. result.stamp remains that of phase A.
  const QString stampB = stampNow();
  CKRResultListMap today;
  const QString todayFile =
      CKRResultListMap::SampleFilePath(CKRUtility::GetRecogDataDir(), s.TERMINAL_CODE, stampB.left(8));
  // Samples written today may not be in the learner's count yet, so the terminal's own file of the
  // day is consulted as well.
  if (QFileInfo::exists(todayFile)) today.LoadCsv({todayFile}, c.access.featureCount, -1);
  std::vector<QString> missing;
  for (const QString& code : masterCodes) {
    // Without a counting function each item counts as unlearned. An item is requested only if the
    // learner has 0 samples, phase A did not handle it and today's file holds none of it.
    const int learned = learnerCount ? learnerCount(code) : 0;
    if (learned == 0 && replacedInA.count(code) == 0 && (today.count(code) == 0 || today.at(code).empty())) {
      missing.push_back(code);
    }
  }
  steps.Step();  // 9
  if (missing.empty()) {
    steps.To(14);
    result.ok = true;
    return result;
  }
  CProvideServiceManager second;
  if (!openClient(access, second, &error)) return failedWith(result, context, error);
  steps.Step();  // 10
  const QString download = makeRunFolder(downloads, stampB);
  CKRResultListMap samples;
  if (!downloadInto(second, missing, download, samples, steps, &error)) return failedWith(result, context, error);
  second.Close();  // steps 11 and 12 done
  // Only codes that came with samples are taken over, and dropOld is false, so samples are added
  // and nothing stored is removed. If no code has any, the run still ends well, with the counts of
  // phase A.
  std::vector<QString> completed;
  for (const auto& [code, list] : samples) {
    if (!list.empty()) completed.push_back(code);
  }
  if (!completed.empty() &&
      !takeOver(c, completed, samples, download + KR_DIR_ITEM_IMAGES, false, PictureRule::KeepWithoutDownload,
                backups + u'/' + stampB, stampB, result)) {
    return failedWith(result, context, result.errorText);
  }
  result.items += static_cast<int>(completed.size());
  steps.To(14);
  result.ok = true;
  return result;
}

ExchangeResult ReplaceAllFromHeadOffice(const ExchangeContext& c, const QStringList& masterCodes) {
  const QString context = QStringLiteral("CKREnvironmentSettingView::OnBnClickBtnAllProvideService");
  KRLogScope scope(KR_LOG_INFO, context);
  ExchangeResult result;
  ProgressSteps steps(c.progress);
  CProvideServiceManager client;
  QString error;
  if (!startRun(c.access.ForOperation(c.progress), steps, result, client, &error)) {
    return failedWith(result, context, error);  // steps 1 and 2
  }
  const QString download = makeRunFolder(CKRUtility::GetProvideServiceDownloadDir(), result.stamp);
  steps.Step();  // 3
  CKRResultListMap samples;
  if (!client.DownloadFeatures(std::vector<QString>(masterCodes.begin(), masterCodes.end()), &samples)) {
    return failedWith(result, context, client.GetErrorText());
  }
  if (samples.GetResultCount() == 0) {
    // An empty download replaces nothing.
    result.noData = true;
    // Unlike the exchange of a single item, an empty answer here goes through failedWith and is
    // logged as an error.
    return failedWith(result, context, kNoData);
  }
  for (auto& [code, list] : samples) {
    for (CKRResult& r : list) r.m_strRecogDateTime = result.stamp;
  }
  // The samples go to files in the run folder first; those files are then read back line by line
  // and become the contents of the live files.
  if (!samples.SaveCsv(download + KR_DIR_LEARNING_DATA)) return failedWith(result, context, kSaveFailed);
  steps.Step();  // 4
  if (!downloadPictures(client, samples, download + KR_DIR_ITEM_IMAGES, &error)) {
    return failedWith(result, context, error);
  }
  steps.Step();  // 5
  client.Close();

  // Every sample file and picture of the terminal is replaced by the
  // downloaded ones; files the download lacks go.
  StagedReplacement staged(CKRUtility::GetProvideServiceBackupDir() + u'/' + result.stamp);
  const QString recogData = CKRUtility::GetRecogDataDir();
  const QString pictures = CKRUtility::GetItemImagesDir();
  QStringList fresh, live;
  CKRUtility::FindRecogItemFilesIn(fresh, QString(), QString(), download + KR_DIR_LEARNING_DATA);
  CKRUtility::FindRecogItemFilesIn(live, QString(), QString(), recogData);
  std::set<QString> freshNames;
  for (const QString& f : fresh) {
    SampleFileLines lines;
    if (!ReadSampleFileLines(f, lines, &error)) return failedWith(result, context, kSaveFailed + u'\n' + error);
    freshNames.insert(QFileInfo(f).fileName());
    // The edit captures the lines by value because the local variable ends with this pass of the
    // loop, while the edit may run as late as Commit. It overwrites header and rows, so nothing of
    // a live file with the same name remains.
    staged.EditSampleFile(recogData + u'/' + QFileInfo(f).fileName(), [lines](SampleFileLines& target) {
      target.header = lines.header;
      target.rows = lines.rows;
    });
  }
  // Files are matched by name alone. With A and B downloaded and B and C live, A is created, B is
  // overwritten and C is removed. The pictures below follow the same rule.
  for (const QString& f : live) {
    if (freshNames.count(QFileInfo(f).fileName()) == 0) staged.RemoveFile(f, StagedReplacement::Kind::Samples);
  }
  steps.Step();  // 6
  QStringList freshPictures, livePictures;
  CKRUtility::FindFiles(freshPictures, download + KR_DIR_ITEM_IMAGES, QStringLiteral("Item_*.jpg"));
  CKRUtility::FindFiles(livePictures, pictures, QStringLiteral("Item_*.jpg"));
  std::set<QString> freshPictureNames;
  for (const QString& p : freshPictures) {
    freshPictureNames.insert(QFileInfo(p).fileName());
    if (!staged.ReplacePicture(pictures + u'/' + QFileInfo(p).fileName(), p, &error)) {
      return failedWith(result, context, kSaveFailed + u'\n' + error);
    }
  }
  for (const QString& p : livePictures) {
    if (freshPictureNames.count(QFileInfo(p).fileName()) == 0) {
      staged.RemoveFile(p, StagedReplacement::Kind::Pictures);
    }
  }
  steps.Step();  // 7
  if (!staged.Commit(&error)) {
    result.backupKept = staged.BackupKept();
    return failedWith(result, context, kSaveFailed + u'\n' + error);
  }
  steps.To(10);
  result.samples = samples.GetResultCount();
  result.items = static_cast<int>(samples.size());
  // Moves forward only after the commit. The next check for forced items then starts from this
  // full replacement; a failed run leaves the old time in place.
  c.settings->LAST_DATE_TIME = result.stamp;
  c.settings->SaveProvideServiceLastDateTime();
  result.ok = true;
  return result;
}

ExchangeResult CheckHeadOfficeUrl(const HeadOfficeAccess& access, const ProgressSink* progress) {
  ExchangeResult result;
  CProvideServiceManager client;
  if (!openClient(access.ForOperation(progress), client, &result.errorText)) return result;
  int count = 0;
  // The count itself is ignored: an answer that the client accepts is enough to show that address
  // and account work.
  if (!client.CheckFeatures(QStringLiteral("00002"), &count)) {
    result.errorText = client.GetErrorText();
    return result;
  }
  client.Close();
  result.ok = true;
  return result;
}

bool HasLearningDataToUpload(const CKRSettings& settings, const QString& itemCode, int learnerCount) {
  if (learnerCount > 0) return true;
  const QString today = clock().now().toString(QStringLiteral("yyyyMMdd"));
  const QString file = CKRResultListMap::SampleFilePath(CKRUtility::GetRecogDataDir(), settings.TERMINAL_CODE, today);
  if (!QFileInfo::exists(file)) return false;
  CKRResultListMap map;
  map.LoadCsv({file}, settings.m_learnParam.GetFeatureLength(), -1);
  // The count test must come first, since at() throws for a code the map does not hold.
  return map.count(itemCode) != 0 && !map.at(itemCode).empty();
}

ItemUpload::ItemUpload(const ExchangeContext& context, QString itemCode, QString itemName)
    : context_(context), itemCode_(std::move(itemCode)), itemName_(std::move(itemName)), steps_(context.progress) {}

// Leaves the client open and the stamp set for Send, which must follow on the same object. The run
// folder is only named here and made in Send, so an upload dropped after this step leaves no
// folder behind. headOfficeCount may be null.
bool ItemUpload::Begin(int* headOfficeCount) {
  stamp_ = stampNow();
  const QString uploads = CKRUtility::GetProvideServiceUploadDir();
  KeepNewestFolders(uploads);
  runFolder_ = uploads + u'/' + stamp_;
  steps_.Step();  // 1
  access_ = context_.access.ForOperation(context_.progress);
  if (!openClient(access_, client_, &errorText_)) return false;
  steps_.Step();  // 2
  int count = 0;
  if (!client_.CheckFeatures(itemCode_, &count)) {
    errorText_ = client_.GetErrorText();
    return false;
  }
  if (headOfficeCount) *headOfficeCount = count;
  steps_.Step();  // 3
  return true;
}

bool ItemUpload::Send() {
  const CKRSettings& s = *context_.settings;
  // Starts a new deadline, so time the caller spends between Begin and Send does not count against
  // the transfer. The client is already open and only has its options replaced.
  access_ = context_.access.ForOperation(context_.progress);
  client_.SetOptions(access_.options);
  makeRunFolder(CKRUtility::GetProvideServiceUploadDir(), stamp_);
  steps_.Step();  // 4
  // At most 50 samples of the item that pass the learning filter, newest
  // day first.
  QStringList files;
  CKRUtility::FindRecogItemFilesIn(files, s.TERMINAL_CODE, QString(), CKRUtility::GetRecogDataDir());
  std::sort(files.begin(), files.end(), std::greater<QString>());
  CKRResultListMap chosen;
  CKRResultList& list = chosen[itemCode_];
  for (const QString& file : files) {
    // The limit is tested per file and per sample. If the newest day gives 30 matching samples and
    // the day before has 40, the first 20 of those are added and older files are not read.
    if (static_cast<int>(list.size()) >= kUploadLimit) break;
    CKRResultListMap day;
    day.LoadCsv({file}, s.m_learnParam.GetFeatureLength(), -1);
    const auto it = day.find(itemCode_);
    if (it == day.end()) continue;
    for (const CKRResult& r : it->second) {
      if (static_cast<int>(list.size()) >= kUploadLimit) break;
      if (r.MatchFilter(s.m_learnParam.LEARNING_DATA_TYPE)) list.push_back(r);
    }
  }
  if (list.empty()) {
    // Lets the caller tell an item without suitable samples from a failed transfer, as both return
    // false.
    nothingToSend_ = true;
    errorText_ = QStringLiteral("本部サーバに登録する学習データがありません。");
    client_.Close();
    return false;
  }
  // The file carries the day of sending, whatever days its samples come from, and holds this one
  // item only.
  const QString file = CKRResultListMap::SampleFilePath(runFolder_ + KR_DIR_LEARNING_DATA, s.TERMINAL_CODE,
                                                        clock().now().toString(QStringLiteral("yyyyMMdd")));
  if (!chosen.SaveRecogItemCsv(file, true)) {
    errorText_ = QStringLiteral("CSVファイルの保存に失敗しました。%1").arg(file);
    client_.Close();
    return false;
  }
  steps_.Step();  // 5
  if (!client_.UploadFeatures(itemCode_, itemName_, file)) {
    errorText_ = client_.GetErrorText();
    client_.Close();
    return false;
  }
  steps_.Step();  // 6
  const QString picture = CKRUtility::GetItemImageFile(itemCode_);
  const QString copy = runFolder_ + KR_DIR_ITEM_IMAGES + u'/' + pictureName(itemCode_);
  bool ok = true;
  // The picture is optional: if there is none, or it cannot be copied, the upload still counts as
  // done. It is sent from the copy, so the run folder shows what went out. If sending it fails,
  // Send returns false although the samples have already been uploaded.
  if (!picture.isEmpty() && QFileInfo::exists(picture) && CKRUtility::CopyFileRetry(picture, copy)) {
    ok = client_.UploadItemImages(itemCode_, itemName_, copy);
    if (!ok) errorText_ = client_.GetErrorText();
  }
  steps_.Step();  // 7
  client_.Close();
  return ok;
}

}  // namespace mv
