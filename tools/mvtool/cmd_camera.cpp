// mvtool cameras, capture, calibrate-lens and calibrate-birdseye: the camera
// layer from the command line.

#include "subcommand.h"

#include "camera/aravis_camera.h"
#include "camera/camera_calib.h"
#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "camera/capture_setup.h"
#include "camera/mcm4302_layer.h"
#include "camera/v4l2_input.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <memory>

namespace {

// ----- cameras -----

QJsonArray sizesJson(const std::vector<QSize>& sizes) {
  // Sizes become text such as 640x480, which printDevices can join as it stands.
  QJsonArray out;
  for (const QSize& s : sizes) out.append(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()));
  return out;
}

// The video inputs, GenICam cameras and MCM4302 boards of one set of devices.
QJsonObject listDevices(mv::CameraDevices& devices) {
  QJsonArray video;
  // The inputs are probed by index until one has no path, so the first free index ends the list.
  for (int n = 0;; ++n) {
    const QString path = devices.VideoInputs().DevicePath(n);
    if (path.isEmpty()) break;
    std::vector<QSize> sizes;
    const bool known = devices.VideoInputs().FrameSizes(n, sizes);
    QJsonObject entry{{"index", n}, {"name", devices.VideoInputs().DeviceName(n)}, {"path", path}};
    // An input that cannot list its sizes gets the text "any" instead of an array; printDevices
    // tells the two apart by the JSON type.
    entry.insert("sizes", known ? QJsonValue(sizesJson(sizes)) : QJsonValue(QStringLiteral("any")));
    video.append(entry);
  }
  QJsonArray genicam;
  for (const mv::CameraDeviceInfo& d : devices.GenICam().EnumerateDevices()) {
    genicam.append(QJsonObject{{"id", d.id},
                               {"serial", d.serialNumber},
                               {"model", d.modelName},
                               {"vendor", d.vendorName},
                               {"protocol", d.protocol}});
  }
  QJsonArray boards;
  // Starts as the number of slots in present, the array passed along with it.
  unsigned count = mv::kMcmMaxBoards;
  std::array<int, mv::kMcmMaxBoards> present{};
  if (devices.Mcm().M25U870_GetBoardNum(&count, &present) == mv::kMcmOk) {
    for (int b = 0; b < mv::kMcmMaxBoards; ++b) {
      // The JSON holds board numbers, not flags: boards present in slots 0 and 2 give [0, 2]. If
      // the query fails, the list stays empty.
      if (present[b]) boards.append(b);
    }
  }
  return {{"simulated", devices.IsSimulated()}, {"video", video}, {"genicam", genicam}, {"mcm4302_boards", boards}};
}

// Prints from the JSON that listDevices built, so the text and --json outputs show the same
// findings. A key renamed there has to be renamed here as well.
void printDevices(const QJsonObject& d) {
  const QString kind = d["simulated"].toBool() ? QStringLiteral("simulated") : QStringLiteral("real");
  mvtool::out(QStringLiteral("%1 video inputs:%2\n").arg(kind, d["video"].toArray().isEmpty() ? " none" : ""));
  for (const QJsonValue& v : d["video"].toArray()) {
    const QJsonObject o = v.toObject();
    QStringList sizes;
    // toArray() of the text "any" is an empty array, so sizes stays empty and the line below
    // prints "any size".
    for (const QJsonValue& s : o["sizes"].toArray()) sizes << s.toString();
    mvtool::out(QStringLiteral("  %1: %2 (%3) %4\n")
                    .arg(o["index"].toInt())
                    .arg(o["name"].toString(), o["path"].toString(),
                         o["sizes"].isString() ? QStringLiteral("any size") : sizes.join(' ')));
  }
  mvtool::out(QStringLiteral("%1 GenICam cameras:%2\n").arg(kind, d["genicam"].toArray().isEmpty() ? " none" : ""));
  for (const QJsonValue& v : d["genicam"].toArray()) {
    const QJsonObject o = v.toObject();
    mvtool::out(QStringLiteral("  %1: %2 %3, serial %4 (%5)\n")
                    .arg(o["id"].toString(), o["vendor"].toString(), o["model"].toString(), o["serial"].toString(),
                         o["protocol"].toString()));
  }
  QStringList boards;
  for (const QJsonValue& b : d["mcm4302_boards"].toArray()) boards << QString::number(b.toInt());
  mvtool::out(QStringLiteral("%1 MCM4302 boards: %2\n").arg(kind, boards.isEmpty() ? "none" : boards.join(' ')));
}

int runCameras(QStringList args) {
  const bool json = mvtool::takeFlag(args, "--json");
  // The flag has been taken out by now, so whatever is left is an error.
  if (!args.isEmpty()) {
    mvtool::err("mvtool cameras: unexpected argument '" + args.first() + "'\n");
    return 2;
  }
  mv::RealCameraDevices real;
  mv::SimulatedCameraDevices simulated;
  // Both sets are listed on each run, real devices first, and each object says through "simulated"
  // which one it is.
  const QJsonArray all = {listDevices(real), listDevices(simulated)};
  if (json) {
    mvtool::out(QString::fromUtf8(QJsonDocument(all).toJson()));
  } else {
    for (const QJsonValue& d : all) printDevices(d.toObject());
  }
  return 0;
}

// ----- settings from a file -----

// The settings store reads its file from the data root: a temporary root
// holds a copy of the file, named by a temporary bootstrap file.
bool loadSettings(const QString& iniFile, CKRSettings& settings, QTemporaryDir& root) {
  // No file is not an error: the settings stay as they were constructed.
  if (iniFile.isEmpty()) return true;
  if (!QFileInfo(iniFile).isFile()) {
    mvtool::err("mvtool: no settings file " + iniFile + "\n");
    return false;
  }
  const QString program = root.filePath(QStringLiteral("program"));
  QDir().mkpath(program);
  // Works on a copy, so the user's file is not the one the settings store opens.
  QFile::copy(iniFile, root.filePath(QStringLiteral("Miravel.ini")));
  mv::IniFile bootstrap(program + QStringLiteral("/KRData.ini"));
  // Points the data root at the temporary folder. This must be saved before Load() runs, since
  // that is how the copy is found.
  bootstrap.writeString(QStringLiteral("DIRECTORY"), QStringLiteral("ROOT_DIR"), root.path());
  if (!bootstrap.save()) return false;
  // Changes a setting of the whole program that outlives this call, so callers set it back to an
  // empty string when they are done. The folder itself belongs to root and is deleted with it.
  CKRUtility::SetModuleDir(program);
  const bool ok = settings.Load();
  if (!ok) mvtool::err("mvtool: cannot read " + iniFile + "\n");
  return ok;
}

// An empty image is refused here because cv::imwrite throws on one. The path is encoded for the
// file system, as OpenCV takes it as bytes.
bool writeImage(const QString& path, const cv::Mat& image) {
  if (image.empty()) return false;
  return cv::imwrite(QFile::encodeName(path).toStdString(), image);
}

// ----- capture -----

int runCapture(QStringList args) {
  const QString out = mvtool::takeOption(args, "--out");
  const QString ini = mvtool::takeOption(args, "--ini");
  const QString calib = mvtool::takeOption(args, "--calib");
  const bool simulated = mvtool::takeFlag(args, "--sim");
  // The options have been taken out, so anything left over is unknown and leads to the usage text.
  if (out.isEmpty() || !args.isEmpty()) {
    mvtool::err("usage: mvtool capture --out DIR [--sim] [--ini FILE] [--calib FILE]\n");
    return 2;
  }
  std::unique_ptr<mv::SimulatedCameraDevices> sim;
  if (simulated) {
    sim = std::make_unique<mv::SimulatedCameraDevices>(mv::CameraSimulationSettings::FromBootstrap());
    // Only the raw pointer is handed over; sim stays the owner and has to live until the devices
    // are reset at the end.
    mv::setCameraDevices(sim.get());
  }
  mv::cameraDevices();  // chosen from the program's own bootstrap file, before --ini replaces it
  // Deletes its folder when the function returns, so the copied settings file stays available
  // throughout the capture.
  QTemporaryDir root;
  CKRSettings settings(0);
  if (!loadSettings(ini, settings, root)) return 1;

  const int type = settings.CAMERA_TYPE;
  // A Basler camera is opened with 0 for both numbers; the other types take their index and device
  // number from the settings.
  auto capture = type == KR_CAMERA_TYPE_BASLER
                     ? std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0)
                     : std::make_unique<CKRCapture>(type, settings.CAMERA_INDEX, settings.m_mcm4302Param.m_nDeviceNo);
  KRConfigureCapture(*capture, settings);
  int status = 0;
  // From here on failures are recorded in status instead of returning, so that the clean-up at the
  // end runs in each case.
  if (!capture->InitCamera()) {
    mvtool::err("mvtool capture: the camera did not open\n");
    status = 1;
  } else {
    KRClampInputImageRect(*capture);
    KRLoadCaptureCalibration(*capture, settings, calib);
    // A missing lens model is reported but does not stop the capture or change the exit code.
    if (!calib.isEmpty() && capture->m_calib.m_pIntrinsic.empty()) {
      mvtool::err("mvtool capture: no lens model in " + calib + "\n");
    }
    if (!capture->CapCamera(KR_SHOT_NORMAL)) {
      mvtool::err("mvtool capture: the grab failed\n");
      status = 1;
    } else {
      QDir().mkpath(out);
      const CKRCapture::Images images = capture->CloneImages();
      // The entries point into images and copy no pixels, so images must outlive the loop.
      const std::pair<const char*, const cv::Mat*> files[] = {{"raw", &images.raw},
                                                              {"undistort", &images.undistort},
                                                              {"birdseye", &images.birdsEye},
                                                              {"input", &images.input},
                                                              {"normalize", &images.normalize}};
      for (const auto& [name, image] : files) {
        const QString path = QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        // A stage that produced no image also counts as a failed write. The remaining files are
        // still written, but the exit code becomes 1.
        if (!writeImage(path, *image)) {
          mvtool::err("mvtool capture: cannot write " + path + "\n");
          status = 1;
        } else {
          mvtool::out(QStringLiteral("%1 %2x%3\n").arg(path).arg(image->cols).arg(image->rows));
        }
      }
    }
  }
  // The order matters: the capture goes first, while the devices it was opened on still exist.
  // Only then are the simulated devices unregistered, which keeps the global pointer from dangling
  // once sim is destroyed.
  capture.reset();
  CKRUtility::SetModuleDir(QString());
  if (sim) mv::setCameraDevices(nullptr);
  return status;
}

// ----- calibrate-lens -----

cv::Mat readPhoto(const QString& path) {
  // Returns an empty image after reporting the error, so callers only need to test for empty() and
  // leave.
  const cv::Mat image = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
  if (image.empty()) mvtool::err("mvtool: cannot read " + path + "\n");
  return image;
}

// The matrix has to hold 32-bit floats, since at<float> does not convert. Each row becomes one
// line such as [1.000000, 0.000000].
QString matrixText(const cv::Mat& m) {
  QStringList rows;
  for (int r = 0; r < m.rows; ++r) {
    QStringList cells;
    for (int c = 0; c < m.cols; ++c) cells << QString::number(m.at<float>(r, c), 'f', 6);
    rows << "  [" + cells.join(", ") + "]";
  }
  return rows.join('\n') + '\n';
}

int runCalibrateLens(QStringList args) {
  const QString out = mvtool::takeOption(args, "--out");
  CKRCameraCalib calib;
  // The counts go straight into calib, so the probes copied from it below look for the same board.
  if (!mvtool::takeCount(args, "--rows", calib.m_nRowCount, 2, 100) ||
      !mvtool::takeCount(args, "--cols", calib.m_nColumnCount, 2, 100)) {
    return 2;
  }
  if (out.isEmpty() || args.isEmpty()) {
    mvtool::err("usage: mvtool calibrate-lens --out FILE [--rows R --cols C] PHOTO...\n");
    return 2;
  }
  // The boards are searched first, so that a photo without one is reported
  // and left out rather than failing the calibration.
  std::vector<cv::Mat> boards;
  cv::Size size;
  for (const QString& path : args) {
    const cv::Mat photo = readPhoto(path);
    // An unreadable photo ends the run, unlike a readable one without a board, which is merely
    // left out.
    if (photo.empty()) return 1;
    // One lens model holds for one picture size. The size is empty until the first photo has been
    // read and is then fixed by it, even if that photo shows no board.
    if (!size.empty() && photo.size() != size) {
      mvtool::err("mvtool calibrate-lens: " + path + " differs in size from the first photo\n");
      return 1;
    }
    size = photo.size();
    // Each photo is tried on a copy set up for a single image, which leaves calib untouched until
    // the number of usable photos is known.
    CKRCameraCalib probe = calib;
    probe.m_nImageCount = 1;
    probe.AllocMatrices();
    if (probe.FindChessboardForDistortion(photo) != KR_CHESS_FOUND) {
      mvtool::err("mvtool calibrate-lens: no whole board in " + path + "\n");
      continue;
    }
    boards.push_back(photo);
  }
  // Counts boards found, not photos given: five photos of which two show no whole board just
  // suffice.
  constexpr int kMinBoards = 3;
  if (static_cast<int>(boards.size()) < kMinBoards) {
    mvtool::err(QStringLiteral("mvtool calibrate-lens: %1 boards found, at least %2 needed\n")
                    .arg(boards.size())
                    .arg(kMinBoards));
    return 1;
  }
  // The count has to be set before the matrices are allocated, and the loop below then searches
  // exactly that many photos. The boards are searched a second time here because the probes'
  // results were dropped.
  calib.m_nImageCount = static_cast<int>(boards.size());
  calib.AllocMatrices();
  for (const cv::Mat& photo : boards) calib.FindChessboardForDistortion(photo);
  if (!calib.CalibrateDistortion(size.width, size.height)) {
    mvtool::err("mvtool calibrate-lens: the calibration failed\n");
    return 1;
  }
  mvtool::out("intrinsic K:\n" + matrixText(calib.m_pIntrinsic));
  // Transposed so that a column of coefficients prints on one line.
  mvtool::out("distortion D (k1 k2 p1 p2 k3):\n" + matrixText(calib.m_pDistortion.t()));
  mvtool::out(QStringLiteral("RMS reprojection error: %1 px over %2 photos\n")
                  .arg(calib.GetReprojectionError(), 0, 'f', 4)
                  .arg(boards.size()));
  // Saving comes last, so the measured values are on screen even if the file cannot be written.
  if (!calib.Save(out)) {
    mvtool::err("mvtool calibrate-lens: cannot write " + out + "\n");
    return 1;
  }
  return 0;
}

// ----- calibrate-birdseye -----

int runCalibrateBirdseye(QStringList args) {
  const QString in = mvtool::takeOption(args, "--calib");
  const QString out = mvtool::takeOption(args, "--out");
  const QString ini = mvtool::takeOption(args, "--ini");
  const QString rotateText = mvtool::takeOption(args, "--rotate", "0");
  bool rotateOk = false;
  // toInt() also returns 0 for text that is no number, so only rotateOk tells a real 0 from a
  // typing error. Values from 0 to 3 are accepted.
  const int rotate = rotateText.toInt(&rotateOk);
  if (in.isEmpty() || out.isEmpty() || args.size() != 1 || !rotateOk || rotate < 0 || rotate > 3) {
    mvtool::err("usage: mvtool calibrate-birdseye --calib IN --out OUT [--rotate N] [--ini FILE] PHOTO\n");
    return 2;
  }
  const cv::Mat photo = readPhoto(args.first());
  if (photo.empty()) return 1;
  QTemporaryDir root;
  CKRSettings settings(0);
  if (!loadSettings(ini, settings, root)) return 1;
  // The settings are in memory by now, so the program-wide folder can be set back at once, ahead
  // of the error returns below.
  CKRUtility::SetModuleDir(QString());

  CKRCameraCalib calib;
  // The board's layout, its measures in millimetres and the picture offsets come from the settings
  // here, not from --rows and --cols as in calibrate-lens. They are filled in before Load and
  // CalcBirdsView are called.
  calib.m_nImageCount = settings.CHESSBOARD_IMAGE_COUNT;
  calib.m_nRowCount = settings.CHESSBOARD_ROW_COUNT;
  calib.m_nColumnCount = settings.CHESSBOARD_COLUMN_COUNT;
  calib.m_nImgHeight = settings.CHESSBOARD_IMG_HEIGHT;
  calib.m_nImgWidth = settings.CHESSBOARD_IMG_WIDTH;
  calib.m_nImgOffsetY = settings.CHESSBOARD_IMG_OFFSET_Y;
  calib.m_nImgOffsetX = settings.CHESSBOARD_IMG_OFFSET_X;
  calib.m_nDeviceType = settings.IMAGING_DEVICE_TYPE;
  calib.m_dDeviceCenterFromCamera = settings.DEVICE_CENTER_FROM_CAMERA_MM;
  calib.m_dDeviceCenterOffsetY = settings.DEVICE_CENTER_OFFSET_Y_MM;
  calib.m_dChessWidth = settings.CHESS_WIDTH_MM;
  calib.m_dChessHeight = settings.CHESS_HEIGHT_MM;
  calib.m_dChessMarginTop = settings.CHESS_MARGIN_TOP_MM;
  calib.m_dChessMarginLeft = settings.CHESS_MARGIN_LEFT_MM;
  // The load alone is not enough: both the intrinsic matrix and the distortion must be there,
  // since the photo is corrected with them next.
  if (!calib.Load(in, photo.cols, photo.rows) || calib.m_pIntrinsic.empty() || calib.m_pDistortion.empty()) {
    mvtool::err("mvtool calibrate-birdseye: no lens model in " + in + "\n");
    return 1;
  }
  // The perspective is taken on the lens-corrected picture.
  cv::Mat straight;
  calib.Undistort(photo, straight);
  // Fails when the board is not found in the corrected picture; the message gives columns before
  // rows, to compare with the settings.
  if (!calib.CalcBirdsView(straight, rotate)) {
    mvtool::err(QStringLiteral("mvtool calibrate-birdseye: no board of %1 x %2 corners in %3\n")
                    .arg(calib.m_nColumnCount)
                    .arg(calib.m_nRowCount)
                    .arg(args.first()));
    return 1;
  }
  mvtool::out("perspective:\n" + matrixText(calib.m_pPerspective));
  mvtool::out(QStringLiteral("offsets: %1, %2 px\n").arg(calib.m_nImgOffsetX).arg(calib.m_nImgOffsetY));
  // Written only after the perspective was found, so a failed run leaves an existing OUT file as
  // it was.
  if (!calib.Save(out)) {
    mvtool::err("mvtool calibrate-birdseye: cannot write " + out + "\n");
    return 1;
  }
  return 0;
}

// The usage strings repeat the options the functions take out of args, so a new option has to be
// added in both places.
const mvtool::Registration kCameras{"cameras", "cameras [--json]", &runCameras};
const mvtool::Registration kCapture{"capture", "capture --out DIR [--sim] [--ini FILE] [--calib FILE]", &runCapture};
const mvtool::Registration kCalibrateLens{"calibrate-lens",
                                          "calibrate-lens --out FILE [--rows R --cols C] PHOTO...", &runCalibrateLens};
const mvtool::Registration kCalibrateBirdseye{
    "calibrate-birdseye", "calibrate-birdseye --calib IN --out OUT [--rotate N] [--ini FILE] PHOTO",
    &runCalibrateBirdseye};

}  // namespace
