#pragma once
// The operations of the learning-result dialog on its loaded samples, without
// widgets: the month range, the flag changes of the editing commands, moves,
// deletes, the reset, the automatic selection of training samples and the
// texts the dialog shows.

#include "model/result_list_map.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CKRItem;
class CKRItemList;
class CLearnParam;

// ----- Months -----
// The months from start ("yyyyMM") month after month while not greater than
// end; the start month is always listed (also when it lies after end).
QStringList KRMonthList(const QString& startMonth, const QString& endMonth);
// Day 1 of the start month and day 1 of the month after the end month (the
// range a save replaces, end exclusive). False when a text is not "yyyyMM"
// with a year from 1900 and a month 1 to 12.
bool KRMonthRangeBounds(const QString& startMonth, const QString& endMonth, QDate& from, QDate& toExclusive);
// The month button's text "%s/%s ～ %s/%s", empty unless both are set.
QString KRMonthRangeText(const QString& startMonth, const QString& endMonth);

// ----- Data-type word of the editing commands -----
inline int KRFlagInclude(int w) { return (w & 0x303) | 0x20; }     // 訂正
inline int KRFlagIncludeRev(int w) { return w & 0x313; }           // 訂正解除
inline int KRFlagExclude(int w) { return (w & 0x303) | 0x30; }     // 除外
inline int KRFlagExcludeRev(int w) { return w & 0x323; }           // 除外解除
inline int KRFlagMove(int w) { return (w & 0x313) | 0x20; }        // 変更
inline int KRFlagAutoExclude(int w) { return (w & 0x323) | 0x10; } // 自動選択, exclusion

enum class KRSampleFlagCommand { Include, IncludeRev, Exclude, ExcludeRev };
// Applies the command to the given rows of list (rows outside it ignored):
// the data type as above, synced 0, update time 0 (除外解除 keeps the update
// time). The changed rows, ascending.
std::vector<int> KRApplySampleFlags(CKRResultList& list, std::vector<int> rows, KRSampleFlagCommand command);

// Moves the given rows of item fromCode to targetCode (last row first): item
// code, data type KRFlagMove, synced 0, update time 0. True when the target
// had no list before (the item list must be refilled).
bool KRMoveSamples(CKRResultListMap& map, const QString& fromCode, std::vector<int> rows, const QString& targetCode);
// Every sample of fromCode, in order; fromCode's list stays, empty.
bool KRMoveAllSamples(CKRResultListMap& map, const QString& fromCode, const QString& targetCode);
// Removes the rows (last first). The row to select afterwards: the first
// removed index, or the new last row when the list became shorter; -1 when
// the list is empty.
int KRDeleteSamples(CKRResultList& list, std::vector<int> rows);
// "リセット": clears every exclusion (data type AND 0x323, synced 0, update
// time 0). The number of samples changed.
int KRResetExclusions(CKRResultListMap& map);

// ----- Automatic selection -----
// The cap K of training samples per item.
int KRAutoSelectCap(int maxLearningDataCount, int resultErrorRate);
// Mean and population deviation of features 0 .. dim - 1 over samples.
void KRCalcAveSdv(const std::vector<const CKRResult*>& samples, int dim, std::vector<double>& mean,
                  std::vector<double>& sdv);
// "自動選択" over the items the master holds enabled: the number of samples
// excluded. progress (may be null) gets a step per item of each pass.
int KRAutoSelect(CKRResultListMap& map, const CKRItemList& items, const CLearnParam& param,
                 const std::function<void()>& progress = {});

// ----- Texts -----
// "%-10s %s" of the item list.
QString KRItemEntryText(const QString& code, const QString& name);
// The item picker's order: reading by UTF-16 code units.
void KRSortItemsByReading(std::vector<CKRItem>& items);
// The summary file "<folder>/RecogSummary-yyyyMMdd-HHmmss.csv".
QString KRSummaryFilePath(const QString& folder, const QDateTime& now);
// The export file name "RecogExport_<terminal>_<yyyyMMdd>.csv": not a day
// file's name, so an export saved in the recognition-data folder neither
// replaces today's samples nor is read as a day file.
QString KRExportFileName(const QString& terminal, const QDate& today);
