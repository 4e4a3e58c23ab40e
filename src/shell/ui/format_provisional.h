/*
 * Turns numbers into text through scaled 64-bit integers: one digit beyond the wanted decimals is
 * computed first, then dropped or used for rounding. The price form also writes its digits
 * full-width.
 */
#pragma once
// PROVISIONAL: stands in for the shell's number formatting until that
// library is merged; then this file goes and its includes point there.

#include <QString>

#include <cmath>
#include <cstdint>

inline QString FormatDecimal(double value, int decimals) {
  const double scale = std::pow(10.0, decimals + 1);
  // Adding 0.5 settles the extra digit, which the next step drops: 1.29 at one decimal gives 129,
  // then 12, so "1.2".
  const int64_t n = static_cast<int64_t>(std::fabs(value) * scale + 0.5);
  const int64_t v = (n - n % 10) / 10;
  const int64_t p = static_cast<int64_t>(std::pow(10.0, decimals));
  QString text = value < 0 ? QStringLiteral("-") : QString();
  text += QString::number(v / p);
  if (decimals > 0) text += QLatin1Char('.') + QString::number(v % p).rightJustified(decimals, QLatin1Char('0'));
  return text;
}

inline QString FormatIntegerPlain(int value) { return FormatDecimal(value, 0); }

inline QString FormatPrice(double value, int decimals, int rounding) {
  const double scale = std::pow(10.0, decimals + 1);
  const int64_t n = static_cast<int64_t>(std::fabs(value) * scale + 0.5);
  const int64_t r = n % 10;
  int64_t v = (n - r) / 10;
  // Rounding works on the magnitude. At one decimal 1.21 leaves r = 1 and becomes 1.3 with
  // rounding 1, but 1.2 with rounding 2.
  if ((rounding == 1 && r >= 1) || (rounding == 2 && r >= 5)) ++v;
  const int64_t p = static_cast<int64_t>(std::pow(10.0, decimals));
  QString plain = QString::number(v / p);
  if (decimals > 0) plain += QLatin1Char('.') + QString::number(v % p).rightJustified(decimals, QLatin1Char('0'));
  QString text = value < 0 ? QStringLiteral("-") : QString();
  for (QChar c : plain) text += c.isDigit() ? QChar(0xFF10 + (c.unicode() - '0')) : c;
  return text;
}

inline QString FormatInteger(int value) { return FormatPrice(value, 0, 0); }
