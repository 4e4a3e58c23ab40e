// Screenshots of an X server and picture search in them, for the tests
// that drive the real program through X input and read what it shows.
//
//   xshot grab OUT.png                 the whole root window as a PNG
//   xshot find SHOT.png PICTURE.png [MIN_SCORE]
//                                      where PICTURE appears in SHOT: prints
//                                      "x y score" (the centre), exit 1 when
//                                      the best match scores below MIN_SCORE
//                                      (default 0.9)
//   xshot differs A.png B.png X Y W H  exit 0 when the rectangle differs
//   xshot blob SHOT.png R G B          the bounding box "x y w h" of the
//                                      largest patch of that colour (each
//                                      channel within 40), exit 1 if none
//   xshot cut SHOT.png X Y W H OUT.png a part of a screenshot, for making
//                                      the pictures a test looks for
//   xshot shrink IN.png WIDTH OUT.png  a picture wider than WIDTH scaled down
//                                      to it (others as they are), written
//                                      with the strongest PNG compression
//
// Exit code 2 for a usage, file or connection error.

#include <xcb/xcb.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: xshot grab OUT.png | xshot find SHOT.png PICTURE.png [MIN_SCORE] |"
               " xshot differs A.png B.png X Y W H | xshot blob SHOT.png R G B |"
               " xshot cut SHOT.png X Y W H OUT.png | xshot shrink IN.png WIDTH OUT.png\n");
  return 2;
}

// The root window of the first screen as a BGR picture; empty on failure.
cv::Mat GrabRoot() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return {};
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int w = screen->width_in_pixels;
  const int h = screen->height_in_pixels;
  cv::Mat picture;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, static_cast<uint16_t>(w),
                       static_cast<uint16_t>(h), ~0u),
      nullptr);
  // A 24-bit visual comes as 32 bits per pixel, blue first (Xvfb, Xorg).
  if (reply != nullptr && xcb_get_image_data_length(reply) == w * h * 4) {
    const cv::Mat bgra(h, w, CV_8UC4, xcb_get_image_data(reply));
    cv::cvtColor(bgra, picture, cv::COLOR_BGRA2BGR);
  }
  std::free(reply);
  xcb_disconnect(c);
  return picture;
}

int Grab(const char* out) {
  const cv::Mat picture = GrabRoot();
  if (picture.empty()) {
    std::fprintf(stderr, "xshot: could not read the screen (DISPLAY=%s)\n", std::getenv("DISPLAY"));
    return 2;
  }
  if (!cv::imwrite(out, picture)) {
    std::fprintf(stderr, "xshot: could not write %s\n", out);
    return 2;
  }
  return 0;
}

int Find(const char* shotPath, const char* picturePath, double minScore) {
  const cv::Mat shot = cv::imread(shotPath, cv::IMREAD_COLOR);
  const cv::Mat picture = cv::imread(picturePath, cv::IMREAD_COLOR);
  if (shot.empty() || picture.empty() || picture.cols > shot.cols || picture.rows > shot.rows) {
    std::fprintf(stderr, "xshot: cannot search %s in %s\n", picturePath, shotPath);
    return 2;
  }
  cv::Mat scores;
  cv::matchTemplate(shot, picture, scores, cv::TM_CCOEFF_NORMED);
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
  std::printf("%d %d %.3f\n", at.x + picture.cols / 2, at.y + picture.rows / 2, best);
  return best >= minScore ? 0 : 1;
}

int Differs(const char* a, const char* b, const cv::Rect& area) {
  const cv::Mat first = cv::imread(a, cv::IMREAD_COLOR);
  const cv::Mat second = cv::imread(b, cv::IMREAD_COLOR);
  const cv::Rect whole(0, 0, first.cols, first.rows);
  if (first.empty() || first.size() != second.size() || (area & whole) != area || area.empty()) {
    std::fprintf(stderr, "xshot: cannot compare %s and %s\n", a, b);
    return 2;
  }
  cv::Mat diff;
  cv::absdiff(first(area), second(area), diff);
  return cv::countNonZero(diff.reshape(1)) > 0 ? 0 : 1;
}

int Blob(const char* shotPath, const cv::Scalar& rgb) {
  const cv::Mat shot = cv::imread(shotPath, cv::IMREAD_COLOR);
  if (shot.empty()) {
    std::fprintf(stderr, "xshot: cannot read %s\n", shotPath);
    return 2;
  }
  const cv::Scalar bgr(rgb[2], rgb[1], rgb[0]);
  cv::Mat mask;
  cv::inRange(shot, bgr - cv::Scalar::all(40), bgr + cv::Scalar::all(40), mask);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (best == 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) best = i;
  }
  if (best == 0) return 1;
  std::printf("%d %d %d %d\n", stats.at<int>(best, cv::CC_STAT_LEFT), stats.at<int>(best, cv::CC_STAT_TOP),
              stats.at<int>(best, cv::CC_STAT_WIDTH), stats.at<int>(best, cv::CC_STAT_HEIGHT));
  return 0;
}

int Cut(const char* shotPath, const cv::Rect& area, const char* out) {
  const cv::Mat shot = cv::imread(shotPath, cv::IMREAD_COLOR);
  if (shot.empty() || (area & cv::Rect(0, 0, shot.cols, shot.rows)) != area || area.empty() ||
      !cv::imwrite(out, shot(area))) {
    std::fprintf(stderr, "xshot: cannot cut %s into %s\n", shotPath, out);
    return 2;
  }
  return 0;
}

int Shrink(const char* in, int width, const char* out) {
  const cv::Mat picture = cv::imread(in, cv::IMREAD_COLOR);
  if (picture.empty() || width <= 0) {
    std::fprintf(stderr, "xshot: cannot shrink %s\n", in);
    return 2;
  }
  cv::Mat shown = picture;
  if (picture.cols > width) {
    const int height = std::max(1, static_cast<int>(std::lround(picture.rows * static_cast<double>(width) / picture.cols)));
    // Area averaging keeps thin lines and small text legible.
    cv::resize(picture, shown, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  }
  if (!cv::imwrite(out, shown, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
    std::fprintf(stderr, "xshot: could not write %s\n", out);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "grab" && argc == 3) return Grab(argv[2]);
  if (command == "find" && (argc == 4 || argc == 5)) {
    return Find(argv[2], argv[3], argc == 5 ? std::atof(argv[4]) : 0.9);
  }
  if (command == "differs" && argc == 8) {
    return Differs(argv[2], argv[3],
                   cv::Rect(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])));
  }
  if (command == "blob" && argc == 6) {
    return Blob(argv[2], cv::Scalar(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])));
  }
  if (command == "cut" && argc == 8) {
    return Cut(argv[2], cv::Rect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])),
               argv[7]);
  }
  if (command == "shrink" && argc == 5) return Shrink(argv[2], std::atoi(argv[3]), argv[4]);
  return Usage();
}
