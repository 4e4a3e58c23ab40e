#include "engine/cvglcm.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr const char* kFile = "cvglcm";

// (row, column) steps of the four directions, multiplied by the distance.
constexpr int kStepDirections[GLCM_NUM_DIRECTIONS][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

[[noreturn]] void glcmError(int code, const char* message, const char* func, int line) {
  cv::error(code, message, func, kFile, line);
  // cv::error always throws; this keeps the compiler informed.
  throw cv::Exception(code, message, func, kFile, line);
}

// Matrix storage given back by cvReleaseGLCM, reused by the next
// cvCreateGLCM of the same thread. A 256-level set holds 2 MB of matrices;
// fresh allocations of that size come straight from the system, page by
// page, and cost more than the counting itself.
class MatrixPool {
 public:
  std::vector<double> take(size_t size) {
    if (spare_.empty()) return std::vector<double>(size, 0.0);
    std::vector<double> m = std::move(spare_.back());
    spare_.pop_back();
    m.assign(size, 0.0);
    return m;
  }
  void give(std::vector<double>&& m) {
    if (spare_.size() < static_cast<size_t>(GLCM_NUM_DIRECTIONS) && m.capacity() > 0) spare_.push_back(std::move(m));
  }

 private:
  std::vector<std::vector<double>> spare_;
};

MatrixPool& matrixPool() {
  thread_local MatrixPool pool;
  return pool;
}

// Counts the pairs of one direction into `matrix` (k x k, zeroed) and returns
// the pair count (two per pair, as both [a][b] and [b][a] are raised).
// `index` holds the matrix index of every pixel, -1 outside the mask.
long long countDirection(const cv::Mat& index, int k, long long dr, long long dc, std::vector<double>& matrix) {
  const long long rows = index.rows;
  const long long cols = index.cols;
  long long pairs = 0;
  // Rows r whose partner row r + dr lies inside the image, likewise columns.
  const long long r0 = std::max<long long>(0, -dr);
  const long long r1 = std::min<long long>(rows, rows - dr);
  const long long c0 = std::max<long long>(0, -dc);
  const long long c1 = std::min<long long>(cols, cols - dc);
  for (long long r = r0; r < r1; ++r) {
    const int16_t* p = index.ptr<int16_t>(static_cast<int>(r));
    const int16_t* q = index.ptr<int16_t>(static_cast<int>(r + dr));
    for (long long c = c0; c < c1; ++c) {
      const int a = p[c];
      if (a < 0) continue;
      const int b = q[c + dc];
      if (b < 0) continue;
      matrix[static_cast<size_t>(a) * static_cast<size_t>(k) + static_cast<size_t>(b)] += 1.0;
      matrix[static_cast<size_t>(b) * static_cast<size_t>(k) + static_cast<size_t>(a)] += 1.0;
      pairs += 2;
    }
  }
  return pairs;
}

// Natural logarithms of pair counts, filled as counts turn up: the entries
// of a matrix are count / total and most counts are small and repeat, so
// this spares nearly every logarithm of the descriptor pass.
class CountLog {
 public:
  double operator()(long long count) {
    if (count >= static_cast<long long>(kCached)) return std::log(static_cast<double>(count));
    double& v = table_[static_cast<size_t>(count)];
    if (std::isnan(v)) v = std::log(static_cast<double>(count));
    return v;
  }

 private:
  static constexpr size_t kCached = 4096;
  std::vector<double> table_ = std::vector<double>(kCached, std::numeric_limits<double>::quiet_NaN());
};

// The ten descriptors of one normalised matrix with `pairs` pair counts.
// Entries of exactly 0 add nothing to any sum, so they are skipped; a matrix
// of non-numbers (no pairs) is not skipped and yields non-finite descriptors
// where the sums touch it. ln p of an entry is taken as ln(count) - ln(pairs)
// and ln(px(r) px(c)) as ln px(r) + ln px(c): the same quantities with far
// fewer logarithms.
std::array<double, GLCM_NUM_DESCRIPTORS> describe(const std::vector<double>& m, int k, long long pairs,
                                                   const std::array<int, 256>& grey, CountLog& countLog) {
  std::array<double, GLCM_NUM_DESCRIPTORS> d{};
  const size_t n = static_cast<size_t>(k);
  std::vector<double> px(n, 0.0);
  double mu = 0.0;
  for (size_t r = 0; r < n; ++r) {
    const double i = grey[r];
    const double* row = &m[r * n];
    for (size_t c = 0; c < n; ++c) {
      const double p = row[c];
      if (p == 0.0) continue;
      px[r] += p;
      mu += i * p;
    }
  }
  std::vector<double> logPx(n, 0.0);
  for (size_t r = 0; r < n; ++r) {
    if (px[r] > 0.0) logPx[r] = std::log(px[r]);
  }
  const double total = static_cast<double>(pairs);
  const double logTotal = pairs > 0 ? std::log(total) : 0.0;

  double entropy = 0.0, energy = 0.0, homogeneity = 0.0, contrast = 0.0;
  double tendency = 0.0, shade = 0.0, covariance = 0.0, hxy1 = 0.0, maxProbability = 0.0;
  for (size_t r = 0; r < n; ++r) {
    const double i = grey[r];
    const double* row = &m[r * n];
    for (size_t c = 0; c < n; ++c) {
      const double p = row[c];
      if (p == 0.0) continue;
      const double j = grey[c];
      if (p > 0.0) entropy -= p * (countLog(std::llround(p * total)) - logTotal);
      energy += p * p;
      homogeneity += p / (1.0 + (i - j) * (i - j));
      if (j > i) contrast += (i - j) * (i - j) * p;
      const double s = i + j - 2.0 * mu;
      tendency += s * s * p;
      shade += s * s * s * p;
      covariance += (i - mu) * (j - mu) * p;
      if (px[r] * px[c] > 0.0) hxy1 -= p * (logPx[r] + logPx[c]);
      if (p > maxProbability) maxProbability = p;
    }
  }

  // Variance of the (symmetric) marginal. HXY2 = -sum over r, c of
  // px(r) px(c) ln(px(r) px(c)) over the positive products separates into
  // -2 (sum px ln px) (sum px).
  double variance = 0.0, sumPx = 0.0, sumPxLogPx = 0.0;
  for (size_t r = 0; r < n; ++r) {
    const double i = grey[r];
    variance += (i - mu) * (i - mu) * px[r];
    if (px[r] > 0.0) {
      sumPx += px[r];
      sumPxLogPx += px[r] * logPx[r];
    }
  }
  const double hxy2 = -2.0 * sumPxLogPx * sumPx;
  const double sigma = std::sqrt(variance);

  d[GLCMDESC_ENTROPY] = entropy;
  d[GLCMDESC_ENERGY] = energy;
  d[GLCMDESC_HOMOGENITY] = homogeneity;
  d[GLCMDESC_CONTRAST] = 2.0 * contrast;
  d[GLCMDESC_CLUSTERTENDENCY] = tendency;
  d[GLCMDESC_CLUSTERSHADE] = shade;
  d[GLCMDESC_CORRELATION] = covariance / (sigma * sigma);
  d[GLCMDESC_CORRELATIONINFO1] = (entropy - hxy1) / mu;
  d[GLCMDESC_CORRELATIONINFO2] = std::sqrt(1.0 - std::exp(-2.0 * (hxy2 - entropy)));
  d[GLCMDESC_MAXIMUMPROBABILITY] = maxProbability;
  return d;
}

}  // namespace

GlcmSet* cvCreateGLCM(const cv::Mat& srcImage, int stepMagnitude, const cv::Mat& mask) {
  static const char* kFunc = "cvCreateGLCM";
  if (srcImage.empty()) glcmError(cv::Error::StsNullPtr, "Cannot open srcImage", kFunc, __LINE__);
  if (srcImage.channels() != 1) glcmError(cv::Error::BadNumChannels, "Number of channels must be 1", kFunc, __LINE__);
  if (srcImage.depth() != CV_8U) glcmError(cv::Error::BadDepth, "Depth must be equal IPL_DEPTH_8U", kFunc, __LINE__);
  if (!mask.empty()) {
    if (mask.channels() != 1)
      glcmError(cv::Error::BadNumChannels, "Mask Image : Number of channels must be 1", kFunc, __LINE__);
    if (mask.depth() != CV_8U)
      glcmError(cv::Error::BadDepth, "Mask Image : Depth must be equal IPL_DEPTH_8U", kFunc, __LINE__);
    if (mask.size() != srcImage.size())
      glcmError(cv::Error::StsUnmatchedSizes, "Src and Mask Image size don't match", kFunc, __LINE__);
  }

  std::unique_ptr<GlcmSet> glcm;
  try {
    glcm = std::make_unique<GlcmSet>();

    // Grey levels present inside the mask, in increasing order.
    bool present[256] = {};
    const bool masked = !mask.empty();
    for (int r = 0; r < srcImage.rows; ++r) {
      const uint8_t* s = srcImage.ptr<uint8_t>(r);
      const uint8_t* mk = masked ? mask.ptr<uint8_t>(r) : nullptr;
      for (int c = 0; c < srcImage.cols; ++c) {
        if (!masked || mk[c] != 0) present[s[c]] = true;
      }
    }
    glcm->forwardLookupTable.fill(-1);
    glcm->reverseLookupTable.fill(0);
    int k = 0;
    for (int v = 0; v < 256; ++v) {
      if (!present[v]) continue;
      glcm->forwardLookupTable[static_cast<size_t>(v)] = k;
      glcm->reverseLookupTable[static_cast<size_t>(k)] = v;
      ++k;
    }
    glcm->matrixSideLength = k;
    glcm->numLookupTableElements = k;
    glcm->optimizationType = GLCM_OPTIMIZATION_LUT;

    // Matrix index of every pixel; -1 outside the mask.
    cv::Mat index(srcImage.size(), CV_16SC1);
    for (int r = 0; r < srcImage.rows; ++r) {
      const uint8_t* s = srcImage.ptr<uint8_t>(r);
      const uint8_t* mk = masked ? mask.ptr<uint8_t>(r) : nullptr;
      int16_t* out = index.ptr<int16_t>(r);
      for (int c = 0; c < srcImage.cols; ++c) {
        out[c] = (!masked || mk[c] != 0) ? static_cast<int16_t>(glcm->forwardLookupTable[s[c]]) : int16_t{-1};
      }
    }

    glcm->numMatrices = GLCM_NUM_DIRECTIONS;
    glcm->pairCounts.assign(GLCM_NUM_DIRECTIONS, 0);
    glcm->matrices.resize(GLCM_NUM_DIRECTIONS);
    for (std::vector<double>& m : glcm->matrices) {
      m = matrixPool().take(static_cast<size_t>(k) * static_cast<size_t>(k));
    }
    for (int t = 0; t < GLCM_NUM_DIRECTIONS; ++t) {
      // 64-bit offsets: an absurd distance simply finds no partner.
      const long long dr = static_cast<long long>(kStepDirections[t][0]) * stepMagnitude;
      const long long dc = static_cast<long long>(kStepDirections[t][1]) * stepMagnitude;
      std::vector<double>& matrix = glcm->matrices[static_cast<size_t>(t)];
      const long long pairs = countDirection(index, k, dr, dc, matrix);
      glcm->pairCounts[static_cast<size_t>(t)] = pairs;
      // With no pair the division leaves non-numbers, which the descriptor
      // step and the feature mean recognise as such.
      const double total = static_cast<double>(pairs);
      for (double& v : matrix) v /= total;
    }
  } catch (const std::bad_alloc&) {
    glcmError(cv::Error::StsNoMem, "Inner function failed.", kFunc, __LINE__);
  }
  return glcm.release();
}

void cvCreateGLCMDescriptors(GlcmSet* glcm, int descriptorOptimizationType) {
  static const char* kFunc = "cvCreateGLCMDescriptors";
  if (glcm == nullptr) glcmError(cv::Error::StsNullPtr, "No GLCM set", kFunc, __LINE__);
  if (descriptorOptimizationType != GLCMDESC_OPTIMIZATION_ALLOWDOUBLENEST)
    glcmError(cv::Error::StsBadFlag,
          "descriptorOptimizationType different from CV_GLCMDESC_OPTIMIZATION_ALLOWDOUBLENEST\nis not supported",
          kFunc, __LINE__);
  if (glcm->optimizationType == GLCM_OPTIMIZATION_HISTOGRAM)
    glcmError(cv::Error::StsBadFlag, "Histogram-based method is not implemented", kFunc, __LINE__);
  const size_t side = static_cast<size_t>(std::max(0, glcm->matrixSideLength));
  if (glcm->numMatrices <= 0 || glcm->matrices.size() != static_cast<size_t>(glcm->numMatrices))
    glcmError(cv::Error::StsNullPtr, "Matrices are not allocated", kFunc, __LINE__);
  for (const auto& m : glcm->matrices) {
    if (m.size() != side * side) glcmError(cv::Error::StsNullPtr, "Matrices are not allocated", kFunc, __LINE__);
  }
  if (glcm->pairCounts.size() != glcm->matrices.size())
    glcmError(cv::Error::StsNullPtr, "Matrices are not allocated", kFunc, __LINE__);

  glcm->descriptorOptimizationType = descriptorOptimizationType;
  glcm->numDescriptors = GLCM_NUM_DESCRIPTORS;
  glcm->descriptors.assign(static_cast<size_t>(glcm->numMatrices), {});
  CountLog countLog;
  for (size_t t = 0; t < glcm->matrices.size(); ++t) {
    glcm->descriptors[t] =
        describe(glcm->matrices[t], glcm->matrixSideLength, glcm->pairCounts[t], glcm->reverseLookupTable, countLog);
  }
}

double cvGetGLCMDescriptor(const GlcmSet* glcm, int step, int descriptor) {
  static const char* kFunc = "cvGetGLCMDescriptor";
  if (glcm == nullptr) glcmError(cv::Error::StsNullPtr, "No GLCM set", kFunc, __LINE__);
  if (step < 0 || step >= glcm->numMatrices)
    glcmError(cv::Error::StsOutOfRange, "step is not in 0 .. GLCM->numMatrices - 1", kFunc, __LINE__);
  if (descriptor < 0 || descriptor >= glcm->numDescriptors ||
      static_cast<size_t>(step) >= glcm->descriptors.size())
    glcmError(cv::Error::StsOutOfRange, "descriptor is not in 0 .. GLCM->numDescriptors - 1", kFunc, __LINE__);
  return glcm->descriptors[static_cast<size_t>(step)][static_cast<size_t>(descriptor)];
}

void cvReleaseGLCM(GlcmSet*& glcm) {
  if (glcm == nullptr) return;
  for (std::vector<double>& m : glcm->matrices) matrixPool().give(std::move(m));
  delete glcm;
  glcm = nullptr;
}
