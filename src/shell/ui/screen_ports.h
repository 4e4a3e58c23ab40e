#pragma once
// What the application, the frame and other screens need of particular
// screens, as small interfaces the screens implement. The frame finds them
// on its view table (dynamic_cast); a screen that is not built answers as
// the absent screen does.

namespace mv {
class MainScreenPort;
}

// The main screen (view 0).
class KRMainScreen {
 public:
  virtual ~KRMainScreen() = default;
  // Its capture object, workers and capture mode as the shell's logic sees
  // them.
  virtual mv::MainScreenPort& Port() = 0;
  // Makes the capture object and opens the camera (again when recreate);
  // true when the camera is open.
  virtual bool InitCamera(bool recreate) = 0;
};

// The recognition screen (view 1).
class KRRecognitionScreen {
 public:
  virtual ~KRRecognitionScreen() = default;
  // A tray is still being worked on (feature or export workers running).
  virtual bool IsCalculating() const = 0;
  // A new tray is in the current tray list (from the camera or a file):
  // the screen recognises it when it is shown next.
  virtual void SetCaptureImage(bool fromCamera) {}
};

// The camera property screen (view 15).
class KRCameraPropertyScreen {
 public:
  virtual ~KRCameraPropertyScreen() = default;
  // Forgets that the camera settings menu opened it.
  virtual void ClearOpenedFromMenu() = 0;
};
