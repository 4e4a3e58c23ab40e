/*
 * Writes the checkout statistics of a sale tray by tray. ExportCheckoutData walks the trays and
 * hands them to exportTray, which writes the text file, copies the picture and then has
 * appendTimingLine add the line to the day's timing file. The piece count that CheckoutTrayText
 * finds while building the text goes on into CheckoutTimingLine. The timing line comes last, so a
 * tray whose text or picture failed leaves no line, and the next attempt starts that tray again
 * from its text file.
 */
#include "poslink/checkout_data.h"

#include "poslink/record_file.h"

#include "model/utf16_file.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "platform/number_text.h"

#include <QFile>

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ExportCheckoutData");
const QString kCrLf = QStringLiteral("\r\n");

QString dateTimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd-HHmmss")); }

QByteArray utf16Le(const QString& text) { return Utf16LeBytes(text, false); }

// Whether the timing file's text holds line as a whole line.
bool holdsLine(const QString& text, const QString& line) {
  // A hit inside a longer line does not end the search: for "42,x" in "142,x\r\n42,x" the hit at 1
  // follows a '1' and is passed over, the one at 7 follows '\n' and counts.
  for (qsizetype at = text.indexOf(line); at >= 0; at = text.indexOf(line, at + 1)) {
    const bool starts = at == 0 || text.at(at - 1) == u'\n';
    const qsizetype after = at + line.size();
    const bool ends = after == text.size() || text.at(after) == u'\r' || text.at(after) == u'\n';
    if (starts && ends) return true;
  }
  return false;
}

// Appends the tray's timing line unless the file holds it already; the
// header (and the BOM) go first into a file that has no line yet.
bool appendTimingLine(const QString& path, const QString& line, PosFailure* failure) {
  // Stays empty when there is no file yet, so a missing and an empty file take the same way below.
  QByteArray existing;
  QFile file(path);
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) {
      return ReportPosFailure(KR_MSG_CHECKOUT_FILE_FAILED, QStringLiteral("\n%1 (%2)").arg(file.errorString(), path),
                              kContext, failure);
    }
    existing = file.readAll();
    file.close();
  }
  if (holdsLine(mv::decodeUtf16File(existing), line)) return true;  // written by an earlier attempt of this sale
  QByteArray bytes;
  if (existing.isEmpty()) bytes += Utf16LeBytes(QString(), true);
  // Two bytes are the BOM alone. An empty file gets BOM and header, a file of two bytes the header
  // only.
  if (existing.size() <= 2) {
    bytes += utf16Le(CheckoutTimingHeader() + kCrLf);
  } else {
    // A line cut short by a crash is completed, so the new one stands alone.
    if (existing.size() % 2 != 0) bytes += '\0';
    // The zero byte fills up half a UTF-16 unit; without it the bytes appended here would be read
    // shifted by one.
    if (!existing.endsWith(utf16Le(kCrLf))) bytes += utf16Le(kCrLf);
  }
  bytes += utf16Le(line + kCrLf);
  QString error;
  if (!mv::appendFileDurably(path, bytes, &error)) {
    return ReportPosFailure(KR_MSG_CHECKOUT_FILE_FAILED, QStringLiteral("\n") + error, kContext, failure);
  }
  return true;
}

bool exportTray(const CKRResultList& tray, int number, const CKRItemList& master, const CheckoutDataParams& params,
                PosFailure* failure) {
  const QDate today = params.today.isValid() ? params.today : mv::clock().now().date();
  const QString day = today.toString(QStringLiteral("yyyyMMdd"));
  const QString end = dateTimeText(tray.m_tmCheckout);
  const QString textPath = CKRUtility::GetRecogCheckOutTextFile(params.terminalCode, day, end, number);
  const QString imagePath = CKRUtility::GetRecogCheckOutImageFile(params.terminalCode, day, end, number);
  const QString timePath = CKRUtility::GetRecogTimeFile(params.terminalCode, day);
  // An empty path means the terminal code was refused, as with "../1"; this is checked before a
  // folder or file is made.
  if (textPath.isEmpty() || imagePath.isEmpty() || timePath.isEmpty()) {
    return ReportPosFailure(KR_MSG_CHECKOUT_FILE_FAILED,
                            QStringLiteral("\nterminal code not usable in a file name: ") + params.terminalCode,
                            kContext, failure);
  }
  // RemoveFileSpec cuts its argument in place, so it works on a copy and textPath stays whole for
  // the write.
  QString dayFolder = textPath;
  CKRUtility::RemoveFileSpec(dayFolder);
  if (!CKRUtility::CreateDir(dayFolder)) {
    return ReportPosFailure(KR_MSG_CHECKOUT_FOLDER_MISSING, QStringLiteral("\nPath : ") + dayFolder, kContext,
                            failure);
  }

  int pieces = 0;
  const QString text = CheckoutTrayText(tray, master, &pieces);
  QString error;
  // A tray's number names its files: a temporary file of this name can only
  // be left by an attempt of this very tray that the program did not live to
  // finish, and is taken over.
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;
  if (!mv::writeFileDurably(CKRUtility::MapSharePath(textPath), Utf16LeBytes(text, true), options, &error)) {
    return ReportPosFailure(KR_MSG_CHECKOUT_FILE_FAILED, QStringLiteral("\n") + error, kContext, failure);
  }

  // A tray without a picture is no failure: the copy is skipped and the timing line still follows.
  const QString picture = tray.GetTrayPictureFile();
  if (!picture.isEmpty() && !CKRUtility::CopyFileRetry(picture, imagePath)) {
    return ReportPosFailure(KR_MSG_RESULT_IMAGE_FAILED, QStringLiteral("\nPath : ") + imagePath, kContext, failure);
  }
  return appendTimingLine(CKRUtility::MapSharePath(timePath), CheckoutTimingLine(tray, number, pieces), failure);
}

}  // namespace

QString CheckoutTimingHeader() {
  return QStringLiteral("識別番号,識別開始時刻,会計終了時刻,経過時間（秒）,販売個数");
}

QString CheckoutTimingLine(const CKRResultList& tray, int number, int pieces) {
  // secsTo counts whole seconds: 09:59:58 to 10:00:03 is 5, written as "5.00".
  const double seconds = static_cast<double>(tray.m_tmRecog.secsTo(tray.m_tmCheckout));
  return QStringLiteral("%1,%2,%3,%4,%5")
      .arg(number)
      .arg(dateTimeText(tray.m_tmRecog), dateTimeText(tray.m_tmCheckout), mv::formatFixed(seconds, 2))
      .arg(pieces);
}

QString CheckoutTrayText(const CKRResultList& tray, const CKRItemList& master, int* pieces) {
  QString text;
  int count = 0;
  // The one tray is passed as a sale of one, so ForEachSoldItem decides what counts as sold.
  ForEachSoldItem(SaleTrays(&tray, 1), master, [&](const CKRItem& item) {
    text += CKRUtility::PadZero(13, item.GetItemCode()) + u',' + mv::formatFixed(item.m_dUnitPrice, 2) + u',' +
            CsvNameField(item.GetItemName()) + kCrLf;
    ++count;
  });
  if (pieces) *pieces = count;
  return text;
}

bool ExportCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                        PosFailure* failure, std::vector<bool>* written) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  // Marks of an earlier call are kept; entries that are new start as false.
  if (written) written->resize(trays.size(), false);
  for (size_t i = 0; i < trays.size(); ++i) {
    if (written && (*written)[i]) continue;
    // The number comes from the tray's place in the sale, so skipped trays keep theirs: with
    // firstNumber 42 the second tray is 43 even when the first is skipped.
    if (!exportTray(trays[i], params.firstNumber + static_cast<int>(i), master, params, failure)) return false;
    // Set after all three outputs are done; a tray that failed half-way stays false and is redone
    // whole.
    if (written) (*written)[i] = true;
  }
  return true;
}
