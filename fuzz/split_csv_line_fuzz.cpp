// SplitCsvLine reads CSV lines from POS systems and other outside files.
// Any line must split without a crash or hang, and the fields it gives must
// read back unchanged once written the way the program's writers write them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/kr_utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QStringList fields;
  CKRUtility::SplitCsvLine(line, fields, QStringLiteral(","), QStringLiteral("\""));
  if (fields.isEmpty()) return 0;

  QStringList quoted;
  for (const QString& field : fields) quoted << CKRUtility::QuoteCsvField(field);
  QStringList again;
  CKRUtility::SplitCsvLine(quoted.join(QLatin1Char(',')), again, QStringLiteral(","), QStringLiteral("\""));
  if (again != fields) std::abort();

  // Multi-character separators and quotes take the same paths.
  CKRUtility::SplitCsvLine(line, fields, QStringLiteral("::"), QStringLiteral("''"));
  return 0;
}
