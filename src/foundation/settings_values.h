#pragma once
// Value conversions shared by the settings store and the parameter sets that
// live in "Miravel.ini": the C library's "%lf" and "%d, %d, ..." scanning rules
// on text, and the fixed formats the file uses. Numbers always carry "." as
// the decimal point, whatever the process locale.

#include <QString>
#include <QStringView>

#include <optional>

namespace mv {
class IniFile;
}

namespace krini {

// The longest leading real of the text, as the "%lf" conversion takes it:
// optional blanks, a sign, digits with an optional fraction and exponent.
// False when the text does not begin with a number. Infinities and NaN are
// refused: no setting has a use for them and they would slip through every
// range test.
bool scanReal(QStringView text, double& value);

// The "%d, %d, ..." conversion: up to count integers separated by "," with
// optional blanks before each number. Returns how many were converted; the
// values after the first failure keep what the caller put in. A number that
// does not fit 32 bits ends the scan like any other failure.
int scanInts(QStringView text, int* values, int count);

// A real key as text: the default text is def formatted with `decimals`
// digits; the result is empty when the text read is empty or does not begin
// with a number.
std::optional<double> readReal(const mv::IniFile& ini, const QString& section, const QString& key,
                               double def, int decimals);

// "%.<decimals>lf" with "." as the decimal point.
QString formatReal(double value, int decimals);
// "%d"
QString formatInt(int value);
// A switch: "1" when non-zero, else "0".
QString formatSwitch(int value);

}  // namespace krini
