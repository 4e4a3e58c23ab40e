/*
 * Joins the document to the POS link: the sale exports copy the sale prices out of the document
 * and call the overload that works on plain data. They keep no state and hand back that overload's
 * result and failure unchanged. The learning sample export takes what it needs from the settings
 * and the tray instead.
 */
#include "poslink/client_doc_pos.h"

#include "poslink/recog_item_for_master.h"

#include "foundation/settings.h"
#include "platform/clock.h"
#include "shell/client_doc.h"


// Returned by value, so the caller's list stays as it is when the document's prices are replaced.
CKRItemList CopyItemMasterForSale(CKRClientData& data) { return *data.SalePrices(); }

bool ExportAccountDataStandard(int encoding, SaleTrays trays, CKRClientDoc& doc, const QString& path, int decimals,
                               PosFailure* failure) {
  // The item list in place of the document selects the POS link's overload, not this function
  // again.
  return ExportAccountDataStandard(trays, encoding, CopyItemMasterForSale(doc), path, decimals, failure);
}

bool ExportAccountDataTec(int encoding, SaleTrays trays, CKRClientDoc& doc, const QString& path, int decimals,
                          PosFailure* failure) {
  return ExportAccountDataTec(encoding, trays, CopyItemMasterForSale(doc), path, decimals, failure);
}

bool ExportAccountDataTeraoka(SaleTrays trays, CKRClientDoc& doc, const QString& path, PosFailure* failure) {
  return ExportAccountDataTeraoka(trays, CopyItemMasterForSale(doc), path, failure);
}

bool ExportAccountDataCasio(SaleTrays trays, const CKRSettings& settings, CKRClientDoc& doc, PosFailure* failure,
                            const SerialSendOptions& options) {
  return ExportAccountDataCasio(trays, CopyItemMasterForSale(doc), SerialLineSettings::FromSettings(settings), failure,
                                options);
}

bool ExportCheckoutData(SaleTrays trays, const CKRSettings& settings, CKRClientDoc& doc, PosFailure* failure) {
  CheckoutDataParams params;
  params.terminalCode = settings.TERMINAL_CODE;
  params.firstNumber = settings.LAST_RECOG_NO + 1;
  // params.today is left invalid, so the clock gives the day.
  return ExportCheckoutData(trays, CopyItemMasterForSale(doc), params, failure);
}

int ExportRecogItemForMaster(CKRClientDoc& /*doc*/, const CKRSettings& settings, mv::ProgressSink* progress,
                             const CKRResultList& tray, const QString& dateTime) {
  RecogSampleParams params = RecogSampleParams::FromSettings(settings, settings.LAST_RECOG_NO + 1);
  params.dateTime = dateTime.isEmpty() ? mv::clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss")) : dateTime;
  // The sink gets the same time text as the samples; reading the clock twice could give two
  // different seconds.
  const std::unique_ptr<RecogSampleSink> sink = MakeRecogSampleSink(settings, params.dateTime);
  return ExportRecogItemForMaster(params, progress, tray, *sink, MakeSampleFeatureExtractor(settings.m_learnParam));
}
