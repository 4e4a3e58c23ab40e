#pragma once
// Clean-up of old recognition images, data and checkout files, and the other
// deletions by dated name: the run folders of the head-office exchanges and
// the backup generations.
//
// Only names of the exact dated forms are ever deleted: day folders
// "yyyyMMdd" (and their "yyyyMMdd-Mask" twins), sample and candidate files
// whose last name part is "yyyyMMdd", run folders "yyyyMMdd-HHmmss". Anything
// else ("123", "2023-old", a folder someone put there) is left alone and not
// counted. "Now" comes from mv::clock().
//
// The three clean-ups are the cores of CKRClientDoc::InitDocDeleteRecogImage,
// InitDocDeleteRecogData and InitDocDeleteCheckoutData: each moves the
// progress bar on by one when it succeeds; a failure returns false with the
// error text, leaving the bar where it was.

#include <QDate>
#include <QDateTime>
#include <QString>

class CKRSettings;
class KRDatabase;

namespace mv {

class ProgressSink;

// ----- Dated names -----
bool IsDayName(const QString& name);       // "yyyyMMdd"
bool IsDayFolderName(const QString& name);  // "yyyyMMdd" or "yyyyMMdd-Mask"
bool IsStampName(const QString& name);      // "yyyyMMdd-HHmmss"

// The cut-off number of the folder and file sweeps: yyyyMMdd of the date
// `days` days before now's; names below it go, so today and the `days` days
// before it remain.
int CleanupCutoffNumber(const QDateTime& now, int days);
// The cut-off of the database clean-up: midnight of the date (days - 1) days
// before now's; rows recognised before it go, so today and the days - 1 days
// before it remain (one day less than the sweeps, as the system always kept).
QDateTime CleanupCutoffTime(const QDateTime& now, int days);

// Deletes the day folders of folder whose number is below cutoff: their
// files and the folder itself, not descending into sub-folders (a day folder
// that still holds one stays). Returns how many folders went.
int SweepDayFolders(const QString& folder, int cutoff);

// ----- The three clean-ups -----
// "RecogImages" (with the mask folders), "RecogImagesTmp" and
// "RecogItemImages" by RECOG_IMAGES_BACKUP_DAYS.
bool DeleteOldRecogImages(const CKRSettings& settings, ProgressSink* progress, QString* error);
// "RecogCheckOut" by RECOG_CHECKOUT_BACKUP_DAYS.
bool DeleteOldCheckoutData(const CKRSettings& settings, ProgressSink* progress, QString* error);
// Feature rows or sample files by RECOG_ITEM_BACKUP_DAYS, the feature rows
// (or sample file rows) of each item beyond the newest
// RECOG_ITEM_BACKUP_DATA_COUNT, then candidate
// rows or files by RECOG_CANDIDATE_BACKUP_DAYS (unless RECOG_CANDIDATE_TYPE
// is 0). Each phase runs in its own transaction; a failing phase is rolled
// back and logged, the next one still runs, and the result is false.
bool DeleteOldRecogData(const CKRSettings& settings, const KRDatabase& database, ProgressSink* progress,
                        QString* error);

// ----- Run folders and generations -----
// Keeps the `keep` newest "yyyyMMdd-HHmmss" sub-folders of folder and deletes
// the older ones with their contents; other sub-folders are neither counted
// nor touched. False when the folder does not exist.
bool KeepNewestFolders(const QString& folder, int keep = 10);
// Keeps the `keep` newest "yyyyMMdd" sub-folders of a backup location (none
// deleted when keep < 1), and the one named alsoKeep whatever its age;
// returns how many went.
int PruneDayGenerations(const QString& location, int keep, const QString& alsoKeep = {});

}  // namespace mv
