#pragma once
// The POS link's operations of the document, as the program's callers name
// them: each takes the document, copies what it needs under the document's
// locks and calls the POS link's own function with those copies.

#include "poslink/checkout_data.h"
#include "poslink/pos_messages.h"
#include "poslink/sale_records.h"
#include "poslink/serial_line.h"

#include "model/progress.h"

#include <QString>

class CKRClientData;
class CKRClientDoc;
class CKRSettings;

// The prices the sale is sold at: a copy of the ones the screens show the
// trays at (CKRClientData::SalePrices: the item master's codes, names and
// prices, no pictures), so that an import replacing the master meanwhile
// cannot change a sale half-way.
CKRItemList CopyItemMasterForSale(CKRClientData& data);

bool ExportAccountDataStandard(int encoding, SaleTrays trays, CKRClientDoc& doc, const QString& path, int decimals,
                               PosFailure* failure = nullptr);
bool ExportAccountDataTec(int encoding, SaleTrays trays, CKRClientDoc& doc, const QString& path, int decimals,
                          PosFailure* failure = nullptr);
bool ExportAccountDataTeraoka(SaleTrays trays, CKRClientDoc& doc, const QString& path, PosFailure* failure = nullptr);
// The serial line of the settings' POS section.
bool ExportAccountDataCasio(SaleTrays trays, const CKRSettings& settings, CKRClientDoc& doc,
                            PosFailure* failure = nullptr, const SerialSendOptions& options = {});
// The statistics of a sale whose first tray takes the number after
// LAST_RECOG_NO, dated today.
bool ExportCheckoutData(SaleTrays trays, const CKRSettings& settings, CKRClientDoc& doc,
                        PosFailure* failure = nullptr);
// The learning samples of one tray under the number after LAST_RECOG_NO;
// dateTime "yyyyMMdd-HHmmss", empty: now. Stored where the settings say
// (the database with DB_USED, else the day sample file).
int ExportRecogItemForMaster(CKRClientDoc& doc, const CKRSettings& settings, mv::ProgressSink* progress,
                             const CKRResultList& tray, const QString& dateTime);
