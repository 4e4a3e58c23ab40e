/*
 * Turns the sold items of a sale into record bytes and passes them on to be written. Data runs one
 * way: ForEachSoldItem feeds a line formatter, the lines are joined with CR LF and encoded, a Make
 * function packs the bytes with path, replace rule and log name into a SaleRecordFile, and
 * WriteSaleRecord hands that to the file writer. The Export functions chain these steps. Because
 * formatting finishes before writing starts, a record that cannot be formatted leaves no file
 * behind. No state is kept between calls.
 */
#include "poslink/sale_records.h"

#include "poslink/record_file.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/text_file.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Both separators are cut, as a folder may be a POSIX path or a Windows share: "/pos/account//"
// gives "/pos/account". A bare "/" becomes empty, and the "/" the callers add makes it the root
// again.
QString withoutTrailingSeparators(QString folder) {
  while (!folder.isEmpty() && (folder.endsWith(u'\\') || folder.endsWith(u'/'))) folder.chop(1);
  return folder;
}

// toUtf8 writes no BOM of its own, so it is put in front here; an empty text still gives these
// three bytes.
QByteArray utf8WithBom(const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }

// The longest leading part of text whose CP932 form takes at most byteCount
// bytes, never ending inside a surrogate pair.
QString leftInAnsiBytes(const QString& text, int byteCount) {
  QString part = text.left(CKRUtility::GetCharCountInBytes(text, byteCount));
  // The cut counts UTF-16 units and can fall between the two halves of a pair; a lone high half
  // has no encoded form, so it goes too.
  if (!part.isEmpty() && part.back().isHighSurrogate()) part.chop(1);
  return part;
}

}  // namespace

SaleFamily SaleFamilyOf(const QString& linkType) {
  if (linkType == KR_LINK_TYPE_MVPOS) return SaleFamily::OwnLink;
  if (linkType == KR_LINK_TYPE_TERAOKA) return SaleFamily::Teraoka;
  if (linkType == KR_LINK_TYPE_ANNIE || linkType == KR_LINK_TYPE_NRI || linkType == KR_LINK_TYPE_VINX ||
      linkType == KR_LINK_TYPE_COINMASTERS) {
    return SaleFamily::LinkFolderRecords;
  }
  if (linkType == KR_LINK_TYPE_CASIO) return SaleFamily::Serial;
  // A prefix test, so "TEC" and "TEC-FSC-XML" both match, while "TE" and "tec-sw" fall through.
  if (linkType.startsWith(QStringLiteral("TEC"))) return SaleFamily::Tec;
  // Empty and unknown types end up here as well, so this family alone does not mean that a link is
  // set; AccountFamilyTakesPart decides that.
  return SaleFamily::AccountRecords;
}

bool AccountFamilyTakesPart(const QString& linkType, const QString& accountPath) {
  return linkType != KR_LINK_TYPE_NONE && KR_LINK_TYPE_NAMES.contains(linkType) && !accountPath.isEmpty();
}

int Tm01Price(double unitPrice, int decimals) {
  // Also keeps the index into kScale within its three entries.
  if (decimals < 0 || decimals > 2) decimals = 0;
  // One power of ten more than the decimals ask for: the extra digit takes the rounding and the
  // division by 10 drops it. 1.235 with 2 decimals becomes 1235.5, then 1235, then 123; 98.5 with
  // none becomes 985.5, 985, 98.
  static constexpr double kScale[] = {10.0, 100.0, 1000.0};
  constexpr int kMaxPrice = 999999;
  // Rounded at the next decimal place, then cut to the register's unit. The
  // clamp comes first so that no value (huge, negative, not a number) reaches
  // the integer conversion out of its range.
  const double scaled = kScale[decimals] * unitPrice + 0.5;
  // Written as a negation because a NaN fails every comparison; "scaled <= 0.0" would let it
  // through to the cast.
  if (!(scaled > 0.0)) return 0;
  // 10000000 is the first scaled value whose tenth needs seven digits; 999999.4 without decimals
  // scales to 9999994.5 and still passes.
  if (scaled >= (kMaxPrice + 1) * 10.0) return kMaxPrice;
  return static_cast<int>(static_cast<long long>(scaled) / 10);
}

// The widths add up to 3+13+4+3+6+4+2+2+6+2+2 = 47, which is KR_TM01_LINE_BYTES. The price keeps
// to its six columns because Tm01Price stays within 0 to 999999; a change to any field has to keep
// the sum.
QString FormatTm01Line(const CKRItem& item, int decimals) {
  // Fields 1-3 "1" "0" "0", 4 the code, 5 "0001", 6 one piece "001", 7 the
  // price, then 8 "0000", 9-10 "0" "0", 11 "00", 12 "000000", 13-14 "0" "0"
  // and 15 "01".
  return QStringLiteral("100") + CKRUtility::PadZero(13, item.GetItemCode()) + QStringLiteral("0001") +
         QStringLiteral("001") + QStringLiteral("%1").arg(Tm01Price(item.m_dUnitPrice, decimals), 6, 10, QLatin1Char('0')) +
         QStringLiteral("0000") + QStringLiteral("00") + QStringLiteral("00") + QStringLiteral("000000") +
         QStringLiteral("00") + QStringLiteral("01");
}

bool FormatTm01Records(SaleTrays trays, const CKRItemList& master, int decimals, int encoding, QByteArray& bytes,
                       PosFailure* failure) {
  QString text;
  QString badLine;
  ForEachSoldItem(trays, master, [&](const CKRItem& item) {
    const QString line = FormatTm01Line(item, decimals);
    // Measured in CP932 whichever encoding was asked for. The first bad line is kept for the
    // message; the loop has no early exit and runs on.
    if (mv::toAnsi(line).size() != KR_TM01_LINE_BYTES && badLine.isEmpty()) badLine = line;
    text += line + kCrLf;
  });
  // One bad line refuses the whole sale, and bytes keeps what it held before the call.
  if (!badLine.isEmpty()) {
    if (failure) *failure = PosFailure{KR_MSG_ACCOUNT_FILE_FAILED, QStringLiteral("\nRecord : ") + badLine};
    return false;
  }
  if (encoding == KR_RECORD_ENCODING_ANSI) {
    bytes = mv::toAnsi(text);
  } else if (encoding == KR_RECORD_ENCODING_UTF8) {
    bytes = utf8WithBom(text);
  } else {
    bytes = Utf16LeBytes(text, true);
  }
  return true;
}

int TeraokaPrice(double unitPrice) {
  constexpr double kMaxPrice = 9999999.0;
  // std::clamp hands a NaN back unchanged, and converting that to int is undefined, so it is
  // sorted out first.
  if (std::isnan(unitPrice)) return 0;
  return static_cast<int>(std::trunc(std::clamp(unitPrice, -kMaxPrice, kMaxPrice)));
}

// The name is cut before CsvNameField sees it, so quotes added there do not count towards the 100
// bytes.
QString FormatTeraokaLine(const CKRItem& item) {
  constexpr int kNameBytes = 100;
  return QStringLiteral("0,") + CKRUtility::PadZero(13, item.GetItemCode()) + u',' +
         CsvNameField(leftInAnsiBytes(item.GetItemName(), kNameBytes)) + QStringLiteral(",1,") +
         QString::number(TeraokaPrice(item.m_dUnitPrice)) + QStringLiteral(",,,");
}

QByteArray FormatTeraokaRecords(SaleTrays trays, const CKRItemList& master, int* unmappable) {
  QString text;
  ForEachSoldItem(trays, master, [&](const CKRItem& item) { text += FormatTeraokaLine(item) + kCrLf; });
  return mv::toAnsi(text, unmappable);
}

QByteArray FormatResultText(SaleTrays trays, const CKRItemList& master) {
  QString text;
  ForEachSoldItem(trays, master, [&](const CKRItem& item) { text += item.GetItemCode() + kCrLf; });
  return utf8WithBom(text);
}

QString MakeTm01FilePath(const QString& folder, int number) {
  // In C++ the remainder takes the sign of the dividend, hence the second step: -1 gives -1, then
  // 9999, while 10012 gives 12. The result always fits the four digits of the name.
  const int n = ((number % 10000) + 10000) % 10000;
  return withoutTrailingSeparators(folder) + QStringLiteral("/TM01%1.TXT").arg(n, 4, 10, QLatin1Char('0'));
}

QString GetTm01FilePath(const QString& folder, int number) { return MakeTm01FilePath(folder, number); }

QString MakeRcvPluStamp(const QDateTime& time) { return time.toString(QStringLiteral("yyyyMMddHHmmss")); }

QString MakeRcvPluFilePath(const QString& folder, const QString& stamp) {
  return withoutTrailingSeparators(folder) + QStringLiteral("/RCVPLU") + stamp + QStringLiteral(".csv");
}

QString MakeResultTextFilePath(const QString& folder) {
  return withoutTrailingSeparators(folder) + QStringLiteral("/result.txt");
}

namespace {

const QString kStandardContext = QStringLiteral("CKRClientDoc::ExportAccountDataStandard");
const QString kTecContext = QStringLiteral("CKRClientDoc::ExportAccountDataTec");
const QString kTeraokaContext = QStringLiteral("CKRClientDoc::ExportAccountDataTeraoka");
const QString kResultTextContext = QStringLiteral("CKRExportRecogItemThread::ExportRecogItem");

// The two TM01 writers differ in nothing but the context they pass. A format failure
// short-circuits the write.
bool exportTm01(SaleTrays trays, int encoding, const CKRItemList& master, const QString& path, int decimals,
                const QString& context, PosFailure* failure) {
  KRLogScope scope(KR_LOG_DEBUG, context);
  SaleRecordFile record;
  return MakeTm01Record(trays, encoding, master, path, decimals, context, record, failure) &&
         WriteSaleRecord(record, failure);
}

}  // namespace

bool MakeTm01Record(SaleTrays trays, int encoding, const CKRItemList& master, const QString& path, int decimals,
                    const QString& context, SaleRecordFile& record, PosFailure* failure) {
  // The caller's failure may be null, but the report needs the id and detail, so they are
  // collected in a local first.
  PosFailure formatFailure;
  record = SaleRecordFile{path, {}, false, context};
  if (!FormatTm01Records(trays, master, decimals, encoding, record.bytes, &formatFailure)) {
    return ReportPosFailure(formatFailure.messageId, formatFailure.detail, context, failure);
  }
  return true;
}

SaleRecordFile MakeTeraokaRecord(SaleTrays trays, const CKRItemList& master, const QString& path) {
  int unmappable = 0;
  SaleRecordFile record{path, FormatTeraokaRecords(trays, master, &unmappable), false, kTeraokaContext};
  // Lost characters are a warning, not a failure: the record is returned and can still be written.
  if (unmappable > 0) {
    CKRLogManager::Write(KR_LOG_WARNING, kTeraokaContext,
                         QStringLiteral("%1 characters without a CP932 form written as \"?\"").arg(unmappable));
  }
  return record;
}

SaleRecordFile MakeResultTextRecord(SaleTrays trays, const CKRItemList& master, const QString& folder) {
  return SaleRecordFile{MakeResultTextFilePath(folder), FormatResultText(trays, master), true, kResultTextContext};
}

bool WriteSaleRecord(const SaleRecordFile& record, PosFailure* failure) {
  return WriteRecordFile(record.path, record.bytes, record.replaceable ? RecordReplace::Always : RecordReplace::Never,
                         record.context, failure);
}

bool ExportAccountDataStandard(SaleTrays trays, int encoding, const CKRItemList& master, const QString& path,
                               int decimals, PosFailure* failure) {
  return exportTm01(trays, encoding, master, path, decimals, kStandardContext, failure);
}

// Takes the encoding before the trays, the other way round from ExportAccountDataStandard.
bool ExportAccountDataTec(int encoding, SaleTrays trays, const CKRItemList& master, const QString& path, int decimals,
                          PosFailure* failure) {
  return exportTm01(trays, encoding, master, path, decimals, kTecContext, failure);
}

bool ExportAccountDataTeraoka(SaleTrays trays, const CKRItemList& master, const QString& path, PosFailure* failure) {
  KRLogScope scope(KR_LOG_DEBUG, kTeraokaContext);
  return WriteSaleRecord(MakeTeraokaRecord(trays, master, path), failure);
}

bool ExportResultText(SaleTrays trays, const CKRItemList& master, const QString& folder, PosFailure* failure) {
  return WriteSaleRecord(MakeResultTextRecord(trays, master, folder), failure);
}
