#include "testsupport/synthetic_photo.h"

#include "testsupport/synth_random.h"
#include "testsupport/synthetic_tray.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mv {
namespace {

constexpr double kPi = 3.14159265358979323846;

cv::Vec3f RandomColour(SynthRandom& rng) {
  // Any hue; from dark tables to white cloths, from grey to vivid.
  cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(rng.uniformInt(0, 179), rng.uniformInt(0, 230), rng.uniformInt(35, 245)));
  cv::Mat bgr;
  cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
  const cv::Vec3b c = bgr.at<cv::Vec3b>(0, 0);
  return cv::Vec3f(c[0], c[1], c[2]);
}

// Smooth random field of about `cell` pixels per feature, values about -1..1.
cv::Mat SmoothField(SynthRandom& rng, cv::Size size, double cell) {
  const cv::Size low(std::max(2, static_cast<int>(size.width / cell)), std::max(2, static_cast<int>(size.height / cell)));
  cv::Mat field(low, CV_32F);
  for (int y = 0; y < low.height; ++y)
    for (int x = 0; x < low.width; ++x) field.at<float>(y, x) = static_cast<float>(rng.uniform(-1.0, 1.0));
  cv::resize(field, field, size, 0, 0, cv::INTER_CUBIC);
  return field;
}

// A background of one of several kinds: plain cloth, two-colour checks,
// stripes, wood grain, a plate on a table, speckled stone.
cv::Mat RenderBackground(SynthRandom& rng, cv::Size size) {
  const cv::Vec3f a = RandomColour(rng), b = RandomColour(rng);
  const int kind = rng.uniformInt(0, 5);
  const double period = rng.uniform(8.0, 40.0);
  const double angle = rng.uniform(0.0, kPi);
  const double ca = std::cos(angle), sa = std::sin(angle);
  const cv::Mat grain = SmoothField(rng, size, kind == 3 ? 3.0 : 20.0);
  const cv::Point2d plate(rng.uniform(0.3, 0.7) * size.width, rng.uniform(0.3, 0.7) * size.height);
  const double plateRadius = rng.uniform(0.45, 0.7) * std::max(size.width, size.height);
  cv::Mat out(size, CV_32FC3);
  for (int y = 0; y < size.height; ++y) {
    cv::Vec3f* row = out.ptr<cv::Vec3f>(y);
    const float* g = grain.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) {
      const double u = x * ca + y * sa, v = -x * sa + y * ca;
      double t = 0.0;  // share of colour b
      switch (kind) {
        case 0: t = 0.15 * (g[x] + 1); break;
        case 1: t = ((static_cast<int>(std::floor(u / period)) + static_cast<int>(std::floor(v / period))) & 1) ? 1.0 : 0.0; break;
        case 2: t = std::fmod(std::floor(u / period), 2.0) != 0 ? 1.0 : 0.0; break;
        case 3: t = 0.5 + 0.5 * std::sin(u / period * 2 * kPi + 3 * g[x]); break;
        case 4: t = std::hypot(x - plate.x, y - plate.y) < plateRadius ? 1.0 : 0.0; break;
        default: t = g[x] > 0.6 ? 1.0 : 0.1 * (g[x] + 1); break;
      }
      t = std::clamp(t, 0.0, 1.0);
      row[x] = a * static_cast<float>(1 - t) + b * static_cast<float>(t);
    }
  }
  return out;
}

}  // namespace

cv::Mat RenderSynthPhoto(const QString& code, const SynthPhotoOptions& options) {
  SynthRandom rng(options.seed);
  const SynthKind* kind = FindSynthKind(code);
  if (kind == nullptr) kind = &SynthKinds().front();
  const int size = std::max(32, options.size);

  // One bread on a tray of twice the frame, large enough to fill most of the
  // frame once cropped.
  SynthTrayOptions o;
  o.width = o.height = 2 * size;
  o.breadCount = 1;
  o.touchingPairs = 0;
  o.ringCount = kind->shape == SynthShape::Ring ? 1 : 0;
  o.kinds = {kind->code};
  o.seed = MixSeed(options.seed, 1);
  o.sizeScale = rng.uniform(1.2, 1.6) * size / kind->maxSize;
  o.tray = TrayKind::Bright;
  SynthTray tray = RenderSyntheticTray(o);

  // The tray becomes the photo's background; its shading (the bread's
  // shadows, the light's gradient) stays on it.
  const cv::Size full = tray.image.size();
  const cv::Mat background = RenderBackground(rng, full);
  const cv::Vec3f trayColour(253, 253, 253);
  for (int y = 0; y < full.height; ++y) {
    cv::Vec3b* px = tray.image.ptr<cv::Vec3b>(y);
    const uchar* fg = tray.foreground.ptr<uchar>(y);
    const cv::Vec3f* bg = background.ptr<cv::Vec3f>(y);
    for (int x = 0; x < full.width; ++x) {
      if (fg[x]) continue;
      for (int c = 0; c < 3; ++c) px[x][c] = cv::saturate_cast<uchar>(bg[x][c] * px[x][c] / trayColour[c]);
    }
  }

  // A square frame around the bread, with a random margin and offset.
  cv::Rect box = tray.breads.empty() ? cv::Rect(0, 0, full.width, full.height) : tray.breads.front().bbox;
  const int side = std::clamp(static_cast<int>(std::max(box.width, box.height) * rng.uniform(1.05, 1.35)), 16,
                              std::min(full.width, full.height));
  const int cx = box.x + box.width / 2 + static_cast<int>(rng.uniform(-0.08, 0.08) * side);
  const int cy = box.y + box.height / 2 + static_cast<int>(rng.uniform(-0.08, 0.08) * side);
  const cv::Rect frame(std::clamp(cx - side / 2, 0, full.width - side), std::clamp(cy - side / 2, 0, full.height - side),
                       side, side);
  cv::Mat photo;
  cv::resize(tray.image(frame), photo, cv::Size(size, size), 0, 0, cv::INTER_AREA);

  // Light of the room: overall exposure and a colour cast.
  const double exposure = rng.uniform(0.8, 1.15);
  const cv::Scalar cast(exposure * rng.uniform(0.92, 1.08), exposure * rng.uniform(0.95, 1.05),
                        exposure * rng.uniform(0.92, 1.08));
  cv::multiply(photo, cast, photo);

  if (options.jpegQuality > 0) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", photo, bytes, {cv::IMWRITE_JPEG_QUALITY, std::clamp(options.jpegQuality, 1, 100)});
    photo = cv::imdecode(bytes, cv::IMREAD_COLOR);
  }
  return photo;
}

}  // namespace mv
