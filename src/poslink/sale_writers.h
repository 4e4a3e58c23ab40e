#pragma once
// What the sale worker writes and where it reaches the POS folders, as two
// seams with the real behaviour in their base classes (like mv::FileOps):
// tests and tools override single operations to fail them or watch them.
//
// SaleWriters: the recognition numbers, the sale record (in two halves, so
// that it is written while the numbers are saved), the serial line, the
// tray picture handed back in link mode, the checkout statistics, the stored
// results and the learning samples of one tray.
// PosShareLayer: connecting, checking and listing the POS folders.

#include "poslink/checkout_data.h"
#include "poslink/pos_messages.h"
#include "poslink/recog_item_for_master.h"
#include "poslink/record_file.h"
#include "poslink/sale_records.h"
#include "poslink/serial_line.h"

#include <QString>

#include <functional>
#include <vector>

class CKRSettings;

class SaleWriters {
 public:
  virtual ~SaleWriters() = default;

  // Takes count recognition numbers on the run's settings and saves them
  // durably (CKRSettings::AdvanceLastRecog); alongside(first) runs while
  // they are saved.
  virtual bool TakeNumbers(CKRSettings& settings, int count, int* firstNumber,
                           const std::function<void(int firstNumber)>& alongside);
  // The record written under its temporary name and synced; then put in
  // place (see PrepareRecordFile).
  virtual bool PrepareRecord(const SaleRecordFile& record, PreparedRecord& prepared, PosFailure* failure);
  virtual bool CommitRecord(PreparedRecord& prepared, PosFailure* failure);
  virtual bool SendSerial(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line,
                          PosFailure* failure, const SerialSendOptions& options);
  // The tray picture onto the path start.txt named (CopyTrayPictureToLinkFile).
  virtual bool CopyLinkPicture(const QString& picture, const QString& namedPath, const QString& linkFolder);
  virtual bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                                 PosFailure* failure, std::vector<bool>* written);
  // Stores one tray's results under its recognition number: to the database
  // with DB_USED (SaveRecogDataToDB), else to files (SaveRecogData). Called
  // again after a failure part-way, it stores only what the tray still lacks.
  virtual bool SaveTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int recordKind,
                               const QString& runStamp);
  // The learning samples of one tray under its recognition number, dated
  // dateTime ("yyyyMMdd-HHmmss").
  virtual RecogSamplesOutcome MakeSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                          const QString& dateTime, mv::ProgressSink* progress,
                                          mv::StopEventSet* stop);
  // The same two for a sale finished after the program ended mid-way: rows
  // (and samples) an earlier run of the sale wrote are not written again.
  virtual bool SaveMissingTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int recordKind,
                                      const QString& runStamp);
  virtual RecogSamplesOutcome MakeMissingSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                                 const QString& dateTime, mv::ProgressSink* progress,
                                                 mv::StopEventSet* stop);
};

class PosShareLayer {
 public:
  virtual ~PosShareLayer() = default;
  // CKRUtility::ConnectNetworkPath / CancelNetworkPath; false with error.
  virtual bool Connect(const QString& folder, const QString& user, const QString& password, QString& error);
  virtual bool Cancel(const QString& folder, QString& error);
  // CKRUtility::IsDirExist.
  virtual bool FolderExists(const QString& folder);
  // At least one file in folder matches the pattern (CKRUtility::FindFiles).
  virtual bool HasFiles(const QString& folder, const QString& pattern);
};
