// Fuzzes every reader of the head office's answers: the answer object and
// the result rule, the sample count, the forced item codes, the sample
// records and the header of a downloaded picture. Whatever the input, nothing crashes, and nothing accepted carries
// an item or terminal code outside [0-9A-Za-z_-]+, a code that was not asked
// for, or another feature count than asked. The first input byte picks the
// feature count and the HTTP status.

#include "housekeeping/head_office_answers.h"
#include "model/result_list_map.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

void check(const QByteArray& body, int dimension, int status) {
  const mv::ho::Answer answer = mv::ho::ParseAnswer(body);
  QString error;
  mv::ho::ApplyResultRule(answer, status, body, &error);
  (void)mv::ho::AnswerText(body);

  int count = 0;
  mv::ho::ParseCount(answer, &count);

  std::vector<QString> codes;
  if (mv::ho::ParseItemCodes(answer, &codes)) {
    for (const QString& code : codes) {
      if (!mv::ho::IsValidCode(code)) std::abort();
    }
  }

  const std::set<QString> asked = {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("b-2")};
  CKRResultListMap map;
  if (mv::ho::ParseFeatures(answer, dimension, asked, map)) {
    for (const auto& [code, list] : map) {
      if (asked.count(code) == 0) std::abort();
      for (const CKRResult& r : list) {
        if (static_cast<int>(r.m_arrFeature.size()) != dimension) std::abort();
        if (!mv::ho::IsValidCode(r.m_strTerminalCode) || r.m_resultData.m_strItemCode != code) std::abort();
      }
    }
  } else if (!map.empty()) {
    std::abort();  // a refused answer adds nothing
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int dimension = data[0] % 4;  // small, so that inputs can satisfy it
  const int status = (data[0] & 0x80) ? 200 : 404;
  const QByteArray input(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  check(input, dimension, status);
  qint64 width = 0, height = 0;
  if (mv::ho::PictureDimensions(input, &width, &height) && (width <= 0 || height <= 0)) std::abort();
  // The input inside a well-formed answer, so that the fuzzer reaches the
  // record and code readers without first finding the frame.
  check(R"({"error":0,"message":"","features":[)" + input + "]}", dimension, status);
  check(R"({"error":0,"message":"","features":[{"TerminalCode":"T","RecogdateTime":"x","RecogNumber":1,)"
        R"("RecogItemNumber":1,"DataType":1,"RecogSubNumber":0,"ItemCode":"A","Rank":1,"Similarity":1)" +
            input + "}]}",
        dimension, status);
  check(R"({"error":0,"message":"","itemcodes":[)" + input + "],\"count\":" + input + "}", dimension, status);
  return 0;
}
