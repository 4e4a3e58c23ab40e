#pragma once
// Hands one finished record file to a POS folder durably (internal to the
// POS link writers).

#include "poslink/pos_messages.h"

#include "platform/durable_file.h"

#include <QByteArray>
#include <QString>

enum class RecordReplace { Never, Always };

// Writes bytes to path (a share path is mapped to its mount point) through a
// temporary file "<base name>.tmp" beside it, synced and renamed into place.
// A leftover temporary file of a crashed attempt is taken over. False with
// *failure and a level-1 log line under context: 40329 when the target exists
// and replace is Never, otherwise 40005 with the system's reason and the path.
bool WriteRecordFile(const QString& path, const QByteArray& bytes, RecordReplace replace, const QString& context,
                     PosFailure* failure);

// A record file written under its temporary name and synced, not yet in
// place (the first half of WriteRecordFile): the sale worker prepares it
// while the recognition numbers are saved and puts it in place once they
// are. Dropped before its commit, it removes its temporary file.
class PreparedRecord {
 public:
  const QString& Path() const { return path_; }
  bool Pending() const { return write_.pending(); }
  // Where the record lies while it is pending: its temporary file, and its
  // place in the folder (share paths mapped to their mount points).
  const QString& LocalTempPath() const { return write_.tempPath(); }
  const QString& LocalPath() const { return write_.path(); }
  // Forgets it, leaving its temporary file where it lies.
  void Release() { write_.release(); }

 private:
  friend bool PrepareRecordFile(const QString&, const QByteArray&, RecordReplace, const QString&, PreparedRecord&,
                                PosFailure*);
  friend bool CommitRecordFile(PreparedRecord&, PosFailure*);
  mv::DurableWrite write_;
  QString path_;
  QString context_;
  RecordReplace replace_ = RecordReplace::Never;
};

// The two halves of WriteRecordFile, with its failures: 40329 from either
// half when the target exists and replace is Never.
bool PrepareRecordFile(const QString& path, const QByteArray& bytes, RecordReplace replace, const QString& context,
                       PreparedRecord& prepared, PosFailure* failure);
bool CommitRecordFile(PreparedRecord& prepared, PosFailure* failure);

// Logs "<text of the message><detail>" at level 1 under context and fills
// *failure when given; returns false for the caller's convenience.
bool ReportPosFailure(int messageId, const QString& detail, const QString& context, PosFailure* failure);

// A CSV field holding a name: the name as it is, or quoted (CKRUtility::
// QuoteCsvField) when it holds a comma, a quote or a line break.
QString CsvNameField(const QString& name);

// UTF-16LE bytes of text, after the byte-order mark FF FE when bom is set.
QByteArray Utf16LeBytes(const QString& text, bool bom);
