#pragma once
// CKRAutoCameraPropertyThread: adjusts the camera's brightness and white
// balance by itself, looking at the input area at a quarter of its size. It
// measures mean colours inside a mask (the chessboard's dark or bright cells
// when the board lies in view, else the extraction rectangle), changes a
// camera setting, waits and measures again until the measurement is close to
// its target. On success the adjusted parameter set goes into the settings and
// is saved; on failure or stop the camera's previous values are put back.
//
// MCM4302 (CAMERA_TYPE 0): shutter speed and white-balance gains through the
// control library; its loops do not grab but read what the owner's live
// worker grabbed last. Basler (CAMERA_TYPE 1): exposure time and balance
// ratios through the node map; its loops grab themselves, and with the board
// in view it has the main screen fit the colour normalisation.
//
// One start runs one adjustment. The owner sets the members before each
// start. The worker talks to its owner only through m_pOwnerSink (posts,
// texts, the OK/Cancel question) and m_pColorFit; every pause ends early when
// the owner stops it, and its question ends after m_nQuestionTimeoutMs.

#include "foundation/calc_thread.h"
#include "platform/event.h"

#include <QString>

#include <opencv2/core.hpp>

#include <span>

class CKRCapture;
class CKRSettings;
class KRCameraWorkerOwner;
class KRColorFitHook;

class CKRAutoCameraPropertyThread : public CKRCalcThread {
 public:
  // Limits of the loops and the MCM4302 shutter.
  static constexpr int kMcmShutterIterations = 100;
  static constexpr int kMcmWhiteBalanceIterations = 30;
  static constexpr int kBaslerIterations = 100;
  static constexpr int kMaxMisses = 10;
  static constexpr int kPasses = 3;
  static constexpr int kMinShutter = 1;
  static constexpr int kMaxShutter = 6144;
  static constexpr int kMaxWhiteBalanceStep = 5;
  static constexpr double kMinExposure = 35.0;
  static constexpr double kMinRatio = 1.0;
  static constexpr double kMaxRatio = 15.0;
  static constexpr double kFirstExposureStep = 5.0;
  static constexpr double kFirstRatioStep = 0.00024;
  static constexpr int kFailurePauseMs = 2000;
  static constexpr int kPassPauseMs = 50;
  static constexpr int kQuestionTimeoutMs = 60000;
  // m_nTargetBrightness when the owner sets none.
  static constexpr int kTargetUnset = -1;

  CKRAutoCameraPropertyThread();
  ~CKRAutoCameraPropertyThread() override;

  int Calc(int count, mv::Event* const* handles) override;

  // ----- Set by the owner before each start -----
  CKRSettings* m_pSettings = nullptr;
  void* m_pClientData = nullptr;  // the document's data half; not read here
  CKRCapture* m_pCapture = nullptr;
  int m_nMessageTime = 0;         // time given with result texts (ms)
  int m_bInitCamera = 1;          // run the MCM4302 set-up first
  // Basler target grey level; kTargetUnset means the settings' Basler
  // BASLER_TARGET_BRIGHTNESS.
  int m_nTargetBrightness = kTargetUnset;
  KRCameraWorkerOwner* m_pOwnerSink = nullptr;
  // The main screen's colour fit; null when the owner cannot reach it.
  KRColorFitHook* m_pColorFit = nullptr;
  int m_nQuestionTimeoutMs = kQuestionTimeoutMs;

  // ----- Work images (re-created at every run at a quarter of the input) -----
  cv::Mat m_pImgQuarter;
  cv::Mat m_pImgMaskExtract;
  cv::Mat m_pImgMaskBlack;
  cv::Mat m_pImgMaskWhite;
  bool m_bChessMask = false;

  // ----- Steps (public for the owner-independent tests) -----
  int AdjustMCM4302(int& success);
  int AdjustShutterMCM4302(int& success);
  int AdjustWhiteBalanceMCM4302(int& success);
  int AdjustBasler(int& success);
  int AdjustExposureBasler(int& success);
  int AdjustWhiteBalanceBasler(int& success);
  // The board's dark and bright cell masks from the quarter image.
  bool FindChessMask();
  void MakeExtractMask();
  // The input area into the quarter image (under the capture lock); with
  // grab, a new frame first.
  void MakeQuarterImage(bool grab);

  // ----- The controllers' arithmetic -----
  // The MCM4302 shutter step: integral, error and step of one iteration.
  struct ShutterStep {
    double integral;
    double error;
    int step;
  };
  static ShutterStep McmShutterStep(double mean, double target, double integral, double previousError, double dt,
                                    double kp, double ki);
  // The MCM4302 white-balance change of one gain for a difference.
  static int McmWhiteBalanceStep(double difference);

 private:
  int poll();
  void pause(int ms);
  void post(int message, int wParam);
  void showMessage(const QString& text, int timeMs);
  // The end of an adjustment loop: a stop or quit fails it quietly; a
  // failure shows its text and holds the worker for a moment.
  int finishLoop(int& success, const QString& failureText);
  // After a successful run: the settings file saved and the clerk told that
  // it was, or that it could not be written (with its path; false then).
  bool reportSaved();
  void prepareImages();
  double meanInMask(const cv::Mat& mask) const;
  void restoreMcm();
  void restoreBasler();
  // The Basler question; true only for OK.
  bool askWithoutBoard();

  mv::Event* m_evPollStop = nullptr;
  mv::Event* m_evPollQuit = nullptr;
  // Set once a poll has seen stop or quit, so that the pauses of what is
  // left of the run (the restore) end at once too.
  mv::Event m_evStopping{true};
  // Values kept for the restore.
  int m_keptGain = 0, m_keptShutter = 0, m_keptWbR = 0, m_keptWbG = 0, m_keptWbB = 0;
  double m_keptBaslerGain = 0, m_keptExposure = 0, m_keptRatioR = 0, m_keptRatioG = 0, m_keptRatioB = 0;
  int m_keptTarget = 0;
};
