#pragma once
// OwedSaleStore: what a sale still owes the terminal's own files, kept on
// the data root so that a kill or a power cut at any moment loses none of it.
//
// Before the POS (or the register, or nobody, for a sale that hands nothing
// over) gets a sale, the sale worker writes its record here, durably: the
// recognition numbers, the trays' results with the tray pictures the stored
// results need, the prices the sale was made with and what the run was
// asked to do. The pictures it needs are kept beside it (the temporary
// folder is emptied at every start): the checkout pictures and the camera's
// tray pictures, which nobody rewrites in place, as hard links; a tray's
// source picture, a file the user named, as a copy.
// Once every step of the sale's own is made the record goes; a record found
// at the next start is finished then (KRExportRun::FinishOwedSales), each
// step once.
//
// Whether the POS got a sale whose worker was killed is read off the POS
// folder: a record file still under its temporary name was never put in
// place; a "result.txt" the POS did not take is taken back by the start
// (ResultTextCustody: the record keeps the mark of the file the sale put in
// place). The register's share of a serial sale is saved beside the record
// as the stream goes, so that the terminal's statistics hold what the
// register took. That the POS has handled an own-link sale's result (its
// next command came after it) is kept beside the record as well.
//
// A record ends with a checksum of all it holds: a damaged one is set aside
// for the technician ("Sale_<day>_<first number>.damaged"), never finished,
// and nothing is recorded from it. What the technician must be told at a
// start is kept here too (Notices) until it has been shown, so that a kill of
// that start does not lose it.
//
// One set of files per sale ("Sale_<day>_<first number>...": the numbers
// start again every day), written by the sale worker; Remove may come from
// the UI thread. Those of the earlier naming, by the first number alone, are
// still read and finished. Nothing here is shared in memory.

#include "poslink/result_text_custody.h"
#include "poslink/sale_records.h"
#include "poslink/serial_line.h"
#include "shell/link_command_snapshot.h"

#include "model/item.h"
#include "model/result_list.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// Which sale a record is. The recognition numbers start again every day, so
// a sale is known by the day its numbers were taken on (the day of its run's
// stamp) and the first of them: a record kept over midnight and today's
// sale with the same first number are two records. A record written before
// names carried the day has none.
struct OwedSaleId {
  QString day;  // "yyyyMMdd"; empty: a record named by its first number alone
  int firstNumber = -1;

  // The sale whose run, stamped runStamp ("yyyyMMdd-HHmmss"), took the
  // numbers from firstNumber.
  static OwedSaleId Of(const QString& runStamp, int firstNumber);
  bool operator==(const OwedSaleId& other) const = default;
  // By day, then number; the records without a day first.
  bool operator<(const OwedSaleId& other) const;
};

// What a record says of its sale besides the trays and prices.
struct OwedSaleInfo {
  int firstNumber = -1;
  QString terminalCode;
  // The run that took the numbers: the stored results' date-time and the
  // statistics' day ("yyyyMMdd-HHmmss").
  QString runStamp;
  // The learning samples' date-time.
  QString samplesDateTime;
  // What the run was asked to do.
  bool handsOver = true;
  int captureMode = 0;
  bool trainingMode = false;
  bool makeSamples = false;
  QString linkType;
  // Written for a sale the POS is known to have already.
  bool handedOver = false;
  // The sale's record file as the POS gets it, and its temporary name while
  // it is not in place (file families; empty otherwise).
  QString recordPath;
  QString recordTemp;
  // The "result.txt" an own-link sale put in place (own link only).
  std::optional<ResultTextMark> resultMark;
  // How many trays the record holds (when read).
  int trayCount = 0;
};

struct OwedSale : OwedSaleInfo {
  // The trays as sold (results, times, tray picture) and the sold items as
  // priced.
  std::vector<CKRResultList> trays;
  CKRItemList prices;
  // The kept pictures that were gone when the record was read: the trays
  // come without them.
  QStringList missingPictures;
};

// What the register's port accepted of a serial sale. Saved before the first
// byte goes and after every write, so that a kill inside the stream leaves
// what the register took.
struct OwedSerial {
  SerialLineSettings line;
  qint64 bytes = 0;
  bool whole = false;  // every byte, and the line drained
  // The end of the write under way when it was saved (0: none): the register
  // may hold bytes up to there that bytes does not count. A kill right after
  // the write came back leaves them there, so the start counts them as the
  // register's.
  qint64 sending = 0;
};

class OwedSaleStore {
 public:
  // folder empty: "SaleJournal" on the data root.
  explicit OwedSaleStore(const QString& folder = QString());
  virtual ~OwedSaleStore() = default;
  OwedSaleStore(const OwedSaleStore&) = delete;
  OwedSaleStore& operator=(const OwedSaleStore&) = delete;

  QString Folder() const;

  // The record of the trays as priced by prices, written durably under the
  // sale's id (OwedSaleId::Of(sale.runStamp, sale.firstNumber)) with their
  // pictures kept beside it. A record of the same sale is replaced. False
  // with *error.
  virtual bool Write(const OwedSaleInfo& sale, SaleTrays trays, const CKRItemList& prices, QString* error = nullptr);
  // A record read under id, written again under the same name (a record of
  // the earlier naming keeps it) with what it kept. False with *error.
  bool Rewrite(const OwedSaleId& id, const OwedSale& sale, QString* error = nullptr);
  virtual bool Exists(const OwedSaleId& id) const;
  // The register's share, durably; false with *error.
  virtual bool WriteSerial(const OwedSaleId& id, const OwedSerial& serial, QString* error = nullptr);
  // The POS has handled the own-link sale's result (it wrote its next
  // command after the result was put in place, whether or not it took the
  // file away): the sale is final, and no take-back makes it void. Kept
  // durably beside the record; false with *error.
  bool MarkResultHandled(const OwedSaleId& id, QString* error = nullptr);
  bool IsResultHandled(const OwedSaleId& id) const;
  // The POS's command files the moment before the own-link sale's result
  // was put in place, and the folder they lay in: a command written since,
  // found by the next start or the session, means the POS handled the
  // result. Kept durably beside the record (false with *error).
  bool KeepCommandsBeforeResult(const OwedSaleId& id, const mv::LinkCommandSnapshot& commands,
                                QString* error = nullptr);
  std::optional<mv::LinkCommandSnapshot> CommandsBeforeResult(const OwedSaleId& id) const;
  // Removes the sale's record and what is kept beside it; sync also makes
  // the record's removal durable before the rest goes (a sale the POS never
  // got must not come back after a power cut).
  virtual void Remove(const OwedSaleId& id, bool sync = false);

  // Every record, in order.
  std::vector<OwedSaleId> List() const;
  // Reads a record; the trays' tray pictures and checkout pictures come from
  // the record and the files kept beside it (a kept picture that is gone is
  // named in missingPictures). False with *error when the record is missing,
  // damaged or cannot be read.
  bool Read(const OwedSaleId& id, OwedSale& sale, QString* error = nullptr) const;
  // What a record says of its sale besides the trays (checked whole as Read
  // checks it).
  bool ReadInfo(const OwedSaleId& id, OwedSaleInfo& info, QString* error = nullptr) const;
  std::optional<OwedSerial> ReadSerial(const OwedSaleId& id) const;
  // Moves a record that cannot be read out of the way of every later start,
  // with what is kept beside it; returns where it is now.
  QString SetAside(const OwedSaleId& id);
  // Removes what no record owns: a record's temporary file and the pictures
  // kept for it, left by a kill while it was written, and pictures left by a
  // kill while a record was removed. For the start, before any sale runs.
  void RemoveLeftovers();

  // What the technician is to be told, kept until it was shown: appended
  // durably (false with *error), read in order, and removed once shown.
  bool AppendNotice(const QString& text, QString* error = nullptr);
  QStringList Notices() const;
  void RemoveNotices();

  // The path of a sale's record without its ending (".dat", ".serial",
  // ".damaged").
  QString SaleFolder(const OwedSaleId& id) const;

 private:
  bool MakeFolder(const QString& folder, QString* error) const;
  bool WriteUnder(const OwedSaleId& id, const OwedSaleInfo& sale, SaleTrays trays, const CKRItemList& prices,
                  QString* error);

  QString fixed_;
};

// The store every sale run uses that is given none: the real one on the data
// root, or one a test installed (null: the real one again).
OwedSaleStore& DefaultOwedSaleStore();
void SetOwedSaleStore(OwedSaleStore* store);
