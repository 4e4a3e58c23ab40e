#pragma once
// Fast number text for the sample files: "%.13g" and "%d" writing and the
// "%lf" / atoi reading rules, always with "." as the decimal point, straight
// on UTF-16 text without building intermediate strings.

#include <QString>
#include <QStringView>

namespace mv::num {

// Appends value as "%.13g" would print it in the C locale.
void appendGeneral13(QString& out, double value);
// Appends value as "%d".
void appendInt(QString& out, long long value);

// "%lf" of a scan: leading blanks, an optional sign, then the longest real
// number (decimal with exponent, "inf", "nan"); false when none is there.
bool scanReal(QStringView text, double& value);
// atoi: leading blanks, optional sign, digits; 0 when there are none;
// saturates at the int range.
int leadingInt(QStringView text);

}  // namespace mv::num
