#pragma once
// What the camera set-up screens share, free of widgets: the texts they show
// (as string-table ids with their numbers, so the screens format them with
// the string table and the tests compare ids), the lightness image the
// chessboard finders work on, the frame size the calibration is made for, the
// correction switches a screen restores when it is left, the checked write
// of the calibration file, and the gate through which a shot changes the
// capture.
//
// Every function that touches the capture object takes its capture lock, so
// that no grab of the live worker sees a half-made change.

#include <QString>

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <mutex>

class CKRCapture;
class CKRSettings;

// ----- String-table ids of the set-up screens -----
inline constexpr int KR_MSG_BIRDS_GUIDE_PILLAR = 40067;   // board against the pillar
inline constexpr int KR_MSG_BIRDS_GUIDE_CENTRE = 40417;   // board at the device's centre (device type 4)
inline constexpr int KR_MSG_BIRDS_DONE = 40068;
inline constexpr int KR_MSG_CHESS_NOT_FOUND = 40069;
inline constexpr int KR_MSG_LENS_FIRST = 40081;           // "...(%d/%d枚目)"
inline constexpr int KR_MSG_LENS_NEXT = 40082;            // "...(%d/%d枚目)"
inline constexpr int KR_MSG_LENS_DONE = 40083;
inline constexpr int KR_MSG_BACKGROUND_DONE = 40059;
inline constexpr int KR_MSG_BACKGROUND_FAILED = 40344;
// The camera did not answer: the shot took no picture (press again).
inline constexpr int KR_MSG_SHOT_NOT_TAKEN = 41301;
// Under a completed calibration: the camera did not answer the grab that
// was to show its outcome.
inline constexpr int KR_MSG_OUTCOME_NOT_SHOWN = 41304;

// The line shown under a failed write of a calibration or settings file; %1
// is the file's path.
inline const QString kKRCalibNotSaved = QStringLiteral("保存できませんでした: %1");
// Told when a chosen rotation could not be applied because the camera kept
// busy.
inline const QString kKRCalibTurnNotApplied =
    QStringLiteral("カメラが応答しないため、画像の回転を変更できませんでした。\n画像の回転をもう一度選んでください。");

// CKRSettings::SaveImage, looked at: false when the settings file could not
// be written, which is then logged at level 1 under context with the file's
// path; notSaved (when given) receives the line to show (kKRCalibNotSaved
// with the path).
bool KRSaveImageChecked(CKRSettings& settings, const QString& context, QString* notSaved = nullptr);
// The same for the calibration file (CKRCapture::SaveCalibration).
bool KRSaveCalibrationChecked(CKRCapture& capture, const QString& context, QString* notSaved = nullptr);

// A message of a set-up screen: an optional first line (a string-table id,
// 0 for none), then a line from the string table with up to two numbers
// (formatted into its %d), then, when savePath is set, the not-saved line.
struct KRCalibMessage {
  int leadId = 0;      // e.g. 40069 before the guidance; 0: none
  int id = 0;          // the main text
  int arg1 = -1;       // its numbers (-1: none)
  int arg2 = -1;
  QString failedPath;  // non-empty: the file that could not be written

  bool operator==(const KRCalibMessage& o) const {
    return leadId == o.leadId && id == o.id && arg1 == o.arg1 && arg2 == o.arg2 && failedPath == o.failedPath;
  }
};

// The shown text: the lines joined by "\n", each %d replaced in order by
// arg1 and arg2. loadString is the string table (LoadKRString).
QString KRFormatCalibMessage(const KRCalibMessage& message, const std::function<QString(int)>& loadString);

// The chessboard finders' input: the BGR image sharpened with the 3 x 3
// kernel (centre 25/9, others -2/9, borders replicated), then the lightness
// of its 8-bit Lab conversion. Computed in one pass without the sharpened
// colour image or the a and b channels; it matches OpenCV's filter2D and
// Lab conversion within one lightness level. A region of a larger image is
// taken as an image of its own. Empty for an empty or non-BGR image. The
// second form reuses out's buffer when it has the image's size.
cv::Mat KRSharpenedLightness(const cv::Mat& bgr);
void KRSharpenedLightness(const cv::Mat& bgr, cv::Mat& out);

// The frame size the camera delivers: the width and height of the capture's
// current parameter set, exchanged while the transpose switch is on.
cv::Size KRCaptureFrameSize(CKRCapture& capture);

// CHESSBOARD_IMAGE_COUNT as a series length: values below 1 read as 5 (the
// default), which is logged.
int KRChessboardImageCount(const CKRSettings& settings);

// The distortion-correction and bird's-eye switches from
// APPLY_DISTORTION_CORRECTION and APPLY_BIRDS_EYES_VIEW, as the camera start
// sets them: what the lens, bird's-eye and rotation screens do when they are
// left. Under the capture lock, waited for at most lockBoundMs (negative:
// without a bound); the switches are atomic and set also when the bound was
// hit (false then, logged by the lock): a grab under way may see one of
// them changed, which the pipeline allows.
bool KRRestoreCorrectionSwitches(CKRCapture& capture, const CKRSettings& settings, int lockBoundMs = -1);
// Both switches set under the capture lock; when grab, one frame is grabbed
// with them (shot 0) before the lock is released. False when the grab failed.
bool KRSetCorrectionSwitches(CKRCapture& capture, bool distortion, bool birdsEye, bool grab);

// What a shot running on a screen's worker and the leave of that screen
// agree on (any thread). The shot makes each change of the capture (the
// correction switches, the lens model or perspective in force, the
// calibration file) inside a change the gate grants; once the gate is
// closed (the screen was left) it grants none, so a shot that ends after
// the leave changes nothing. Closing waits, within its bound, for a change
// already under way.
class KRShotGate {
 public:
  // One change: granted unless the gate is closed; the gate stays held
  // while it lives, so a close waits for it.
  class Change {
   public:
    explicit operator bool() const { return m_granted; }

   private:
    friend class KRShotGate;
    std::unique_lock<std::timed_mutex> m_lock;
    bool m_granted = true;
  };
  // A change through gate; without a gate (null) every change is granted.
  static Change Begin(KRShotGate* gate);
  static bool IsClosed(const KRShotGate* gate) { return gate != nullptr && gate->IsClosed(); }

  // No change is granted from now on. Waits at most boundMs for a change
  // under way; false (logged under context) when it was still under way:
  // it then ends on its own, after the caller went on.
  bool Close(int boundMs, const QString& context);
  bool IsClosed() const { return m_bClosed.load(); }

 private:
  std::timed_mutex m_mutex;
  std::atomic<bool> m_bClosed{false};
};

// The brightness of the camera property screen's box: the text as a whole
// number cut to 0..255; an empty or unreadable text gives 190.
int KRClampBrightnessText(const QString& text);
