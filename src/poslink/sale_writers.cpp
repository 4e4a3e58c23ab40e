/*
 * Carries out the storing and sending steps of a sale by handing each to the function that does
 * the work, and picks database or day files by DB_USED where results and samples are stored.
 * Neither class has fields, so what one step leaves for the next travels in the arguments:
 * PrepareRecord fills the PreparedRecord that CommitRecord takes, and a tray's results and samples
 * are tied together by the recognition number the caller passes to both. The sample methods run
 * the same export and differ in the sink they give it, which in MakeMissingSamples is first told
 * to leave out what is already stored.
 */
#include "poslink/sale_writers.h"

#include "poslink/link_picture.h"

#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "model/kr_database.h"

bool SaleWriters::TakeNumbers(CKRSettings& settings, int count, int* firstNumber,
                              const std::function<void(int)>& alongside) {
  return settings.AdvanceLastRecog(count, firstNumber, alongside);
}

bool SaleWriters::PrepareRecord(const SaleRecordFile& record, PreparedRecord& prepared, PosFailure* failure) {
  // The record itself says whether a file already at its path may be replaced; that choice is
  // fixed here, since CommitRecord gets no replace mode of its own.
  return PrepareRecordFile(record.path, record.bytes, record.replaceable ? RecordReplace::Always : RecordReplace::Never,
                           record.context, prepared, failure);
}

bool SaleWriters::CommitRecord(PreparedRecord& prepared, PosFailure* failure) {
  return CommitRecordFile(prepared, failure);
}

bool SaleWriters::SendSerial(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line,
                             PosFailure* failure, const SerialSendOptions& options) {
  return ExportAccountDataCasio(trays, master, line, failure, options);
}

bool SaleWriters::CopyLinkPicture(const QString& picture, const QString& namedPath, const QString& linkFolder) {
  return CopyTrayPictureToLinkFile(picture, namedPath, linkFolder);
}

bool SaleWriters::WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                                    PosFailure* failure, std::vector<bool>* written) {
  return ExportCheckoutData(trays, master, params, failure, written);
}

bool SaleWriters::SaveTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int recordKind,
                                  const QString& runStamp) {
  // Called again for a tray whose earlier call failed part-way or was cut
  // short by a kill: the rows already stored are not stored twice (in the
  // database the tray's rows go in together, so its first row tells).
  const QString imageExt = settings.GetRecogImageExt();
  if (settings.DB_USED != 0) {
    // The database call is told just whether a candidate type is set, so a RECOG_CANDIDATE_TYPE of
    // 15 arrives as true, while the file call below gets the 15 itself.
    return tray.SaveRecogDataToDB(true, settings.TERMINAL_CODE, number, true, imageExt,
                                  settings.RECOG_CANDIDATE_TYPE != 0, recordKind, runStamp, settings.IS_PARENT,
                                  KRDatabase::FromSettings(settings), true);
  }
  return tray.SaveRecogData(true, settings.TERMINAL_CODE, number, true, imageExt, settings.RECOG_CANDIDATE_TYPE,
                            recordKind, runStamp, settings.IS_PARENT);
}

RecogSamplesOutcome SaleWriters::MakeSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                             const QString& dateTime, mv::ProgressSink* progress,
                                             mv::StopEventSet* stop) {
  RecogSampleParams params = RecogSampleParams::FromSettings(settings, number);
  params.dateTime = dateTime;
  // The export takes the sink by reference, so this pointer has to own it until the export
  // returns.
  const std::unique_ptr<RecogSampleSink> sink = MakeRecogSampleSink(settings, dateTime);
  RecogSamplesOutcome outcome;
  ExportRecogItemForMaster(params, progress, tray, *sink, MakeSampleFeatureExtractor(settings.m_learnParam), stop,
                           &outcome);
  return outcome;
}

bool SaleWriters::SaveMissingTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int recordKind,
                                         const QString& runStamp) {
  // The qualified name bypasses virtual dispatch: a subclass that overrides SaveTrayResults does
  // not see this call and must override this method too. The plain store is enough here because it
  // already skips rows that an earlier call stored.
  return SaleWriters::SaveTrayResults(tray, settings, number, recordKind, runStamp);
}

RecogSamplesOutcome SaleWriters::MakeMissingSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                                    const QString& dateTime, mv::ProgressSink* progress,
                                                    mv::StopEventSet* stop) {
  RecogSampleParams params = RecogSampleParams::FromSettings(settings, number);
  params.dateTime = dateTime;
  std::unique_ptr<RecogSampleSink> sink;
  if (settings.DB_USED != 0) {
    auto db = std::make_unique<RecogSampleDbSink>(KRDatabase::FromSettings(settings));
    // Set while the pointer still has its concrete type, because sink is held as the base class
    // from the next line on.
    db->SkipWhenStored();
    sink = std::move(db);
  } else {
    // The first eight characters of dateTime are the day, so "20260314-100003" selects the file of
    // 20260314. The same path serves the sink and the key lookup, so what is skipped is judged by
    // the file the sink is given.
    const QString path = CKRUtility::GetRecogItemFile(settings.TERMINAL_CODE, dateTime.left(8));
    auto file = std::make_unique<RecogSampleFileSink>(path);
    std::set<std::pair<int, int>> samples;
    for (const auto& key : CKRResultList::StoredRowKeys(path, settings.TERMINAL_CODE, number)) {
      // Keys whose second number is 0 are not passed on as stored samples: from (1,0) and (1,2)
      // just (1,2) reaches SkipStored.
      if (key.second != 0) samples.insert(key);
    }
    file->SkipStored(std::move(samples));
    sink = std::move(file);
  }
  RecogSamplesOutcome outcome;
  ExportRecogItemForMaster(params, progress, tray, *sink, MakeSampleFeatureExtractor(settings.m_learnParam), stop,
                           &outcome);
  return outcome;
}

bool PosShareLayer::Connect(const QString& folder, const QString& user, const QString& password, QString& error) {
  return CKRUtility::ConnectNetworkPath(error, folder, user, password);
}

bool PosShareLayer::Cancel(const QString& folder, QString& error) { return CKRUtility::CancelNetworkPath(error, folder); }

bool PosShareLayer::FolderExists(const QString& folder) { return CKRUtility::IsDirExist(folder); }

bool PosShareLayer::HasFiles(const QString& folder, const QString& pattern) {
  QStringList files;
  // A search that succeeds but finds nothing still gives false, as does a failed search, so the
  // caller cannot tell the two apart.
  return CKRUtility::FindFiles(files, folder, pattern) && !files.isEmpty();
}
