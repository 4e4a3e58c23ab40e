#pragma once
// The housekeeping operations of the document, as functions taking it: the
// start-up and shut-down steps (InitDocSyncParent, InitDocProvideService,
// InitDocBackup, the three InitDocDelete*), the deletions of stored samples
// (DeleteRecogDataItem and its forms, DeleteRecogDataResultList) and the
// cores of the screens' head-office and gathering commands.
//
// They run on the calling thread (the UI thread or a RunWithProgress worker),
// move the progress sink they are given by the operation's step count, poll
// the stop set where they take one, and show no box: the result carries the
// text and icon the caller shows, and a failure's text is also left in the
// document's m_strLastError (the document's error text), except after a stop.
// The deletion workers call the cores directly and never touch that text.

#include "platform/event.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CKRClientDoc;
class CKRItemList;
class CKRResultList;
class CKRSettings;

namespace mv {

class ProgressSink;
class StopEventSet;

struct DocOpResult {
  bool ok = false;
  int waitResult = kWaitTimeout;  // the stop event that ended the run, or kWaitTimeout
  // What the caller shows (empty: nothing) with the icon of shell_seams.h
  // (MB_ICONERROR, MB_ICONWARNING, MB_ICONINFORMATION).
  QString message;
  int icon = 0;
  std::vector<int> failedChildren;  // the synchronisation: 1-based children not handed over
  // Deleting named samples: those not deleted (their file could not be
  // rewritten, or the database refused their key) and those stored nowhere.
  int samplesSkipped = 0;
  int samplesNotFound = 0;
  bool stopped() const { return waitResult != kWaitTimeout; }
};

// ----- Start-up and shut-down steps -----

// The parent brings its children into step (five steps). True when the run
// completed, also when a step failed for some child (failedChildren: those
// were not handed over); false when the children check failed (no message:
// the callers report it). An exception gives "商品マスタの配信に失敗しました。"
// and its text.
DocOpResult InitDocSyncParent(CKRClientDoc& doc, ProgressSink* progress);

// The head-office download (14 steps): forced items replaced, items without
// learning data completed; the items' cached pictures dropped on success. An
// exception gives "本部の学習データの取り込みに失敗しました。" and its text.
DocOpResult InitDocProvideService(CKRClientDoc& doc, ProgressSink* progress);

// One backup (six steps). The message is the failure's text (empty after a
// stop); the worker and the shut-down step decide whether to show it.
DocOpResult InitDocBackup(CKRClientDoc& doc, ProgressSink* progress, StopEventSet* stop);

// The three clean-ups (one step each, on success).
DocOpResult InitDocDeleteRecogImage(CKRClientDoc& doc, ProgressSink* progress);
DocOpResult InitDocDeleteRecogData(CKRClientDoc& doc, ProgressSink* progress);
DocOpResult InitDocDeleteCheckoutData(CKRClientDoc& doc, ProgressSink* progress);

// ----- Deleting stored samples -----
// progress, when given, is moved over progressSpan (the result list: 100);
// the caller shows the dialog with "学習データを削除しています ...".
DocOpResult DeleteRecogDataItem(CKRClientDoc& doc, const QStringList& itemCodes, ProgressSink* progress = nullptr,
                                int progressSpan = 100, StopEventSet* stop = nullptr);
DocOpResult DeleteRecogDataItem(CKRClientDoc& doc, const CKRItemList& items, StopEventSet* stop = nullptr);
DocOpResult DeleteRecogDataItemOne(CKRClientDoc& doc, const QString& itemCode, ProgressSink* progress = nullptr,
                                   int progressSpan = 100, StopEventSet* stop = nullptr);
DocOpResult DeleteRecogDataResultList(CKRClientDoc& doc, const CKRResultList& results,
                                      ProgressSink* progress = nullptr, StopEventSet* stop = nullptr);

// ----- Cores of the screens' commands -----

// The recognition-data edit screen gathers its children's samples of the
// dates from..to and their region images (one step). An exception gives
// "子機の学習データの取得に失敗しました。" and its text.
DocOpResult SyncGetChildData(CKRClientDoc& doc, const QDate& from, const QDate& to, ProgressSink* progress);

// The item master screen's exchange of one item (12 steps), after the save
// and the question: "本部サーバに対象の学習データがありません。" (warning, nothing
// changed), "本部の学習データを取り込みました。" (information; the learning
// data is marked pending and the item's cached picture dropped), or
// "本部の学習データの取り込みに失敗しました。", two line breaks and why (error).
DocOpResult ProvideServiceEachItem(CKRClientDoc& doc, const QString& itemCode, ProgressSink* progress);

// The item list's upload of one item (7 steps), after its question. No
// learning data: "本部サーバに登録する学習データがありません。" (warning; nobody
// contacted). When the head office already holds samples of the item,
// confirmOverwrite is asked (the progress dialog hidden by the caller around
// it); false ends the upload without a message. Then
// "学習データを本部サーバに登録しました。" or "学習データの本部サーバの登録に失敗しました。",
// two line breaks and why.
DocOpResult ProvideServiceUploadItem(CKRClientDoc& doc, const QString& itemCode, const QString& itemName,
                                     ProgressSink* progress, const std::function<bool()>& confirmOverwrite);

// The values of the settings screen's head-office edits (not yet stored).
struct HeadOfficeEdits {
  QString companyCode;
  QString password;
  QString url;
  QString caFile;  // trusted certificates for https; empty: the system's
};

// The settings screen's address check: "接続に成功しました。" with the address as
// the client trimmed it, or "接続に失敗しました。", the address and why. The
// progress sink's cancel (if any) ends it.
DocOpResult CheckProvideServiceUrl(const CKRSettings& settings, const HeadOfficeEdits& edits,
                                   const ProgressSink* progress = nullptr);

// The settings screen's all-items exchange (10 steps), after its question:
// "本部の学習データを全て取り込みました。" (the learning data marked pending, every
// cached picture dropped, LAST_DATE_TIME stored) or
// "本部の学習データの取り込みに失敗しました。", the address and why.
DocOpResult ProvideServiceAllItems(CKRClientDoc& doc, const HeadOfficeEdits& edits, ProgressSink* progress);

// ----- Shared with the screens -----

// Drops the cached picture of the items with these codes (every item when
// codes is empty) in the item master and the items on sale, under both
// locks (master first); the screens read them again from their files.
void DropItemPictures(CKRClientDoc& doc, const QStringList& codes = {});

// The learning data changed: the learning result waits to be reflected and,
// on a parent with children, the children wait for a distribution.
void MarkLearningDataChanged(CKRClientDoc& doc);

}  // namespace mv
