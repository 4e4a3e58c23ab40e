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
// page, and cost more than the counting itself. A matrix taken from the pool
// holds old values: writing out the counts sets every entry.
class MatrixPool {
 public:
  std::vector<double> take(size_t size) {
    if (spare_.empty()) return std::vector<double>(size);
    std::vector<double> m = std::move(spare_.back());
    spare_.pop_back();
    m.resize(size);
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

// Counts below this have their quotient n / total and their logarithm in a
// table.
constexpr size_t kTabledCounts = 4096;

// A thread's scratch for counting one direction: the integer counts of a
// k x k matrix, all zero between directions (writing a matrix out sets them
// back to zero).
struct Counting {
  std::vector<uint32_t> counts;
  std::vector<double> quotients;  // n / total for every count n up to the largest
  std::vector<int> columns;       // room for an entry list of k x k entries
  std::vector<uint32_t> listedCounts;
  bool clean = true;              // false while a direction is being counted and written

  void prepare(size_t k) {
    if (!clean) std::fill(counts.begin(), counts.end(), 0);
    if (counts.size() < k * k) {
      counts.resize(k * k, 0);
      columns.resize(k * k);
      listedCounts.resize(k * k);
    }
  }
};

Counting& counting() {
  thread_local Counting scratch;
  return scratch;
}

// Counts the pairs of one direction: both [a][b] and [b][a] of every pair
// are raised by one (the diagonal entry of a pair of one index by two).
// Returns the pair count (two per pair); `most` gets the largest count.
// `index` holds the matrix index of every pixel, -1 outside the mask.
long long countDirection(const cv::Mat& index, size_t k, long long dr, long long dc, uint32_t* counts,
                         uint32_t& most) {
  const long long rows = index.rows;
  const long long cols = index.cols;
  long long pairs = 0;
  most = 0;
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
      ++counts[static_cast<size_t>(a) * k + static_cast<size_t>(b)];
      // [b][a] ends with the count of [a][b], so the largest count is seen
      // here.
      most = std::max(most, ++counts[static_cast<size_t>(b) * k + static_cast<size_t>(a)]);
      pairs += 2;
    }
  }
  return pairs;
}

// Writes every entry of the matrix of one direction (its count divided by
// the pair count), lists the entries that are not zero and sets the counts
// back to zero. Without pairs every entry is 0 / 0 and the list stays empty.
void writeDirection(Counting& s, size_t k, long long pairs, uint32_t most, std::vector<double>& matrix,
                    GlcmSet::EntryList& list) {
  const double total = static_cast<double>(pairs);
  list.rowStart.clear();
  list.columns.clear();
  list.counts.clear();
  if (pairs == 0) {
    std::fill(matrix.begin(), matrix.end(), 0.0);
    for (double& v : matrix) v /= total;
    return;
  }
  // Each quotient of a small count once: the entries repeat few counts.
  s.quotients.resize(std::min<size_t>(most, kTabledCounts - 1) + 1);
  for (size_t n = 0; n < s.quotients.size(); ++n) s.quotients[n] = static_cast<double>(n) / total;
  const double* quotients = s.quotients.data();
  const uint32_t tabled = static_cast<uint32_t>(s.quotients.size());
  // Every entry is written to the scratch list, then kept only when not zero
  // (no branch on the scattered zeros).
  list.rowStart.resize(k + 1);
  int* columns = s.columns.data();
  uint32_t* kept = s.listedCounts.data();
  double* m = matrix.data();
  size_t listed = 0;
  for (size_t r = 0; r < k; ++r) {
    list.rowStart[r] = listed;
    uint32_t* counts = s.counts.data() + r * k;
    double* row = m + r * k;
    for (size_t c = 0; c < k; ++c) {
      const uint32_t n = counts[c];
      counts[c] = 0;
      row[c] = n < tabled ? quotients[n] : static_cast<double>(n) / total;
      columns[listed] = static_cast<int>(c);
      kept[listed] = n;
      listed += n != 0 ? 1 : 0;
    }
  }
  list.rowStart[k] = listed;
  list.columns.assign(columns, columns + listed);
  list.counts.assign(kept, kept + listed);
}

// Natural logarithms of the tabled counts, made once per thread: the entries
// of a matrix are count / total, and most counts are small.
class CountLog {
 public:
  CountLog() {
    for (size_t n = 0; n < kTabledCounts; ++n) table_[n] = std::log(static_cast<double>(n));
  }
  double operator()(long long count) const {
    if (count < 0 || count >= static_cast<long long>(kTabledCounts)) return std::log(static_cast<double>(count));
    return table_[static_cast<size_t>(count)];
  }

 private:
  std::vector<double> table_ = std::vector<double>(kTabledCounts);
};

const CountLog& countLog() {
  thread_local const CountLog table;
  return table;
}

struct Sums {
  double entropy = 0.0, energy = 0.0, homogeneity = 0.0, contrast = 0.0, tendency = 0.0, shade = 0.0,
         covariance = 0.0, hxy1 = 0.0, maxProbability = 0.0;
};

// The per-entry sums over a whole matrix, the zeros skipped one by one (a
// non-number is not a zero and takes part).
void sumEntries(const double* m, size_t n, const std::array<int, 256>& grey, const std::vector<double>& px,
                const std::vector<double>& logPx, double mu, double total, double logTotal, Sums& s) {
  const CountLog& logs = countLog();
  for (size_t r = 0; r < n; ++r) {
    const double i = grey[r];
    const double* row = m + r * n;
    for (size_t c = 0; c < n; ++c) {
      const double p = row[c];
      if (p == 0.0) continue;
      const double j = grey[c];
      if (p > 0.0) s.entropy -= p * (logs(std::llround(p * total)) - logTotal);
      s.energy += p * p;
      s.homogeneity += p / (1.0 + (i - j) * (i - j));
      if (j > i) s.contrast += (i - j) * (i - j) * p;
      const double d = i + j - 2.0 * mu;
      s.tendency += d * d * p;
      s.shade += d * d * d * p;
      s.covariance += (i - mu) * (j - mu) * p;
      if (px[r] * px[c] > 0.0) s.hxy1 -= p * (logPx[r] + logPx[c]);
      if (p > s.maxProbability) s.maxProbability = p;
    }
  }
}

// Tables of the terms that depend on the two grey values only: 1 + (i - j)^2
// and, where j > i, (i - j)^2 (else 0), both at j - i + 255.
struct GreyDifferenceTables {
  std::array<double, 511> homogeneityDivisor{};
  std::array<double, 511> contrastFactor{};
  GreyDifferenceTables() {
    for (int d = -255; d <= 255; ++d) {
      const double i = 0.0, j = d;
      homogeneityDivisor[static_cast<size_t>(d + 255)] = 1.0 + (i - j) * (i - j);
      contrastFactor[static_cast<size_t>(d + 255)] = j > i ? (i - j) * (i - j) : 0.0;
    }
  }
};

const GreyDifferenceTables& greyDifferenceTables() {
  static const GreyDifferenceTables tables;
  return tables;
}

// The same sums over the listed entries of a counted matrix (every entry
// count / total > 0, the matrix symmetric, so px(r) px(c) > 0 for each).
// Every term is the same expression of the same values as in sumEntries,
// added in the same order, so the sums agree to the last bit; where
// sumEntries skips a term this adds an exact zero. The count of an entry is
// the nearest integer to p * total.
void sumListedEntries(const double* m, size_t n, const GlcmSet::EntryList& list, const std::array<int, 256>& grey,
                      const std::vector<double>& logPx, double mu, double logTotal, Sums& s) {
  const CountLog& logs = countLog();
  const GreyDifferenceTables& t = greyDifferenceTables();
  // i + j - 2 mu squared and cubed, for every sum of two grey values.
  std::array<double, 511> d2{}, d3{};
  for (size_t v = 0; v < d2.size(); ++v) {
    const double d = static_cast<double>(v) - 2.0 * mu;
    d2[v] = d * d;
    d3[v] = d * d * d;
  }
  std::vector<double> centred(n);
  for (size_t r = 0; r < n; ++r) centred[r] = grey[r] - mu;
  for (size_t r = 0; r < n; ++r) {
    const int gi = grey[r];
    const double ci = centred[r];
    const double li = logPx[r];
    const double* row = m + r * n;
    for (size_t e = list.rowStart[r]; e < list.rowStart[r + 1]; ++e) {
      const size_t c = static_cast<size_t>(list.columns[e]);
      const double p = row[c];
      const int gj = grey[c];
      s.entropy -= p * (logs(list.counts[e]) - logTotal);
      s.energy += p * p;
      s.homogeneity += p / t.homogeneityDivisor[static_cast<size_t>(gj - gi + 255)];
      s.contrast += t.contrastFactor[static_cast<size_t>(gj - gi + 255)] * p;
      s.tendency += d2[static_cast<size_t>(gi + gj)] * p;
      s.shade += d3[static_cast<size_t>(gi + gj)] * p;
      s.covariance += ci * centred[c] * p;
      s.hxy1 -= p * (li + logPx[c]);
      s.maxProbability = p > s.maxProbability ? p : s.maxProbability;
    }
  }
}

// The ten descriptors of matrix t of the set. Entries of exactly 0 add
// nothing to any sum, so they are skipped; a matrix of non-numbers (no
// pairs) is not skipped and yields non-finite descriptors where the sums
// touch it. ln p of an entry is taken as ln(count) - ln(pairs) and
// ln(px(r) px(c)) as ln px(r) + ln px(c): the same quantities with far fewer
// logarithms.
std::array<double, GLCM_NUM_DESCRIPTORS> describe(const GlcmSet& g, size_t t) {
  std::array<double, GLCM_NUM_DESCRIPTORS> d{};
  const size_t n = static_cast<size_t>(g.matrixSideLength);
  const long long pairs = g.pairCounts[t];
  const std::array<int, 256>& grey = g.reverseLookupTable;
  const double* m = g.matrices[t].data();
  const GlcmSet::EntryList* list = nullptr;
  if (pairs > 0 && t < g.entryLists.size() && g.entryLists[t].rowStart.size() == n + 1) list = &g.entryLists[t];

  std::vector<double> px(n, 0.0);
  double mu = 0.0;
  for (size_t r = 0; r < n; ++r) {
    const double i = grey[r];
    const double* row = m + r * n;
    if (list != nullptr) {
      for (size_t e = list->rowStart[r]; e < list->rowStart[r + 1]; ++e) {
        const double p = row[list->columns[e]];
        px[r] += p;
        mu += i * p;
      }
      continue;
    }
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

  Sums s;
  if (list != nullptr) {
    sumListedEntries(m, n, *list, grey, logPx, mu, logTotal, s);
  } else {
    sumEntries(m, n, grey, px, logPx, mu, total, logTotal, s);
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

  d[GLCMDESC_ENTROPY] = s.entropy;
  d[GLCMDESC_ENERGY] = s.energy;
  d[GLCMDESC_HOMOGENITY] = s.homogeneity;
  d[GLCMDESC_CONTRAST] = 2.0 * s.contrast;
  d[GLCMDESC_CLUSTERTENDENCY] = s.tendency;
  d[GLCMDESC_CLUSTERSHADE] = s.shade;
  d[GLCMDESC_CORRELATION] = s.covariance / (sigma * sigma);
  d[GLCMDESC_CORRELATIONINFO1] = (s.entropy - s.hxy1) / mu;
  d[GLCMDESC_CORRELATIONINFO2] = std::sqrt(1.0 - std::exp(-2.0 * (hxy2 - s.entropy)));
  d[GLCMDESC_MAXIMUMPROBABILITY] = s.maxProbability;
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
    // A count never exceeds twice the pixel count; 32 bits hold it for any
    // image the index image below could be made for.
    if (srcImage.total() > std::numeric_limits<uint32_t>::max() / 2) throw std::bad_alloc();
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
    const size_t side = static_cast<size_t>(k);
    for (std::vector<double>& m : glcm->matrices) m = matrixPool().take(side * side);
    glcm->entryLists.resize(GLCM_NUM_DIRECTIONS);
    Counting& scratch = counting();
    scratch.prepare(side);
    for (int t = 0; t < GLCM_NUM_DIRECTIONS; ++t) {
      // 64-bit offsets: an absurd distance simply finds no partner.
      const long long dr = static_cast<long long>(kStepDirections[t][0]) * stepMagnitude;
      const long long dc = static_cast<long long>(kStepDirections[t][1]) * stepMagnitude;
      uint32_t most = 0;
      scratch.clean = false;
      const long long pairs = countDirection(index, side, dr, dc, scratch.counts.data(), most);
      glcm->pairCounts[static_cast<size_t>(t)] = pairs;
      // With no pair the division leaves non-numbers, which the descriptor
      // step and the feature mean recognise as such.
      writeDirection(scratch, side, pairs, most, glcm->matrices[static_cast<size_t>(t)],
                     glcm->entryLists[static_cast<size_t>(t)]);
      scratch.clean = true;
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
  for (size_t t = 0; t < glcm->matrices.size(); ++t) {
    glcm->descriptors[t] = describe(*glcm, t);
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
