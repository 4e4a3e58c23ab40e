#pragma once
// Which controls the main screen and the recognition screen show, from the
// document's state and the settings, free of widgets.

// What the main screen's rules read.
struct KRMainScreenState {
  bool dataReady = false;        // D: the document's data-ready flag
  bool cameraReady = false;      // the camera-ready flag
  bool showCameraButton = false; // SHOW_RECOGNIZE_CAMERA_BUTTON
  bool showFileButton = false;   // SHOW_RECOGNIZE_FILE_BUTTON
  bool showMaintenanceButton = false;  // SHOW_MAINTENANCE_BUTTON
  bool maintenanceMode = false;  // the application's maintenance mode
  bool gatherAccount = false;    // IS_GATHER_ACCOUNT
  bool resultExists = false;     // the document holds a recognised tray
  int pluExportType = 0;         // PLU_EXPORT_TYPE
  bool showGuidance = false;     // SHOW_GUIDANCE_LABEL
  bool linkMode = false;
  bool trainingOrLearningMode = false;
  bool showRealtimeProgress = false;  // SHOW_REALTIME_PROGRESS
  bool realtimeLearningRunning = false;
  int mode = 0;                  // capture mode: 0 checkout, 1 learning, 2 item picture
};

struct KRMainScreenVisibility {
  bool recognizeCamera, recognizeFile, learningCamera, learningFile, capture;
  bool maintenance, account1, account2, reconnectCamera, guide;
  bool exitLearning, back, cancel, modeLabel, captureModeLabel, itemImage, progress;
};

KRMainScreenVisibility KRMainScreenControls(const KRMainScreenState& s);

// What the recognition screen's button rules read.
struct KRRecognizeScreenState {
  bool busy = false;             // a worker of the screen is calculating
  bool showControls = true;      // m_bShowControls
  bool resultExists = false;     // the document holds a recognised tray
  bool trayResults = false;      // the current tray has a recognised result
  int pluExportType = 0;
  int splitCombineMode = 0;      // SPLIT_COMBINE_MODE
  int undoSteps = 0;
  int trayCount = 1;             // trays in use
  bool gatherAccount = false;
  int mode = 0;
};

struct KRRecognizeScreenButtons {
  bool retry, account1, account2, learning, split, combine, undo, nextTray, exitLearning, back, cancel, itemImage;
};

KRRecognizeScreenButtons KRRecognizeScreenControls(const KRRecognizeScreenState& s);
