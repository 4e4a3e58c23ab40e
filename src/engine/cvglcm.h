#pragma once
// Grey-level co-occurrence matrices restricted to a mask, and their ten
// texture descriptors. The interface keeps the plain-function style of the
// image library's old co-occurrence module (create, describe, query,
// release), but only pixels inside the mask take part: a pixel outside the
// mask is never counted, neither as the first nor as the second pixel of a
// pair.
//
// Errors (bad image or mask formats, unsupported options) are reported
// through the image library's error mechanism, i.e. as cv::Exception.

#include <opencv2/core.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Counting methods. Only the lookup-table method exists.
inline constexpr int GLCM_OPTIMIZATION_NONE = -2;
inline constexpr int GLCM_OPTIMIZATION_LUT = -1;
inline constexpr int GLCM_OPTIMIZATION_HISTOGRAM = 0;

// Descriptor methods. Only the allow-double-nest method exists.
inline constexpr int GLCMDESC_OPTIMIZATION_ALLOWDOUBLENEST = 10;
inline constexpr int GLCMDESC_OPTIMIZATION_ALLOWTRIPLENEST = 11;
inline constexpr int GLCMDESC_OPTIMIZATION_HISTOGRAM = 4;

// Step directions (0°, 45°, 90°, 135°) and descriptor numbers.
inline constexpr int GLCM_NUM_DIRECTIONS = 4;
inline constexpr int GLCM_NUM_DESCRIPTORS = 10;

enum GlcmDescriptor : int {
  GLCMDESC_ENTROPY = 0,
  GLCMDESC_ENERGY = 1,
  GLCMDESC_HOMOGENITY = 2,
  GLCMDESC_CONTRAST = 3,
  GLCMDESC_CLUSTERTENDENCY = 4,
  GLCMDESC_CLUSTERSHADE = 5,
  GLCMDESC_CORRELATION = 6,
  GLCMDESC_CORRELATIONINFO1 = 7,
  GLCMDESC_CORRELATIONINFO2 = 8,
  GLCMDESC_MAXIMUMPROBABILITY = 9,
};

// One co-occurrence analysis: four k x k matrices (one per direction) over
// the grey values that occur inside the mask, and their descriptors.
struct GlcmSet {
  // Side length k of every matrix: number of distinct grey values in the mask.
  int matrixSideLength = 0;
  int numMatrices = 0;
  // numMatrices matrices of k x k doubles, row-major.
  std::vector<std::vector<double>> matrices;
  // Pair count of every matrix (two per pair of pixels), its divisor.
  std::vector<long long> pairCounts;
  // The entries of a matrix that are not zero, row by row: row r's are
  // columns[rowStart[r]] .. columns[rowStart[r + 1] - 1], each with its
  // count (the entry times the pair count).
  struct EntryList {
    std::vector<size_t> rowStart;
    std::vector<int> columns;
    std::vector<uint32_t> counts;
  };
  // One list per matrix, made by cvCreateGLCM with the matrices so that the
  // descriptors visit only these entries; a set without them (or a matrix
  // without pairs) is described from its whole matrices. Whoever changes a
  // matrix by hand clears the lists.
  std::vector<EntryList> entryLists;
  int numLookupTableElements = 0;
  // Grey value -> matrix index (-1 for a value that does not occur).
  std::array<int, 256> forwardLookupTable{};
  // Matrix index -> grey value.
  std::array<int, 256> reverseLookupTable{};
  // numMatrices arrays of numDescriptors descriptors; empty until
  // cvCreateGLCMDescriptors.
  std::vector<std::array<double, GLCM_NUM_DESCRIPTORS>> descriptors;
  int numDescriptors = 0;
  int descriptorOptimizationType = 0;
  int optimizationType = GLCM_OPTIMIZATION_LUT;
};

// Builds the four normalised, symmetric matrices of an 8-bit one-channel
// image at distance d (steps (0, d), (-d, d), (-d, 0), (-d, -d) as (row,
// column)). With a mask (8-bit, one channel, the image's size) only pixels
// where the mask is non-zero take part; an empty mask Mat means no mask. A
// direction without any pair has a pair count of 0 and a matrix of
// non-numbers. The caller releases the set with cvReleaseGLCM.
GlcmSet* cvCreateGLCM(const cv::Mat& srcImage, int stepMagnitude, const cv::Mat& mask = cv::Mat());

// Computes the ten descriptors of every matrix.
void cvCreateGLCMDescriptors(GlcmSet* glcm,
                             int descriptorOptimizationType = GLCMDESC_OPTIMIZATION_ALLOWDOUBLENEST);

// Descriptor `descriptor` (0..9) of direction `step` (0..3). Reports an error
// for a missing set or an index out of range.
double cvGetGLCMDescriptor(const GlcmSet* glcm, int step, int descriptor);

// Frees the set and clears the pointer; a null pointer is ignored.
void cvReleaseGLCM(GlcmSet*& glcm);
