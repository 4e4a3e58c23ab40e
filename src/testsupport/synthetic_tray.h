#pragma once
// Synthetic checkout trays with ground truth, for tests, benchmarks and
// mvtool (not part of the product).
//
// A tray image shows breads lying on a tray photographed from above: a tray
// with a slight lighting gradient and sensor noise, breads as shaded, textured
// blobs whose sides curve down to the tray (shaded, on pale kinds browner). Every bread belongs to a kind (an item code); the kind fixes its
// shape, size range, colours and surface (seeds, glaze, flour, ...), so kinds
// differ the way real breads do, while breads of one kind vary in rotation,
// size, colour and lighting. The same options and seed give the same tray
// (with the same OpenCV build: its resizing and blurring are part of it).

#include <QString>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace mv {

// Outline family of a bread kind.
enum class SynthShape { Round, Oval, Stick, Ring, Crescent, Square, Triangle, Lobed, Twist };

// Surface details of a bread kind; a kind combines several.
enum SynthSurface : unsigned {
  kSurfacePlain = 0,
  kSurfaceGlaze = 1u << 0,   // shiny highlights (egg wash, oil)
  kSurfaceSeeds = 1u << 1,   // pale sesame seeds all over
  kSurfacePoppy = 1u << 2,   // a few black seeds on the top
  kSurfaceFlour = 1u << 3,   // white flour dusting in patches
  kSurfaceSugar = 1u << 4,   // white sugar grains
  kSurfaceScores = 1u << 5,  // pale diagonal cuts across the long axis
  kSurfaceGrid = 1u << 6,    // pale crossed grid (cookie crust)
  kSurfaceCrumb = 1u << 7,   // rough, lumpy crust (crumbs, streusel)
  kSurfaceHerbs = 1u << 8,   // dark green flecks
  kSurfaceRidges = 1u << 9,  // dark bands across the body (layers, twists)
};

// One bread kind. Sizes are the long axis in pixels on a 1600 x 1200 tray
// (scaled with the image, see SynthTrayOptions::sizeScale).
struct SynthKind {
  QString code;  // item code
  QString name;
  SynthShape shape;
  int minSize;
  int maxSize;
  double aspect;     // long axis / short axis (1 for round outlines)
  cv::Vec3b top;     // BGR of the browned top
  cv::Vec3b side;    // BGR towards the edge
  unsigned surface;  // SynthSurface bits
  double roughness;  // 0..1: strength of the crust's mottling and bumps
  double coat;       // 0..1: how densely seeds, sugar or flour cover the top
};

// The kind table: 16 kinds with item codes "1001" ... "1016". The first ten
// include exactly one ring kind ("1004").
const std::vector<SynthKind>& SynthKinds();
// The kind with this item code, or nullptr.
const SynthKind* FindSynthKind(const QString& code);
// The item codes of the first count kinds (count clamped to 0..table size).
std::vector<QString> SynthKindCodes(int count);

enum class TrayKind {
  Light,   // off-white plastic tray (the usual case)
  Bright,  // nearly white, evenly lit
  Dark,    // dark grey tray
  Blue,    // light blue tray (hue about 190 degrees)
};

struct SynthTrayOptions {
  int width = 1600;
  int height = 1200;
  int breadCount = 10;
  // Pairs of breads (counted within breadCount) that touch along a short
  // contact, like breads pushed together.
  int touchingPairs = 3;
  // Breads (counted within breadCount) of a ring kind: taken from the ring
  // kinds of `kinds`, or "1004" when `kinds` holds none. The other breads take
  // the non-ring kinds of `kinds` at random (any kind of `kinds` when it holds
  // only ring kinds).
  int ringCount = 1;
  TrayKind tray = TrayKind::Light;
  // Multiplier of the tray's own colour (not of the light): trays of one kind
  // in several brightnesses.
  double trayShade = 1.0;
  // Item codes to draw breads from; empty means SynthKindCodes(10). Unknown
  // codes are ignored.
  std::vector<QString> kinds;
  uint64_t seed = 1;
  // Bread size factor; 0 means min(width / 1600, height / 1200).
  double sizeScale = 0.0;
  // Width in pixels of the counter visible around the tray; 0: the tray fills
  // the image.
  int trayMargin = 0;
  cv::Vec3b counter{150, 160, 170};  // BGR of the counter around the tray
  // Multiplier of the sensor noise (0: none).
  double noise = 1.0;
  // Shadows of the breads on the tray, all outside the bread masks: a narrow
  // dark seam around each bread's foot (a few pixels at full size) and a
  // faint shadow falling away from the light.
  bool shadows = true;
};

struct SynthBread {
  cv::Rect bbox;  // bounding box of the bread in the image
  cv::Mat mask;   // 8-bit, bbox size: 255 on the bread's pixels, 0 elsewhere
  QString itemCode;
  bool ring = false;      // the bread has a hole through which the tray shows
  int touching = -1;      // index of the bread it touches, -1 when separate
  int area = 0;           // pixel count of the mask
  cv::Point2d center;     // centre of the bread's outline
  double angleDeg = 0.0;  // rotation of its long axis
};

struct SynthTray {
  cv::Mat image;       // 8-bit BGR
  std::vector<SynthBread> breads;
  cv::Mat labels;      // 32-bit signed, image size: 0 tray/counter, i + 1 on bread i
  cv::Mat foreground;  // 8-bit 0/255: union of the bread masks
  cv::Rect trayRect;   // the tray inside the image
};

// Renders a tray. Breads that do not fit after many placement attempts are
// left out, so breads.size() can be below breadCount on a crowded tray.
// Separate breads keep a gap of at least about 12 pixels (scaled) from each
// other and from the tray's edge; the two breads of a touching pair share a
// short contact and their masks do not overlap.
SynthTray RenderSyntheticTray(const SynthTrayOptions& options);

// The bread's mask placed in a zeroed mask of the image's size.
cv::Mat SynthBreadFullMask(const SynthBread& bread, cv::Size imageSize);

// Separation between separate breads and from the tray's edge, in pixels, for
// a size factor (as used by RenderSyntheticTray).
int SynthBreadGap(double sizeScale);

}  // namespace mv
