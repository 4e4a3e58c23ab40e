/*
 * Converts the settings of tray region extraction to ini text and back. ReadIni fetches key after
 * key through a Reader, which parses the text and puts the default in place of a value it can't
 * use; WriteIni formats the same 51 keys through a Writer. The defaults come from Init and the
 * member initialisers of the sub-records, and ReadIni obtains them from a freshly constructed
 * object. A new field must be added to both ini methods, and a new top-level one to Init and
 * operator= as well.
 */
#include "foundation/extract_region_param.h"

#include "foundation/log_manager.h"
#include "foundation/kr_utility.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <climits>

namespace {

// Longest value a real key is read with.
constexpr int kRealTextMax = 2048;

// The C library's "%lf" on a text: skips leading blanks and reads the longest
// decimal number there. False when the text does not start with one (empty,
// letters, "inf" and "nan" alike).
bool scanReal(const QString& text, double& value) {
  // Built once, on the first call. The alternatives accept "5", "5." and ".5", and the exponent
  // counts only with digits, so "2e" matches as 2. Nothing anchors the end, so " 12.5xyz" gives
  // 12.5.
  static const QRegularExpression number(
      QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
  const QRegularExpressionMatch m = number.match(text);
  if (!m.hasMatch()) return false;
  double v = 0.0;
  // On failure the caller's value stays untouched. Reader::reals relies on this to keep its -1.0
  // markers.
  if (!mv::parseReal(m.capturedView(1), v)) return false;
  value = v;
  return true;
}

// The C library's "%d" at text[pos]: leading blanks, optional sign, digits.
bool scanInt(const QString& text, qsizetype& pos, long long& value) {
  // The scan runs on a copy of pos, so a mismatch leaves both pos and value as they were.
  qsizetype i = pos;
  while (i < text.size() && text.at(i).isSpace()) ++i;
  const qsizetype start = i;
  if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) ++i;
  const qsizetype digits = i;
  while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9') ++i;
  if (i == digits) return false;
  long long v = 0;
  // More digits than a long long holds: saturate, which is out of every range here.
  if (!mv::parseInt(QStringView(text).mid(start, i - start), v)) v = LLONG_MAX;
  value = v;
  pos = i;
  return true;
}

// "%d, %d, %d": values not reached stay -1.
void scanThreeInts(const QString& text, long long out[3]) {
  // Since -1 is outside the byte range, the caller needs no count of the values found: "10, 20"
  // leaves 10, 20, -1 and fails the range test. Text after the third number is not looked at.
  out[0] = out[1] = out[2] = -1;
  qsizetype pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // The literal comma must follow at once; the blank after it in the
      // format matches any run of blanks, which %d would skip anyway.
      if (pos >= text.size() || text.at(pos) != u',') return;
      ++pos;
    }
    // After a number, pos stands right behind its last digit. In "10 , 20, 30" that is a blank and
    // not the comma, so the next round stops with 10, -1, -1.
    if (!scanInt(text, pos, out[i])) return;
  }
}

// Serves both as the stored form and as the default text in Reader::bytes, so a default passes
// through the same parser as a stored value.
QString threeInts(const unsigned char v[3]) {
  return mv::formatInt(v[0]) + QStringLiteral(", ") + mv::formatInt(v[1]) + QStringLiteral(", ") +
         mv::formatInt(v[2]);
}

// "%#03x": "0x" and lower-case hex digits, but a plain zero-padded "000" for 0.
QString alternateHex(int value) {
  // The prefix is added by hand because QString::number gives bare digits: 284 becomes "11c" and
  // then "0x11c". The cast makes a negative value print as its bit pattern.
  const auto u = static_cast<unsigned int>(value);
  if (u == 0) return QStringLiteral("000");
  return QStringLiteral("0x") + QString::number(u, 16);
}

// Reads single keys of one section, each with its own fallback. It keeps references to the ini and
// the section name, so both must outlive it; ReadIni uses it as a local.
class Reader {
 public:
  Reader(const mv::IniFile& ini, const QString& section) : ini_(ini), section_(section) {}

  // Takes the number as stored, without a range check. Use checked() where a bad value would
  // matter.
  int integer(const char* key, int def) const { return ini_.readInt(section_, QLatin1String(key), def); }

  // An integer that must satisfy `valid`, else its default.
  template <typename Pred>
  int checked(const char* key, int def, Pred valid) const {
    // An invalid number gives the default, not the nearest limit: a THRESHOLD of 300 is read as
    // 80, not 255. The default itself is not tested when it replaces a bad value, so it should
    // satisfy the same rule.
    const int v = integer(key, def);
    return valid(v) ? v : def;
  }

  // A real key: empty, unreadable or negative gives the default.
  double real(const char* key, double def, int decimals = 1) const {
    // The default is handed over as text and parsed like a stored value, so `decimals` must be
    // enough to hold it. With one decimal, 0.25 would lose its last digit, which is why
    // WATERSHED_LABEL_RESIZE_RATE passes 2.
    double v = 0.0;
    if (!scanReal(text(key, mv::formatFixed(def, decimals)), v) || v < 0.0) return def;
    return v;
  }

  // A real key whose negative values are meaningful.
  double signedReal(const char* key, double def) const {
    // Only the result of the scan decides here, not the sign: "-2.0" is kept, while "x" gives the
    // default.
    double v = 0.0;
    return scanReal(text(key, mv::formatFixed(def, 1)), v) ? v : def;
  }

  // Reads a triple as a unit: one missing or out-of-range value puts the default in all three
  // places. "300, 0, 0" for BACK_COLOR_LAB therefore gives 240, 128, 128 and not a mix of stored
  // and default channels.
  void bytes(const char* key, const unsigned char def[3], unsigned char out[3]) const {
    long long v[3];
    scanThreeInts(text(key, threeInts(def)), v);
    for (long long x : v) {
      if (x < 0 || x > 255) {
        for (int i = 0; i < 3; ++i) out[i] = def[i];
        return;
      }
    }
    // The loop above has proved each value to be within 0 to 255, so the narrowing cast loses
    // nothing.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>(v[i]);
  }

  // Like bytes(), takes three values or none, but splits the text into CSV fields first. So a
  // quoted number or a blank before a comma is accepted here, while a fourth field makes the whole
  // text invalid.
  void reals(const char* key, const double def[3], double out[3]) const {
    const QString defText = mv::formatFixed(def[0], 1) + QStringLiteral(", ") + mv::formatFixed(def[1], 1) +
                            QStringLiteral(", ") + mv::formatFixed(def[2], 1);
    QStringList fields;
    CKRUtility::SplitCsvLine(text(key, defText), fields, QStringLiteral(","), QStringLiteral("\""));
    // The markers stay in place when the field count is wrong or a field is unreadable. "5.0, x,
    // 7.0" ends as 5.0, -1.0, 7.0 and is refused below, just as a stored negative number is.
    double v[3] = {-1.0, -1.0, -1.0};
    if (fields.size() == 3) {
      for (int i = 0; i < 3; ++i) scanReal(fields.at(i), v[i]);
    }
    const bool ok = v[0] >= 0.0 && v[1] >= 0.0 && v[2] >= 0.0;
    for (int i = 0; i < 3; ++i) out[i] = ok ? v[i] : def[i];
  }

 private:
  // Common fetch for the real and triple keys; integer keys go through readInt instead and don't
  // use this length limit.
  QString text(const char* key, const QString& def) const {
    return ini_.readString(section_, QLatin1String(key), def, kRealTextMax);
  }

  const mv::IniFile& ini_;
  const QString& section_;
};

// Counterpart of Reader, with one method for each text form. It also holds references, and each
// call changes the ini passed in.
class Writer {
 public:
  Writer(mv::IniFile& ini, const QString& section) : ini_(ini), section_(section) {}

  void put(const char* key, const QString& value) { ini_.writeString(section_, QLatin1String(key), value); }
  void integer(const char* key, int v) { put(key, mv::formatInt(v)); }
  // Any non-zero flag is stored as "1", so a 7 in memory comes back as 1 after a write and a read.
  void boolean(const char* key, int v) { put(key, v ? QStringLiteral("1") : QStringLiteral("0")); }
  // Digits beyond `decimals` are lost in the file: 12.34 is stored as "12.3" and read back as
  // 12.3.
  void real(const char* key, double v, int decimals = 1) { put(key, mv::formatFixed(v, decimals)); }

 private:
  mv::IniFile& ini_;
  const QString& section_;
};

// Zero and even numbers fail. Negative odd numbers fail too, since -3 % 2 is -1 in C++.
bool odd(int v) { return v >= 0 && v % 2 == 1; }
bool byteRange(int v) { return v >= 0 && v <= 255; }
bool notNegative(int v) { return v >= 0; }

}  // namespace

// The three top-level ints have no initialisers in the class, so they hold no defined value until
// Init has run.
CExtractRegionParam::CExtractRegionParam() { Init(); }

// Goes through operator=, which keeps the list of fields in one place. A top-level int missing
// there would be left without a defined value in a copy.
CExtractRegionParam::CExtractRegionParam(const CExtractRegionParam& other) { *this = other; }

CExtractRegionParam::~CExtractRegionParam() = default;

CExtractRegionParam& CExtractRegionParam::operator=(const CExtractRegionParam& other) {
  if (this == &other) return *this;
  EXTRACT_REGION_RESIZE_RATE = other.EXTRACT_REGION_RESIZE_RATE;
  LOAD_MASK_IMAGE = other.LOAD_MASK_IMAGE;
  EXTRACT_REGION_TYPE = other.EXTRACT_REGION_TYPE;
  // The sub-records are assigned whole, arrays included, so a field added inside one of them needs
  // no change here.
  ThresholdParams = other.ThresholdParams;
  EdgeParams = other.EdgeParams;
  TrayParams = other.TrayParams;
  WatershedParams = other.WatershedParams;
  return *this;
}

void CExtractRegionParam::Init() {
  EXTRACT_REGION_RESIZE_RATE = 90;
  LOAD_MASK_IMAGE = 0;
  EXTRACT_REGION_TYPE = 4;
  // An empty brace list brings back the initialisers written in the struct, so those defaults are
  // stated only there.
  ThresholdParams = tagTHRESHOLD_PARAMS{};
  EdgeParams = tagEDGE_PARAMS{};
  TrayParams = tagTRAY_PARAMS{};
  WatershedParams = tagWATERSHED_PARAMS{};
}

void CExtractRegionParam::ReadIni(const mv::IniFile& ini, const QString& section) {
  const Reader r(ini, section);
  // Fallbacks come from this fresh object and not from the current one, so a missing key resets
  // its field instead of keeping an earlier value. The constructor calls only Init, so creating it
  // here starts no further read.
  const CExtractRegionParam d;  // the defaults
  const auto atLeastOne = [](int v) { return v >= 1; };

  // The two ends are treated differently: 0 or less takes the default 90, while anything above the
  // maximum is held at 100 below.
  EXTRACT_REGION_RESIZE_RATE = r.checked("EXTRACT_REGION_RESIZE_RATE", d.EXTRACT_REGION_RESIZE_RATE, atLeastOne);
  // Every tray is worked on at this size: a hand-typed 900 would make each copy 81 times larger.
  if (EXTRACT_REGION_RESIZE_RATE > kMaxResizeRate) {
    // Must come before the assignment, or the message would show the limited value in place of the
    // stored one.
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CExtractRegionParam::ReadIni"),
                         QStringLiteral("EXTRACT_REGION_RESIZE_RATE %1 limited to %2")
                             .arg(EXTRACT_REGION_RESIZE_RATE)
                             .arg(kMaxResizeRate));
    EXTRACT_REGION_RESIZE_RATE = kMaxResizeRate;
  }
  // Kept as read, so a stored 2 stays 2 in memory until WriteIni turns it into "1".
  LOAD_MASK_IMAGE = r.integer("LOAD_MASK_IMAGE", d.LOAD_MASK_IMAGE);
  EXTRACT_REGION_TYPE = r.checked("EXTRACT_REGION_TYPE", d.EXTRACT_REGION_TYPE, [](int v) { return v >= 0 && v <= 5; });

  tagTHRESHOLD_PARAMS& t = ThresholdParams;
  const tagTHRESHOLD_PARAMS& td = d.ThresholdParams;
  t.CONICAL_ADJUSTMENT = r.integer("CONICAL_ADJUSTMENT", td.CONICAL_ADJUSTMENT);
  t.SMOOTH_FILTER_TYPE = r.integer("SMOOTH_FILTER_TYPE", td.SMOOTH_FILTER_TYPE);
  // The filter and block sizes must be odd: a stored 14 is not rounded but replaced by the default
  // 15.
  t.SMOOTH_FILTER_SIZE_1 = r.checked("SMOOTH_FILTER_SIZE_1", td.SMOOTH_FILTER_SIZE_1, odd);
  t.SMOOTH_FILTER_SIZE_2 = r.checked("SMOOTH_FILTER_SIZE_2", td.SMOOTH_FILTER_SIZE_2, odd);
  t.SMOOTH_FILTER_SIGMA_1 = r.real("SMOOTH_FILTER_SIGMA_1", td.SMOOTH_FILTER_SIGMA_1);
  t.SMOOTH_FILTER_SIGMA_2 = r.real("SMOOTH_FILTER_SIGMA_2", td.SMOOTH_FILTER_SIGMA_2);
  t.THRESH_TYPE = r.integer("THRESH_TYPE", td.THRESH_TYPE);
  t.THRESHOLD = r.checked("THRESHOLD", td.THRESHOLD, byteRange);
  t.ADAPTIVE_BLOCK_SIZE = r.checked("ADAPTIVE_BLOCK_SIZE", td.ADAPTIVE_BLOCK_SIZE, odd);
  // The offset may be negative; an empty or unreadable value takes the default
  // (reading it as -1.0 would silently change the adaptive thresholds).
  t.ADAPTIVE_OFFSET = r.signedReal("ADAPTIVE_OFFSET", td.ADAPTIVE_OFFSET);

  tagEDGE_PARAMS& e = EdgeParams;
  const tagEDGE_PARAMS& ed = d.EdgeParams;
  // Zero passes for these reals, as only values below 0.0 are refused.
  e.CANNY_EDGE_THRESHOLD_1 = r.real("CANNY_EDGE_THRESHOLD_1", ed.CANNY_EDGE_THRESHOLD_1);
  e.CANNY_EDGE_THRESHOLD_2 = r.real("CANNY_EDGE_THRESHOLD_2", ed.CANNY_EDGE_THRESHOLD_2);
  e.CANNY_DILATE = r.checked("CANNY_DILATE", ed.CANNY_DILATE, notNegative);
  // WriteIni stores this key in hex, and readInt takes that form: "0x1ff" is read as 511.
  e.CANNY_IMAGE_TYPE = r.checked("CANNY_IMAGE_TYPE", ed.CANNY_IMAGE_TYPE, notNegative);
  e.OPENING = r.checked("OPENING", ed.OPENING, notNegative);
  e.EDGE_AREA_LIMIT = r.real("EDGE_AREA_LIMIT", ed.EDGE_AREA_LIMIT);
  e.EDGE_AREA_LIMIT_LV1 = r.real("EDGE_AREA_LIMIT_LV1", ed.EDGE_AREA_LIMIT_LV1);
  e.EDGE_AREA_PER_PERIMETER_LIMIT = r.real("EDGE_AREA_PER_PERIMETER_LIMIT", ed.EDGE_AREA_PER_PERIMETER_LIMIT);
  e.EDGE_AREA_PER_PERIMETER_LIMIT_LV1 =
      r.real("EDGE_AREA_PER_PERIMETER_LIMIT_LV1", ed.EDGE_AREA_PER_PERIMETER_LIMIT_LV1);
  e.MASK_AREA_LIMIT = r.real("MASK_AREA_LIMIT", ed.MASK_AREA_LIMIT);
  e.MASK_AREA_LIMIT_LV1 = r.real("MASK_AREA_LIMIT_LV1", ed.MASK_AREA_LIMIT_LV1);
  e.MASK_AREA_PER_PERIMETER_LIMIT = r.real("MASK_AREA_PER_PERIMETER_LIMIT", ed.MASK_AREA_PER_PERIMETER_LIMIT);
  e.MASK_AREA_PER_PERIMETER_LIMIT_LV1 =
      r.real("MASK_AREA_PER_PERIMETER_LIMIT_LV1", ed.MASK_AREA_PER_PERIMETER_LIMIT_LV1);
  // The target is the member array itself. It always receives three values, either the stored
  // triple or the default one.
  r.bytes("BACK_COLOR_LAB", ed.BACK_COLOR_LAB, e.BACK_COLOR_LAB);
  r.bytes("BACK_TOLERANCE_LAB", ed.BACK_TOLERANCE_LAB, e.BACK_TOLERANCE_LAB);
  r.reals("BACK_STD_DEV_LIMIT_LAB", ed.BACK_STD_DEV_LIMIT_LAB, e.BACK_STD_DEV_LIMIT_LAB);
  e.BACK_COLOR_RECT_THICK = r.integer("BACK_COLOR_RECT_THICK", ed.BACK_COLOR_RECT_THICK);

  tagTRAY_PARAMS& y = TrayParams;
  const tagTRAY_PARAMS& yd = d.TrayParams;
  y.CANNY_THRESHOLD_BLUE_1 = r.real("CANNY_THRESHOLD_BLUE_1", yd.CANNY_THRESHOLD_BLUE_1);
  y.CANNY_THRESHOLD_BLUE_2 = r.real("CANNY_THRESHOLD_BLUE_2", yd.CANNY_THRESHOLD_BLUE_2);
  y.TRAY_SATURATION_MIN = r.checked("TRAY_SATURATION_MIN", yd.TRAY_SATURATION_MIN, byteRange);
  y.TRAY_SATURATION_MAX = r.checked("TRAY_SATURATION_MAX", yd.TRAY_SATURATION_MAX, byteRange);
  y.TRAY_HUE_BASE = r.checked("TRAY_HUE_BASE", yd.TRAY_HUE_BASE, byteRange);
  y.TRAY_HUE_RANGE = r.checked("TRAY_HUE_RANGE", yd.TRAY_HUE_RANGE, byteRange);
  // The last three tray keys have no range check, so a TRAY_BLUE_RATE of -4 is taken as it is.
  y.TRAY_BLUE_RATE = r.integer("TRAY_BLUE_RATE", yd.TRAY_BLUE_RATE);
  y.TRAY_BLUE_BASE = r.integer("TRAY_BLUE_BASE", yd.TRAY_BLUE_BASE);
  y.TRAY_SIMPLE_MODE = r.integer("TRAY_SIMPLE_MODE", yd.TRAY_SIMPLE_MODE);

  tagWATERSHED_PARAMS& w = WatershedParams;
  const tagWATERSHED_PARAMS& wd = d.WatershedParams;
  // The integer watershed keys are checked for a negative value only; there is no upper limit.
  w.WATERSHED_MORPHOLOGY_ELEMENT =
      r.checked("WATERSHED_MORPHOLOGY_ELEMENT", wd.WATERSHED_MORPHOLOGY_ELEMENT, notNegative);
  w.WATERSHED_MORPHOLOGY_ERODE = r.checked("WATERSHED_MORPHOLOGY_ERODE", wd.WATERSHED_MORPHOLOGY_ERODE, notNegative);
  w.WATERSHED_MORPHOLOGY_THRESHOLD =
      r.checked("WATERSHED_MORPHOLOGY_THRESHOLD", wd.WATERSHED_MORPHOLOGY_THRESHOLD, notNegative);
  w.WATERSHED_TRAY_REGION_AVG_L = r.checked("WATERSHED_TRAY_REGION_AVG_L", wd.WATERSHED_TRAY_REGION_AVG_L, notNegative);
  w.WATERSHED_TRAY_REGION_TOLERANCE_L =
      r.checked("WATERSHED_TRAY_REGION_TOLERANCE_L", wd.WATERSHED_TRAY_REGION_TOLERANCE_L, notNegative);
  w.WATERSHED_TRAY_MAX_REGION_SDV_L =
      r.checked("WATERSHED_TRAY_MAX_REGION_SDV_L", wd.WATERSHED_TRAY_MAX_REGION_SDV_L, notNegative);
  w.WATERSHED_TRAY_MIN_REGION_AREA =
      r.checked("WATERSHED_TRAY_MIN_REGION_AREA", wd.WATERSHED_TRAY_MIN_REGION_AREA, notNegative);
  w.WATERSHED_BACKLIGHT_REGION_AVG_L =
      r.checked("WATERSHED_BACKLIGHT_REGION_AVG_L", wd.WATERSHED_BACKLIGHT_REGION_AVG_L, notNegative);
  w.WATERSHED_BACKLIGHT_REGION_TOLERANCE_L =
      r.checked("WATERSHED_BACKLIGHT_REGION_TOLERANCE_L", wd.WATERSHED_BACKLIGHT_REGION_TOLERANCE_L, notNegative);
  w.WATERSHED_BACKLIGHT_MAX_REGION_SDV_L =
      r.checked("WATERSHED_BACKLIGHT_MAX_REGION_SDV_L", wd.WATERSHED_BACKLIGHT_MAX_REGION_SDV_L, notNegative);
  w.WATERSHED_OBJECT_REGION_L = r.checked("WATERSHED_OBJECT_REGION_L", wd.WATERSHED_OBJECT_REGION_L, notNegative);
  // The 2 applies to the default text only. A stored "0.125" is read in full, though WriteIni
  // would shorten it to two decimals.
  w.WATERSHED_LABEL_RESIZE_RATE = r.real("WATERSHED_LABEL_RESIZE_RATE", wd.WATERSHED_LABEL_RESIZE_RATE, 2);
}

// The order of the calls sets the key order in an empty section. The key names must match those in
// ReadIni letter for letter, or a saved value is replaced by its default at the next read.
void CExtractRegionParam::WriteIni(mv::IniFile& ini, const QString& section) const {
  Writer w(ini, section);

  w.integer("EXTRACT_REGION_RESIZE_RATE", EXTRACT_REGION_RESIZE_RATE);
  // Flags use boolean() and numbers integer(); swapping them would turn a value such as 4 into
  // "1".
  w.boolean("LOAD_MASK_IMAGE", LOAD_MASK_IMAGE);
  w.integer("EXTRACT_REGION_TYPE", EXTRACT_REGION_TYPE);

  const tagTHRESHOLD_PARAMS& t = ThresholdParams;
  w.boolean("CONICAL_ADJUSTMENT", t.CONICAL_ADJUSTMENT);
  w.integer("SMOOTH_FILTER_TYPE", t.SMOOTH_FILTER_TYPE);
  w.integer("SMOOTH_FILTER_SIZE_1", t.SMOOTH_FILTER_SIZE_1);
  w.integer("SMOOTH_FILTER_SIZE_2", t.SMOOTH_FILTER_SIZE_2);
  w.real("SMOOTH_FILTER_SIGMA_1", t.SMOOTH_FILTER_SIGMA_1);
  w.real("SMOOTH_FILTER_SIGMA_2", t.SMOOTH_FILTER_SIGMA_2);
  w.integer("THRESH_TYPE", t.THRESH_TYPE);
  w.integer("THRESHOLD", t.THRESHOLD);
  w.integer("ADAPTIVE_BLOCK_SIZE", t.ADAPTIVE_BLOCK_SIZE);
  w.real("ADAPTIVE_OFFSET", t.ADAPTIVE_OFFSET);

  const tagEDGE_PARAMS& e = EdgeParams;
  w.real("CANNY_EDGE_THRESHOLD_1", e.CANNY_EDGE_THRESHOLD_1);
  w.real("CANNY_EDGE_THRESHOLD_2", e.CANNY_EDGE_THRESHOLD_2);
  w.integer("CANNY_DILATE", e.CANNY_DILATE);
  w.put("CANNY_IMAGE_TYPE", alternateHex(e.CANNY_IMAGE_TYPE));
  w.integer("OPENING", e.OPENING);
  w.real("EDGE_AREA_LIMIT", e.EDGE_AREA_LIMIT);
  w.real("EDGE_AREA_LIMIT_LV1", e.EDGE_AREA_LIMIT_LV1);
  w.real("EDGE_AREA_PER_PERIMETER_LIMIT", e.EDGE_AREA_PER_PERIMETER_LIMIT);
  w.real("EDGE_AREA_PER_PERIMETER_LIMIT_LV1", e.EDGE_AREA_PER_PERIMETER_LIMIT_LV1);
  w.real("MASK_AREA_LIMIT", e.MASK_AREA_LIMIT);
  w.real("MASK_AREA_LIMIT_LV1", e.MASK_AREA_LIMIT_LV1);
  w.real("MASK_AREA_PER_PERIMETER_LIMIT", e.MASK_AREA_PER_PERIMETER_LIMIT);
  w.real("MASK_AREA_PER_PERIMETER_LIMIT_LV1", e.MASK_AREA_PER_PERIMETER_LIMIT_LV1);
  // The comma directly follows each number, as scanThreeInts requires when it reads the text back.
  w.put("BACK_COLOR_LAB", threeInts(e.BACK_COLOR_LAB));
  w.put("BACK_TOLERANCE_LAB", threeInts(e.BACK_TOLERANCE_LAB));
  w.put("BACK_STD_DEV_LIMIT_LAB", mv::formatFixed(e.BACK_STD_DEV_LIMIT_LAB[0], 1) + QStringLiteral(", ") +
                                      mv::formatFixed(e.BACK_STD_DEV_LIMIT_LAB[1], 1) + QStringLiteral(", ") +
                                      mv::formatFixed(e.BACK_STD_DEV_LIMIT_LAB[2], 1));
  w.integer("BACK_COLOR_RECT_THICK", e.BACK_COLOR_RECT_THICK);

  const tagTRAY_PARAMS& y = TrayParams;
  w.real("CANNY_THRESHOLD_BLUE_1", y.CANNY_THRESHOLD_BLUE_1);
  w.real("CANNY_THRESHOLD_BLUE_2", y.CANNY_THRESHOLD_BLUE_2);
  w.integer("TRAY_SATURATION_MIN", y.TRAY_SATURATION_MIN);
  w.integer("TRAY_SATURATION_MAX", y.TRAY_SATURATION_MAX);
  w.integer("TRAY_HUE_BASE", y.TRAY_HUE_BASE);
  w.integer("TRAY_HUE_RANGE", y.TRAY_HUE_RANGE);
  w.integer("TRAY_BLUE_RATE", y.TRAY_BLUE_RATE);
  w.integer("TRAY_BLUE_BASE", y.TRAY_BLUE_BASE);
  w.integer("TRAY_SIMPLE_MODE", y.TRAY_SIMPLE_MODE);

  // Named s because w is the Writer here, whereas in ReadIni w is the watershed record.
  const tagWATERSHED_PARAMS& s = WatershedParams;
  w.integer("WATERSHED_MORPHOLOGY_ELEMENT", s.WATERSHED_MORPHOLOGY_ELEMENT);
  w.integer("WATERSHED_MORPHOLOGY_ERODE", s.WATERSHED_MORPHOLOGY_ERODE);
  w.integer("WATERSHED_MORPHOLOGY_THRESHOLD", s.WATERSHED_MORPHOLOGY_THRESHOLD);
  w.integer("WATERSHED_TRAY_REGION_AVG_L", s.WATERSHED_TRAY_REGION_AVG_L);
  w.integer("WATERSHED_TRAY_REGION_TOLERANCE_L", s.WATERSHED_TRAY_REGION_TOLERANCE_L);
  w.integer("WATERSHED_TRAY_MAX_REGION_SDV_L", s.WATERSHED_TRAY_MAX_REGION_SDV_L);
  w.integer("WATERSHED_TRAY_MIN_REGION_AREA", s.WATERSHED_TRAY_MIN_REGION_AREA);
  w.integer("WATERSHED_BACKLIGHT_REGION_AVG_L", s.WATERSHED_BACKLIGHT_REGION_AVG_L);
  w.integer("WATERSHED_BACKLIGHT_REGION_TOLERANCE_L", s.WATERSHED_BACKLIGHT_REGION_TOLERANCE_L);
  w.integer("WATERSHED_BACKLIGHT_MAX_REGION_SDV_L", s.WATERSHED_BACKLIGHT_MAX_REGION_SDV_L);
  w.integer("WATERSHED_OBJECT_REGION_L", s.WATERSHED_OBJECT_REGION_L);
  // One decimal would not hold the default 0.25, so a save and a load would change the setting.
  w.real("WATERSHED_LABEL_RESIZE_RATE", s.WATERSHED_LABEL_RESIZE_RATE, 2);
}
