#pragma once
// The head office's answers and requests as pure functions: what the web
// service client (CProvideServiceManager) sends and how it reads what comes
// back. The answers are outside input: each parser takes a whole answer or
// refuses it whole.
//
// Answers are JSON objects with `error` and `message`, read with
// QJsonDocument (any member order; texts may hold commas). The result rule
// of the service: a bare 0 in `error` is success; anything else fails, a
// quoted "0" included, with the value shown as it was written ("[\"0\"] ...").
// Item and terminal codes from the head office must match [0-9A-Za-z_-]+
// before they name a file; a sample record must carry every member with its
// type and exactly the learning parameters' number of features.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <set>
#include <vector>

class CKRResultListMap;

namespace mv::ho {

// [0-9A-Za-z_-]+
bool IsValidCode(const QString& code);

struct Answer {
  bool isObject = false;  // the text is one JSON object
  QJsonObject object;
  QString errorValue;  // `error` as written: 0, "0" with its quotes, ...; empty when absent
  QString message;     // `message`, empty when absent
};
Answer ParseAnswer(const QByteArray& body);

// The answer text for messages, cut to a readable length.
QString AnswerText(const QByteArray& body);

// The result rule: true when `error` is a bare 0. Otherwise false with
// *errorText: "[<error>] <message>" when there is an error value, the HTTP
// status text when the status is not 200, else "Jsonの解析に失敗しました。"
// and the answer text.
bool ApplyResultRule(const Answer& answer, int status, const QByteArray& body, QString* errorText);

// "[%d] HTTP STATUS ERROR\n%s\n" with the status's reason text; empty for 200.
QString HttpStatusText(int status);

// The refusal of a malformed answer.
QString JsonErrorText(const QByteArray& body);

// `count` of ItemFeaturesCheck: absent gives 0; anything but an integer
// refuses the answer.
bool ParseCount(const Answer& answer, int* count);
// `itemcodes` of ForcedItemCheck: absent or empty leaves codes as they were;
// every entry must be a valid code text, else the answer is refused.
bool ParseItemCodes(const Answer& answer, std::vector<QString>* codes);
// `features` of ItemFeatures: every record complete and well typed, with
// exactly `dimension` features "Feature1".."Feature<dimension>" and valid
// codes, else the whole answer is refused (out untouched). Records under an
// item code not in `asked` are dropped. The samples are appended to the
// lists of their item codes in answer order.
bool ParseFeatures(const Answer& answer, int dimension, const std::set<QString>& asked, CKRResultListMap& out);

// The width and height a downloaded picture declares in its header (JPEG,
// PNG or BMP), read before anything decodes it; false for any other or a
// damaged header.
bool PictureDimensions(const QByteArray& bytes, qint64* width, qint64* height);

// ----- Requests -----
// {"companycode":...,"companypassword":...,"itemcodes":[...]}
QByteArray FeaturesRequest(const QString& companyCode, const QString& password, const std::vector<QString>& codes);
// {"companycode":...,"companypassword":...,"itemcode":...}
QByteArray ItemImageRequest(const QString& companyCode, const QString& password, const QString& itemCode);
// The multipart form in front of the file's bytes and the closing text. As
// the form encoding requires, line breaks in values go as CR LF, and a quote
// or line break in the file name's header parameter is percent-escaped.
QByteArray MultipartHead(const QString& boundary, const QString& companyCode, const QString& password,
                         const QString& itemCode, const QString& itemName, const QString& fileName);
QByteArray MultipartTail(const QString& boundary);

}  // namespace mv::ho
