/*
 * Loads, saves, copies and compares a camera's settings by walking one table that ties each ini
 * key to a member, its default and its text form. Init, Copy, IsEqual, ReadIni and WriteIni let
 * the base class do its part first and then loop over that table. A new setting therefore needs a
 * member in the class and one row here.
 */
#include "foundation/cap_param_web.h"

#include "foundation/cap_param_text.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <array>

namespace {

using P = CCapParamWeb;

constexpr int kDefaultFps = 30;

struct Field {
  const char* key;
  int P::*member;
  int initial;    // value after Init and when the key is missing
  bool isSwitch;  // written as 0/1
};

// A member without a row is skipped by Init, assignment, comparison and the ini methods alike.
// WriteIni writes the keys in row order.
const std::array<Field, 8> kFields = {{
    {"FPS", &P::m_nFps, kDefaultFps, false},
    {"BRIGHTNESS", &P::m_nBrightness, 180, false},
    {"WHITEBALANCE", &P::m_nWhiteBalance, 5000, false},
    {"AUTO_WHITEBALANCE", &P::m_nAutoWhiteBalance, 1, true},
    {"EXPOSURE", &P::m_nExposure, -8, false},
    {"AUTO_EXPOSURE", &P::m_nAutoExposure, 1, true},
    {"FOCUS", &P::m_nFocus, 9, false},
    {"AUTO_FOCUS", &P::m_nAutoFocus, 1, true},
}};

}  // namespace

// The int members have no initialisers, so Init gives them their first values.
CCapParamWeb::CCapParamWeb() { CCapParamWeb::Init(); }

CCapParamWeb& CCapParamWeb::operator=(const CCapParamWeb& src) {
  Copy(src);
  return *this;
}

bool CCapParamWeb::operator==(const CCapParamWeb& other) const { return IsEqual(other); }

bool CCapParamWeb::operator!=(const CCapParamWeb& other) const { return !IsEqual(other); }

void CCapParamWeb::Copy(const CCapParam& src) {
  if (const auto* same = dynamic_cast<const CCapParamWeb*>(&src)) {
    Copy(*same);
  } else {
    // A set of another type shares only the base part; the fields of this class keep their values.
    CCapParam::Copy(src);
  }
}

void CCapParamWeb::Copy(const CCapParamWeb& src) {
  if (&src == this) return;
  CCapParam::Copy(src);
  for (const Field& f : kFields) this->*f.member = src.*f.member;
}

bool CCapParamWeb::IsEqual(const CCapParam& other) const {
  if (const auto* same = dynamic_cast<const CCapParamWeb*>(&other)) return IsEqual(*same);
  return CCapParam::IsEqual(other);
}

bool CCapParamWeb::IsEqual(const CCapParamWeb& other) const {
  if (!CCapParam::IsEqual(other)) return false;
  for (const Field& f : kFields) {
    if (this->*f.member != other.*f.member) return false;
  }
  return true;
}

void CCapParamWeb::Init() {
  CCapParam::Init();
  for (const Field& f : kFields) this->*f.member = f.initial;
}

void CCapParamWeb::ReadIni(const mv::IniFile& ini, const QString& section) {
  CCapParam::ReadIni(ini, section);
  for (const Field& f : kFields) {
    this->*f.member = ini.readInt(section, QString::fromLatin1(f.key), f.initial);
  }
  // Just the frame rate is range-checked: a stored 0 or -5 becomes 30.
  if (m_nFps < 1) m_nFps = kDefaultFps;
}

void CCapParamWeb::WriteIni(mv::IniFile& ini, const QString& section) const {
  CCapParam::WriteIni(ini, section);
  for (const Field& f : kFields) {
    const int v = this->*f.member;
    ini.writeString(section, QString::fromLatin1(f.key),
                    f.isSwitch ? mv::capparam::formatSwitch(v) : mv::formatInt(v));
  }
}
