#pragma once
// The statements a recognition result issues on its own rows of
// MV_RECOG_ITEM_FEATURE and MV_RECOG_ITEM_CANDIDATE, prepared once per
// transaction of one session and reused for every row (CKRResult's
// InsertRecogItemFeature and its siblings take them).

#include "model/kr_database.h"

#include <QSqlQuery>

#include <map>
#include <memory>

class KRRecogStatements {
 public:
  enum class Kind { Insert, InsertCandidate, UpdateKeys, UpdateFull, Delete, Exists };

  explicit KRRecogStatements(KRDbSession& session) : m_session(session) {}
  KRRecogStatements(const KRRecogStatements&) = delete;
  KRRecogStatements& operator=(const KRRecogStatements&) = delete;

  KRDbSession& Session() { return m_session; }
  // The session is connected and its transaction started.
  bool Ready() const { return m_session.IsOpen() && m_session.InTransaction(); }

  // The statement of that kind for rows of featureCount features (ignored by
  // the kinds without feature columns), prepared on its first use in the
  // session's current transaction. Null when the statement cannot be
  // prepared (the session holds the error).
  QSqlQuery* Get(Kind kind, int featureCount);

  // The SQL text of a statement (for tests and logs).
  static QString Sql(Kind kind, int featureCount);

 private:
  KRDbSession& m_session;
  int m_nSerial = -1;  // the session's transaction the statements belong to
  std::map<std::pair<int, int>, std::unique_ptr<QSqlQuery>> m_queries;
};
