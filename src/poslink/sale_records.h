#pragma once
// The sale records the registers collect: the fixed-width TM01 record file
// (standard and TEC registers), the TERAOKA CSV file and the program's own
// "result.txt" (link type MVPOS).
//
// Each is a pure formatter (tray lists, item master, settings values ->
// bytes) and a writer that puts the bytes into the POS folder durably: under
// a temporary name beside the target, synced and renamed into place, so a
// register never reads a partial record and a record reported as written
// survives a crash. A TM01 or TERAOKA file already in the folder is never
// replaced: the register has not taken that sale yet (message 40329).
// "result.txt" is replaced, as the own link expects.
//
// The writers take the worker's copies of the tray lists and of the item
// master; nothing here locks or reads the document.

#include "poslink/pos_messages.h"

#include "model/item.h"
#include "model/result_list.h"
#include "model/tray_price.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <span>

// The tray lists of one sale, in order.
using SaleTrays = std::span<const CKRResultList>;

// How a link type hands a sale over.
enum class SaleFamily {
  OwnLink,            // "MVPOS": "result.txt" in the link folder
  Teraoka,            // "TERAOKA": the TERAOKA file in the link folder
  LinkFolderRecords,  // "ANNIE", "NRI", "VINX", "COINMASTERS": TM01 in the link folder
  Serial,             // "CASIO": the serial line
  Tec,                // a type beginning with "TEC": TM01 in the account folder
  AccountRecords,     // every other type ("STANDARD", "ZIN", empty, ...): TM01 in the account folder
};
// The family of a link type (compared exactly, case-sensitively).
SaleFamily SaleFamilyOf(const QString& linkType);
// The account-folder families take part only when the link type is one the
// system knows (not "連携しない") and the account folder is set: an empty or
// unknown type is no link, as the environment settings screen shows it.
bool AccountFamilyTakesPart(const QString& linkType, const QString& accountPath);

// Calls fn(const CKRItem&) for every sold region of the sale in order, by
// the rule the screens show a tray with (ForEachSoldRegion): the regions
// without DATA_TYPE_EXCLUDED whose chosen item code the master holds (exact
// comparison); the item is the master's entry.
template <class Fn>
void ForEachSoldItem(SaleTrays trays, const CKRItemList& master, Fn&& fn) {
  for (const CKRResultList& tray : trays) {
    ForEachSoldRegion(tray, master, [&](size_t, const CKRResult&, const CKRItem& item) { fn(item); });
  }
}

// Text encodings of the TM01 file: 0 the ANSI code page (CP932, the only one
// the sale worker uses), 1 UTF-8 with BOM, any other value UTF-16LE with BOM.
inline constexpr int KR_RECORD_ENCODING_ANSI = 0;
inline constexpr int KR_RECORD_ENCODING_UTF8 = 1;

// Length of a TM01 record line without its CR LF, in CP932 bytes.
inline constexpr int KR_TM01_LINE_BYTES = 47;

// Field 7 of a TM01 line: the unit price in units of 10^-decimals (decimals
// 0..2, others taken as 0), rounded at the next decimal place and then
// truncated; clamped to 0..999999 before any integer conversion.
int Tm01Price(double unitPrice, int decimals);
// One TM01 record line without line end.
QString FormatTm01Line(const CKRItem& item, int decimals);
// The whole TM01 file: one line per sold region, CR LF after each, in the
// encoding (an empty sale gives an empty ANSI file, or the BOM alone). False
// with 40005 when a line is not KR_TM01_LINE_BYTES bytes in CP932 (an item
// code outside ASCII would shift the register's columns).
bool FormatTm01Records(SaleTrays trays, const CKRItemList& master, int decimals, int encoding, QByteArray& bytes,
                       PosFailure* failure = nullptr);

// Field 5 of a TERAOKA line: the unit price truncated toward zero, at most
// 9999999.
int TeraokaPrice(double unitPrice);
// One TERAOKA line without line end: "0,<code>,<name>,1,<price>,,,"; the name
// cut to its longest leading part of at most 100 CP932 bytes, quoted only
// when it holds a comma, a quote or a line break.
QString FormatTeraokaLine(const CKRItem& item);
// The whole TERAOKA file in CP932 with CR LF. Characters CP932 lacks become
// "?"; their number goes to *unmappable when given.
QByteArray FormatTeraokaRecords(SaleTrays trays, const CKRItemList& master, int* unmappable = nullptr);

// "result.txt": UTF-8 with BOM, one line per sold region holding the master
// item's code, CR LF after each; a sale without sold regions gives the BOM
// alone.
QByteArray FormatResultText(SaleTrays trays, const CKRItemList& master);

// The folder without trailing separators, "/" and "TM01%04d.TXT" of number
// modulo 10000.
QString MakeTm01FilePath(const QString& folder, int number);
QString GetTm01FilePath(const QString& folder, int number);
// The run's stamp "%04d%02d%02d%02d%02d%02d".
QString MakeRcvPluStamp(const QDateTime& time);
// The folder without trailing separators, "/" and "RCVPLU<stamp>.csv".
QString MakeRcvPluFilePath(const QString& folder, const QString& stamp);
// "result.txt" in the folder.
QString MakeResultTextFilePath(const QString& folder);

// A sale record as a file POS gets it: where it goes, its bytes, whether an
// older file there may be replaced, and the writer's name for the log.
struct SaleRecordFile {
  QString path;
  QByteArray bytes;
  bool replaceable = false;  // only "result.txt"
  QString context;
};
// The record of the TM01 writers (context names the writer); false with
// 40005 as FormatTm01Records says.
bool MakeTm01Record(SaleTrays trays, int encoding, const CKRItemList& master, const QString& path, int decimals,
                    const QString& context, SaleRecordFile& record, PosFailure* failure = nullptr);
SaleRecordFile MakeTeraokaRecord(SaleTrays trays, const CKRItemList& master, const QString& path);
SaleRecordFile MakeResultTextRecord(SaleTrays trays, const CKRItemList& master, const QString& folder);
// Writes the record durably (see the writers below).
bool WriteSaleRecord(const SaleRecordFile& record, PosFailure* failure = nullptr);

// The TM01 writers (standard and TEC registers alike). True when the target
// holds every record. False with *failure: 40329 when the target exists
// already (nothing written), 40005 for anything else (the target untouched).
bool ExportAccountDataStandard(SaleTrays trays, int encoding, const CKRItemList& master, const QString& path,
                               int decimals, PosFailure* failure = nullptr);
bool ExportAccountDataTec(int encoding, SaleTrays trays, const CKRItemList& master, const QString& path,
                          int decimals, PosFailure* failure = nullptr);
// The TERAOKA file, with the failures of the TM01 writers.
bool ExportAccountDataTeraoka(SaleTrays trays, const CKRItemList& master, const QString& path,
                              PosFailure* failure = nullptr);
// "result.txt" in the link folder, replacing an older one; 40005 on failure.
bool ExportResultText(SaleTrays trays, const CKRItemList& master, const QString& folder,
                      PosFailure* failure = nullptr);
