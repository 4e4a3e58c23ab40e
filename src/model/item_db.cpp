// The item master in the table MV_ITEM: read in item-code order, replaced as
// a whole in one transaction.

#include "model/item.h"
#include "model/kr_database.h"

#include "foundation/log_manager.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// LoadFromDB reads these columns by position, 0 to 5, so a column added or moved here must be
// moved there too.
const QString kSelect = QStringLiteral(
    "SELECT ITEM_CODE, ITEM_NAME, SORT_STRING, UNIT_PRICE, GROUP_CODE, ENABLE_FLAG FROM MV_ITEM ORDER BY ITEM_CODE ASC");

// The four text columns share one piece of SQL; price and flag have their own. SaveToDB binds its
// values in this same order.
QString insertSql() {
  return QStringLiteral(
             "INSERT INTO MV_ITEM (ITEM_CODE, ITEM_NAME, SORT_STRING, UNIT_PRICE, GROUP_CODE, ENABLE_FLAG)"
             " VALUES (%1, %1, %1, %2, %1, %3)")
      .arg(KRDbSql::Text, KRDbSql::Real, KRDbSql::Int);
}

}  // namespace

bool CKRItemList::LoadFromDB(const KRDatabase& database) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRItemList::LoadFromDB"));
  if (!database.HasConnectionSettings()) return false;
  // Cleared before the session opens, so a failed connection leaves an empty list, while missing
  // settings leave the old one.
  clear();
  KRDbSession session(database);
  bool ok = session.Open() && session.Begin();
  if (ok) {
    QSqlQuery query;
    ok = session.Prepare(query, kSelect) && session.Exec(query);
    while (ok && query.next()) {
      CKRItem item;
      // A NULL column reads as an empty text or 0.
      item.m_strItemCode = query.value(0).toString();
      item.m_strItemName = query.value(1).toString();
      item.m_strSortString = query.value(2).toString().trimmed();
      item.m_dUnitPrice = query.value(3).toDouble();
      item.m_strGroupCode = query.value(4).toString();
      // A stored 5 becomes 1; 0, -1 and NULL become 0.
      item.m_nEnableFlag = query.value(5).toInt() > 0 ? 1 : 0;
      push_back(std::move(item));
    }
    // next() returns false at the end of the rows and on a fetch error alike, so the session is
    // asked which it was before the commit.
    ok = ok && session.FetchEnded(query);
    query.finish();
    ok = ok && session.Commit();
  }
  // Taken before Close(). A success does not touch m_strError, so an earlier text stays.
  if (!ok) m_strError = session.LastError();
  session.Close();
  return ok;
}

bool CKRItemList::SaveToDB(const KRDatabase& database) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRItemList::SaveToDB"));
  if (!database.HasConnectionSettings()) return false;
  KRDbSession session(database);
  bool ok = session.Open() && session.Begin();
  if (ok) {
    QSqlQuery erase;
    // Runs in the same transaction as the inserts, so an empty list simply empties the table.
    ok = session.Prepare(erase, QStringLiteral("DELETE FROM MV_ITEM")) && session.Exec(erase);
    QSqlQuery insert;
    ok = ok && session.Prepare(insert, insertSql());
    for (auto it = begin(); ok && it != end(); ++it) {
      KRDbBinder b(session, insert);
      // The calls follow the column order of insertSql().
      b.Text(it->m_strItemCode).Text(it->m_strItemName).Text(it->m_strSortString).Real(it->m_dUnitPrice);
      b.Text(it->m_strGroupCode).Int(it->m_nEnableFlag != 0 ? 1 : 0);
      ok = b.Ok() && session.Exec(insert);
    }
    // Nothing becomes visible unless every row went in.
    ok = ok && session.Commit();
  }
  if (!ok) m_strError = session.LastError();
  session.Close();
  return ok;
}
