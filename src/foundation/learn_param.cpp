/*
 * Keeps the learning settings and the feature-kind table, with one key table, kKeys, driving
 * defaults, assignment, comparison, ini reading and ini writing. Each entry points at the member
 * it stands for, so those methods are loops over the table instead of lists of fields. The feature
 * kinds carry their own switches and their ranges in the feature vector; the mask, the active
 * count, the vector length and the parameter label are computed from them. The ranges depend on
 * REGION_COUNT, so code that changes that field directly must call UpdateFeatureLayout afterwards;
 * Init and ReadIni do it themselves.
 */
#include "foundation/learn_param.h"

#include "foundation/log_manager.h"
#include "foundation/settings_values.h"
#include "platform/ini_file.h"

#include <algorithm>

namespace {

using P = CLearnParam;

// Tells which member pointer of a Key is set. FeatureSwitches stands for the whole block of
// per-kind switches and has neither, so loops must branch on the kind before they dereference.
enum class Kind { Int, Real, FeatureSwitches };

// One entry of the ini form, in file order. An int below `below` is replaced
// by `replacement` (no bound when below is kNoBound); a switch is written as
// 0 or 1.
struct Key {
  Kind kind;
  const char* key;
  int P::*intField;
  double P::*realField;
  // Holds the default of an int setting too; a double represents every 32-bit int exactly, so the
  // cast back loses nothing.
  double def;
  int below;
  int replacement;
  bool isSwitch;
};

// The smallest int, written as a subtraction because 2147483648 itself does not fit into an int.
// No int value lies below it, so it can stand for "no bound".
constexpr int kNoBound = -2147483647 - 1;

// The replacement need not be the bound or the default. REGION_COUNT (3, 2, 3) turns 1 into 3, not
// 2; FEATURE_IGNORE_DIM_1 (15, 0, 0) defaults to 15 but turns -3 into 0.
constexpr Key i(const char* key, int P::*field, int def, int below = kNoBound, int replacement = 0) {
  return Key{Kind::Int, key, field, nullptr, double(def), below, replacement, false};
}
// The switch flag matters for writing only; reading stores the number found in the file.
constexpr Key sw(const char* key, int P::*field, int def) {
  return Key{Kind::Int, key, field, nullptr, double(def), kNoBound, 0, true};
}
constexpr Key r(const char* key, double P::*field, double def) {
  return Key{Kind::Real, key, nullptr, field, def, kNoBound, 0, false};
}
constexpr Key switches() { return Key{Kind::FeatureSwitches, "", nullptr, nullptr, 0, kNoBound, 0, true}; }

// A setting must have an entry here to take part in Init, assignment, comparison and the ini form.
// The int and double members have no initialisers of their own, so one left out would stay
// indeterminate after construction. The constexpr builders let the array be initialised at compile
// time, so a global CLearnParam in another source file can already rely on it.
const Key kKeys[] = {
    i("LEARNING_RECOGNIZE_MODE", &P::LEARNING_RECOGNIZE_MODE, 0),
    i("LEARNING_RECOGNIZE_MODE_SUB_1", &P::LEARNING_RECOGNIZE_MODE_SUB_1, 0),
    i("LEARNING_RECOGNIZE_MODE_SUB_2", &P::LEARNING_RECOGNIZE_MODE_SUB_2, 0),
    i("LEARNING_RECOGNIZE_MODE_AUTO_GROUP", &P::LEARNING_RECOGNIZE_MODE_AUTO_GROUP, 0),
    i("LEARNING_RECOGNIZE_MODE_USER_GROUP", &P::LEARNING_RECOGNIZE_MODE_USER_GROUP, 0),
    i("SECOND_RECOG_TYPE", &P::SECOND_RECOG_TYPE, 0),
    i("SECOND_RECOG_HIGH_RELIABILITY_TYPE", &P::SECOND_RECOG_HIGH_RELIABILITY_TYPE, 8),
    i("SECOND_RECOG_CHANGE_RELIABILITY_TYPE", &P::SECOND_RECOG_CHANGE_RELIABILITY_TYPE, 14),
    i("SECOND_RECOG_CHANGE_CODE_TYPE", &P::SECOND_RECOG_CHANGE_CODE_TYPE, 14),
    i("SECOND_RECOG_RANK", &P::SECOND_RECOG_RANK, 4),
    switches(),
    i("EXTRACT_ALL_FEATURE", &P::EXTRACT_ALL_FEATURE, 1),
    i("EXTRACT_FEATURE_RESIZE_RATE", &P::EXTRACT_FEATURE_RESIZE_RATE, 50, 1, 50),
    i("CO_OC_MATRIX_DIST_1", &P::CO_OC_MATRIX_DIST_1, 1, 1, 1),
    i("CO_OC_MATRIX_DIST_2", &P::CO_OC_MATRIX_DIST_2, 10, 1, 10),
    i("COLOR_TYPE", &P::COLOR_TYPE, 1),
    i("COLOR_STATISTIC_TYPE", &P::COLOR_STATISTIC_TYPE, 0, 0, 0),
    i("REGION_TYPE", &P::REGION_TYPE, 0, 0, 0),
    i("REGION_COUNT", &P::REGION_COUNT, 3, 2, 3),
    i("FEATURE_IGNORE_DIM_1", &P::FEATURE_IGNORE_DIM_1, 15, 0, 0),
    i("FEATURE_IGNORE_DIM_2", &P::FEATURE_IGNORE_DIM_2, 0, 0, 0),
    i("MAX_NEAREST_NEIGHBOR_DATA_COUNT", &P::MAX_NEAREST_NEIGHBOR_DATA_COUNT, 5, 1, 5),
    i("ACTIVE_VARS", &P::ACTIVE_VARS, 3, 0, 3),
    i("MAX_TREE_COUNT", &P::MAX_TREE_COUNT, 70, 0, 70),
    r("INIT_EXCLUDE_SCORE", &P::INIT_EXCLUDE_SCORE, 100.0),
    r("HIGH_RELIABILITY_SCORE", &P::HIGH_RELIABILITY_SCORE, 20.0),
    r("HIGH_RELIABILITY_RATE", &P::HIGH_RELIABILITY_RATE, 1.5),
    r("HIGH_RELIABILITY_DIST", &P::HIGH_RELIABILITY_DIST, 0.5),
    i("CORRECT_RELIABILITY", &P::CORRECT_RELIABILITY, 1),
    sw("IS_REALTIME_LEARNING", &P::IS_REALTIME_LEARNING, 1),
    i("MAX_REALTIME_DATA_COUNT", &P::MAX_REALTIME_DATA_COUNT, 0, 0, 0),
    i("MAX_LEARNING_DATA_COUNT", &P::MAX_LEARNING_DATA_COUNT, 1000, 0, 1000),
    i("MAX_LEARNING_DATA_DAYS", &P::MAX_LEARNING_DATA_DAYS, 0, 0, 0),
    i("RESULT_ERROR_RATE", &P::RESULT_ERROR_RATE, 5, 0, 5),
    i("LEARNING_DATA_TYPE", &P::LEARNING_DATA_TYPE, 23, 0, 23),
    i("MAX_SUB_LEARNING_DATA_COUNT", &P::MAX_SUB_LEARNING_DATA_COUNT, 100, 0, 100),
    i("MAX_GROUP_LEARNING_DATA_COUNT", &P::MAX_GROUP_LEARNING_DATA_COUNT, 100, 0, 100),
    i("GROUP_LEARNING_RANK", &P::GROUP_LEARNING_RANK, 5, 1, 5),
    sw("RANDOM_SAMPLING", &P::RANDOM_SAMPLING, 0),
};

std::vector<FeatureKindInfo> makeBuiltInTable() {
  struct Row {
    const char16_t* name;
    const char* code;
    int enabled;
  };
  // Row order must match KRFeatureKindId: ids are handed out by position, and the other methods
  // use an id as an index. The code is the ini key of the kind's switch, so changing one makes
  // existing files lose that switch.
  static const Row rows[] = {
      {u"面積 円形度", "AREA", 1},
      {u"重心", "CENTER", 1},
      {u"外接四角形", "CIRCUMSCRIBED_BOX", 1},
      {u"輪郭Huﾓｰﾒﾝﾄ", "CONTOUR_HU", 1},
      {u"彩度Huﾓｰﾒﾝﾄ", "IMG_S_HU", 1},
      {u"同時生起行列１", "CO_OC_MATRIX_1", 0},
      {u"同時生起行列２", "CO_OC_MATRIX_2", 0},
      {u"texton特長", "TEXTON", 1},
      {u"AveSdv（全体）", "AVE_SDV_WHOLE", 1},
      {u"AveSdv（領域）", "AVE_SDV_REGION", 1},
      {u"MorAveSdv（全体）", "MOR_AVE_SDV_WHOLE", 1},
      {u"MorAveSdv（領域）", "MOR_AVE_SDV_REGION", 1},
      {u"Mode（全体）", "MODE_WHOLE", 1},
      {u"Mode（領域）", "MODE_REGION", 1},
  };
  std::vector<FeatureKindInfo> table;
  table.reserve(FEATURE_KIND_COUNT + 1);
  int id = 0;
  for (const Row& row : rows) {
    FeatureKindInfo info;
    info.id = id++;
    info.name = QString::fromUtf16(row.name);
    info.code = QString::fromLatin1(row.code);
    info.enabled = row.enabled;
    table.push_back(info);
  }
  // The closing record has neither name nor code. Loops over the kinds stop before it, so its
  // enabled value never reaches the mask or the ini file.
  FeatureKindInfo closing;
  closing.id = FEATURE_KIND_COUNT;
  closing.enabled = 1;
  table.push_back(closing);
  return table;
}

// Values per kind: fixed, or times n for the per-sub-region kinds.
int kindDims(int kind, int n) {
  // The zeros at 9, 11 and 13 are not returned, because the switch below handles those kinds. The
  // other entries add up to 66, and the regional kinds add 6n + 6n + 3n.
  static const int fixed[FEATURE_KIND_COUNT] = {2, 3, 3, 7, 7, 10, 10, 9, 6, 0, 6, 0, 3, 0};
  switch (kind) {
    case FEATURE_KIND_AVE_SDV_REGION:
    case FEATURE_KIND_MOR_AVE_SDV_REGION:
      return 6 * n;
    case FEATURE_KIND_MODE_REGION:
      return 3 * n;
    default:
      return (kind >= 0 && kind < FEATURE_KIND_COUNT) ? fixed[kind] : 0;
  }
}

// An unknown mode gives one blank instead of nothing, so the label keeps a visible place for it.
QString modeLetters(int mode) {
  switch (mode) {
    case 0: return QStringLiteral("M");
    case 1: return QStringLiteral("R");
    case 2: return QStringLiteral("RC");
    case 3: return QStringLiteral("N");
    case 4: return QStringLiteral("B");
    default: return QStringLiteral(" ");
  }
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. Init
// copies the table, and layouts or switches set on one parameter set do not reach it.
const std::vector<FeatureKindInfo>& CLearnParam::BuiltInFeatureKinds() {
  static const std::vector<FeatureKindInfo> table = makeBuiltInTable();
  return table;
}

CLearnParam& CLearnParam::operator=(const CLearnParam& other) {
  if (this == &other) return *this;
  for (const Key& k : kKeys) {
    if (k.kind == Kind::FeatureSwitches) continue;
    if (k.kind == Kind::Int) this->*k.intField = other.*k.intField;
    else this->*k.realField = other.*k.realField;
  }
  // Ranges travel with the records, so the copy needs no new layout.
  m_featureKinds = other.m_featureKinds;
  return *this;
}

bool CLearnParam::operator==(const CLearnParam& other) const {
  for (const Key& k : kKeys) {
    if (k.kind == Kind::FeatureSwitches) continue;
    if (k.kind == Kind::Int) {
      if (this->*k.intField != other.*k.intField) return false;
    } else if (this->*k.realField != other.*k.realField) {
      return false;
    }
  }
  // Compares names, codes and ranges as well as switches, so a table not yet laid out differs from
  // one that is.
  return m_featureKinds == other.m_featureKinds;
}

void CLearnParam::Init() {
  for (const Key& k : kKeys) {
    if (k.kind == Kind::FeatureSwitches) continue;
    if (k.kind == Kind::Int) this->*k.intField = static_cast<int>(k.def);
    else this->*k.realField = k.def;
  }
  // Replaces the table as a whole, which also brings it back after FreeFeatureKinds.
  m_featureKinds = BuiltInFeatureKinds();
  // Laid out at once: a table with the built-in -1 counts would hand a
  // negative length to the first owner that asks for the mask.
  UpdateFeatureLayout();
}

// Places the kinds end to end with a running index. For n = 3, AVE_SDV_REGION has 18 values and
// takes [57, 75), so MOR_AVE_SDV_WHOLE starts at 75, and MODE_REGION ends at 111. Disabled kinds
// keep their range, so turning a switch moves no index.
void CLearnParam::UpdateFeatureLayout() {
  if (m_featureKinds.empty()) return;
  const int kinds = std::min<int>(FEATURE_KIND_COUNT, static_cast<int>(m_featureKinds.size()));
  int next = 0;
  for (int k = 0; k < kinds; ++k) {
    FeatureKindInfo& info = m_featureKinds[static_cast<size_t>(k)];
    info.dims = kindDims(k, REGION_COUNT);
    info.first = next;
    info.end = next + info.dims;
    next = info.end;
  }
  // A table without its closing record has no place for the total, and GetFeatureLength then
  // reports 0.
  if (static_cast<int>(m_featureKinds.size()) > FEATURE_KIND_COUNT) {
    m_featureKinds[FEATURE_KIND_COUNT].dims = next;
  }
}

void CLearnParam::GetFeatureMask(std::vector<int>& mask) const {
  const int length = GetFeatureLength();
  mask.assign(static_cast<size_t>(std::max(0, length)), 0);
  const int kinds = std::min<int>(FEATURE_KIND_COUNT, static_cast<int>(m_featureKinds.size()));
  for (int k = 0; k < kinds; ++k) {
    const FeatureKindInfo& info = m_featureKinds[static_cast<size_t>(k)];
    if (info.enabled == 0) continue;
    // The table is a public member, so the range is clamped to the mask before writing. A record
    // still at -1 marks nothing.
    const int first = std::max(0, info.first);
    const int end = std::min(length, info.end);
    for (int d = first; d < end; ++d) mask[static_cast<size_t>(d)] = 1;
  }
}

// The mask holds just 0 and 1, so its sum is the number of active values: 111 - 20 = 91 with the
// defaults.
int CLearnParam::GetActiveFeatureCount() const {
  std::vector<int> mask;
  GetFeatureMask(mask);
  int count = 0;
  for (int v : mask) count += v;
  return count;
}

int CLearnParam::GetFeatureLength() const {
  if (static_cast<int>(m_featureKinds.size()) <= FEATURE_KIND_COUNT) return 0;
  // A closing record not laid out holds -1, which is reported as length 0.
  return std::max(0, m_featureKinds[FEATURE_KIND_COUNT].dims);
}

// The closing record's id, 14, also gives false, although its enabled value is 1.
bool CLearnParam::IsFeatureEnabled(int kind) const {
  if (kind < 0 || kind >= FEATURE_KIND_COUNT || kind >= static_cast<int>(m_featureKinds.size())) {
    return false;
  }
  return m_featureKinds[static_cast<size_t>(kind)].enabled != 0;
}

// Each setting falls back to its key's default, not to its present value, so reading a short file
// also resets the settings it does not mention.
void CLearnParam::ReadIni(const mv::IniFile& ini, const QString& section) {
  for (const Key& k : kKeys) {
    switch (k.kind) {
      case Kind::Int: {
        int v = ini.readInt(section, QLatin1String(k.key), static_cast<int>(k.def));
        if (k.below != kNoBound && v < k.below) v = k.replacement;
        this->*k.intField = v;
        break;
      }
      case Kind::Real: {
        // An empty or unreadable value would turn into -1.0, which silently
        // switches the exclusion and reliability tests off; it takes the
        // key's default instead. A negative value written on purpose stays.
        this->*k.realField = krini::readReal(ini, section, QLatin1String(k.key), k.def, 1).value_or(k.def);
        break;
      }
      case Kind::FeatureSwitches: {
        // A missing switch reads as a new set holds it (the co-occurrence
        // kinds off), so that a file with a few keys of its own fits the
        // models learned with the defaults.
        const std::vector<FeatureKindInfo>& builtIn = BuiltInFeatureKinds();
        const int kinds = std::min<int>(FEATURE_KIND_COUNT, static_cast<int>(m_featureKinds.size()));
        for (int f = 0; f < kinds; ++f) {
          FeatureKindInfo& info = m_featureKinds[static_cast<size_t>(f)];
          // The built-in table is indexed by the same position, so both tables must keep the kinds
          // in the same order.
          info.enabled = ini.readInt(section, info.code, builtIn[static_cast<size_t>(f)].enabled);
        }
        break;
      }
    }
  }
  // The key table knows lower bounds only, so the upper one is applied here, before the layout
  // uses the count: 100000 becomes 16, for 66 + 240 = 306 values. The message is written first,
  // while the field still holds the value from the file.
  if (REGION_COUNT > kMaxRegionCount) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CLearnParam::ReadIni"),
                         QStringLiteral("REGION_COUNT %1 limited to %2").arg(REGION_COUNT).arg(kMaxRegionCount));
    REGION_COUNT = kMaxRegionCount;
  }
  // Must come after the loop, since REGION_COUNT follows the switches in the key table.
  UpdateFeatureLayout();
}

void CLearnParam::WriteIni(mv::IniFile& ini, const QString& section) const {
  for (const Key& k : kKeys) {
    switch (k.kind) {
      case Kind::Int: {
        const int v = this->*k.intField;
        // Bounds are not applied on writing; an out-of-range int goes out as it is and is replaced
        // at the next read.
        ini.writeString(section, QLatin1String(k.key), k.isSwitch ? krini::formatSwitch(v) : krini::formatInt(v));
        break;
      }
      case Kind::Real:
        ini.writeString(section, QLatin1String(k.key), krini::formatReal(this->*k.realField, 1));
        break;
      case Kind::FeatureSwitches: {
        const int kinds = std::min<int>(FEATURE_KIND_COUNT, static_cast<int>(m_featureKinds.size()));
        for (int f = 0; f < kinds; ++f) {
          const FeatureKindInfo& info = m_featureKinds[static_cast<size_t>(f)];
          // Writes 0 or 1 while the record keeps its number, so a set with enabled = 7 does not
          // compare equal to what is read back.
          ini.writeString(section, info.code, krini::formatSwitch(info.enabled));
        }
        break;
      }
    }
  }
}

// The two SUB modes are not part of the text, so sets differing only there look the same.
QString CLearnParam::GetRecognizeModeText() const {
  return modeLetters(LEARNING_RECOGNIZE_MODE) + u'-' + modeLetters(LEARNING_RECOGNIZE_MODE_AUTO_GROUP) + u'-' +
         modeLetters(LEARNING_RECOGNIZE_MODE_USER_GROUP);
}

// Unknown values are filled with blanks of the same width as the names, so the text is seven
// characters long in every case.
QString CLearnParam::GetColorTypeText() const {
  QString text;
  switch (COLOR_TYPE) {
    case 0: text = QStringLiteral("HSV"); break;
    case 1: text = QStringLiteral("Lab"); break;
    case 2: text = QStringLiteral("RGB"); break;
    default: text = QStringLiteral("   "); break;
  }
  switch (COLOR_STATISTIC_TYPE) {
    case 0: text += QStringLiteral("(AS)"); break;
    case 1: text += QStringLiteral("(MQ)"); break;
    default: text += QStringLiteral("    "); break;
  }
  return text;
}

QString CLearnParam::GetRegionTypeText() const {
  QString text;
  switch (REGION_TYPE) {
    case 0: text = QStringLiteral("C"); break;
    case 1: text = QStringLiteral("H"); break;
    case 2: text = QStringLiteral("E"); break;
    default: text = QStringLiteral(" "); break;
  }
  return text + krini::formatInt(REGION_COUNT);
}

QString CLearnParam::GetFeatureSwitchText() const {
  QString text;
  const int kinds = std::min<int>(FEATURE_KIND_COUNT, static_cast<int>(m_featureKinds.size()));
  // Digits follow the id order, so the two co-occurrence kinds are the sixth and seventh digits.
  for (int k = 0; k < kinds; ++k) text += m_featureKinds[static_cast<size_t>(k)].enabled != 0 ? u'1' : u'0';
  return text;
}

// The last part is padded to at least three digits and relies on a current layout. The label is
// not unique: scores, counts and limits do not enter it.
QString CLearnParam::GetParamName() const {
  return GetColorTypeText() + u'-' + GetRegionTypeText() + u'-' + GetRecognizeModeText() + u'-' +
         GetFeatureSwitchText() + u'-' + QStringLiteral("%1").arg(GetActiveFeatureCount(), 3, 10, QLatin1Char('0'));
}

// clear() alone would keep the capacity. Afterwards the length is 0, the mask is empty and every
// kind reads as disabled; UpdateFeatureLayout and ReadIni do not refill the table, but Init or an
// assignment from a filled set does.
void CLearnParam::FreeFeatureKinds() {
  m_featureKinds.clear();
  m_featureKinds.shrink_to_fit();
}
