#pragma once
// CKRCameraCalib: what the capture object needs to correct a frame: the
// chessboard geometry, the lens model (intrinsic matrix and distortion
// coefficients) with its undistortion remap tables, and the perspective of
// the bird's-eye view, whose tables fold the lens and the perspective into one
// remap. It also collects chessboard shots and calibrates the lens from them,
// and computes the bird's-eye perspective from one shot of the board lying on
// the tray.
//
// A plain record; an empty cv::Mat stands for a matrix that is not there. It
// has no lock: the capture object's lock covers it while a grab uses it.
//
// The calibration file (OpenCV file storage, XML) holds the top-level
// matrices "intrinsic" (3 x 3), "distortion" (5 x 1) and "perspective" (3 x 3),
// 32-bit float, each only when present; the chessboard geometry is not stored.

#include <QString>

#include <opencv2/core.hpp>

class CPointArr;

// Results of CKRCameraCalib::FindChessboardForDistortion and FindChessboard.
inline constexpr int KR_CHESS_FOUND = 1;         // found whole (shot added)
inline constexpr int KR_CHESS_NOT_FOUND = 2;     // not found whole
inline constexpr int KR_CHESS_NO_MATRICES = 3;   // AllocMatrices has not run
inline constexpr int KR_CHESS_SHOTS_FULL = 4;    // m_nImageCount shots already

class CKRCameraCalib {
 public:
  CKRCameraCalib();

  // The defaults: image count 5, rows 6, columns 10, image 345 x 628, offsets
  // 0, device type 4, centre and offset 0 mm, squares 25 x 25 mm, margins
  // 17.5 (top) and 11 (left) mm; no matrix.
  void Init();
  void Release();
  // The lens matrices and the undistortion tables.
  void ReleaseDistortion();

  // Writes the present matrices durably (temporary file, sync, rename); false
  // when the file could not be written (the old file is then untouched).
  bool Save(const QString& path) const;
  // Reads the three matrices (a missing or malformed node leaves its matrix
  // out) and builds the tables for frames of width x height; false when the
  // file cannot be read, the matrices then all dropped.
  bool Load(const QString& path, int width, int height);

  // Starts a lens calibration: room for m_nImageCount shots; no shot yet.
  void AllocMatrices();
  // Adds one shot of the board: KR_CHESS_FOUND, KR_CHESS_NOT_FOUND,
  // KR_CHESS_NO_MATRICES or KR_CHESS_SHOTS_FULL.
  int FindChessboardForDistortion(const cv::Mat& image);
  // The lens model from the collected shots; false with fewer than
  // m_nImageCount shots.
  bool CalibrateDistortion(int width, int height);
  // Root-mean-square reprojection error of the last CalibrateDistortion
  // (pixels); negative before one.
  double GetReprojectionError() const { return m_dReprojectionError; }

  // Rebuilds the four tables for frames of width x height (none without the
  // lens matrices). Bird's-eye entries whose source falls outside the frame
  // get -1, so the remap paints them black.
  void BuildUndistortMaps(int width, int height);
  // Remaps through the undistortion tables; false (dst untouched) without the
  // lens or tables, or when the tables do not fit src. src and dst may be the
  // same image.
  bool Undistort(const cv::Mat& src, cv::Mat& dst);
  // Remaps through the bird's-eye tables (lens and perspective at once); false
  // without the perspective or tables, or when they do not fit src.
  bool WarpBirdsView(const cv::Mat& src, cv::Mat& dst);

  // KR_CHESS_FOUND with the corners (all, or the outer four P0..P3) in
  // points, else KR_CHESS_NOT_FOUND and points untouched.
  int FindChessboard(const cv::Mat& image, CPointArr& points, bool allCorners);
  // A new perspective from one image of the board (the lens-corrected frame)
  // for rotation type rotType (0-3). False, record unchanged, when the board
  // is not found or the geometry is unusable (rows or columns below 2, a
  // square size of 0 or less).
  bool CalcBirdsView(const cv::Mat& image, int rotType);

  // ---- Collected shots ----
  cv::Mat m_pImagePoints;   // CV_32FC1, one row (x, y) per corner
  cv::Mat m_pObjectPoints;  // CV_32FC1, one row (u, v, 0) per corner
  cv::Mat m_pPointCounts;   // CV_32SC1, corners per shot
  int m_nShotCount;

  // ---- Lens and perspective ----
  cv::Mat m_pIntrinsic;   // 3 x 3, CV_32F
  cv::Mat m_pDistortion;  // 5 x 1, CV_32F
  cv::Mat m_pMapX, m_pMapY;          // undistortion tables, CV_32FC1
  cv::Mat m_pBirdMapX, m_pBirdMapY;  // bird's-eye tables, CV_32FC1
  cv::Mat m_pImgWork;                // copy of a source remapped in place
  cv::Mat m_pImgGray;                // grey image of the finders
  cv::Mat m_pPerspective;            // 3 x 3, CV_32F: bird's-eye output -> corrected frame

  // ---- Geometry (from the settings' IMAGE section) ----
  int m_nImageCount;   // CHESSBOARD_IMAGE_COUNT
  int m_nRowCount;     // CHESSBOARD_ROW_COUNT: inner corners per column
  int m_nColumnCount;  // CHESSBOARD_COLUMN_COUNT: inner corners per row
  int m_nImgHeight;    // CHESSBOARD_IMG_HEIGHT
  int m_nImgWidth;     // CHESSBOARD_IMG_WIDTH
  int m_nImgOffsetY;   // CHESSBOARD_IMG_OFFSET_Y
  int m_nImgOffsetX;   // CHESSBOARD_IMG_OFFSET_X
  int m_nDeviceType;   // IMAGING_DEVICE_TYPE (4: the offsets are taken as set)
  double m_dDeviceCenterFromCamera;  // DEVICE_CENTER_FROM_CAMERA_MM
  double m_dDeviceCenterOffsetY;     // DEVICE_CENTER_OFFSET_Y_MM
  double m_dChessWidth;              // CHESS_WIDTH_MM
  double m_dChessHeight;             // CHESS_HEIGHT_MM
  double m_dChessMarginTop;          // CHESS_MARGIN_TOP_MM
  double m_dChessMarginLeft;         // CHESS_MARGIN_LEFT_MM

 private:
  // The finder with sub-pixel refinement (window half size, iterations, move).
  bool findCorners(const cv::Mat& image, std::vector<cv::Point2f>& corners, int window, int iterations, double epsilon);
  double m_dReprojectionError;
};

// Per-channel medians of image (1 or 3 channels) where mask (8-bit; empty
// means everywhere) is above 0: element count / 2 of each channel's sorted
// values. All 0 with two pixels or fewer.
void CalcMaskedColorStat(const cv::Mat& image, const cv::Mat& mask, double& c0, double& c1, double& c2);
