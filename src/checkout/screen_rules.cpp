/*
 * Turns a snapshot of state and settings into one flag per control. Both functions work from their
 * argument alone and keep nothing between calls, so a caller has to ask again after a change.
 */
#include "checkout/screen_rules.h"

#include "shell/client_data.h"

KRMainScreenVisibility KRMainScreenControls(const KRMainScreenState& s) {
  const bool d = s.dataReady;
  const bool k = d && s.cameraReady && s.showCameraButton;
  const bool f = d && s.showFileButton;
  const bool g = s.gatherAccount && s.resultExists;
  const bool m0 = s.mode == 0, m1 = s.mode == 1, m2 = s.mode == 2;
  KRMainScreenVisibility v{};
  v.recognizeCamera = k && m0;
  v.recognizeFile = f && m0;
  v.learningCamera = k && m1;
  v.learningFile = f && m1;
  v.capture = k && m2;
  v.maintenance = d && m0 && (s.showMaintenanceButton || s.maintenanceMode);
  // The export type is a bit set: 1 allows the first account button, 2 the second, 3 both.
  v.account1 = d && m0 && g && (s.pluExportType & 0x1) != 0;
  v.account2 = d && m0 && g && (s.pluExportType & 0x2) != 0;
  // With data ready and the button wanted, !k can only mean that the camera is not ready.
  v.reconnectCamera = d && !k && s.showCameraButton;
  v.guide = d && m0 && s.showGuidance;
  v.exitLearning = d && m1;
  v.back = d && (m2 || (s.linkMode && m0));
  v.cancel = d && m0 && g;
  v.modeLabel = d && m0 && s.trainingOrLearningMode;
  v.captureModeLabel = d && (m1 || m2);
  v.itemImage = d && m1;
  v.progress = d && m0 && (s.showRealtimeProgress || s.maintenanceMode) && s.realtimeLearningRunning;
  return v;
}

KRRecognizeScreenButtons KRRecognizeScreenControls(const KRRecognizeScreenState& s) {
  const bool vis = !s.busy && s.showControls;
  const bool m0 = s.mode == 0, m1 = s.mode == 1;
  KRRecognizeScreenButtons b{};
  b.retry = vis;
  b.account1 = m0 && s.resultExists && (s.pluExportType & 0x1) != 0 && vis;
  b.account2 = m0 && s.resultExists && (s.pluExportType & 0x2) != 0 && vis;
  b.learning = m1 && s.trayResults && vis;
  b.split = b.combine = s.splitCombineMode == 1 && vis;
  b.undo = s.undoSteps > 0 && s.splitCombineMode == 1 && vis;
  b.nextTray = m0 && s.trayResults && s.trayCount < KR_MAX_RESULT_LIST_COUNT && s.gatherAccount && vis;
  b.exitLearning = m1 && vis;
  // While vis holds, exactly one way out shows: exitLearning in mode 1, cancel in mode 0 with
  // gatherAccount, back otherwise.
  b.back = !m1 && !(m0 && s.gatherAccount) && vis;
  b.cancel = m0 && s.gatherAccount && vis;
  // Tests showControls instead of vis, so the picture stays up while the screen is busy.
  b.itemImage = m1 && s.showControls;
  return b;
}
