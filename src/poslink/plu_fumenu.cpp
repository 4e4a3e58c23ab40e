#include "poslink/plu_fumenu.h"

#include "poslink/pos_file.h"

#include "foundation/kr_utility.h"

namespace mv::pos {

namespace {

constexpr int kMinFields = 20;
constexpr int kCodeField = 4;
constexpr int kNameField = 11;
constexpr int kPriceField = 18;
constexpr int kCodeWidth = 13;

}  // namespace

TecFscMenuFile ParseTecFscMenu(const QByteArray& bytes) {
  TecFscMenuFile out;
  const QString text = DecodePosText(bytes, kPosAnsi);
  const std::vector<QStringView> lines = SplitTrimmedLines(text);
  if (lines.empty()) return out;
  out.hasHeading = true;
  out.items.reserve(lines.size() - 1);
  QStringList f;
  for (size_t i = 1; i < lines.size(); ++i) {
    out.logText.append(lines[i]).append(u'\n');
    f.clear();
    CKRUtility::SplitCsvLine(lines[i].toString(), f);
    if (f.size() < kMinFields) continue;
    const QString& code = f[kCodeField];
    const QString& name = f[kNameField];
    QString priceText = f[kPriceField];
    if (code.isEmpty() || name.isEmpty() || priceText.isEmpty()) continue;
    priceText.remove(u',');
    double price = 0;
    if (!ReadPrice(priceText, price)) continue;
    CKRItem item;
    item.m_strItemCode = CKRUtility::PadZero(kCodeWidth, code);
    item.m_strItemName = name;
    item.m_strSortString = CKRUtility::ToHiragana(name);
    item.m_dUnitPrice = price;
    out.items.push_back(std::move(item));
  }
  return out;
}

}  // namespace mv::pos
