#pragma once
// OwedSaleRecovery: the program's start, before any sale. Every sale the
// owed-sale store still holds (its worker did not live to finish it) is
// judged by what the POS folder, the link folder or the register's saved
// share says the POS got:
// - a sale the POS never got (its record file still under its temporary
//   name, none of a serial stream sent) is dropped, nothing of it recorded;
// - a sale the POS got is finished: its own steps (statistics, stored
//   results, samples), each once, by the sale run (KRExportRun);
// - an own-link sale whose result.txt is still in the link folder stays in
//   place and owed: it is carried into the session as a held sale and
//   decided by the POS's next act exactly as in the live wait (the POS takes
//   it, or writes a command other than cancel.txt: final). A command it
//   wrote before this start counts too (KeepResultsThePosHandled);
// - an own-link sale whose link folder cannot be looked into (a share not
//   mounted, another folder at its path) is unknown, never a take: it stays
//   owed, is carried into the session the same way, and the technician is
//   told which sale and why.
// A take-back a kill interrupted is finished, a result.txt no sale owes
// anything for is removed (ResultTextCustody::FinishAtStart), the numbers the
// store's sales hold are kept taken, and what the technician must be told is
// kept on disk until it was shown.

#include "poslink/export_recog_item.h"

#include <QStringList>

class OwedSaleRecovery {
 public:
  // services: the start's (its settings a copy, liveSettings the screens'
  // store, which the trays of a carried sale point at); session: the
  // screens' journal, into which the sales still waiting for the POS are
  // carried.
  OwedSaleRecovery(ExportRunServices& services, SaleJournal& session);

  // Every sale of the store; notices gets what the technician must be told.
  // Returns how many are left unfinished (kept for the session and the next
  // start).
  int FinishOwedSales(QStringList* notices);

 private:
  // One sale of the store; false when something of it is still owed.
  bool FinishOwedSale(const OwedSaleId& id);
  // The numbers of today's sales the store holds are taken in the settings,
  // durably, before any of them is finished or any new sale runs.
  void KeepOwedNumbersTaken();
  // The sales whose results the POS handled before the program ended (a
  // command of it written since, in the link folder now) are final.
  void KeepResultsThePosHandled();
  // The sale as it was recorded, ready to be finished or carried.
  std::shared_ptr<SaleJournal::HeldSale> HeldFrom(OwedSale& owed, CKRSettings& params) const;
  // Carries an own-link sale still waiting for the POS into the session.
  void CarryIntoSession(const OwedSaleId& id, OwedSale& owed);
  // Drops a sale the POS never got: its record durably, then the record
  // file that never reached the POS.
  void Drop(const OwedSaleId& id, const QString& numbers, const QString& why, const QString& temp = QString());
  void Notify(const QString& text);

  ExportRunServices& services_;
  SaleJournal& session_;
  OwedSaleStore& owed_;
  CKRSettings& settings_;
  bool linkMode_ = false;
  QStringList* notices_ = nullptr;
};

// The start, before any sale (the document's FinishOwedSales step): every
// sale the store holds, carried into the screens' journal when it still
// waits for the POS. notices gets what the technician must be told. Returns
// how many are left unfinished.
int FinishOwedSalesAtStart(ExportRunServices& services, QStringList* notices);
