#include "engine/cvglcm.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using GlcmPtr = std::unique_ptr<GlcmSet, void (*)(GlcmSet*)>;

GlcmPtr makeGlcm(const cv::Mat& image, int distance, const cv::Mat& mask = cv::Mat()) {
  GlcmPtr glcm(cvCreateGLCM(image, distance, mask), [](GlcmSet* g) { cvReleaseGLCM(g); });
  cvCreateGLCMDescriptors(glcm.get());
  return glcm;
}

double entry(const GlcmSet& g, int direction, int row, int col) {
  return g.matrices[static_cast<size_t>(direction)][static_cast<size_t>(row * g.matrixSideLength + col)];
}

TEST(CvGlcm, ConstantRegionGivesOneEntryMatrices) {
  const cv::Mat image(6, 7, CV_8UC1, cv::Scalar(77));
  const GlcmPtr g = makeGlcm(image, 1);
  ASSERT_EQ(g->matrixSideLength, 1);
  EXPECT_EQ(g->reverseLookupTable[0], 77);
  EXPECT_EQ(g->forwardLookupTable[77], 0);
  for (int t = 0; t < GLCM_NUM_DIRECTIONS; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(entry(*g, t, 0, 0), 1.0);
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_ENTROPY), 0.0);
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_ENERGY), 1.0);
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_HOMOGENITY), 1.0);
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_CONTRAST), 0.0);
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_CLUSTERTENDENCY), 0.0);
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_MAXIMUMPROBABILITY), 1.0);
    // No spread of grey values: the correlation divides by zero.
    EXPECT_FALSE(std::isfinite(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_CORRELATION)));
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_CORRELATIONINFO1), 0.0);
    EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_CORRELATIONINFO2), 0.0);
  }
}

// rows:  1 1 2 / 1 2 3 / 2 3 3, grey values 1, 2, 3 at indexes 0, 1, 2.
TEST(CvGlcm, HandComputedThreeByThree) {
  const cv::Mat image = (cv::Mat_<uint8_t>(3, 3) << 1, 1, 2, 1, 2, 3, 2, 3, 3);
  const GlcmPtr g = makeGlcm(image, 1);
  ASSERT_EQ(g->matrixSideLength, 3);

  // 0°: pairs (1,1) (1,2) | (1,2) (2,3) | (2,3) (3,3), both ways: 12 counts.
  const double expected0[3][3] = {{2, 2, 0}, {2, 0, 2}, {0, 2, 2}};
  // 45° (one row up, one column right): (1,1) (2,2) (2,2) (3,3): 8 counts.
  const double expected45[3][3] = {{2, 0, 0}, {0, 4, 0}, {0, 0, 2}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_DOUBLE_EQ(entry(*g, 0, r, c), expected0[r][c] / 12.0) << r << "," << c;
      EXPECT_DOUBLE_EQ(entry(*g, 1, r, c), expected45[r][c] / 8.0) << r << "," << c;
    }
  }
  for (int t = 0; t < GLCM_NUM_DIRECTIONS; ++t) {
    double sum = 0.0;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        sum += entry(*g, t, r, c);
        EXPECT_EQ(entry(*g, t, r, c), entry(*g, t, c, r)) << "symmetric";
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << t;
  }

  // Descriptors of 0°: every marginal is 1/3, mu = 2.
  const struct {
    int descriptor;
    double value;
  } cases[] = {
      {GLCMDESC_ENTROPY, std::log(6.0)},
      {GLCMDESC_ENERGY, 1.0 / 6.0},
      {GLCMDESC_HOMOGENITY, 2.0 / 3.0},
      {GLCMDESC_CONTRAST, 2.0 / 3.0},
      {GLCMDESC_CLUSTERTENDENCY, 2.0},
      {GLCMDESC_CLUSTERSHADE, 0.0},
      {GLCMDESC_CORRELATION, 0.5},
      {GLCMDESC_CORRELATIONINFO1, (std::log(6.0) - std::log(9.0)) / 2.0},
      {GLCMDESC_CORRELATIONINFO2, std::sqrt(5.0 / 9.0)},
      {GLCMDESC_MAXIMUMPROBABILITY, 1.0 / 6.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(cvGetGLCMDescriptor(g.get(), 0, c.descriptor), c.value, 1e-12) << "descriptor " << c.descriptor;
  }
  // 45°: only the diagonal, so no contrast and entropy of (1/4, 1/2, 1/4).
  EXPECT_EQ(cvGetGLCMDescriptor(g.get(), 1, GLCMDESC_CONTRAST), 0.0);
  EXPECT_NEAR(cvGetGLCMDescriptor(g.get(), 1, GLCMDESC_ENTROPY), 1.5 * std::log(2.0), 1e-12);
}

TEST(CvGlcm, MaskedPixelsNeverCount) {
  // A 5 x 5 ramp with a hole at (2, 2) and the last column masked out.
  cv::Mat image(5, 5, CV_8UC1);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) image.at<uint8_t>(r, c) = static_cast<uint8_t>(10 * (r + c));
  }
  cv::Mat mask(5, 5, CV_8UC1, cv::Scalar(255));
  mask.at<uint8_t>(2, 2) = 0;
  mask.col(4).setTo(0);

  // The same image with other values under the unmasked pixels: 250 and 7
  // occur nowhere else, so counting them in either role would show.
  cv::Mat other = image.clone();
  other.at<uint8_t>(2, 2) = 250;
  other.col(4).setTo(7);

  const GlcmPtr a = makeGlcm(image, 1, mask);
  const GlcmPtr b = makeGlcm(other, 1, mask);
  EXPECT_EQ(a->forwardLookupTable[250], -1);
  EXPECT_EQ(b->forwardLookupTable[250], -1);
  EXPECT_EQ(b->forwardLookupTable[7], -1);
  ASSERT_EQ(a->matrixSideLength, b->matrixSideLength);
  EXPECT_EQ(a->matrices, b->matrices);
  for (int t = 0; t < GLCM_NUM_DIRECTIONS; ++t) {
    for (int d = 0; d < GLCM_NUM_DESCRIPTORS; ++d) {
      const double va = cvGetGLCMDescriptor(a.get(), t, d);
      const double vb = cvGetGLCMDescriptor(b.get(), t, d);
      EXPECT_TRUE(va == vb || (std::isnan(va) && std::isnan(vb))) << t << "/" << d;
    }
  }

  // Pair count of 0° by hand: rows 0, 1, 3, 4 have 3 pairs among columns
  // 0..3; row 2 keeps only the pair left of the hole: 13 pairs, 26 counts.
  // The pair of grey values (0, 10) occurs once, at row 0 columns 0-1.
  const int i0 = a->forwardLookupTable[0];
  const int i10 = a->forwardLookupTable[10];
  EXPECT_DOUBLE_EQ(entry(*a, 0, i0, i10), 1.0 / 26.0);
}

// The descriptors visit only the entries listed at counting; described from
// the whole matrices instead (the lists cleared), every value is the same to
// the last bit: textures of many grey values, a hole in the mask, a near
// and a far distance, and a region of two grey values whose counts run far
// above the small counts kept in tables.
TEST(CvGlcm, ListedEntriesDescribeLikeTheWholeMatrices) {
  cv::Mat texture(90, 120, CV_8UC1);
  cv::RNG rng(21);
  rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
  cv::Mat smooth;
  cv::GaussianBlur(texture, smooth, cv::Size(0, 0), 2.0);
  cv::Mat mask = cv::Mat::zeros(texture.size(), CV_8UC1);
  cv::ellipse(mask, cv::Point(60, 45), cv::Size(55, 40), 15, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::circle(mask, cv::Point(40, 40), 9, cv::Scalar(0), cv::FILLED);
  cv::Mat halves(300, 300, CV_8UC1, cv::Scalar(90));
  halves(cv::Rect(0, 0, 300, 150)).setTo(200);
  const struct {
    const char* name;
    cv::Mat image;
    cv::Mat mask;
  } cases[] = {{"noise", texture, mask}, {"smooth", smooth, mask}, {"two values", halves, cv::Mat()}};
  for (const auto& c : cases) {
    for (int distance : {1, 10}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(distance));
      const GlcmPtr g = makeGlcm(c.image, distance, c.mask);
      ASSERT_EQ(g->entryLists.size(), static_cast<size_t>(GLCM_NUM_DIRECTIONS));
      const auto listed = g->descriptors;
      g->entryLists.clear();
      cvCreateGLCMDescriptors(g.get());
      ASSERT_EQ(g->descriptors.size(), listed.size());
      for (size_t t = 0; t < listed.size(); ++t) {
        EXPECT_EQ(std::memcmp(listed[t].data(), g->descriptors[t].data(), sizeof listed[t]), 0) << "direction " << t;
      }
    }
  }
}

TEST(CvGlcm, DistanceBeyondTheRegionFindsNoPairs) {
  const cv::Mat image = (cv::Mat_<uint8_t>(3, 4) << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
  for (int distance : {4, 1000000, -2147483647}) {
    SCOPED_TRACE(distance);
    const GlcmPtr g = makeGlcm(image, distance);
    for (int t = 0; t < GLCM_NUM_DIRECTIONS; ++t) {
      EXPECT_TRUE(std::isnan(entry(*g, t, 0, 0)));
      // Entropy and maximum probability skip the non-numbers and stay 0.
      EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_ENTROPY), 0.0);
      EXPECT_EQ(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_MAXIMUMPROBABILITY), 0.0);
      EXPECT_FALSE(std::isfinite(cvGetGLCMDescriptor(g.get(), t, GLCMDESC_ENERGY)));
    }
  }
}

TEST(CvGlcm, ErrorsComeThroughTheImageLibrary) {
  const cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(1));
  const struct {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"no image", [] { cvCreateGLCM(cv::Mat(), 1); }, "Cannot open srcImage"},
      {"colour image", [] { cvCreateGLCM(cv::Mat(4, 4, CV_8UC3), 1); }, "Number of channels must be 1"},
      {"16-bit image", [] { cvCreateGLCM(cv::Mat(4, 4, CV_16UC1), 1); }, "Depth must be equal IPL_DEPTH_8U"},
      {"colour mask", [&] { cvCreateGLCM(grey, 1, cv::Mat(4, 4, CV_8UC3)); },
       "Mask Image : Number of channels must be 1"},
      {"float mask", [&] { cvCreateGLCM(grey, 1, cv::Mat(4, 4, CV_32FC1)); },
       "Mask Image : Depth must be equal IPL_DEPTH_8U"},
      {"mask size", [&] { cvCreateGLCM(grey, 1, cv::Mat(4, 5, CV_8UC1)); }, "Src and Mask Image size don't match"},
      {"direction", [&] { cvGetGLCMDescriptor(makeGlcm(grey, 1).get(), 4, 0); },
       "step is not in 0 .. GLCM->numMatrices - 1"},
      {"descriptor", [&] { cvGetGLCMDescriptor(makeGlcm(grey, 1).get(), 0, 10); },
       "descriptor is not in 0 .. GLCM->numDescriptors - 1"},
      {"descriptor method",
       [&] {
         GlcmPtr g(cvCreateGLCM(grey, 1), [](GlcmSet* s) { cvReleaseGLCM(s); });
         cvCreateGLCMDescriptors(g.get(), GLCMDESC_OPTIMIZATION_ALLOWTRIPLENEST);
       },
       "descriptorOptimizationType different from CV_GLCMDESC_OPTIMIZATION_ALLOWDOUBLENEST\nis not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const cv::Exception& e) {
      // The library quotes each line of a multi-line message with "> ".
      const std::string message = c.message;
      if (message.find('\n') == std::string::npos) {
        EXPECT_EQ(e.err, message);
      } else {
        EXPECT_NE(e.err.find(message.substr(0, message.find('\n'))), std::string::npos) << e.err;
        EXPECT_NE(e.err.find(message.substr(message.find('\n') + 1)), std::string::npos) << e.err;
      }
      EXPECT_EQ(e.file, "cvglcm");
    }
  }
}

}  // namespace
