#include "poslink/owed_sale_recovery.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/durable_file.h"
#include "shell/client_app_data.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kContext = QStringLiteral("CKRExportRecogItemThread::ExportRecogItem");

QString OwedNumbers(const OwedSale& sale) {
  const int count = std::max<int>(static_cast<int>(sale.trays.size()), 1);
  return QStringLiteral("%1-%2").arg(sale.firstNumber).arg(sale.firstNumber + count - 1);
}

// "result.txt" still holds the sale: for a record of an earlier version of
// the program, which kept no mark of the file it put in place.
bool ResultTextStillHolds(const OwedSale& sale) {
  QFile file(sale.recordPath);
  if (sale.recordPath.isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
  return file.readAll() == FormatResultText(sale.trays, sale.prices);
}

}  // namespace

OwedSaleRecovery::OwedSaleRecovery(ExportRunServices& services, SaleJournal& session)
    : services_(services),
      session_(session),
      owed_(services.owed ? *services.owed : DefaultOwedSaleStore()),
      settings_(*services.settings) {}

int OwedSaleRecovery::FinishOwedSales(QStringList* notices) {
  notices_ = notices;
  linkMode_ = settings_.IsLinkMode();
  owed_.RemoveLeftovers();
  KeepOwedNumbersTaken();
  if (linkMode_ || CKRUtility::IsShutdownTest()) {
    // Decided before anything else looks at the link folder: a command the
    // POS wrote after a result it read makes that sale final.
    KeepResultsThePosHandled();
    ResultTextCustody(settings_.GetLinkPath(), owed_).FinishAtStart();
  }
  int unfinished = 0;
  for (const OwedSaleId& id : owed_.List()) {
    if (!FinishOwedSale(id)) ++unfinished;
  }
  notices_ = nullptr;
  return unfinished;
}

void OwedSaleRecovery::KeepOwedNumbersTaken() {
  // The numbers restart every day: only today's sales can meet a new one.
  const QString today = CKRUtility::FormatToday(QStringLiteral("%04d%02d%02d"));
  int last = -1;
  for (const OwedSaleId& id : owed_.List()) {
    OwedSaleInfo info;
    if (owed_.ReadInfo(id, info) && info.runStamp.left(8) == today) {
      last = std::max(last, id.firstNumber + std::max(info.trayCount, 1) - 1);
    }
  }
  if (last <= settings_.LAST_RECOG_NO) return;
  // A sale killed while its numbers were saved: its record is durable, the
  // numbers maybe not.
  const int before = settings_.LAST_RECOG_NO;
  settings_.LAST_RECOG_NO = last;
  if (!settings_.SaveLastRecog()) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the recognition numbers up to %1 of the sales left unfinished could not be saved")
                             .arg(last));
  } else {
    CKRLogManager::Write(KR_LOG_WARNING, kContext,
                         QStringLiteral("the recognition numbers %1 to %2 of a sale left unfinished are taken")
                             .arg(before + 1)
                             .arg(last));
  }
  if (CKRSettings* live = services_.liveSettings) live->LAST_RECOG_NO = std::max(live->LAST_RECOG_NO, last);
}

void OwedSaleRecovery::KeepResultsThePosHandled() {
  const mv::LinkCommandSnapshot now = mv::LinkCommandSnapshot::Take(settings_.GetLinkPath());
  ResultTextCustody custody(settings_.GetLinkPath(), owed_);
  for (const OwedSaleId& id : owed_.List()) {
    OwedSaleInfo info;
    if (!owed_.ReadInfo(id, info) || !info.handsOver || SaleFamilyOf(info.linkType) != SaleFamily::OwnLink ||
        !info.resultMark || owed_.IsResultHandled(id)) {
      continue;
    }
    // Still under its temporary name: never put in place.
    if (ResultTextMark::Of(info.recordTemp) == info.resultMark) continue;
    const std::optional<mv::LinkCommandSnapshot> before = owed_.CommandsBeforeResult(id);
    if (!before || !now.CommandWrittenSince(*before)) continue;
    custody.KeepHandled(id);
  }
}

void OwedSaleRecovery::Notify(const QString& text) {
  // On disk before the record it speaks of goes: a kill of this start (its
  // box still open, say) must not lose it.
  QString error;
  if (!owed_.AppendNotice(text, &error)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("a notice for the technician could not be kept: ") + error);
  }
  if (notices_ != nullptr) notices_->append(text);
}

void OwedSaleRecovery::Drop(const OwedSaleId& id, const QString& numbers, const QString& why, const QString& temp) {
  // The record goes, durably, before the record file that never reached the
  // POS (temp) does: a record whose file is gone reads as a sale the POS
  // took, at the next start if this one is killed in between.
  CKRLogManager::Write(KR_LOG_WARNING, kContext,
                       QStringLiteral("the sale with recognition numbers %1 was not finished before the program "
                                      "ended; %2: nothing of it is recorded")
                           .arg(numbers, why));
  owed_.Remove(id, true);
  if (!temp.isEmpty()) mv::fileOps().unlink(QFile::encodeName(temp).constData());
}

std::shared_ptr<SaleJournal::HeldSale> OwedSaleRecovery::HeldFrom(OwedSale& owed, CKRSettings& params) const {
  auto held = std::make_shared<SaleJournal::HeldSale>();
  held->trays = std::move(owed.trays);
  for (CKRResultList& tray : held->trays) {
    tray.m_pExtractRegionParam = &params.m_extractRegionParam;
    tray.m_pSplitRegionParam = &params.m_splitRegionParam;
    tray.m_pShapeMatchParam = &params.m_shapeMatchParamArr;
    tray.m_pLearnParam = &params.m_learnParam;
  }
  held->master = std::move(owed.prices);
  held->key = SaleKey::Of(held->trays, held->master);
  held->handsOver = owed.handsOver;
  held->captureMode = owed.captureMode;
  held->trainingMode = owed.trainingMode;
  held->makeSamples = owed.makeSamples;
  held->linkType = owed.linkType;
  return held;
}

void OwedSaleRecovery::CarryIntoSession(const OwedSaleId& id, OwedSale& owed) {
  // The trays point at the screens' store, which lives as long as the
  // session; the start's own copy does not.
  CKRSettings& params = services_.liveSettings != nullptr ? *services_.liveSettings : settings_;
  std::shared_ptr<SaleJournal::HeldSale> held = HeldFrom(owed, params);
  session_.RecordNumbers(held->key, owed.firstNumber, owed.runStamp);
  session_.MarkHandedOver(held->key);
  session_.SetResultMark(held->key, *owed.resultMark, owed_.CommandsBeforeResult(id));
  session_.SetOwedId(held->key, id);
  session_.Hold(held, true);
}

bool OwedSaleRecovery::FinishOwedSale(const OwedSaleId& id) {
  OwedSale owed;
  QString error;
  const int firstNumber = id.firstNumber;
  if (!owed_.Read(id, owed, &error)) {
    // Set aside for a technician to look at, and told once; nothing is
    // recorded from it.
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the record of the sale from recognition number %1 cannot be read: %2")
                             .arg(firstNumber)
                             .arg(error));
    const QString aside = owed_.SaleFolder(id) + QStringLiteral(".damaged");
    Notify(PosLinkText(KR_MSG_OWED_RECORD_UNREADABLE).replace(QStringLiteral("%s"), aside));
    owed_.SetAside(id);
    return true;
  }
  const QString numbers = OwedNumbers(owed);
  if (!owed.missingPictures.isEmpty()) {
    // Said once: the record no longer names them.
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the sale with recognition numbers %1 is finished without its kept pictures, "
                                        "which are gone: %2")
                             .arg(numbers, owed.missingPictures.join(QStringLiteral(", "))));
    QString rewriteError;
    if (!owed_.Rewrite(id, owed, &rewriteError)) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the record could not be written again: ") + rewriteError);
    }
  }
  // Whether the POS got it, read off the POS folder and the register's share.
  const SaleFamily family = SaleFamilyOf(owed.linkType);
  std::optional<OwedSerial> serial;
  bool resultTaken = false;
  if (owed.handsOver && family == SaleFamily::OwnLink && owed.resultMark) {
    // Its result still under the temporary name it was written under: never
    // put in place.
    if (ResultTextMark::Of(owed.recordTemp) == owed.resultMark) {
      Drop(id, numbers, QStringLiteral("its result never reached the link folder"), owed.recordTemp);
      return true;
    }
    const ResultTextCustody::Fate fate = ResultTextCustody(settings_.GetLinkPath(), owed_).FateOf(id, *owed.resultMark);
    if (fate == ResultTextCustody::Fate::TakenBack) return true;  // dropped and logged by the take-back
    if (fate == ResultTextCustody::Fate::NeverPlaced) {
      Drop(id, numbers, QStringLiteral("its result never reached the link folder"), owed.recordTemp);
      return true;
    }
    if (fate == ResultTextCustody::Fate::Unknown) {
      CKRLogManager::Write(KR_LOG_WARNING, kContext,
                           QStringLiteral("the link folder cannot be looked into (not there, or another folder at its "
                                          "path): whether the POS took the result of the sale with recognition "
                                          "numbers %1 is not known; the sale stays owed, nothing of it is recorded "
                                          "or voided until the folder can be looked into")
                               .arg(numbers));
      Notify(PosLinkText(KR_MSG_OWED_FOLDER_UNKNOWN).replace(QStringLiteral("%s"), numbers));
      CarryIntoSession(id, owed);
      return false;
    }
    if (fate == ResultTextCustody::Fate::Waiting) {
      // Left in place: the POS may still take it, or has read it and answers
      // with its next command.
      CKRLogManager::Write(KR_LOG_INFO, kContext,
                           QStringLiteral("the POS has not taken the result of the sale with recognition numbers %1 "
                                          "yet; it stays in place and the sale stays owed until the POS takes it or "
                                          "writes its next command")
                               .arg(numbers));
      CarryIntoSession(id, owed);
      return false;
    }
    resultTaken = true;
  } else if (owed.handsOver && !owed.handedOver) {
    if (family == SaleFamily::Serial) {
      serial = owed_.ReadSerial(id);
      if (!serial) {
        // Nothing was saved before its first byte: it never left.
        if (!QFileInfo::exists(owed_.SaleFolder(id) + QStringLiteral(".serial"))) {
          Drop(id, numbers, QStringLiteral("none of it was sent to the register"));
          return true;
        }
        Notify(PosLinkText(KR_MSG_OWED_SERIAL_UNKNOWN).replace(QStringLiteral("%s"), numbers));
        CKRLogManager::Write(KR_LOG_ERROR, kContext,
                             QStringLiteral("the sale with recognition numbers %1 was being sent to the register when "
                                            "the program ended: the register may have part of it")
                                 .arg(numbers));
        Drop(id, numbers, QStringLiteral("how much of it the register took is not known"));
        return true;
      }
      // A write under way (sending beyond the bytes confirmed) most likely
      // reached the register: it is counted as the register's share.
      if (!serial->whole && serial->bytes <= 0 && serial->sending <= 0) {
        Drop(id, numbers, QStringLiteral("the register took none of it"));
        return true;
      }
    } else if (!owed.recordTemp.isEmpty() && QFileInfo::exists(owed.recordTemp)) {
      Drop(id, numbers, QStringLiteral("its record never reached the POS folder"), owed.recordTemp);
      return true;
    } else if (family == SaleFamily::OwnLink && ResultTextStillHolds(owed)) {
      Drop(id, numbers, QStringLiteral("the POS never took its result"));
      return true;
    }
  }
  // The POS got it: finished from the record, in a journal of its own (the
  // screens' journal holds no trays of it).
  SaleJournal journal;
  ExportRunServices own = services_;
  own.journal = &journal;
  std::shared_ptr<SaleJournal::HeldSale> held = HeldFrom(owed, settings_);
  settings_.TERMINAL_CODE = owed.terminalCode;
  const bool atPos = owed.handsOver && (owed.handedOver || serial.has_value() || family != SaleFamily::Serial);
  journal.RecordNumbers(held->key, firstNumber, owed.runStamp);
  if (owed.handedOver || (serial && serial->whole) || (owed.handsOver && family != SaleFamily::Serial)) {
    journal.MarkHandedOver(held->key);
  }
  if (resultTaken) {
    journal.SetResultMark(held->key, *owed.resultMark);
    journal.MarkResultTaken(held->key);
  }
  if (serial && !serial->whole) journal.SetSerialAccepted(held->key, serial->line, serial->bytes, serial->sending);
  journal.Hold(held, atPos);
  mv::EventStopSet never(std::vector<mv::Event*>{});
  return KRExportRun(ExportRunRequest{}, own, never).FinishRecoveredSale(id, std::move(held), notices_);
}

int FinishOwedSalesAtStart(ExportRunServices& services, QStringList* notices) {
  SaleJournal& session = services.journal ? *services.journal : SharedSaleJournal();
  return OwedSaleRecovery(services, session).FinishOwedSales(notices);
}
