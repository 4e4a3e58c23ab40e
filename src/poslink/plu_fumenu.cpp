/*
 * Turns the bytes of a menu master into items in one pass: decode, split into trimmed lines, then
 * split each line after the heading into fields. A record that breaks a rule is skipped without
 * stopping the rest.
 */
#include "poslink/plu_fumenu.h"

#include "poslink/pos_file.h"

#include "foundation/kr_utility.h"

namespace mv::pos {

namespace {

// Indexes below count from 0, so 20 fields cover the price at index 18.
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
  // Also keeps lines.size() - 1 below from wrapping around.
  if (lines.empty()) return out;
  out.hasHeading = true;
  out.items.reserve(lines.size() - 1);
  PosCsvFields f;
  for (size_t i = 1; i < lines.size(); ++i) {
    // Logged before the checks, so skipped records appear too.
    out.logText.append(lines[i]).append(u'\n');
    f.Split(lines[i]);
    if (f.size() < kMinFields) continue;
    const QStringView code = f[kCodeField];
    const QStringView name = f[kNameField];
    const QStringView priceText = f[kPriceField];
    if (code.isEmpty() || name.isEmpty() || priceText.isEmpty()) continue;
    double price = 0;
    // Thousands separators go first: "1,280" reads as 1280.
    if (!ReadPrice(priceText.contains(u',') ? priceText.toString().remove(u',') : priceText, price)) continue;
    CKRItem item;
    item.m_strItemCode = CKRUtility::PadZero(kCodeWidth, code.toString());
    item.m_strItemName = name.toString();
    item.m_strSortString = HiraganaOf(item.m_strItemName);
    item.m_dUnitPrice = price;
    out.items.push_back(std::move(item));
  }
  return out;
}

}  // namespace mv::pos
