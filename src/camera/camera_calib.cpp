/*
 * Corrects camera frames for lens distortion and for the bird's-eye view of a chessboard. Shots
 * collected by FindChessboardForDistortion go to CalibrateDistortion, which sets the lens
 * matrices; CalcBirdsView sets the perspective. Neither touches the remap tables, so
 * BuildUndistortMaps has to run after them before Undistort or WarpBirdsView shows the new result;
 * Load runs it itself once the file is open. The finders share findCorners, which overwrites the
 * grey work image on each board it finds, and both remaps share another work image, so even the
 * correcting calls change the record. CalcMaskedColorStat stands apart and uses no record.
 */
#include "camera/camera_calib.h"

#include "foundation/log_manager.h"
#include "model/point_arr.h"
#include "platform/durable_file.h"

#include <QFile>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cfloat>
#include <cmath>

namespace {

const QString kSaveContext = QStringLiteral("CKRCameraCalib::Save");
const QString kLoadContext = QStringLiteral("CKRCameraCalib::Load");
// These keys are the node names in the calibration file, shared by Save and Load. Changing one
// makes Load skip that matrix in files already written, with no error.
const char* const kIntrinsic = "intrinsic";
const char* const kDistortion = "distortion";
const char* const kPerspective = "perspective";

std::string fileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A matrix node of the expected shape as CV_32F; empty otherwise.
cv::Mat readMatrix(const cv::FileStorage& fs, const char* name, int rows, int cols) {
  // The shape test counts elements instead of comparing rows and columns, so a 1 x 5 distortion
  // passes for the expected 5 x 1 and is reshaped. Doubles are accepted too and narrowed to float,
  // so the rest of the class can rely on one shape and one type.
  cv::Mat m;
  const cv::FileNode node = fs[name];
  // OpenCV stores a matrix as a map node; a plain number or string under the same key is refused
  // here.
  if (node.empty() || !node.isMap()) return {};
  try {
    node >> m;
  } catch (const cv::Exception&) {
    // A node that cannot be read as a matrix costs only that matrix: the exception stops here, and
    // Load goes on with the other two.
    return {};
  }
  if (m.empty() || m.total() != static_cast<size_t>(rows * cols) || m.channels() != 1) return {};
  cv::Mat out;
  m.reshape(1, rows).convertTo(out, CV_32F);
  return out;
}

}  // namespace

CKRCameraCalib::CKRCameraCalib() { Init(); }

// Gives each plain number its value, since the members have no initialisers of their own. The
// reprojection error of -1 marks a record that was never calibrated.
void CKRCameraCalib::Init() {
  Release();
  m_nShotCount = 0;
  m_nImageCount = 5;
  m_nRowCount = 6;
  m_nColumnCount = 10;
  m_nImgHeight = 345;
  m_nImgWidth = 628;
  m_nImgOffsetY = 0;
  m_nImgOffsetX = 0;
  m_nDeviceType = 4;
  m_dDeviceCenterFromCamera = 0.0;
  m_dDeviceCenterOffsetY = 0.0;
  m_dChessWidth = 25.0;
  m_dChessHeight = 25.0;
  m_dChessMarginTop = 17.5;
  m_dChessMarginLeft = 11.0;
  m_dReprojectionError = -1.0;
}

// Drops matrices, tables and work images but keeps the geometry and the shot count; AllocMatrices
// is what sets the count back to 0.
void CKRCameraCalib::Release() {
  for (cv::Mat* m : {&m_pImagePoints, &m_pObjectPoints, &m_pPointCounts, &m_pIntrinsic, &m_pDistortion, &m_pMapX,
                     &m_pMapY, &m_pBirdMapX, &m_pBirdMapY, &m_pImgWork, &m_pImgGray, &m_pPerspective}) {
    m->release();
  }
}

void CKRCameraCalib::ReleaseDistortion() {
  // The perspective, the bird's-eye tables and the collected shots stay as they are.
  for (cv::Mat* m : {&m_pIntrinsic, &m_pDistortion, &m_pMapX, &m_pMapY}) m->release();
}

bool CKRCameraCalib::Save(const QString& path) const {
  KRLogScope scope(KR_LOG_DEBUG, kSaveContext);
  // The XML is built in memory first, so an OpenCV failure while formatting returns before the
  // file on disk is touched.
  std::string text;
  try {
    // With the MEMORY flag the name is no path: its extension only selects the XML format.
    cv::FileStorage fs(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    if (!m_pIntrinsic.empty()) fs << kIntrinsic << m_pIntrinsic;
    if (!m_pDistortion.empty()) fs << kDistortion << m_pDistortion;
    if (!m_pPerspective.empty()) fs << kPerspective << m_pPerspective;
    text = fs.releaseAndGetString();
  } catch (const cv::Exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, kSaveContext, QString::fromStdString(e.what()));
    return false;
  }
  QString error;
  if (!mv::writeFileDurably(path, QByteArray::fromStdString(text), {}, &error)) {
    CKRLogManager::Write(KR_LOG_ERROR, kSaveContext, error);
    return false;
  }
  return true;
}

bool CKRCameraCalib::Load(const QString& path, int width, int height) {
  KRLogScope scope(KR_LOG_DEBUG, kLoadContext);
  // Dropped before the file is opened, so a failed open leaves no matrix in force. Undistort and
  // WarpBirdsView test for the matrices as well as the tables and then refuse to work.
  m_pIntrinsic.release();
  m_pDistortion.release();
  m_pPerspective.release();
  try {
    cv::FileStorage fs(fileName(path), cv::FileStorage::READ);
    // A file that opens but lacks nodes still counts as loaded: the result tells only whether it
    // could be read, and callers find out what it held by testing the matrices.
    if (!fs.isOpened()) return false;
    m_pIntrinsic = readMatrix(fs, kIntrinsic, 3, 3);
    m_pDistortion = readMatrix(fs, kDistortion, 5, 1);
    m_pPerspective = readMatrix(fs, kPerspective, 3, 3);
  } catch (const cv::Exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, kLoadContext, QString::fromStdString(e.what()));
    m_pIntrinsic.release();
    m_pDistortion.release();
    m_pPerspective.release();
    // With the lens matrices gone this only releases the four tables, so none survives from an
    // earlier lens.
    BuildUndistortMaps(width, height);
    return false;
  }
  BuildUndistortMaps(width, height);
  return true;
}

void CKRCameraCalib::AllocMatrices() {
  // One row per corner over all shots: the defaults give 5 x 6 x 10 = 300. Negative counts are
  // taken as 0, and the sizes below are at least 1, because an empty matrix means that this method
  // has not run.
  const int n = std::max(0, m_nImageCount) * std::max(0, m_nRowCount) * std::max(0, m_nColumnCount);
  m_pImagePoints.create(std::max(n, 1), 2, CV_32FC1);
  m_pObjectPoints.create(std::max(n, 1), 3, CV_32FC1);
  m_pPointCounts.create(std::max(m_nImageCount, 1), 1, CV_32SC1);
  m_pImagePoints.setTo(0);
  m_pObjectPoints.setTo(0);
  m_pPointCounts.setTo(0);
  m_nShotCount = 0;
}

bool CKRCameraCalib::findCorners(const cv::Mat& image, std::vector<cv::Point2f>& corners, int window, int iterations,
                                 double epsilon) {
  // The callers index the corners by row and column and CalcBirdsView divides by the counts less
  // one, so boards below 2 x 2 are refused here.
  if (image.empty() || m_nColumnCount < 2 || m_nRowCount < 2) return false;
  const cv::Size pattern(m_nColumnCount, m_nRowCount);
  // Adaptive thresholding only: OpenCV's C++ finder would add the image
  // normalisation by default.
  if (!cv::findChessboardCorners(image, pattern, corners, cv::CALIB_CB_ADAPTIVE_THRESH)) return false;
  // The callers index up to rows x columns - 1 without a check of their own, so the list must be
  // complete.
  if (corners.size() != static_cast<size_t>(pattern.area())) return false;
  if (image.channels() == 1) {
    image.copyTo(m_pImgGray);
  } else {
    cv::cvtColor(image, m_pImgGray, cv::COLOR_BGR2GRAY);
  }
  // The window is a half size: 11 searches 23 x 23 pixels around each corner. The (-1, -1) means
  // that no zone in the middle is left out.
  cv::cornerSubPix(m_pImgGray, corners, cv::Size(window, window), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, iterations, epsilon));
  return true;
}

int CKRCameraCalib::FindChessboardForDistortion(const cv::Mat& image) {
  // The geometry must stay as it was at AllocMatrices. The row test catches one that has grown
  // since then, which would otherwise write past the end of the matrices.
  const int perShot = m_nRowCount * m_nColumnCount;
  if (m_pImagePoints.empty() || m_pObjectPoints.empty() || m_pPointCounts.empty() || perShot <= 0 ||
      m_pImagePoints.rows < m_nImageCount * perShot) {
    return KR_CHESS_NO_MATRICES;
  }
  if (m_nShotCount >= m_nImageCount) return KR_CHESS_SHOTS_FULL;
  std::vector<cv::Point2f> corners;
  if (!findCorners(image, corners, 11, 30, 0.1)) return KR_CHESS_NOT_FOUND;
  // Each shot owns a block of perShot rows: with 54 corners, shot 2 starts at row 108. A failed
  // search returns above, so it uses up no block and can simply be repeated.
  const int base = m_nShotCount * perShot;
  for (int i = 0; i < perShot; ++i) {
    m_pImagePoints.at<float>(base + i, 0) = corners[i].x;
    m_pImagePoints.at<float>(base + i, 1) = corners[i].y;
    // Board positions are in squares, not millimetres: with 9 columns, corner 10 gets (1, 1, 0).
    // The unit scales only the board's distance from the camera, not the intrinsic matrix or the
    // distortion.
    m_pObjectPoints.at<float>(base + i, 0) = static_cast<float>(i / m_nColumnCount);
    m_pObjectPoints.at<float>(base + i, 1) = static_cast<float>(i % m_nColumnCount);
    m_pObjectPoints.at<float>(base + i, 2) = 0.0f;
  }
  m_pPointCounts.at<int>(m_nShotCount, 0) = perShot;
  ++m_nShotCount;
  return KR_CHESS_FOUND;
}

bool CKRCameraCalib::CalibrateDistortion(int width, int height) {
  // Uses exactly m_nImageCount shots. The two matrices and the error are assigned only once OpenCV
  // has succeeded, so a failed run keeps the previous lens.
  if (m_nImageCount <= 0 || m_nShotCount < m_nImageCount || m_pPointCounts.empty()) return false;
  std::vector<std::vector<cv::Point3f>> object;
  std::vector<std::vector<cv::Point2f>> image;
  // Runs on across the shots instead of restarting, since their corners lie one after another in
  // the same matrices.
  int row = 0;
  for (int s = 0; s < m_nImageCount; ++s) {
    const int count = m_pPointCounts.at<int>(s, 0);
    std::vector<cv::Point3f> o;
    std::vector<cv::Point2f> p;
    for (int i = 0; i < count; ++i, ++row) {
      o.emplace_back(m_pObjectPoints.at<float>(row, 0), m_pObjectPoints.at<float>(row, 1),
                     m_pObjectPoints.at<float>(row, 2));
      p.emplace_back(m_pImagePoints.at<float>(row, 0), m_pImagePoints.at<float>(row, 1));
    }
    object.push_back(std::move(o));
    image.push_back(std::move(p));
  }
  // Start values only: with flags 0 OpenCV estimates both itself and does not take them as a
  // guess.
  cv::Mat k = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat d = cv::Mat::zeros(5, 1, CV_64F);
  try {
    m_dReprojectionError =
        cv::calibrateCamera(object, image, cv::Size(width, height), k, d, cv::noArray(), cv::noArray(), 0,
                            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, DBL_EPSILON));
  } catch (const cv::Exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRCameraCalib::CalibrateDistortion"),
                         QString::fromStdString(e.what()));
    return false;
  }
  k.convertTo(m_pIntrinsic, CV_32F);
  // The reshape fixes the 5 x 1 layout, whether OpenCV returns the coefficients as a row or a
  // column.
  d.reshape(1, 5).convertTo(m_pDistortion, CV_32F);
  return true;
}

void CKRCameraCalib::BuildUndistortMaps(int width, int height) {
  // All four go first, so an early return leaves no tables instead of ones for an old lens or
  // size.
  for (cv::Mat* m : {&m_pMapX, &m_pMapY, &m_pBirdMapX, &m_pBirdMapY}) m->release();
  if (m_pIntrinsic.empty() || m_pDistortion.empty() || width <= 0 || height <= 0) return;
  const cv::Size size(width, height);
  // Passing the intrinsic matrix again as the new camera matrix keeps focal length and centre, so
  // the corrected frame has the scale of the raw one.
  cv::initUndistortRectifyMap(m_pIntrinsic, m_pDistortion, cv::noArray(), m_pIntrinsic, size, CV_32FC1, m_pMapX,
                              m_pMapY);
  if (m_pPerspective.empty()) {
    // Copies keep the bird's-eye tables filled without a perspective; WarpBirdsView still refuses
    // until there is one.
    m_pBirdMapX = m_pMapX.clone();
    m_pBirdMapY = m_pMapY.clone();
    return;
  }
  // Each output pixel looks up the undistortion table at the point the
  // perspective sends it to, so one remap does both corrections.
  m_pBirdMapX.create(size, CV_32FC1);
  m_pBirdMapY.create(size, CV_32FC1);
  cv::Matx33d h;
  m_pPerspective.convertTo(h, CV_64F);
  // One pass on this thread: it runs once per calibration or size change.
  {
    for (int y = 0; y < height; ++y) {
      float* bx = m_pBirdMapX.ptr<float>(y);
      float* by = m_pBirdMapY.ptr<float>(y);
      for (int x = 0; x < width; ++x) {
        const double w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
        const double u = (h(0, 0) * x + h(0, 1) * y + h(0, 2)) / w;
        const double v = (h(1, 0) * x + h(1, 1) * y + h(1, 2)) / w;
        // The upper limits leave room for the neighbour read below: at width 640, u stays under
        // 639, so iu + 1 is at most 639. Written as a negated test, it also catches the NaN that a
        // w of 0 can give.
        if (!(u >= 0 && u < width - 1 && v >= 0 && v < height - 1)) {
          bx[x] = by[x] = -1.0f;  // outside the frame: black under the remap
          continue;
        }
        const int iu = static_cast<int>(u);
        const int iv = static_cast<int>(v);
        const double fu = u - iu;
        const double fv = v - iv;
        // Bilinear mix of the four table entries around (u, v). With u = 10.25 and v = 4 it takes
        // 0.75 of column 10 and 0.25 of column 11 in row 4.
        const auto sample = [&](const cv::Mat& t) {
          const float* r0 = t.ptr<float>(iv);
          const float* r1 = t.ptr<float>(iv + 1);
          return r0[iu] * (1 - fu) * (1 - fv) + r0[iu + 1] * fu * (1 - fv) + r1[iu] * (1 - fu) * fv +
                 r1[iu + 1] * fu * fv;
        };
        bx[x] = static_cast<float>(sample(m_pMapX));
        by[x] = static_cast<float>(sample(m_pMapY));
      }
    }
  }
}

namespace {

// A remap reads source pixels in any order while it writes the output, so a shared buffer is first
// copied to work. Only the start addresses are compared: images that overlap in another way are
// not noticed.
bool remapThrough(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mapX, const cv::Mat& mapY, cv::Mat& work) {
  const cv::Mat* source = &src;
  if (src.data == dst.data) {
    src.copyTo(work);
    source = &work;
  }
  cv::remap(*source, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return true;
}

}  // namespace

bool CKRCameraCalib::Undistort(const cv::Mat& src, cv::Mat& dst) {
  // The tables hold one entry per output pixel and were built for one frame size, so a frame of
  // another size needs BuildUndistortMaps first.
  if (m_pIntrinsic.empty() || m_pDistortion.empty() || m_pMapX.empty() || m_pMapY.empty() || src.empty() ||
      m_pMapX.size() != src.size()) {
    return false;
  }
  return remapThrough(src, dst, m_pMapX, m_pMapY, m_pImgWork);
}

bool CKRCameraCalib::WarpBirdsView(const cv::Mat& src, cv::Mat& dst) {
  if (m_pPerspective.empty() || m_pBirdMapX.empty() || m_pBirdMapY.empty() || src.empty() ||
      m_pBirdMapX.size() != src.size()) {
    return false;
  }
  return remapThrough(src, dst, m_pBirdMapX, m_pBirdMapY, m_pImgWork);
}

int CKRCameraCalib::FindChessboard(const cv::Mat& image, CPointArr& points, bool allCorners) {
  std::vector<cv::Point2f> corners;
  if (!findCorners(image, corners, 11, 30, 0.1)) return KR_CHESS_NOT_FOUND;
  // Cleared only once the board is found, so a miss keeps the caller's points. Coordinates lose
  // their fraction: 12.9 becomes 12.
  points.Clear();
  const auto add = [&](const cv::Point2f& p) { points.m_points.emplace_back(int(p.x), int(p.y)); };
  if (allCorners) {
    for (const cv::Point2f& p : corners) add(p);
  } else {
    const int n = static_cast<int>(corners.size());
    // Both ends of the first row, then both ends of the last: for 9 x 6 corners the indices 0, 8,
    // 45 and 53.
    add(corners[0]);
    add(corners[m_nColumnCount - 1]);
    add(corners[(m_nRowCount - 1) * m_nColumnCount]);
    add(corners[n - 1]);
  }
  return KR_CHESS_FOUND;
}

bool CKRCameraCalib::CalcBirdsView(const cv::Mat& image, int rotType) {
  // The offsets below divide by these.
  if (m_nRowCount < 2 || m_nColumnCount < 2 || !(m_dChessWidth > 0) || !(m_dChessHeight > 0)) return false;
  std::vector<cv::Point2f> corners;
  if (!findCorners(image, corners, 3, 20, 0.03)) return false;

  const int rows = m_nRowCount;
  const int cols = m_nColumnCount;
  const cv::Point2f p0 = corners[0];
  const cv::Point2f p1 = corners[cols - 1];
  const cv::Point2f p2 = corners[(rows - 1) * cols];
  const cv::Point2f p3 = corners[rows * cols - 1];
  const std::vector<cv::Point> outer = {cv::Point(int(p0.x), int(p0.y)), cv::Point(int(p1.x), int(p1.y)),
                                        cv::Point(int(p2.x), int(p2.y)), cv::Point(int(p3.x), int(p3.y))};
  const cv::Rect bound = cv::boundingRect(outer);
  // How the board lies in the image, judged by its outer corners; a square outline counts as
  // portrait.
  const bool landscape = bound.width > bound.height;

  int tw = 0, th = 0;
  // The configured width belongs to the board's longer side when columns outnumber rows. A 9 x 6
  // board with a 400 x 250 target gets 400 x 250 when lying and 250 x 400 when upright.
  if (landscape == (cols > rows)) {
    tw = m_nImgWidth;
    th = m_nImgHeight;
  } else {
    tw = m_nImgHeight;
    th = m_nImgWidth;
  }

  // Source corners in the order top-left, top-right, bottom-left, bottom-right.
  std::array<cv::Point2f, 4> src;
  if (landscape) {
    // The finder may number the board from either end. Comparing p3 with p0 tells which, so the
    // view does not come out turned by 180 degrees.
    src = p3.x <= p0.x ? std::array<cv::Point2f, 4>{p3, p2, p1, p0} : std::array<cv::Point2f, 4>{p0, p1, p2, p3};
  } else {
    src = p3.y <= p0.y ? std::array<cv::Point2f, 4>{p1, p3, p0, p2} : std::array<cv::Point2f, 4>{p2, p0, p3, p1};
  }

  if (m_nDeviceType != 4) {
    // True when the target and the board as seen differ in orientation. Together with the rotation
    // it decides whether rows or columns give the centre distance; a type outside 0-3 takes the
    // rows.
    const bool s = (m_nImgHeight > m_nImgWidth) != (bound.height > bound.width);
    const bool evenTurn = rotType == 0 || rotType == 2;
    const bool oddTurn = rotType == 1 || rotType == 3;
    const bool rowsCase = (evenTurn && s) || (oddTurn && !s) || (!evenTurn && !oddTurn);
    double a = 0, ky = 0, kx = 0;
    if (rowsCase) {
      // Half the board's extent plus its margin, in millimetres: n inner corners span n + 1
      // squares. The factors ky and kx are pixels per millimetre.
      a = (rows + 1) * m_dChessHeight * 0.5 + m_dChessMarginTop;
      ky = m_nImgHeight / double(rows - 1) / m_dChessHeight;
      kx = m_nImgWidth / double(cols - 1) / m_dChessWidth;
    } else {
      a = (cols + 1) * m_dChessWidth * 0.5 + m_dChessMarginLeft;
      ky = m_nImgWidth / double(cols - 1) / m_dChessWidth;
      kx = m_nImgHeight / double(rows - 1) / m_dChessHeight;
    }
    const double dd = std::trunc(ky * (m_dDeviceCenterFromCamera - a) + 0.5);
    const double ff = std::trunc(kx * m_dDeviceCenterOffsetY + 0.5);
    // Bounds the values before the casts, as converting an oversized or non-finite double to int
    // is undefined. No offset has been changed yet at this point.
    if (!std::isfinite(dd) || !std::isfinite(ff) || std::abs(dd) > 1e7 || std::abs(ff) > 1e7) return false;
    const int d = static_cast<int>(dd);
    const int f = static_cast<int>(ff);
    // Each quarter turn takes (x, y) to (-y, x): (-d, f), (-f, -d), (d, -f), (f, d). The default
    // serves type 0 and anything outside 0-3.
    switch (rotType) {
      case 1: m_nImgOffsetX = -f; m_nImgOffsetY = -d; break;
      case 2: m_nImgOffsetX = d; m_nImgOffsetY = -f; break;
      case 3: m_nImgOffsetX = f; m_nImgOffsetY = d; break;
      default: m_nImgOffsetX = -d; m_nImgOffsetY = f; break;
    }
  }

  // The target is centred, then moved against the offsets: a 400 wide target in a 640 wide image
  // with offset 12 starts at 120 - 12 = 108.
  const float left = static_cast<float>((image.cols - tw) * 0.5 - m_nImgOffsetX);
  const float top = static_cast<float>((image.rows - th) * 0.5 - m_nImgOffsetY);
  const cv::Point2f dst[4] = {{left, top}, {left + tw, top}, {left, top + th}, {left + tw, top + th}};
  // Maps from the output rectangle back to the board in the image, the direction in which
  // BuildUndistortMaps looks up each output pixel.
  cv::Mat h = cv::getPerspectiveTransform(dst, src.data());
  h.convertTo(m_pPerspective, CV_32F);
  return true;
}

void CalcMaskedColorStat(const cv::Mat& image, const cv::Mat& mask, double& c0, double& c1, double& c2) {
  // Set first, so unsuitable input, such as an image that is not 8-bit or a mask of another size,
  // returns zeros.
  c0 = c1 = c2 = 0.0;
  if (image.empty() || image.depth() != CV_8U) return;
  if (!mask.empty() && (mask.size() != image.size() || mask.type() != CV_8UC1)) return;
  const int channels = image.channels();
  // A histogram per channel gives the same element as sorting the values.
  std::array<std::array<int, 256>, 4> hist{};
  int count = 0;
  for (int y = 0; y < image.rows; ++y) {
    const uchar* row = image.ptr<uchar>(y);
    const uchar* m = mask.empty() ? nullptr : mask.ptr<uchar>(y);
    for (int x = 0; x < image.cols; ++x) {
      if (m && m[x] == 0) continue;
      ++count;
      // The limit of 4 keeps channels beyond the histogram array out of it.
      for (int c = 0; c < channels && c < 4; ++c) ++hist[c][row[x * channels + c]];
    }
  }
  if (count <= 2) return;
  const auto median = [&](int c) {
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[c][v];
      // The first value whose running count passes count / 2 is the element at that index: for 10,
      // 20, 30, 40 the index is 2 and the result 30.
      if (seen > count / 2) return double(v);
    }
    return 255.0;
  };
  c0 = median(0);
  if (channels > 1) c1 = median(1);
  if (channels > 2) c2 = median(2);
}
