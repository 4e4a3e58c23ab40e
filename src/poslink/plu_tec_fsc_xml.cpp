/*
 * Turns the two XML tables into item and preset-code lists, and narrows an item list by class or
 * by code. Both readers ask ReadXmlTable for named columns, skip rows that lack a needed value and
 * collect debug text beside the result. Codes from both end up 13 characters long, which lets
 * FilterByCodes match preset keys to items by exact text. The filters edit the caller's list in
 * place.
 */
#include "poslink/plu_tec_fsc_xml.h"

#include "poslink/pos_file.h"
#include "poslink/xml_table.h"

#include "foundation/kr_utility.h"

#include <QSet>

#include <algorithm>

namespace mv::pos {

namespace {

constexpr int kCodeWidth = 13;

// Moves the matches into a new list and swaps it in at the end, so their order stays and the
// moved-from items go away with the old list.
void KeepWhere(CKRItemList& items, const QSet<QString>& allowed, QString CKRItem::*field) {
  CKRItemList kept;
  kept.reserve(items.size());
  for (CKRItem& item : items) {
    if (allowed.contains(item.*field)) kept.push_back(std::move(item));
  }
  items.swap(kept);
}

}  // namespace

TecFscXmlItems ReadTecFscXmlItems(const QByteArray& bytes) {
  // The order must match names, because a row's values are indexed by these numbers.
  enum { Code, Name1, Name2, Price, Class };
  static const QStringList names = {QStringLiteral("Code"), QStringLiteral("Name1"), QStringLiteral("Name2"),
                                    QStringLiteral("Tanka_TaxIn"), QStringLiteral("LinkDpCode")};
  TecFscXmlItems out;
  XmlTable table = ReadXmlTable(bytes, names);
  out.ok = table.ok;
  out.error = table.error;
  out.items.reserve(table.rows.size());
  for (const XmlTableRow& row : table.rows) {
    const auto& v = row.values;
    if (!v[Code] || !v[Name2] || !v[Price] || !v[Class]) continue;
    // Logged before the price is read, so a row dropped for its price still shows up here if it
    // has all five values.
    if (v[Name1]) {
      out.debugText.append(QStringLiteral("%1, %2, %3, %4, %5\n")
                               .arg(*v[Code], *v[Name2], *v[Price], *v[Class], *v[Name1]));
    }
    double price = 0;
    if (!ReadPrice(*v[Price], price)) continue;
    CKRItem item;
    item.m_strItemCode = CKRUtility::PadZero(kCodeWidth, *v[Code]);
    item.m_strItemName = v[Name2]->trimmed();
    item.m_strSortString = v[Name1] ? HiraganaOf(*v[Name1]).trimmed() : QString();
    // Tested after trimming, so a Name1 of blanks also falls back to the name.
    if (item.m_strSortString.isEmpty()) item.m_strSortString = HiraganaOf(item.m_strItemName);
    // "15000" becomes 150 and "250" becomes 2.5.
    item.m_dUnitPrice = price / 100.0;
    item.m_strGroupCode = v[Class]->trimmed();
    out.items.push_back(std::move(item));
  }
  return out;
}

TecFscXmlPresetCodes ReadTecFscXmlPresetCodes(const QByteArray& bytes) {
  enum { Display, Area, Code };
  static const QStringList names = {QStringLiteral("DisplayNo"), QStringLiteral("AreaNo"), QStringLiteral("Code")};
  TecFscXmlPresetCodes out;
  XmlTable table = ReadXmlTable(bytes, names);
  out.ok = table.ok;
  out.error = table.error;
  for (const XmlTableRow& row : table.rows) {
    const auto& v = row.values;
    if (!v[Display] || !v[Area] || !v[Code]) continue;
    if (*v[Display] != u"1" || *v[Area] != u"11" || v[Code]->size() < kCodeWidth) continue;
    // "990000000000127" gives "0000000000127".
    out.codes.append(v[Code]->right(kCodeWidth));
    out.debugText.append(*v[Code]).append(u'\n');
  }
  return out;
}

QStringList SplitClassCodes(const QString& setting) {
  QStringList codes;
  CKRUtility::SplitCsvLine(setting, codes);
  // An empty entry left in the list would stop FilterByClasses from seeing an empty setting as
  // "all classes".
  codes.removeAll(QString());
  return codes;
}

void FilterByClasses(CKRItemList& items, const QStringList& classes) {
  if (classes.isEmpty()) return;
  KeepWhere(items, QSet<QString>(classes.begin(), classes.end()), &CKRItem::m_strGroupCode);
}

void FilterByCodes(CKRItemList& items, const QStringList& codes) {
  // Unlike in FilterByClasses, an empty list keeps nothing.
  KeepWhere(items, QSet<QString>(codes.begin(), codes.end()), &CKRItem::m_strItemCode);
}

}  // namespace mv::pos
