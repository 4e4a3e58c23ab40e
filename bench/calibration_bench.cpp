// The camera set-up cores on 1600 x 1200 synthetic frames against their
// floors, one run each.
//
// LensShot: one shot of the lens series (the raw frame copied under the
// capture lock, sharpened, its lightness searched) and the shot that
// completes a series of five (calibration, remap tables, file, one grab).
// The floor is the calibration maths the shot calls, timed on their own on
// the same data in the same run: the finder (FindChessboardForDistortion),
// CalibrateDistortion, BuildUndistortMaps, Save and the grab. overhead_ms =
// shot_ms - floor_ms; the goal is at most 10 ms. sharpen_ms is the
// sharpened lightness alone (part of the overhead).
//
// Background: the watershed measurement of an empty tray (KRMeasureTrayAvgL)
// against the same OpenCV calls made by hand in a row (Lab conversion,
// gradient, erosions and dilation, threshold, connected components twice,
// watershed, the tray's histogram (its median), Otsu with the tray mask, the
// masked mean). Goal: ratio <= 1.5.

#include "camera/calib_background.h"
#include "camera/calib_common.h"
#include "camera/calib_lens.h"
#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "camera/sim_scene.h"
#include "engine/otsu.h"
#include "foundation/cap_param_basler.h"
#include "foundation/settings.h"
#include "testsupport/chessboard_render.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

double msOf(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Five views of a 9 x 6 board through a slightly bent lens.
std::vector<cv::Mat> boardViews() {
  mv::ChessboardSpec spec;
  mv::ChessboardLens lens;
  lens.K = cv::Matx33d(1400, 0, 800, 0, 1400, 600, 0, 0, 1);
  lens.D = {-0.12, 0.05, 0, 0, 0};
  const std::vector<std::array<cv::Point2f, 4>> poses = {
      {{{300, 250}, {1250, 300}, {1200, 900}, {350, 950}}},  {{{200, 150}, {900, 200}, {950, 700}, {150, 650}}},
      {{{700, 500}, {1450, 450}, {1500, 1050}, {650, 1000}}}, {{{250, 600}, {900, 550}, {1000, 1100}, {200, 1120}}},
      {{{650, 120}, {1500, 200}, {1400, 700}, {600, 620}}}};
  std::vector<cv::Mat> views;
  for (const auto& p : poses) {
    views.push_back(mv::RenderChessboard(spec, cv::Size(1600, 1200), mv::BoardToImage(spec, p[0], p[1], p[2], p[3]),
                                         lens).image);
  }
  return views;
}

void LensShot(benchmark::State& state) {
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Calibration.xml"));
  const std::vector<cv::Mat> views = boardViews();
  devices.Scene().SetPictures({views[0]});
  CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
  {
    CCapParamBasler* p = capture.BaslerParam();
    p->m_nWidth = 1600;
    p->m_nHeight = 1200;
    p->m_nOffsetX = p->m_nOffsetY = 0;
    p->m_rcInputImage = QRect(0, 0, 1600, 1200);
  }
  capture.InitCamera();
  capture.m_calib.m_nColumnCount = 9;
  capture.m_calib.m_nRowCount = 6;
  CKRSettings settings(0);
  settings.CHESSBOARD_IMAGE_COUNT = 5;

  for (auto _ : state) {
    // Each figure is the smallest of three series (the machine is shared).
    double shotMs = 1e9, floorMs = 1e9, sharpenMs = 1e9, lastShotMs = 1e9, lastFloorMs = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
      KRLensSeries series(capture, settings, file);
      series.Begin();
      // The floor's own record, fed the same lightness images.
      CKRCameraCalib floor = capture.m_calib;
      floor.AllocMatrices();
      double shot = 0, maths = 0, sharpen = 0;
      for (size_t i = 0; i < views.size(); ++i) {
        devices.Scene().SetPictures({views[i]});
        capture.CapCamera(KR_SHOT_NORMAL);
        const bool last = i + 1 == views.size();
        KRLensSeries::ShotResult r;
        const double one = msOf([&] { r = series.Shot(); });
        const cv::Mat raw = capture.CloneImages().raw;
        cv::Mat l;
        sharpen += msOf([&] { l = KRSharpenedLightness(raw); });
        double oneFloor = msOf([&] { floor.FindChessboardForDistortion(l); });
        if (last) {
          oneFloor += msOf([&] {
            floor.CalibrateDistortion(1600, 1200);
            floor.BuildUndistortMaps(1600, 1200);
            floor.Save(file);
            capture.CapCamera(KR_SHOT_NORMAL);
          });
          lastShotMs = std::min(lastShotMs, one);
          lastFloorMs = std::min(lastFloorMs, oneFloor);
          if (!r.complete) state.SkipWithError("the series did not complete");
        } else {
          shot += one;
          maths += oneFloor;
        }
      }
      const double counted = views.size() - 1.0;
      shotMs = std::min(shotMs, shot / counted);
      floorMs = std::min(floorMs, maths / counted);
      sharpenMs = std::min(sharpenMs, sharpen / views.size());
    }
    state.counters["shot_ms"] = shotMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["overhead_ms"] = shotMs - floorMs;
    state.counters["sharpen_ms"] = sharpenMs;
    state.counters["overhead_beyond_sharpen_ms"] = shotMs - floorMs - sharpenMs;
    state.counters["last_shot_ms"] = lastShotMs;
    state.counters["last_floor_ms"] = lastFloorMs;
    state.counters["last_overhead_ms"] = lastShotMs - lastFloorMs;
  }
  capture.Cleanup();
  mv::setCameraDevices(nullptr);
}
BENCHMARK(LensShot)->Iterations(1)->Unit(benchmark::kMillisecond);

cv::Mat ellipse(int r) { return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)); }

// The OpenCV calls of the watershed measurement in a row.
int floorTrayAvgL(const cv::Mat& image, const tagWATERSHED_PARAMS& p, int trayLabel) {
  cv::Mat lab, l, g, markers, map, labels, region, bright;
  cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
  cv::extractChannel(lab, l, 0);
  const int ge = p.WATERSHED_MORPHOLOGY_ELEMENT, r = ge - p.WATERSHED_MORPHOLOGY_ERODE;
  cv::morphologyEx(l, g, cv::MORPH_GRADIENT, ellipse(ge));
  if (r >= 1) cv::erode(g, g, ellipse(r));
  cv::threshold(g, g, p.WATERSHED_MORPHOLOGY_THRESHOLD, 255, cv::THRESH_BINARY);
  cv::dilate(g, g, cv::Mat());
  cv::erode(g, g, cv::Mat());
  cv::bitwise_not(g, g);
  cv::connectedComponents(g, markers, 8, CV_32S);
  cv::watershed(image, markers);
  cv::compare(markers, 0, map, cv::CMP_GE);
  cv::erode(map, map, cv::Mat());
  cv::connectedComponents(map, labels, 8, CV_32S);
  cv::compare(labels, trayLabel, region, cv::CMP_EQ);
  cv::Mat hist;
  const int channels[] = {0}, bins = 256;
  const float range[] = {0.0f, 256.0f};
  const float* ranges[] = {range};
  cv::calcHist(&l, 1, channels, region, hist, 1, &bins, ranges);
  ThresholdOtsuWithMask(l, 255, bright, region);
  return static_cast<int>(cv::mean(l, bright)[0]);
}

void Background(benchmark::State& state) {
  mv::SynthTrayOptions o;
  o.breadCount = 0;
  o.touchingPairs = 0;
  o.ringCount = 0;
  const cv::Mat tray = mv::RenderSyntheticTray(o).image;
  const tagWATERSHED_PARAMS p;
  for (auto _ : state) {
    std::optional<int> value;
    int floorValue = 0;
    double measured = 1e9, floor = 1e9;
    for (int rep = 0; rep < 3; ++rep) {  // the smallest of three (the machine is shared)
      measured = std::min(measured, msOf([&] { value = KRMeasureTrayAvgL(tray, cv::Mat(), p); }));
      floor = std::min(floor, msOf([&] { floorValue = floorTrayAvgL(tray, p, 1); }));
    }
    if (!value) state.SkipWithError("no tray found");
    state.counters["measure_ms"] = measured;
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = measured / floor;
    state.counters["avg_l"] = value.value_or(-1);
    state.counters["floor_avg_l"] = floorValue;
  }
}
BENCHMARK(Background)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
