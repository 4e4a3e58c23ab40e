/*
 * Holds the capture fields common to the camera kinds and moves them between memory and one ini
 * section. Reading checks what the file gives and falls back to a caller's set of defaults, so
 * that a derived kind can pass its own. Writing stores the input rectangle as four exclusive
 * edges, the form reading expects. The rectangle queries work on 64-bit edges: the input area is
 * clipped to the frame, the margin area is shrunk and clipped, and the extract area is built from
 * those two results. Assignment and comparison go through the virtual Copy and IsEqual, so a
 * derived set can widen them.
 */
#include "foundation/cap_param.h"

#include "foundation/cap_param_text.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// Buffer size of the text keys (characters, terminating zero included).
constexpr int kTextBuffer = 2048;

// A rectangle as four edges, right and bottom exclusive, in 64 bits so that
// edges and margins read from a damaged file cannot overflow.
struct Edges {
  long long l, t, r, b;
  // Crossed edges count as empty too, which is what margins larger than the rectangle produce.
  bool empty() const { return r <= l || b <= t; }
};

// Widens before adding, so x + width cannot overflow an int. QRect::right() and bottom() are not
// used because they return the last pixel inside, one less than the exclusive edge kept here.
Edges edgesOf(const QRect& rc) {
  return {rc.x(), rc.y(), static_cast<long long>(rc.x()) + rc.width(),
          static_cast<long long>(rc.y()) + rc.height()};
}

// Intersection; (0, 0, 0, 0) when either is empty or they do not overlap.
Edges intersect(const Edges& a, const Edges& b) {
  // Empty inputs are settled first because the max/min step below assumes ordered edges.
  if (a.empty() || b.empty()) return {0, 0, 0, 0};
  Edges r{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
  if (r.empty()) return {0, 0, 0, 0};
  return r;
}

// Edges within a frame always fit in an int.
QRect toRect(const Edges& e) {
  // A default QRect has x, y, width and height 0, so it turns back into the edges (0, 0, 0, 0).
  // GetExtractRect relies on that.
  if (e.empty()) return QRect();
  return QRect(static_cast<int>(e.l), static_cast<int>(e.t), static_cast<int>(e.r - e.l),
               static_cast<int>(e.b - e.t));
}

}  // namespace

const QRect CCapParam::kDefaultInputImageRect(0, 0, kDefaultWidth, kDefaultHeight);

// A virtual call in a constructor does not reach a derived override, so the qualified name shows
// which Init runs. A derived constructor has to run its own Init afterwards.
CCapParam::CCapParam() { CCapParam::Init(); }

CCapParam::~CCapParam() = default;

CCapParam& CCapParam::operator=(const CCapParam& src) {
  // Copy is virtual: an assignment through a CCapParam reference runs the override of the target's
  // real kind.
  Copy(src);
  return *this;
}

bool CCapParam::operator==(const CCapParam& other) const { return IsEqual(other); }

bool CCapParam::operator!=(const CCapParam& other) const { return !IsEqual(other); }

void CCapParam::Copy(const CCapParam& src) {
  if (&src == this) return;
  m_strCameraName = src.m_strCameraName;
  m_nWidth = src.m_nWidth;
  m_nHeight = src.m_nHeight;
  m_nOffsetX = src.m_nOffsetX;
  m_nOffsetY = src.m_nOffsetY;
  m_rcInputImage = src.m_rcInputImage;
  m_nMarginTop = src.m_nMarginTop;
  m_nMarginBottom = src.m_nMarginBottom;
  m_nMarginLeft = src.m_nMarginLeft;
  m_nMarginRight = src.m_nMarginRight;
}

bool CCapParam::IsEqual(const CCapParam& other) const {
  return m_strCameraName == other.m_strCameraName && m_nWidth == other.m_nWidth &&
         m_nHeight == other.m_nHeight && m_nOffsetX == other.m_nOffsetX &&
         m_nOffsetY == other.m_nOffsetY && m_rcInputImage == other.m_rcInputImage &&
         m_nMarginTop == other.m_nMarginTop && m_nMarginBottom == other.m_nMarginBottom &&
         m_nMarginLeft == other.m_nMarginLeft && m_nMarginRight == other.m_nMarginRight;
}

void CCapParam::Init() {
  m_strCameraName.clear();
  m_nWidth = kDefaultWidth;
  m_nHeight = kDefaultHeight;
  m_nOffsetX = 0;
  m_nOffsetY = 0;
  m_rcInputImage = kDefaultInputImageRect;
  m_nMarginTop = kDefaultMargin;
  m_nMarginBottom = kDefaultMargin;
  m_nMarginLeft = kDefaultMargin;
  m_nMarginRight = kDefaultMargin;
}

void CCapParam::ReadIni(const mv::IniFile& ini, const QString& section) { ReadCommonIni(ini, section, CCapParam()); }

void CCapParam::ReadCommonIni(const mv::IniFile& ini, const QString& section, const CCapParam& defaults) {
  using mv::capparam::formatIntList;
  using mv::capparam::scanIntList;

  // The name does not fall back to the defaults set; a missing NAME reads as empty.
  m_strCameraName = ini.readString(section, QStringLiteral("NAME"), QString(), kTextBuffer);

  m_nWidth = ini.readInt(section, QStringLiteral("WIDTH"), defaults.m_nWidth);
  // Zero and negative sizes are replaced, so WIDTH=0 gives the default width. The offsets below
  // have no such check and are taken as read.
  if (m_nWidth < 1) m_nWidth = defaults.m_nWidth;
  m_nHeight = ini.readInt(section, QStringLiteral("HEIGHT"), defaults.m_nHeight);
  if (m_nHeight < 1) m_nHeight = defaults.m_nHeight;
  m_nOffsetX = ini.readInt(section, QStringLiteral("OFFSET_X"), defaults.m_nOffsetX);
  m_nOffsetY = ini.readInt(section, QStringLiteral("OFFSET_Y"), defaults.m_nOffsetY);

  // The rectangle is taken when left, top and bottom are not negative and
  // right is not 0, then normalised; otherwise the default stays.
  m_rcInputImage = defaults.m_rcInputImage;
  {
    // The default goes out as text in the file's own form, so a missing key passes through the
    // same scan and test as a stored one.
    const Edges d = edgesOf(defaults.m_rcInputImage);
    const QString text = ini.readString(
        section, QStringLiteral("INPUT_IMAGE_RECT"),
        formatIntList({int(d.l), int(d.t), int(d.r), int(d.b)}), kTextBuffer);
    // Starting at -1 makes an empty text fail the test below, which leaves the default in place.
    int v[4] = {-1, -1, -1, -1};
    if (!text.isEmpty()) scanIntList(text, v, 4);
    // A negative right edge passes and is sorted out by the swap: "100, 0, -50, 80" becomes left
    // -50, right 100, width 150.
    if (v[0] >= 0 && v[1] >= 0 && v[2] != 0 && v[3] >= 0) {
      long long l = v[0], t = v[1], r = v[2], b = v[3];
      // Edges given in reverse are put in order: 300, 40, 100, 20 becomes x 100, y 20, width 200,
      // height 20.
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      // Widths beyond the int range cannot be held; such a value is garbage.
      if (r - l <= INT_MAX && b - t <= INT_MAX) {
        m_rcInputImage = QRect(int(l), int(t), int(r - l), int(b - t));
      }
    }
  }

  // The margins are taken only when all four are not negative.
  m_nMarginTop = defaults.m_nMarginTop;
  m_nMarginBottom = defaults.m_nMarginBottom;
  m_nMarginLeft = defaults.m_nMarginLeft;
  m_nMarginRight = defaults.m_nMarginRight;
  {
    const QString text = ini.readString(
        section, QStringLiteral("INPUT_IMAGE_MARGIN"),
        formatIntList({defaults.m_nMarginLeft, defaults.m_nMarginTop, defaults.m_nMarginRight,
                       defaults.m_nMarginBottom}),
        kTextBuffer);
    int v[4] = {-1, -1, -1, -1};
    if (!text.isEmpty()) scanIntList(text, v, 4);
    // One negative margin rejects all four, so file values and defaults are never mixed.
    if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0) {
      m_nMarginLeft = v[0];
      m_nMarginTop = v[1];
      m_nMarginRight = v[2];
      m_nMarginBottom = v[3];
    }
  }
}

void CCapParam::WriteIni(mv::IniFile& ini, const QString& section) const {
  using mv::capparam::formatIntList;
  using mv::formatInt;

  ini.writeString(section, QStringLiteral("NAME"), m_strCameraName);
  ini.writeString(section, QStringLiteral("WIDTH"), formatInt(m_nWidth));
  ini.writeString(section, QStringLiteral("HEIGHT"), formatInt(m_nHeight));
  ini.writeString(section, QStringLiteral("OFFSET_X"), formatInt(m_nOffsetX));
  ini.writeString(section, QStringLiteral("OFFSET_Y"), formatInt(m_nOffsetY));
  // After a read, left plus width gives back the int edge that was read, so the narrowing below
  // loses nothing.
  const Edges e = edgesOf(m_rcInputImage);
  ini.writeString(section, QStringLiteral("INPUT_IMAGE_RECT"),
                  formatIntList({int(e.l), int(e.t), int(e.r), int(e.b)}));
  ini.writeString(section, QStringLiteral("INPUT_IMAGE_MARGIN"),
                  formatIntList({m_nMarginLeft, m_nMarginTop, m_nMarginRight, m_nMarginBottom}));
}

// A quarter turn swaps only the frame's sides, not the stored rectangle. With the initial 640 x
// 480 set, the turned frame is 480 x 640 and the rectangle is clipped to 480 x 480.
QRect CCapParam::GetInputImageRect(bool turned) const {
  const Edges frame{0, 0, turned ? m_nHeight : m_nWidth, turned ? m_nWidth : m_nHeight};
  return toRect(intersect(edgesOf(m_rcInputImage), frame));
}

QRect CCapParam::GetMarginRect(bool turned) const {
  const Edges frame{0, 0, turned ? m_nHeight : m_nWidth, turned ? m_nWidth : m_nHeight};
  const Edges in = edgesOf(m_rcInputImage);
  // The margins are taken off the stored rectangle before clipping, so a part of a margin lying
  // outside the frame costs nothing inside it. The initial set gives (20, 20) to (620, 460), or
  // 600 x 440.
  const Edges shrunk{in.l + m_nMarginLeft, in.t + m_nMarginTop, in.r - m_nMarginRight,
                     in.b - m_nMarginBottom};
  return toRect(intersect(shrunk, frame));
}

QRect CCapParam::GetExtractRect(bool turned) const {
  const Edges input = edgesOf(GetInputImageRect(turned));
  Edges margin = edgesOf(GetMarginRect(turned));
  const bool allZero = margin.l == 0 && margin.t == 0 && margin.r == 0 && margin.b == 0;
  // When the margins leave nothing, the whole input area is searched instead of none of it.
  if (allZero || margin.empty()) margin = input;
  Edges e = intersect(input, margin);
  if (e.empty()) return QRect();
  // Moves the result from frame to input-image coordinates. Input (100, 50) to (500, 350) with
  // margins of 20 gives (120, 70) to (480, 330) in the frame, and (20, 20) with size 360 x 260
  // here.
  e.l -= input.l;
  e.r -= input.l;
  e.t -= input.t;
  e.b -= input.t;
  return toRect(e);
}
