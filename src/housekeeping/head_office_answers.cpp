/*
 * Turns the JSON answers of a server into checked values, builds the request bodies sent to it,
 * and reads picture sizes from raw file bytes. ParseAnswer comes first; ApplyResultRule then
 * decides from its Answer, the HTTP status and the body whether the call succeeded, and
 * ParseCount, ParseItemCodes and ParseFeatures read their part of the same Answer. These three
 * check everything before they write, so a false result leaves the caller's data as it was. An
 * upload body is MultipartHead, the file's bytes and MultipartTail, with one boundary for both
 * ends. Nothing here keeps state between calls.
 */
#include "housekeeping/head_office_answers.h"

#include "model/result_list_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace mv::ho {
namespace {

constexpr int kAnswerTextChars = 1024;

// The value as it was written in the answer: numbers without a decimal part
// as integers, texts with their quotes.
QString rawText(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Double: {
      const double d = v.toDouble();
      // toInteger gives 0 for a number with a decimal part, so 0.5 fails the comparison and is
      // written with 17 digits, enough to restore the same double. 5.0 passes and becomes "5".
      const qint64 i = v.toInteger();
      return static_cast<double>(i) == d ? QString::number(i) : QString::number(d, 'g', 17);
    }
    case QJsonValue::String:
      // The quotes keep a text apart from a number: an error of "0" sent as text does not equal
      // the plain 0 that ApplyResultRule takes for success.
      return u'"' + v.toString() + u'"';
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
      return QStringLiteral("null");
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
      return {};
  }
}

// Accepts a JSON number with a whole value, such as 5 or 5.0, and rejects 5.5 and the text "5". On
// failure out keeps its value.
bool toInt(const QJsonValue& v, int& out) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  // The range is tested before the cast, because casting a double that does not fit into an int is
  // undefined.
  if (!std::isfinite(d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX) return false;
  out = static_cast<int>(d);
  return true;
}

bool toReal(const QJsonValue& v, double& out) {
  if (!v.isDouble()) return false;
  out = v.toDouble();
  return std::isfinite(out);
}

// Writes out even when the code turns out invalid, so callers have to drop the value on false.
bool toCode(const QJsonValue& v, QString& out) {
  if (!v.isString()) return false;
  out = v.toString();
  return IsValidCode(out);
}

// "Feature<n>" with n a decimal number without leading zeros: n, else 0.
int featureNumber(const QString& key) {
  // Size 7 is the bare word without a number. At most 16 characters leave nine digits, so n stays
  // at or below 999999999 and cannot overflow an int.
  if (!key.startsWith(QLatin1String("Feature")) || key.size() == 7 || key.size() > 16) return 0;
  int n = 0;
  for (qsizetype i = 7; i < key.size(); ++i) {
    const QChar c = key[i];
    if (c < u'0' || c > u'9' || (i == 7 && c == u'0')) return 0;
    n = n * 10 + (c.unicode() - u'0');
  }
  return n;
}

// Fills r step by step and may leave it half filled on false, so the caller has to discard it
// then. One missing or mistyped field rejects the whole record.
bool parseRecord(const QJsonValue& value, int dimension, CKRResult& r) {
  if (!value.isObject()) return false;
  const QJsonObject o = value.toObject();
  QString itemCode;
  double similarity = 0;
  if (!toCode(o.value(QLatin1String("TerminalCode")), r.m_strTerminalCode)) return false;
  const QJsonValue when = o.value(QLatin1String("RecogdateTime"));
  // Any text passes; the format of the time is not checked here.
  if (!when.isString()) return false;
  r.m_strRecogDateTime = when.toString();
  if (!toInt(o.value(QLatin1String("RecogNumber")), r.m_nRecogNumber) ||
      !toInt(o.value(QLatin1String("RecogItemNumber")), r.m_nItemNumber) ||
      !toInt(o.value(QLatin1String("DataType")), r.m_nDataType) ||
      !toInt(o.value(QLatin1String("RecogSubNumber")), r.m_nSubNumber) ||
      !toCode(o.value(QLatin1String("ItemCode")), itemCode) || !toInt(o.value(QLatin1String("Rank")), r.m_nRank) ||
      !toReal(o.value(QLatin1String("Similarity")), similarity)) {
    return false;
  }
  r.m_resultData = CKRResultData(itemCode, similarity);
  // Sized before the loop, which writes feature n straight into slot n - 1.
  r.m_arrFeature.assign(static_cast<size_t>(dimension), 0.0);
  int features = 0;
  for (auto it = o.begin(); it != o.end(); ++it) {
    const int n = featureNumber(it.key());
    if (n == 0) {
      if (it.key().startsWith(QLatin1String("Feature"))) return false;  // "Feature0", "Feature01", ...
      continue;
    }
    // With a dimension of 3, "Feature4" fails here before it could write past the end of the
    // array.
    if (n > dimension || !toReal(it.value(), r.m_arrFeature[static_cast<size_t>(n - 1)])) return false;
    ++features;
  }
  // Keys in a JSON object are unique and leading zeros are refused, so no two keys give the same
  // n. With n limited to 1..dimension, an equal count proves that every slot was filled: Feature1
  // and Feature2 alone fail for a dimension of 3.
  return features == dimension;
}

}  // namespace

// Compares with ASCII ranges on purpose of the result: full-width digits, kana, spaces, dots and
// slashes all fail, and so does an empty code.
bool IsValidCode(const QString& code) {
  if (code.isEmpty()) return false;
  for (const QChar c : code) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_' ||
                    u == u'-';
    if (!ok) return false;
  }
  return true;
}

Answer ParseAnswer(const QByteArray& body) {
  Answer a;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  // A body that is not a JSON object gives an Answer with nothing filled in, which ApplyResultRule
  // then reports by status or as a JSON error.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return a;
  a.isObject = true;
  a.object = doc.object();
  // An empty errorValue means that the key is absent. A present one never gives an empty text:
  // null becomes "null" and an empty string becomes two quotes.
  if (a.object.contains(QLatin1String("error"))) a.errorValue = rawText(a.object.value(QLatin1String("error")));
  const QJsonValue message = a.object.value(QLatin1String("message"));
  a.message = message.isString() ? message.toString() : (message.isUndefined() ? QString() : rawText(message));
  return a;
}

QString AnswerText(const QByteArray& body) {
  // Decoding stops at 4096 bytes to keep huge bodies cheap. UTF-8 needs at most three bytes per
  // UTF-16 unit, so a longer body still yields over 1024 units, and a character split at byte 4096
  // falls away in the cut below.
  QString text = QString::fromUtf8(body.left(kAnswerTextChars * 4));
  if (text.size() > kAnswerTextChars || body.size() > kAnswerTextChars * 4) {
    text = text.left(kAnswerTextChars) + QStringLiteral("...");
  }
  return text;
}

QString JsonErrorText(const QByteArray& body) { return QStringLiteral("Jsonの解析に失敗しました。") + AnswerText(body); }

// An error value of 0 wins over everything, even over a status of 500. Otherwise the text comes
// from the first source that applies: the answer's own error, then the HTTP status, then the
// unreadable or incomplete body. An answer with status 200 but no error key therefore fails too.
bool ApplyResultRule(const Answer& answer, int status, const QByteArray& body, QString* errorText) {
  if (answer.errorValue == QLatin1String("0")) return true;
  QString text;
  if (!answer.errorValue.isEmpty()) {
    // Both values go into one arg call, so a "%2" inside the error value is not taken for a
    // placeholder.
    text = QStringLiteral("[%1] %2").arg(answer.errorValue, answer.message);
  } else if (status != 200) {
    text = HttpStatusText(status);
  } else {
    text = JsonErrorText(body);
  }
  if (errorText) *errorText = text;
  return false;
}

QString HttpStatusText(int status) {
  static const std::map<int, const char*> reasons = {
      {100, "OK to continue with request"},
      {101, "server has switched protocols in upgrade header"},
      {200, ""},
      {201, "object created, reason = new URI"},
      {202, "async completion (TBS)"},
      {203, "partial completion"},
      {204, "no info to return"},
      {205, "request completed, but clear form"},
      {206, "partial GET furfilled"},
      {300, "server couldn't decide what to return"},
      {301, "object permanently moved"},
      {302, "object temporarily moved"},
      {303, "redirection w/ new access method"},
      {304, "if-modified-since was not modified"},
      {305, "redirection to proxy, location header specifies proxy to use"},
      {307, "HTTP/1.1: keep same verb"},
      {400, "invalid syntax"},
      {401, "access denied"},
      {402, "payment required"},
      {403, "request forbidden"},
      {404, "指定された URL が見つかりませんでした。\nURL を確認してください。"},
      {405, "method is not allowed"},
      {406, "no response acceptable to client found"},
      {407, "proxy authentication required"},
      {408, "server timed out waiting for request"},
      {409, "user should resubmit with more info"},
      {410, "the resource is no longer available"},
      {411, "the server refused to accept request w/o a length"},
      {412, "precondition given in request failed"},
      {413, "request entity was too large"},
      {414, "request URI too long"},
      {415, "unsupported media type"},
      {449, "retry after doing the appropriate action."},
      {500, "internal server error"},
      {501, "required not supported"},
      {502, "error response received from gateway"},
      {503, "temporarily overloaded"},
      {504, "timed out waiting for gateway"},
      {505, "HTTP version not supported"},
  };
  // Only 200 gives an empty text. Other 2xx codes are worded as errors as well: 204 becomes "[204]
  // HTTP STATUS ERROR" followed by its reason.
  if (status == 200) return {};
  const auto it = reasons.find(status);
  const QString reason = it != reasons.end() ? QString::fromUtf8(it->second) : QStringLiteral("■◇■ 不明なエラーです ■◇■");
  return QStringLiteral("[%1] HTTP STATUS ERROR\n%2\n").arg(status).arg(reason);
}

bool ParseCount(const Answer& answer, int* count) {
  const QJsonValue v = answer.object.value(QLatin1String("count"));
  int n = 0;
  // A missing count means 0 and succeeds, but a present null, text or fraction fails.
  if (!v.isUndefined() && !toInt(v, n)) return false;
  if (count) *count = n;
  return true;
}

// A missing or empty list succeeds and leaves *codes untouched, so the caller's earlier content
// stays. One invalid code rejects the whole list.
bool ParseItemCodes(const Answer& answer, std::vector<QString>* codes) {
  const QJsonValue v = answer.object.value(QLatin1String("itemcodes"));
  if (v.isUndefined()) return true;
  if (!v.isArray()) return false;
  std::vector<QString> read;
  for (const QJsonValue& entry : v.toArray()) {
    QString code;
    if (!toCode(entry, code)) return false;
    read.push_back(code);
  }
  if (!read.empty() && codes) *codes = std::move(read);
  return true;
}

// Appends the records to out under their item codes and keeps what is already there. Unlike the
// other two parsers, it treats a missing key as a failure.
bool ParseFeatures(const Answer& answer, int dimension, const std::set<QString>& asked, CKRResultListMap& out) {
  const QJsonValue v = answer.object.value(QLatin1String("features"));
  // A negative dimension would turn into a huge size when parseRecord allocates the features.
  if (!v.isArray() || dimension < 0) return false;
  const QJsonArray records = v.toArray();
  std::vector<CKRResult> read;
  read.reserve(static_cast<size_t>(records.size()));
  for (const QJsonValue& record : records) {
    CKRResult r;
    if (!parseRecord(record, dimension, r)) return false;
    // Tested after parsing, so a malformed record fails the answer even if its item was not asked
    // for.
    if (asked.count(r.m_resultData.m_strItemCode) == 0) continue;  // not asked for
    read.push_back(std::move(r));
  }
  // A second pass, so that a bad last record cannot leave the earlier ones in out.
  for (CKRResult& r : read) out[r.m_resultData.m_strItemCode].push_back(std::move(r));
  return true;
}

QByteArray FeaturesRequest(const QString& companyCode, const QString& password, const std::vector<QString>& codes) {
  QJsonArray list;
  for (const QString& c : codes) list.append(c);
  QJsonObject o;
  o.insert(QStringLiteral("companycode"), companyCode);
  o.insert(QStringLiteral("companypassword"), password);
  o.insert(QStringLiteral("itemcodes"), list);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray ItemImageRequest(const QString& companyCode, const QString& password, const QString& itemCode) {
  QJsonObject o;
  o.insert(QStringLiteral("companycode"), companyCode);
  o.insert(QStringLiteral("companypassword"), password);
  o.insert(QStringLiteral("itemcode"), itemCode);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {

// A form value as the form encoding sends it: every line break as CR LF.
QString formValue(const QString& value) {
  QString text = value;
  // Reduces all breaks to LF first; replacing LF directly would turn an existing CR LF into CR CR
  // LF. "a\r\nb\rc" becomes "a\nb\nc" and then gets CR LF twice.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// A quoted header parameter (a file name) as the form encoding writes it: a
// quote or line break would end the parameter or the header, so they are
// percent-escaped.
QString formParameter(const QString& value) {
  QString text = value;
  return text.replace(u'"', QStringLiteral("%22")).replace(u'\r', QStringLiteral("%0D")).replace(u'\n', QStringLiteral("%0A"));
}

}  // namespace

// Returns everything that precedes the file's bytes. The boundary must not occur in the values or
// in the file, or the receiver would end a part too early.
QByteArray MultipartHead(const QString& boundary, const QString& companyCode, const QString& password,
                         const QString& itemCode, const QString& itemName, const QString& fileName) {
  QString form;
  const std::pair<const char*, const QString*> fields[] = {{"companycode", &companyCode},
                                                           {"companypassword", &password},
                                                           {"itemcode", &itemCode},
                                                           {"itemname", &itemName},
                                                           {"filename", &fileName}};
  for (const auto& [name, value] : fields) {
    form += QStringLiteral("--%1\r\n").arg(boundary);
    form += QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n\r\n").arg(QLatin1String(name));
    form += formValue(*value) + QStringLiteral("\r\n");
  }
  form += QStringLiteral("--%1\r\n").arg(boundary);
  // The file name goes out twice, as a field of its own and as this header parameter, and each
  // place needs its own escaping.
  form += QStringLiteral("Content-Disposition: form-data; name=\"filedata\"; filename=\"%1\"\r\n")
              .arg(formParameter(fileName));
  form += QStringLiteral("Content-Type: application/octet-stream\r\n");
  // The empty line ends the part's headers; the next byte sent has to be the first one of the
  // file.
  form += QStringLiteral("Content-Transfer-Encoding: binary\r\n\r\n");
  return form.toUtf8();
}

// The leading CR LF belongs to the boundary and not to the file. The two closing dashes mark the
// last part.
QByteArray MultipartTail(const QString& boundary) { return QStringLiteral("\r\n--%1--\r\n").arg(boundary).toUtf8(); }

namespace {

// Reads n bytes, at most 4, without a bounds check, so callers test the size first. The bytes 04
// 38 give 1080.
quint32 bigEndian(const uchar* p, int n) {
  quint32 v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Goes through a signed 32-bit value, so FF FF FF FF gives -1. The BMP height needs that sign.
qint64 littleEndian32(const uchar* p) {
  return static_cast<qint32>(static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) |
                             (static_cast<quint32>(p[2]) << 16) | (static_cast<quint32>(p[3]) << 24));
}

bool pngDimensions(const uchar* p, qsizetype size, qint64* width, qint64* height) {
  static const uchar kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // 24 bytes cover the signature (8), the chunk length (4), the name IHDR (4), the width (4) and
  // the height (4).
  if (size < 24 || std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  *width = bigEndian(p + 16, 4);
  *height = bigEndian(p + 20, 4);
  return true;
}

// The first start-of-frame segment, walking the segments from the start.
bool jpegDimensions(const uchar* p, qsizetype size, qint64* width, qint64* height) {
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  qsizetype i = 2;
  while (i + 1 < size) {
    if (p[i] != 0xFF) return false;
    const uchar marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte
      // Moves one byte only, since the second FF may itself start the real marker.
      ++i;
      continue;
    }
    // From here i points at the segment's length field, if the marker has one.
    i += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA || i + 2 > size) return false;   // image end or data before a frame
    const qsizetype length = bigEndian(p + i, 2);
    // The length includes its own two bytes. A value of 0 would keep the walk on the same spot
    // forever.
    if (length < 2) return false;
    // C4, C8 and CC lie within the range but are no frame headers: Huffman tables, a reserved code
    // and arithmetic coding settings.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Seven bytes hold the length (2), the precision (1), the height (2) and the width (2). For
      // 00 11 08 04 38 07 80 the height is 1080 and the width 1920.
      if (length < 7 || i + 7 > size) return false;
      *height = bigEndian(p + i + 3, 2);
      *width = bigEndian(p + i + 5, 2);
      return true;
    }
    i += length;
  }
  return false;
}

bool bmpDimensions(const uchar* p, qsizetype size, qint64* width, qint64* height) {
  // 26 bytes reach the end of the 32-bit height at offset 22. The size of the info header stands
  // at offset 14, right after the file header, and tells which layout follows.
  if (size < 26 || p[0] != 'B' || p[1] != 'M') return false;
  const qint64 header = littleEndian32(p + 14);
  if (header == 12) {  // the old core header: 16-bit sizes
    *width = static_cast<qint64>(p[18]) | (static_cast<qint64>(p[19]) << 8);
    *height = static_cast<qint64>(p[20]) | (static_cast<qint64>(p[21]) << 8);
    return true;
  }
  if (header < 40) return false;
  *width = littleEndian32(p + 18);
  *height = std::abs(littleEndian32(p + 22));  // negative: stored top-down
  return true;
}

}  // namespace

// Looks at header bytes only and decodes no picture, so a true result does not prove that the rest
// of the file is intact. The outputs are written only on success.
bool PictureDimensions(const QByteArray& bytes, qint64* width, qint64* height) {
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  qint64 w = 0, h = 0;
  const bool read = pngDimensions(p, bytes.size(), &w, &h) || jpegDimensions(p, bytes.size(), &w, &h) ||
                    bmpDimensions(p, bytes.size(), &w, &h);
  // A header can be well formed and still give a zero size, or a negative width in a BMP.
  if (!read || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace mv::ho
