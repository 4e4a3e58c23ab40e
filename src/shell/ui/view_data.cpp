#include "shell/ui/view_data.h"

#include "shell/ui/img_list.h"
#include "shell/ui/kr_picture.h"
#include "shell/ui/kr_wnd.h"
#include "shell/ui/text_draw.h"

#include "shell/string_table.h"

#include "foundation/app_context.h"
#include "foundation/kr_utility.h"
#include "model/item.h"
#include "model/result_list.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygon>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <optional>
#include <tuple>

namespace {

// The base display the layout table is drawn for.
constexpr int kBaseWidth = 1024;
constexpr int kBaseHeight = 768;
constexpr int kBand = 60;

struct LengthRule {
  int initial;
  int floor;
};
// Margin, then lengths 1 to 16 (view_lengths.h).
constexpr LengthRule kLengthRules[KR_LEN_COUNT] = {
    {16, 2},  {200, 0}, {480, 0}, {300, 0}, {40, 0},  {160, 0}, {300, 0}, {42, 0}, {720, 0},
    {200, 0}, {0, 0},   {70, 0},  {200, 0}, {10, 10}, {20, 0},  {20, 0},  {3, 1}};
constexpr int kOutlinePenBase = 8;
constexpr int kOutlinePenFloor = 4;
// How far a label moved off the buttons and boxes may lie from its bread on
// the base display: enough to leave a bread hidden under a button.
constexpr int kLabelReachBase = 48;
// "未登録の商品": what a bread whose item is gone is marked with.
constexpr int kUnsoldMarkText = 41501;

// The wide round-joined stroke of a region outline, kept per outline and
// pen width: a tray's outlines stay as they are over many live repaints, and
// stroking them is most of their cost; filling the kept stroke draws the
// same pixels as drawing the polygon with the pen.
struct StrokeKey {
  QPolygon polygon;
  int penWidth;
  bool operator==(const StrokeKey& o) const { return penWidth == o.penWidth && polygon == o.polygon; }
};

size_t qHash(const StrokeKey& key, size_t seed = 0) { return qHashMulti(seed, key.penWidth, key.polygon); }

// Enough for the outlines of both sides of a few trays; all are dropped
// when it fills.
constexpr qsizetype kMaxKeptStrokes = 96;

const QPainterPath& KeptStroke(const QPolygon& polygon, int penWidth) {
  thread_local QHash<StrokeKey, QPainterPath> kept;
  StrokeKey key{polygon, penWidth};
  auto found = kept.constFind(key);
  if (found != kept.constEnd()) return *found;
  if (kept.size() >= kMaxKeptStrokes) kept.clear();
  QPainterPathStroker stroker(QPen(Qt::black, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath outline;
  outline.addPolygon(polygon);
  outline.closeSubpath();
  return *kept.insert(std::move(key), stroker.createStroke(outline));
}

int Scaled(int base, double scale, int floor) { return std::max(static_cast<int>(base * scale), floor); }

const CKRSettings& DefaultSettings() {
  static const CKRSettings defaults(0);
  return defaults;
}

bool Intersects(const mv::Rect& a, const mv::Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

void Shift(KRNamePriceLabel& label, int dx, int dy) {
  for (mv::Rect* r : {&label.box, &label.name, &label.price}) {
    if (r->IsEmpty()) continue;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
  }
}

// ----- Keeping labels clear -----

struct Step {
  int dx = 0;
  int dy = 0;
};

mv::Rect Grown(const mv::Rect& r, int by) { return mv::Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

bool Inside(const mv::Rect& r, const mv::Rect& bounds) {
  return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right && r.bottom <= bounds.bottom;
}

// How a place for a label is judged: by the step alone (the places within
// the label's reach, where every one is near enough), or first by the gap
// left between the label and its bread (anywhere in the picture).
enum class Nearness { kShortestStep, kClosestToBread };

// How two places compare: by the gap left to the bread (when that counts),
// then the shortest step, the least sideways, upwards first, so that the
// same screen always gives the same place.
struct PlaceKey {
  long long gap = 0;
  long long length = 0;
  int across = 0;
  int dy = 0;
  int dx = 0;
  bool operator<(const PlaceKey& o) const {
    return std::tie(gap, length, across, dy, dx) < std::tie(o.gap, o.length, o.across, o.dy, o.dx);
  }
};

// The nearest place for box, inside bounds and meeting none of the
// rectangles in the way, no further from the region than maxGap (across or
// down); empty when there is none. Each left edge worth trying (the box's
// own, one against an edge of the bounds, of the region or of a rectangle in
// the way) is tried with the nearest top its column leaves free: the best
// place has one of those left edges, as a rectangle in the way only starts
// or stops blocking there. Costs the square of the rectangles near enough to
// matter, with no sorting inside the loop.
std::optional<Step> NearestClearStep(const mv::Rect& box, const mv::Rect& region, const std::vector<mv::Rect>& inTheWay,
                                     const mv::Rect& bounds, int maxGap, Nearness nearness) {
  const int w = box.Width(), h = box.Height();
  const long long reach = maxGap;
  // Where the box's left and top may lie.
  const long long leftMin = std::max<long long>(bounds.left, region.left - reach - w);
  const long long leftMax = std::min<long long>(bounds.right - w, region.right + reach);
  const long long topMin = std::max<long long>(bounds.top, region.top - reach - h);
  const long long topMax = std::min<long long>(bounds.bottom - h, region.bottom + reach);
  if (leftMin > leftMax || topMin > topMax) return std::nullopt;
  const mv::Rect window{static_cast<int>(leftMin), static_cast<int>(topMin), static_cast<int>(leftMax) + w,
                        static_cast<int>(topMax) + h};
  // The rectangles that can meet a box in the window, top first.
  std::vector<mv::Rect> near;
  for (const mv::Rect& r : inTheWay) {
    if (!r.IsEmpty() && Intersects(r, window)) near.push_back(r);
  }
  std::sort(near.begin(), near.end(), [](const mv::Rect& a, const mv::Rect& b) { return a.top < b.top; });

  std::vector<long long> lefts{box.left, leftMin, leftMax, region.left - w, region.right};
  for (const mv::Rect& r : near) {
    lefts.push_back(r.left - w);
    lefts.push_back(r.right);
  }
  std::optional<PlaceKey> best;
  Step bestStep;
  const auto consider = [&](long long left, long long top, long long across) {
    const long long down = std::max({0LL, region.top - (top + h), top - region.bottom});
    PlaceKey key;
    key.gap = nearness == Nearness::kClosestToBread ? std::max(across, down) : 0;
    key.dx = static_cast<int>(left - box.left);
    key.dy = static_cast<int>(top - box.top);
    key.across = std::abs(key.dx);
    key.length = static_cast<long long>(key.across) + std::abs(key.dy);
    if (!best.has_value() || key < *best) {
      best = key;
      bestStep = Step{key.dx, key.dy};
    }
  };
  for (const long long left : lefts) {
    if (left < leftMin || left > leftMax) continue;
    const long long across = std::max({0LL, region.left - (left + w), left - region.right});
    // The tops in [topMin, topMax] that no rectangle of this column blocks,
    // found between the blocked runs (the rectangles come top first).
    long long freeFrom = topMin;
    const auto freeRun = [&](long long a, long long b) {
      if (a > b) return;
      long long top = std::clamp<long long>(box.top, a, b);
      if (nearness == Nearness::kClosestToBread) {
        // Down no further from the region than across, where the run allows.
        const long long c = std::max(a, region.top - h - across), d = std::min(b, region.bottom + across);
        if (c <= d) top = std::clamp<long long>(box.top, c, d);
        else top = b < region.top - h - across ? b : a;
      }
      consider(left, top, across);
    };
    for (const mv::Rect& r : near) {
      if (r.right <= left || r.left >= left + w) continue;  // not in this column
      // A top in (r.top - h, r.bottom) meets r.
      freeRun(freeFrom, std::min<long long>(topMax, r.top - h));
      freeFrom = std::max<long long>(freeFrom, r.bottom);
      if (freeFrom > topMax) break;
    }
    freeRun(freeFrom, topMax);
  }
  if (!best.has_value()) return std::nullopt;
  return bestStep;
}

// Places a measured text of w x h in the region box by the label alignment.
mv::Rect PlaceLabel(const mv::Rect& region, int w, int h, int vertical, int horizontal) {
  int top = 0;
  if (vertical == 0x00) top = region.top;
  else if (vertical == 0x10) top = (region.top + region.bottom) / 2 - h / 2;
  else if (vertical == 0x20) top = region.bottom - h;
  int left = 0;
  if (horizontal == 0) left = region.left;
  else if (horizontal == 1) left = (region.left + region.right) / 2 - w / 2;
  else if (horizontal == 2) left = region.right - w;
  return mv::Rect{left, top, left + w, top + h};
}

// The overlap passes of the label adjustment; returns the passes run.
int SeparateLabels(std::vector<KRNamePriceLabel>& labels, int vertical) {
  if (labels.size() < 2) return 0;
  int passes = 0;
  bool changed = true;
  while (changed && passes < CKRViewData::kMaxLabelPasses) {
    changed = false;
    ++passes;
    for (size_t i = 0; i < labels.size(); ++i) {
      for (size_t j = i + 1; j < labels.size(); ++j) {
        const mv::Rect& a = labels[i].box;
        const mv::Rect& b = labels[j].box;
        if (!Intersects(a, b)) continue;
        changed = true;
        const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
        const int half = h / 2;
        const int rest = h - half;
        const size_t lower = a.top >= b.top ? i : j;
        const size_t upper = lower == i ? j : i;
        if (vertical == 0x00) {
          Shift(labels[lower], 0, h);
        } else if (vertical == 0x10) {
          Shift(labels[upper], 0, -half);
          Shift(labels[lower], 0, rest);
        } else if (vertical == 0x20) {
          Shift(labels[upper], 0, -h);
        }
      }
    }
  }
  return passes;
}

QString FormatWith(int id, const QString& value) {
  QString text = LoadKRString(id);
  const qsizetype at = text.indexOf(QStringLiteral("%s"));
  if (at >= 0) text.replace(at, 2, value);
  return text;
}

}  // namespace

const int* KRBaseListLengths() {
  static const std::array<int, KR_LIST_LENGTH_COUNT> lengths = [] {
    std::array<int, KR_LIST_LENGTH_COUNT> v{};
    v[1] = kBaseWidth * 60 / 100;
    v[2] = (v[1] / 2) * 95 / 100;
    v[3] = ((kBaseHeight - kBand - 32) / 2) * 95 / 100;
    v[4] = (kBaseWidth / 4) * 95 / 100;
    v[5] = ((kBaseHeight - kBand - 102) / 2) * 95 / 100;
    for (int i = 6; i <= 9; ++i) v[i] = kBaseHeight * 25 / 100;
    v[10] = ((kBaseWidth - v[8] - 32) / 4) * 95 / 100;
    v[11] = ((kBaseHeight - kBand - 144) / 3) * 95 / 100;
    return v;
  }();
  return lengths.data();
}

CKRViewData::CKRViewData() {
  for (int i = 0; i < KR_LEN_COUNT; ++i) m_nLength[i] = kLengthRules[i].initial;
  const int* base = KRBaseListLengths();
  std::copy(base, base + KR_LIST_LENGTH_COUNT, m_nBaseListLength);
  std::copy(base, base + KR_LIST_LENGTH_COUNT, m_nListLength);
}

CKRViewData::~CKRViewData() = default;

const CKRSettings& CKRViewData::Settings() const {
  if (m_pSettings != nullptr) return *m_pSettings;
  if (const CKRSettings* installed = KRSettings()) return *installed;
  return DefaultSettings();
}

// ----- Layout -----

void CKRViewData::CalcLayout(int cx, int cy) {
  QSize base = Settings().BASE_DISPLAY_SIZE;
  if (base.width() == 0 || base.height() == 0) {
    CKRUtility::MonitorInfo primary;
    // Without a primary monitor the base layout's own display is used.
    base = CKRUtility::GetPrimaryMonitorInfo(primary) ? primary.rcMonitor.size() : QSize(kBaseWidth, kBaseHeight);
  }
  const QRect fitted = CKRUtility::CalcFitRect(QRect(0, 0, cx, cy), base.width(), base.height());
  m_dLayoutScale = base.width() != 0 ? static_cast<double>(fitted.width()) / base.width() : 1.0;
  const double s = m_dLayoutScale;

  m_mapLayoutPoint.clear();
  for (const auto& [key, point] : m_mapBaseLayoutPoint) {
    m_mapLayoutPoint[key] = {std::max(static_cast<int>(point.first * s), 0), std::max(static_cast<int>(point.second * s), 0)};
  }
  for (int i = 0; i < KR_LEN_COUNT; ++i) m_nLength[i] = Scaled(kLengthRules[i].initial, s, kLengthRules[i].floor);
  for (int i = 1; i < KR_LIST_LENGTH_COUNT; ++i) m_nListLength[i] = Scaled(m_nBaseListLength[i], s, 0);
  m_nTextThickness = 1;
  m_nOutlinePenWidth = Scaled(kOutlinePenBase, s, kOutlinePenFloor);
}

int CKRViewData::ListLabelHeight() const { return Scaled(m_nBaseListLabelHeight, m_dLayoutScale, 0); }

std::pair<int, int> CKRViewData::LayoutPoint(int key) const {
  const auto it = m_mapLayoutPoint.find(key);
  return it == m_mapLayoutPoint.end() ? std::pair<int, int>{0, 0} : it->second;
}

// ----- Geometry -----

mv::Rect CKRViewData::FitImageRect(int imageWidth, int imageHeight, int cx, int cy) {
  return FitImageRectAt(mv::Rect{0, 0, cx, cy}, imageWidth, imageHeight);
}

mv::Rect CKRViewData::FitImageRectAt(const mv::Rect& target, int imageWidth, int imageHeight) {
  const mv::Rect fitted = mv::Rect::FromQRect(CKRUtility::CalcFitRect(target.ToQRect(), imageWidth, imageHeight));
  m_nImageOffsetX = fitted.left;
  m_nImageOffsetY = fitted.top;
  m_rcImage = fitted;
  if (imageWidth > 0) m_dImageScale = static_cast<double>(fitted.Width()) / imageWidth;
  return fitted;
}

KRPoints CKRViewData::ImageToScreen(const KRPoints& points) const {
  KRPoints out;
  out.reserve(points.size());
  for (const cv::Point& p : points) {
    out.emplace_back(static_cast<int>(p.x * m_dImageScale + m_nImageOffsetX + 0.5),
                     static_cast<int>(p.y * m_dImageScale + m_nImageOffsetY + 0.5));
  }
  return out;
}

KRPoints CKRViewData::ScreenToImage(const KRPoints& points) const {
  // A scale of 0 (nothing fitted yet) leaves the coordinates as they are.
  const double scale = m_dImageScale > 0.0 ? m_dImageScale : 1.0;
  KRPoints out;
  out.reserve(points.size());
  for (const cv::Point& p : points) {
    out.emplace_back(static_cast<int>((p.x - m_nImageOffsetX) / scale + 0.5),
                     static_cast<int>((p.y - m_nImageOffsetY) / scale + 0.5));
  }
  return out;
}

mv::Rect CKRViewData::ImageRectToScreen(const mv::Rect& rect) const {
  mv::Rect r = rect;
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  if (r.IsEmpty()) return mv::Rect{};
  const KRPoints corners = ImageToScreen({cv::Point(r.left, r.top), cv::Point(r.right, r.bottom)});
  return mv::Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void CKRViewData::DrawOutline(QPainter& painter, const KRPoints& points, int penWidth, KRColor color) const {
  if (points.size() < 2) return;
  // Region outlines follow the pixels (a point at nearly every pixel); a wide
  // pen with round joins at each of them costs far more than the picture
  // gains. The outline on the screen is thinned to the points that move it
  // by more than a pixel.
  thread_local KRPoints screen;
  thread_local KRPoints thinned;
  screen.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    screen[i] = cv::Point(static_cast<int>(points[i].x * m_dImageScale + m_nImageOffsetX + 0.5),
                          static_cast<int>(points[i].y * m_dImageScale + m_nImageOffsetY + 0.5));
  }
  constexpr double kThinPixels = 1.0;
  if (screen.size() > 4) cv::approxPolyDP(screen, thinned, kThinPixels, true);
  else thinned = screen;
  QPolygon polygon(static_cast<int>(thinned.size()));
  for (size_t i = 0; i < thinned.size(); ++i) polygon.setPoint(static_cast<int>(i), thinned[i].x, thinned[i].y);
  // A pen of 0 or 1 is drawn as a hairline: cheap, and not a stroke.
  if (penWidth >= 2) {
    painter.fillPath(KeptStroke(polygon, penWidth), KRToQColor(color));
    return;
  }
  painter.save();
  painter.setPen(QPen(KRToQColor(color), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolygon(polygon);
  painter.restore();
}

const KRPoints& CKRViewData::OutlineOf(const CKRResult& result, int useSecond) {
  return useSecond != 0 ? result.m_ptArrTurned.m_points : result.m_ptArr.m_points;
}

mv::Rect CKRViewData::RegionBox(const KRPoints& points) const {
  if (points.empty()) return mv::Rect{};
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const cv::Point& p : points) {
    const int x = static_cast<int>(p.x * m_dImageScale + m_nImageOffsetX + 0.5);
    const int y = static_cast<int>(p.y * m_dImageScale + m_nImageOffsetY + 0.5);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  }
  return mv::Rect{left, top, right, bottom};
}

// ----- Outlines -----

KRColor CKRViewData::RegionColor(const CKRResult& result) const {
  const CKRSettings& s = Settings();
  const int type = result.m_nDataType;
  if ((type & DATA_TYPE_EXCLUDED) != 0) return s.EXCLUDED_COLOR;
  if ((type & DATA_TYPE_CORRECTED) != 0) return s.CORRECTED_COLOR;
  if (result.m_listCandidate.size() <= 1) return s.EXTRACT_REGION_COLOR;
  if ((type & DATA_TYPE_HIGH_RELIABILITY) != 0) return s.HIGH_RELIABILITY_COLOR;
  if ((type & DATA_TYPE_LOW_RELIABILITY) != 0) return s.LOW_RELIABILITY_COLOR;
  return KRRgb(0, 255, 0);
}

void CKRViewData::DrawRegion(QPainter& painter, const CKRResultList* list, int useSecond) {
  DrawRegionAt(painter, list, nullptr, useSecond);
}

void CKRViewData::DrawRegionAt(QPainter& painter, const CKRResultList* list, const CKRItemList* prices,
                               int useSecond) {
  if (list == nullptr) return;
  const CKRSettings& s = Settings();
  std::vector<bool> unsold;
  if (prices != nullptr && list->m_nStage >= RESULT_STAGE_RECOGNIZED) {
    unsold.resize(list->size(), false);
    ForEachUnsoldRegion(*list, *prices, [&](size_t i, const CKRResult&) { unsold[i] = true; });
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const CKRResult& result = (*list)[i];
    const KRColor color = !unsold.empty() && unsold[i] ? s.EXCLUDED_COLOR : RegionColor(result);
    DrawOutline(painter, OutlineOf(result, useSecond), s.REGION_WIDTH, color);
  }
}

// ----- Name and price labels -----

namespace {

KRColor TextColor(const CKRSettings& s, int type) {
  if ((type & DATA_TYPE_CORRECTED) != 0) return s.CORRECTED_FONT_COLOR;
  if ((type & DATA_TYPE_HIGH_RELIABILITY) != 0) return s.HIGH_RELIABILITY_FONT_COLOR;
  if ((type & DATA_TYPE_LOW_RELIABILITY) != 0) return s.LOW_RELIABILITY_FONT_COLOR;
  return KRRgb(0, 0, 0);
}

// Which of a label's two lines it shows: a sold bread's as the settings
// say, a mark its one line.
struct LabelLines {
  bool name;
  bool price;
};
LabelLines LinesOf(const KRNamePriceLabel& label, const CKRSettings& s) {
  if (!label.sold) return {true, false};
  return {s.SHOW_NAME != 0, s.SHOW_PRICE != 0};
}

// Measures the label's texts in its font, places each in the region box by
// the alignment and stacks the two.
void LayOutLabel(KRNamePriceLabel& label, int align, LabelLines lines) {
  const bool showName = lines.name, showPrice = lines.price;
  const int vertical = align & 0xF0;
  const int horizontal = align & 0x0F;
  if (showName) {
    mv::Rect measured = label.region;
    DrawTextAlign(label.nameText, measured, align, label.font);
    label.name = PlaceLabel(label.region, measured.Width(), measured.Height(), vertical, horizontal);
  }
  if (showPrice) {
    mv::Rect measured = label.region;
    DrawTextAlign(label.priceText, measured, align, label.font);
    label.price = PlaceLabel(label.region, measured.Width(), measured.Height(), vertical, horizontal);
  }
  if (showName && showPrice) {
    const int nameH = label.name.Height();
    const int priceH = label.price.Height();
    if (vertical == 0x00) {
      label.price.top = label.name.bottom;
      label.price.bottom = label.price.top + priceH;
    } else if (vertical == 0x10) {
      label.name.top -= nameH / 2;
      label.name.bottom -= nameH / 2;
      label.price.top += priceH / 2;
      label.price.bottom += priceH / 2;
    } else if (vertical == 0x20) {
      label.name.bottom = label.price.top;
      label.name.top = label.name.bottom - nameH;
    }
    label.box = KRUnionRect(label.name, label.price);
  } else {
    label.box = showName ? label.name : label.price;
  }
}

}  // namespace

std::vector<KRNamePriceLabel> CKRViewData::CalcNamePriceLabels(const CKRResultList& list, const CKRItemList& items,
                                                                CKRWnd& text, const mv::Rect& bounds, int useSecond,
                                                                int* passes) const {
  const CKRSettings& s = Settings();
  const int align = s.NAME_PRICE_ALIGN;
  const int vertical = align & 0xF0;
  const bool showName = s.SHOW_NAME != 0;
  const bool showPrice = s.SHOW_PRICE != 0;
  const QString unit = KRMonetaryUnitText(s.MONETARY_UNIT);
  std::vector<KRNamePriceLabel> labels;
  if (passes != nullptr) *passes = 0;
  if (!showName && !showPrice) return labels;

  // A label for each bread the tray sells, by the rule its total and its
  // sale count them with.
  ForEachSoldRegion(list, items, [&](size_t i, const CKRResult& result, const CKRItem& item) {
    KRNamePriceLabel label;
    label.result = static_cast<int>(i);
    label.region = RegionBox(OutlineOf(result, useSecond));
    label.color = TextColor(s, result.m_nDataType);
    label.font = text.m_font;
    if (showName) {
      label.nameText = WrapTextByBytes(item.m_strItemName, s.AUTO_RETURN_BYTE);
      label.nameText.replace(QLatin1Char('&'), QStringLiteral("&&"));
    }
    if (showPrice) {
      double amount = item.m_dUnitPrice;
      if (s.TAX_TYPE == 2) amount += CKRUtility::CalcTax(amount, s.TAX_RATE, 2);
      label.priceText = unit + FormatPrice(amount, s.DECIMAL_PLACES, s.TAX_ITEM_ROUND_TYPE);
    }
    LayOutLabel(label, align, {showName, showPrice});
    labels.push_back(std::move(label));
  });

  if (s.ADJUST_NAME_AND_PRICE == 0) return labels;
  for (KRNamePriceLabel& label : labels) {
    if (label.box.left < bounds.left) Shift(label, bounds.left - label.box.left, 0);
    else if (label.box.right > bounds.right) Shift(label, bounds.right - label.box.right, 0);
  }
  const int run = SeparateLabels(labels, vertical);
  if (passes != nullptr) *passes = run;
  for (KRNamePriceLabel& label : labels) {
    if (label.box.top < bounds.top) Shift(label, 0, bounds.top - label.box.top);
    else if (label.box.bottom > bounds.bottom) Shift(label, 0, bounds.bottom - label.box.bottom);
  }
  for (KRNamePriceLabel& label : labels) {
    if (Intersects(label.box, label.region)) continue;
    if (label.box.bottom < label.region.top) Shift(label, 0, label.region.top - label.box.bottom);
    else if (label.box.top > label.region.bottom) Shift(label, 0, label.region.bottom - label.box.top);
  }
  return labels;
}

void CKRViewData::DrawNamePrice(QPainter& painter, const CKRResultList* list, const CKRItemList* items, CKRWnd* text,
                                const mv::Rect& bounds, int useSecond) {
  if (list == nullptr || items == nullptr || text == nullptr) return;
  DrawLabels(painter, CalcNamePriceLabels(*list, *items, *text, bounds, useSecond), *text);
}

std::vector<KRNamePriceLabel> CKRViewData::CalcUnsoldMarks(const CKRResultList& list, const CKRItemList& items,
                                                            CKRWnd& text, int useSecond) const {
  std::vector<KRNamePriceLabel> marks;
  // A tray still being recognised has regions without their item yet.
  if (list.m_nStage < RESULT_STAGE_RECOGNIZED) return marks;
  const CKRSettings& s = Settings();
  ForEachUnsoldRegion(list, items, [&](size_t i, const CKRResult& result) {
    KRNamePriceLabel mark;
    mark.result = static_cast<int>(i);
    mark.sold = false;
    mark.region = RegionBox(OutlineOf(result, useSecond));
    mark.color = s.EXCLUDED_COLOR;
    mark.font = text.m_font;
    mark.nameText = LoadKRString(kUnsoldMarkText);
    LayOutLabel(mark, s.NAME_PRICE_ALIGN, LinesOf(mark, s));
    marks.push_back(std::move(mark));
  });
  return marks;
}

std::vector<KRNamePriceLabel> CKRViewData::CalcNamePriceLabelsClearOf(const CKRResultList& list,
                                                                       const CKRItemList& items, CKRWnd& text,
                                                                       const mv::Rect& bounds, int useSecond,
                                                                       const std::vector<mv::Rect>& keepClear) const {
  std::vector<KRNamePriceLabel> labels = CalcNamePriceLabels(list, items, text, bounds, useSecond);
  std::vector<KRNamePriceLabel> marks = CalcUnsoldMarks(list, items, text, useSecond);
  if (!marks.empty()) {
    // In the list's order: which of two labels keeps its place does not
    // depend on whether its bread sells.
    std::vector<KRNamePriceLabel> sold = std::move(labels);
    labels.clear();
    std::merge(std::make_move_iterator(sold.begin()), std::make_move_iterator(sold.end()),
               std::make_move_iterator(marks.begin()), std::make_move_iterator(marks.end()),
               std::back_inserter(labels),
               [](const KRNamePriceLabel& a, const KRNamePriceLabel& b) { return a.result < b.result; });
  }
  // The halo reaches past the measured text.
  const int halo = text.m_nOutlineWidth + text.m_nThickness;
  std::vector<mv::Rect> grown;
  grown.reserve(keepClear.size());
  for (const mv::Rect& r : keepClear) {
    if (!r.IsEmpty()) grown.push_back(Grown(r, halo));
  }
  // A label off the tray picture lies on the band beside it (or off the
  // screen), away from every bread.
  mv::Rect room = bounds;
  if (!m_rcImage.IsEmpty() && Intersects(m_rcImage, bounds)) {
    room = mv::Rect{std::max(bounds.left, m_rcImage.left), std::max(bounds.top, m_rcImage.top),
                    std::min(bounds.right, m_rcImage.right), std::min(bounds.bottom, m_rcImage.bottom)};
  }
  KeepLabelsClear(labels, grown, room, halo);
  return labels;
}

void CKRViewData::DrawNamePriceClearOf(QPainter& painter, const CKRResultList* list, const CKRItemList* items,
                                       CKRWnd* text, const mv::Rect& bounds, int useSecond,
                                       const std::vector<mv::Rect>& keepClear) {
  if (list == nullptr || items == nullptr || text == nullptr) return;
  m_placedLabels = CalcNamePriceLabelsClearOf(*list, *items, *text, bounds, useSecond, keepClear);
  DrawLabels(painter, m_placedLabels, *text);
}

void CKRViewData::DrawLabels(QPainter& painter, const std::vector<KRNamePriceLabel>& labels, CKRWnd& text) const {
  const CKRSettings& s = Settings();
  const int align = s.NAME_PRICE_ALIGN;
  // Each label's halo, then its text, label by label.
  for (const KRNamePriceLabel& label : labels) {
    if (label.hidden) continue;
    const auto draw = [&](const QString& line, const mv::Rect& place) {
      DrawTextOutlined(line, align, place, label.font, text.m_nOutlineWidth, text.m_crOutline, label.color,
                       text.m_nThickness, painter);
    };
    const LabelLines lines = LinesOf(label, s);
    if (lines.name) draw(label.nameText, label.name);
    if (lines.price) draw(label.priceText, label.price);
  }
}

int CKRViewData::LabelReach(const KRNamePriceLabel& label) const {
  return std::max(KRMeasurer().LineHeight(label.font), Scaled(kLabelReachBase, m_dLayoutScale, 1));
}

namespace {

// The label in its font scaled by scale (never below minPixels), laid out
// again with its box's centre where it was; false when it would not be
// smaller.
bool Smaller(const KRNamePriceLabel& label, double scale, int minPixels, const CKRSettings& s,
             KRNamePriceLabel& out) {
  if (label.nameText.isEmpty() && label.priceText.isEmpty()) return false;
  out = label;
  if (label.font.pixelSize() > 0) {
    const int pixels = std::max(static_cast<int>(label.font.pixelSize() * scale), minPixels);
    if (pixels >= label.font.pixelSize()) return false;
    out.font.setPixelSize(pixels);
  } else {
    if (label.font.pointSizeF() <= 1.0) return false;
    out.font.setPointSizeF(std::max(label.font.pointSizeF() * scale, 1.0));
  }
  LayOutLabel(out, s.NAME_PRICE_ALIGN, LinesOf(label, s));
  const int dx = (label.box.left + label.box.right) / 2 - (out.box.left + out.box.right) / 2;
  const int dy = (label.box.top + label.box.bottom) / 2 - (out.box.top + out.box.bottom) / 2;
  Shift(out, dx, dy);
  return true;
}

// The gap between two boxes, across or down, whichever is larger (0 when
// they meet).
int GapBetween(const mv::Rect& a, const mv::Rect& b) {
  const int across = std::max({0, b.left - a.right, a.left - b.right});
  const int down = std::max({0, b.top - a.bottom, a.top - b.bottom});
  return std::max(across, down);
}

}  // namespace

void CKRViewData::KeepLabelsClear(std::vector<KRNamePriceLabel>& labels, const std::vector<mv::Rect>& keepClear,
                                  const mv::Rect& bounds, int labelGap) const {
  const CKRSettings& s = Settings();
  const auto onBox = [&](const mv::Rect& box) {
    return std::any_of(keepClear.begin(), keepClear.end(), [&](const mv::Rect& r) { return Intersects(box, r); });
  };
  // A label inside bounds, off the rectangles and at least the gap away
  // from every label kept before it (a label's halo must not reach another
  // label's text) keeps its place; the others move, in order.
  std::vector<mv::Rect> kept;  // grown by the gap
  std::vector<size_t> moving;
  for (size_t i = 0; i < labels.size(); ++i) {
    KRNamePriceLabel& label = labels[i];
    label.hidden = false;
    if (label.box.IsEmpty()) continue;
    const bool stays = Inside(label.box, bounds) && !onBox(label.box) &&
                       std::none_of(kept.begin(), kept.end(), [&](const mv::Rect& k) { return Intersects(k, label.box); });
    if (stays) kept.push_back(Grown(label.box, labelGap));
    else moving.push_back(i);
  }
  // The rectangles a moving label must not meet: the screen's, and every
  // label placed so far, grown by the gap.
  std::vector<mv::Rect> inTheWay = keepClear;
  inTheWay.insert(inTheWay.end(), kept.begin(), kept.end());
  constexpr double kScales[] = {0.85, 0.7, 0.6, kSmallestLabelScale};
  for (const size_t i : moving) {
    KRNamePriceLabel& label = labels[i];
    const int reach = LabelReach(label);
    // Its sizes, largest first (one the smallest font holds up counts once).
    std::vector<KRNamePriceLabel> sizes{label};
    for (const double scale : kScales) {
      KRNamePriceLabel sized;
      if (Smaller(label, scale, s.FONT_SIZE_MIN, s, sized) && sized.font != sizes.back().font) {
        sizes.push_back(std::move(sized));
      }
    }
    // Near its bread, as large as the room there allows.
    std::optional<KRNamePriceLabel> placed;
    const auto placeAt = [&](KRNamePriceLabel& sized, int maxGap, Nearness nearness) {
      const std::optional<Step> step = NearestClearStep(sized.box, label.region, inTheWay, bounds, maxGap, nearness);
      if (!step.has_value()) return false;
      placed = sized;
      Shift(*placed, step->dx, step->dy);
      return true;
    };
    for (KRNamePriceLabel& sized : sizes) {
      if (placeAt(sized, reach, Nearness::kShortestStep)) break;
    }
    // No room near it at any size: the clear place nearest to it (the
    // smallest size reaches nearest), in the largest size that fits there.
    // Nowhere in the picture (a tray crowded past its room): not drawn,
    // rather than over the totals, a button or another label; its bread
    // keeps its outline and the totals count it.
    if (!placed.has_value() && placeAt(sizes.back(), INT_MAX, Nearness::kClosestToBread)) {
      const int nearest = GapBetween(placed->box, label.region);
      for (size_t k = 0; k + 1 < sizes.size(); ++k) {
        if (placeAt(sizes[k], nearest, Nearness::kClosestToBread)) break;
      }
    }
    if (!placed.has_value()) {
      label.hidden = true;
      continue;
    }
    label = std::move(*placed);
    inTheWay.push_back(Grown(label.box, labelGap));
  }
}

void CKRViewData::DrawIndex(QPainter& painter, const CKRResultList* list, CKRWnd* text, int useSecond) {
  if (list == nullptr || text == nullptr) return;
  const CKRSettings& s = Settings();
  int n = 1;
  for (const CKRResult& result : *list) {
    if (result.IsExcluded()) continue;
    const QString label = QStringLiteral("[%1]").arg(FormatIntegerPlain(n++));
    const mv::Rect region = RegionBox(OutlineOf(result, useSecond));
    const KRColor color = TextColor(s, result.m_nDataType);
    text->DrawTextOutlinedWnd(painter, label, s.NAME_PRICE_ALIGN, color, region);
  }
}

// ----- Totals and boxes -----

std::vector<CKRViewData::TotalLine> CKRViewData::TotalLines(int count, double amount, double tax) const {
  const CKRSettings& s = Settings();
  const bool showSum = s.SHOW_SUM_PRICE != 0;
  const bool showCount = s.SHOW_COUNT != 0;
  QString first;
  if (showSum) first = LoadKRString(s.TAX_TYPE == 3 ? 40394 : 40159);
  else if (showCount) first = LoadKRString(40159);
  if (showCount) first += FormatWith(40160, FormatInteger(count));
  const QString unit = KRMonetaryUnitText(s.MONETARY_UNIT);
  const auto price = [&](double value) { return unit + FormatPrice(value, s.DECIMAL_PLACES, s.TAX_ROUND_TYPE); };
  if (showSum) first += QChar(0x3000) + price(s.TAX_TYPE == 2 ? amount + tax : amount);
  if (first.isEmpty()) return {};
  std::vector<TotalLine> lines;
  if (showSum && s.TAX_TYPE == 3) {
    lines.push_back({LoadKRString(40393), price(amount + tax)});
    lines.push_back({LoadKRString(40392), price(tax)});
  }
  lines.push_back({QString(), first});
  return lines;
}

CKRViewData::TotalLine CKRViewData::UnsoldLine(int unsold) const {
  return {QString(), LoadKRString(kUnsoldMarkText) + FormatWith(40160, FormatInteger(unsold))};
}

std::vector<CKRViewData::TotalLine> CKRViewData::TotalBoxLines(const KRTrayPrice& price, size_t* widthLine) const {
  std::vector<TotalLine> lines;
  if (price.count >= 1) lines = TotalLines(price.count, price.amount, price.tax);
  // The totals' own first line sets the width; the line of the breads that
  // sell nothing stands on top of them, right-aligned with them.
  *widthLine = lines.empty() ? 0 : lines.size() - 1;
  if (m_bShowUnsoldCount && price.unsold >= 1) lines.push_back(UnsoldLine(price.unsold));
  return lines;
}

void CKRViewData::DrawTextPair(QPainter& painter, const QString& text, int flags, const mv::Rect& rect) const {
  DrawTextOutlined(text, flags, rect, m_font, m_nOutlinePenWidth, KRRgb(255, 255, 255), KRRgb(0, 0, 0),
                   m_nTextThickness, painter);
}

mv::Rect CKRViewData::BottomTotalLine(const QString& value, const mv::Rect& bounds, int rightReserve) const {
  const int m = m_nLength[KR_LEN_MARGIN];
  mv::Rect box = KRDeflate(bounds, m, m);
  if (rightReserve >= 1) box.right -= m + rightReserve;
  box.right -= m / 2;
  mv::Rect measured{0, 0, 0, 0};
  DrawTextAlign(value, measured, KR_ALIGN_RIGHT | KR_ALIGN_BOTTOM, m_font);
  return mv::Rect{box.right - measured.Width(), box.bottom - measured.Height(), box.right, box.bottom};
}

void CKRViewData::DrawTotals(QPainter& painter, const KRTrayPrice& price, const mv::Rect& bounds,
                             int rightReserve) const {
  size_t widthLine = 0;
  const std::vector<TotalLine> lines = TotalBoxLines(price, &widthLine);
  if (lines.empty()) return;
  const int m = m_nLength[KR_LEN_MARGIN];
  mv::Rect line = BottomTotalLine(lines[widthLine].value, bounds, rightReserve);
  const int lineHeight = line.Height();
  for (const TotalLine& l : lines) {
    DrawTextPair(painter, l.value, KR_ALIGN_RIGHT | KR_ALIGN_BOTTOM, line);
    if (!l.label.isEmpty()) DrawTextPair(painter, l.label, KR_ALIGN_BOTTOM, line);
    line.top -= lineHeight + m;
    line.bottom -= lineHeight + m;
  }
}

mv::Rect CKRViewData::TotalsExtent(const KRTrayPrice& price, const mv::Rect& bounds, int rightReserve) const {
  size_t widthLine = 0;
  const std::vector<TotalLine> lines = TotalBoxLines(price, &widthLine);
  if (lines.empty()) return mv::Rect{};
  const int m = m_nLength[KR_LEN_MARGIN];
  mv::Rect line = BottomTotalLine(lines[widthLine].value, bounds, rightReserve);
  const int lineHeight = line.Height();
  mv::Rect extent;
  for (const TotalLine& l : lines) {
    // A value wider than the bottom one reaches further left; a label
    // starts at the line's left edge.
    mv::Rect value{0, 0, 0, 0}, label{0, 0, 0, 0};
    DrawTextAlign(l.value, value, KR_ALIGN_RIGHT | KR_ALIGN_BOTTOM, m_font);
    DrawTextAlign(l.label, label, KR_ALIGN_BOTTOM, m_font);
    extent = KRUnionRect(extent, mv::Rect{std::min(line.left, line.right - value.Width()), line.top,
                                          std::max(line.right, line.left + label.Width()), line.bottom});
    line.top -= lineHeight + m;
    line.bottom -= lineHeight + m;
  }
  const int halo = m_nOutlinePenWidth + m_nTextThickness;
  return Grown(extent, halo);
}

void CKRViewData::DrawTotal(QPainter& painter, const KRTrayPrice& price, const mv::Rect& bounds, CKRWnd*,
                            int rightReserve) {
  DrawTotals(painter, price, bounds, rightReserve);
}

mv::Rect CKRViewData::TotalRect(const KRTrayPrice& price, const mv::Rect& bounds, int rightReserve) const {
  return TotalsExtent(price, bounds, rightReserve);
}

mv::Rect CKRViewData::SmallBoxPlace(const QString& text, const mv::Rect& box, CKRWnd* measure) const {
  mv::Rect measured{0, 0, 0, 0};
  if (measure != nullptr) measure->DrawTextAlignWnd(measured, text, KR_ALIGN_BOTTOM);
  else DrawTextAlign(text, measured, KR_ALIGN_BOTTOM, m_font);
  return mv::AlignRect(box, measured, KR_ALIGN_BOTTOM);
}

void CKRViewData::DrawSmallBox(QPainter& painter, const QString& text, mv::Rect box, CKRWnd* measure) const {
  DrawTextPair(painter, text, KR_ALIGN_BOTTOM, SmallBoxPlace(text, box, measure));
}

void CKRViewData::DrawCountBox(QPainter& painter, const CKRResultList* list, const mv::Rect& bounds, CKRWnd* measure,
                               int leftReserve) {
  if (list == nullptr || list->m_nStage < RESULT_STAGE_RECOGNIZED) return;
  const int count = list->GetValidResultCount();
  if (count <= 0) return;
  const int m = m_nLength[KR_LEN_MARGIN];
  mv::Rect box = KRDeflate(bounds, m, m);
  if (leftReserve > 0) box.left += leftReserve + m;
  box.left += m / 2;
  DrawSmallBox(painter, LoadKRString(40159) + FormatWith(40160, FormatInteger(count)), box, measure);
}

mv::Rect CKRViewData::TrayNumberArea(const mv::Rect& bounds, int leftReserve) const {
  const int m = m_nLength[KR_LEN_MARGIN];
  mv::Rect box = KRDeflate(bounds, m, m);
  if (leftReserve > 0) box.left += leftReserve + m;
  box.left += m / 2;
  return box;
}

void CKRViewData::DrawTrayNumberBox(QPainter& painter, int trayNumber, const mv::Rect& bounds, CKRWnd* measure,
                                    int leftReserve) {
  DrawSmallBox(painter, FormatWith(40328, FormatInteger(std::max(trayNumber, 1))), TrayNumberArea(bounds, leftReserve),
               measure);
}

mv::Rect CKRViewData::TrayNumberBoxRect(int trayNumber, const mv::Rect& bounds, CKRWnd* measure,
                                        int leftReserve) const {
  const QString text = FormatWith(40328, FormatInteger(std::max(trayNumber, 1)));
  const mv::Rect placed = SmallBoxPlace(text, TrayNumberArea(bounds, leftReserve), measure);
  // The place is measured in the measuring control's font but the text is
  // drawn in the painter's, from the place's bottom left: a larger font
  // reaches past it to the right and upwards.
  mv::Rect drawn{0, 0, 0, 0};
  DrawTextAlign(text, drawn, KR_ALIGN_BOTTOM, m_font);
  const mv::Rect reach{placed.left, placed.bottom - drawn.Height(), placed.left + drawn.Width(), placed.bottom};
  const int halo = m_nOutlinePenWidth + m_nTextThickness;
  return Grown(KRUnionRect(placed, reach), halo);
}

void CKRViewData::DrawLearnCountBox(QPainter& painter, int learnCount, const mv::Rect& bounds, CKRWnd* measure,
                                    int leftReserve, int bottomReserve) {
  const int m = m_nLength[KR_LEN_MARGIN];
  mv::Rect box = KRDeflate(bounds, m, m);
  if (leftReserve > 0) box.left += leftReserve + m;
  if (bottomReserve > 0) box.bottom -= bottomReserve + m / 2;
  DrawSmallBox(painter, FormatWith(40398, FormatInteger(std::max(learnCount, 0))), box, measure);
}
