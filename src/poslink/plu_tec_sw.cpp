/*
 * Reads and writes the TEC SW price table as ANSI text. The import decodes the bytes, passes over
 * the first two lines without checking their wording, and makes an item of each later line that
 * meets the field rules. The export writes the headings, then for each item cuts the name, has a
 * shortened one confirmed, quotes it if needed and sets it among fixed values. The text is
 * converted once at the end, so a refused name leaves no partial output.
 */
#include "poslink/plu_tec_sw.h"

#include "poslink/pos_file.h"

#include "foundation/kr_utility.h"
#include "platform/text_file.h"

#include <cmath>
#include <limits>

namespace mv::pos {

namespace {

// Field positions count from 0. The minimum of 10 also keeps the three positions below in range.
constexpr int kMinFields = 10;
constexpr int kCodeField = 0;
constexpr int kNameField = 4;
constexpr int kPriceField = 7;
constexpr int kCodeWidth = 13;

// A price with grouping commas ("1,500").
bool ReadGroupedPrice(QStringView text, double& value) {
  if (text.isEmpty()) return false;
  if (!text.contains(u',')) return ReadPrice(text, value);
  // Commas are dropped wherever they stand: "1,500" reads as 1500, and so does "15,00".
  return ReadPrice(text.toString().remove(u','), value);
}

// The unit price as the export writes it: the fraction cut toward zero, kept
// inside the range of an int.
long long TruncatedPrice(double price) {
  // Converting NaN or an infinity to an integer is undefined, so these are written as 0.
  if (!std::isfinite(price)) return 0;
  const double t = std::trunc(price);
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  // Clamped while still a double, because casting a value that does not fit is undefined. 150.9
  // gives 150 and -5.7 gives -5.
  return static_cast<long long>(t < lo ? lo : (t > hi ? hi : t));
}

bool NeedsQuotes(const QString& field) {
  for (QChar c : field) {
    if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') return true;
  }
  return false;
}

}  // namespace

TecSwPluFile ParseTecSwPlu(const QByteArray& bytes) {
  TecSwPluFile out;
  const QString text = DecodePosText(bytes, kPosAnsi);
  const std::vector<QStringView> lines = SplitTrimmedLines(text);
  // Also keeps size() - 2 below from wrapping around, as the size is unsigned.
  if (lines.size() < 2) return out;
  out.hasHeading = true;
  out.items.reserve(lines.size() - 2);
  // Reused for each line. Its fields are views that may point into storage the next Split clears,
  // so the item takes copies with toString.
  PosCsvFields f;
  for (size_t i = 2; i < lines.size(); ++i) {
    f.Split(lines[i]);
    if (f.size() < kMinFields || f[kCodeField].isEmpty() || f[kNameField].isEmpty()) continue;
    double price = 0;
    if (!ReadGroupedPrice(f[kPriceField], price)) continue;
    CKRItem item;
    // Kept as read, while the export pads or cuts the code to 13 characters.
    item.m_strItemCode = f[kCodeField].toString();
    item.m_strItemName = f[kNameField].toString();
    item.m_strSortString = HiraganaOf(item.m_strItemName);
    item.m_dUnitPrice = price;
    out.items.push_back(std::move(item));
  }
  return out;
}

QString TecSwPluTitleLine() { return QStringLiteral("PLU,C:\\SWFW95\\SATELITE\\DATA"); }

QString TecSwPluColumnLine() {
  return QStringLiteral(
      "PLUｺｰﾄﾞ,ﾘﾝｸ部門ｺｰﾄﾞ,ﾘﾝｸｸﾗｽｺｰﾄﾞ,区分,PLU名称(画面),PLU名称(RIU),PLU名称(印字),単価,原価,SI区分,"
      "小数点入力区分,値引/割引区分,0円単価区分,M&Mｺｰﾄﾞ,ｾｯﾄ販売個数,小計値割引按分処理,顧客売上区分,"
      "商品ｺｰﾄﾞ,売上更新日付,ﾘﾝｸﾌﾟﾘｾｯﾄｺｰﾄﾞ,表示順序,SUICA支払区分,ﾊﾟﾈﾙｶﾗｰｺｰﾄﾞ,PLU名称2,PLU名称(ﾒﾆｭｰ),"
      "ﾏｲﾅｽ売上区分");
}

QString CutNameToAnsiBytes(const QString& name, int maxBytes) {
  // Whole characters: a surrogate pair is one character (one "?").
  int used = 0;
  qsizetype end = 0;
  while (end < name.size()) {
    const qsizetype len = name.at(end).isHighSurrogate() && end + 1 < name.size() &&
                                  name.at(end + 1).isLowSurrogate()
                              ? 2
                              : 1;
    const int width = static_cast<int>(mv::toAnsi(name.mid(end, len)).size());
    // Stops at the first character that does not fit, even if a narrower one follows, so the
    // result is a true prefix. In "あいうえおかきabc" the kana take 14 bytes, "ab" makes 16 and "c" ends
    // the loop.
    if (used + width > maxBytes) break;
    used += width;
    end += len;
  }
  return name.left(end);
}

std::optional<QByteArray> BuildTecSwPluExport(const CKRItemList& items, const ConfirmCutName& confirm) {
  QString text;
  text.reserve(static_cast<qsizetype>(items.size()) * 96 + 512);
  text.append(TecSwPluTitleLine()).append(u"\r\n");
  text.append(TecSwPluColumnLine()).append(u"\r\n");
  for (const CKRItem& item : items) {
    QString name = item.m_strItemName;
    const QString cut = CutNameToAnsiBytes(name, kTecSwNameMaxBytes);
    // The cut name is a prefix of the full one, so comparing lengths is enough.
    if (cut.size() != name.size()) {
      // An empty confirm counts as a refusal.
      if (!confirm || !confirm(name, cut)) return std::nullopt;
      name = cut;
    }
    // Quoted after the cut, so the quotes do not count toward the 16 bytes and the closing one
    // cannot be cut off.
    if (NeedsQuotes(name)) name = CKRUtility::QuoteCsvField(name);
    QString code = CKRUtility::PadZero(kCodeWidth, item.m_strItemCode);
    if (NeedsQuotes(code)) code = CKRUtility::QuoteCsvField(code);
    // Appended piece by piece: a name may hold "%1" and the like.
    text.append(code).append(u",1,0,0,");
    text.append(name).append(u',').append(name).append(u',').append(name).append(u',');
    text.append(QString::number(TruncatedPrice(item.m_dUnitPrice)));
    // These values bring the line to 26 fields, matching the column line; the name fills fields 5,
    // 6, 7 and 25.
    text.append(u",0,2,1,0,0,0,0,0,0,,0,0,9999,0,0,,").append(name).append(u",0\r\n");
  }
  return mv::toAnsi(text);
}

}  // namespace mv::pos
