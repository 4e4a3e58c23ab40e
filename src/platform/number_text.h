#pragma once
// Numbers as text with "." as the decimal point whatever the process locale.
// Formatting mirrors the printf conversions the system's files use.

#include <QString>
#include <QStringView>

namespace mv {

// "%.<decimals>f"
QString formatFixed(double value, int decimals);
// "%.<precision>g"
QString formatGeneral(double value, int precision);
// "%d"
QString formatInt(long long value);

// Parses the whole text (surrounding blanks allowed) as a real; false when it
// is not one.
bool parseReal(QStringView text, double& value);
// Parses the whole text as a decimal integer; false when it is not one.
bool parseInt(QStringView text, long long& value);
// The C library's atof/atoi rules: the longest leading number after blanks,
// 0 when there is none.
double leadingReal(QStringView text);
long long leadingInt(QStringView text);

}  // namespace mv
