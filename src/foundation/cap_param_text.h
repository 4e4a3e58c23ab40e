#pragma once
// Text rules shared by the camera parameter sets' ini readers and writers.

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace mv::capparam {

// Scans up to n integers the way the C library scans "%d, %d, ..." with one
// "%d" per value: blanks before a number, a "," right after each number but
// the last, blanks after it. Stops at the first mismatch; entries not scanned
// keep their values. Numbers beyond the int range are clamped. Returns the
// number of values scanned.
int scanIntList(QStringView text, int* values, int n);

// The leading decimal real of a text after blanks ("1.5", "-.5e3", "2abc"
// gives 2), as the C library's "%lf" scans it; false when the text does not
// start with a finite decimal number ("abc", "", "inf", "nan").
bool scanLeadingReal(QStringView text, double& value);

// "%d, %d, ...": the values joined by ", ".
QString formatIntList(std::initializer_list<int> values);

// A switch as the files hold it: "1" when set (not 0), else "0".
inline QString formatSwitch(int value) { return value != 0 ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace mv::capparam
