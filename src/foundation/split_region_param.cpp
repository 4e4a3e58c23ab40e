#include "foundation/split_region_param.h"

#include "foundation/settings_values.h"
#include "platform/ini_file.h"

#include <array>

namespace {

// One key of the set. A missing key reads as its initial value, the value a
// new set writes. Ints are taken as read. For reals: a present but empty
// value takes `empty`; a value
// outside [lo, hi] (or not above lo when loOpen) takes `outOfRange`; text that
// does not parse counts as `marker` and then meets the range test like any
// value.
struct Key {
  const char* key;
  int CSplitRegionParam::*intField;
  double CSplitRegionParam::*realField;
  double init;
  double lo;
  double hi;
  bool loOpen;
  double empty;
  double outOfRange;
  double marker;
  int decimals;
};

constexpr double kNoUpper = 1e300;

constexpr Key intKey(const char* key, int CSplitRegionParam::*field, int init) {
  return Key{key, field, nullptr, double(init), 0, 0, false, 0, 0, 0, 0};
}

constexpr Key realKey(const char* key, double CSplitRegionParam::*field, double init, double lo, double hi,
                      bool loOpen, double empty, double outOfRange, double marker, int decimals) {
  return Key{key, nullptr, field, init, lo, hi, loOpen, empty, outOfRange, marker, decimals};
}

using P = CSplitRegionParam;

// In file order. MIN_SCORE turns an empty value into -1.0: kept, stored files
// and the split's tuning rely on it. RECOG_SPLIT_SCORE would turn a bad value
// into 0.0, which re-splits every recognised region; it takes its default
// instead.
const std::array<Key, 22> kKeys{{
    intKey("FIND_CONTOUR_TYPE", &P::FIND_CONTOUR_TYPE, 2),
    intKey("MIN_CONTOUR_COUNT", &P::MIN_CONTOUR_COUNT, 10),
    intKey("MIN_CONTOUR_AREA", &P::MIN_CONTOUR_AREA, 5000),
    intKey("MIN_HOLE_AREA", &P::MIN_HOLE_AREA, 800),
    realKey("THIN_CONTOUR_LENGTH", &P::THIN_CONTOUR_LENGTH, 10.0, 0.0, kNoUpper, false, 10.0, 10.0, -1.0, 1),
    realKey("POLY_PERCENT", &P::POLY_PERCENT, 20.0, 0.0, kNoUpper, false, 20.0, 20.0, -1.0, 1),
    realKey("VECTOR_ANGLE", &P::VECTOR_ANGLE, 10.0, 0.0, kNoUpper, false, 10.0, 10.0, -1.0, 1),
    intKey("MAX_ERROR_VERTEX_COUNT", &P::MAX_ERROR_VERTEX_COUNT, 1),
    realKey("MIN_COS_VERTEX", &P::MIN_COS_VERTEX, -0.86, -1.0, 1.0, false, -0.86, -0.86, -2.0, 2),
    realKey("MIN_AREA", &P::MIN_AREA, 0.0, 0.0, kNoUpper, false, 0.0, 0.0, -1.0, 1),
    realKey("MIN_HEIGHT", &P::MIN_HEIGHT, 5.0, 0.0, kNoUpper, false, 5.0, 5.0, -1.0, 1),
    realKey("MAX_COS_LINE", &P::MAX_COS_LINE, -0.5, -1.0, 1.0, false, -0.5, -0.5, -2.0, 2),
    realKey("MIN_REGION_RATE", &P::MIN_REGION_RATE, 0.5, 0.0, 1.0, false, 0.5, 0.5, -1.0, 2),
    realKey("MIN_LENGTH", &P::MIN_LENGTH, 5.0, 0.0, kNoUpper, false, 5.0, 5.0, -1.0, 1),
    realKey("FACTOR_LENGTH", &P::FACTOR_LENGTH, 1.0, 0.0, 1.0, false, 1.0, 1.0, -1.0, 2),
    realKey("FACTOR_DEPTH", &P::FACTOR_DEPTH, 0.0, 0.0, 1.0, false, 0.0, 0.0, -1.0, 2),
    realKey("FACTOR_COS", &P::FACTOR_COS, 1.0, 0.0, 1.0, false, 1.0, 1.0, -1.0, 2),
    realKey("FACTOR_REGION_RATE", &P::FACTOR_REGION_RATE, 0.5, 0.0, 1.0, false, 0.5, 0.5, -1.0, 2),
    realKey("MIN_SCORE", &P::MIN_SCORE, -10.0, -20.0, 20.0, false, -1.0, -10.0, -1.0, 2),
    intKey("MAX_REGION_COUNT", &P::MAX_REGION_COUNT, 3),
    intKey("SPLIT_REGION_MODE", &P::SPLIT_REGION_MODE, 1),
    realKey("RECOG_SPLIT_SCORE", &P::RECOG_SPLIT_SCORE, 20.0, 0.0, kNoUpper, true, 20.0, 20.0, -1.0, 1),
}};

double readRealKey(const mv::IniFile& ini, const QString& section, const Key& k) {
  const QString text = ini.readString(section, QLatin1String(k.key),
                                      krini::formatReal(k.init, k.decimals), 2048);
  if (text.isEmpty()) return k.empty;
  double v = k.marker;
  krini::scanReal(text, v);
  const bool aboveLo = k.loOpen ? v > k.lo : v >= k.lo;
  return (aboveLo && v <= k.hi) ? v : k.outOfRange;
}

}  // namespace

CSplitRegionParam& CSplitRegionParam::operator=(const CSplitRegionParam& other) {
  if (this == &other) return *this;
  for (const Key& k : kKeys) {
    if (k.intField != nullptr) this->*k.intField = other.*k.intField;
    else this->*k.realField = other.*k.realField;
  }
  return *this;
}

void CSplitRegionParam::Init() {
  for (const Key& k : kKeys) {
    if (k.intField != nullptr) this->*k.intField = static_cast<int>(k.init);
    else this->*k.realField = k.init;
  }
}

void CSplitRegionParam::ReadIni(const mv::IniFile& ini, const QString& section) {
  for (const Key& k : kKeys) {
    if (k.intField != nullptr) {
      this->*k.intField = ini.readInt(section, QLatin1String(k.key), static_cast<int>(k.init));
    } else {
      this->*k.realField = readRealKey(ini, section, k);
    }
  }
}

void CSplitRegionParam::WriteIni(mv::IniFile& ini, const QString& section) const {
  for (const Key& k : kKeys) {
    const QString value = k.intField != nullptr ? krini::formatInt(this->*k.intField)
                                                : krini::formatReal(this->*k.realField, k.decimals);
    ini.writeString(section, QLatin1String(k.key), value);
  }
}
