#pragma once
// Numbers as text with "." as the decimal point whatever the process locale.
// Formatting mirrors the printf conversions the system's files use.

#include <QString>
#include <QStringView>

namespace mv {

// "%.<decimals>f", digit for digit as glibc printf in the C locale
// (including "inf", "-inf", "nan", "-nan"); a negative count means 6.
QString formatFixed(double value, int decimals);
// "%.<precision>g" likewise ("1e-05" style exponents; precision 0 means 1).
QString formatGeneral(double value, int precision);
// "%d"
QString formatInt(long long value);

// Parses the whole text (surrounding blanks allowed) as a real in strtod's
// syntax; false (value untouched) when it is not one or overflows.
bool parseReal(QStringView text, double& value);
// Parses the whole text as a decimal integer (optional sign, surrounding
// blanks allowed); false (value untouched) when it is not one or overflows.
bool parseInt(QStringView text, long long& value);
// The C library's atof/strtoll rules: the longest leading number after blanks
// (hex, "inf" and "nan" included for reals; integers clamp on overflow),
// 0 when there is none. A non-ASCII character ends the number.
double leadingReal(QStringView text);
long long leadingInt(QStringView text);

}  // namespace mv
