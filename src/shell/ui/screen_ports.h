#pragma once
// What the application, the frame and other screens need of particular
// screens, as small interfaces the screens implement. The frame finds them
// on its view table (dynamic_cast); a screen that is not built answers as
// the absent screen does.

#include <QString>

class DailyCleanupHook;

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
  // The daily clean-up worker that every sale worker of the terminal asks,
  // so that one clean-up runs at a time; null when there is none.
  virtual DailyCleanupHook* DailyCleanup() { return nullptr; }
  // Its real-time learning worker is running (the day's clean-up waits).
  virtual bool IsRealtimeLearningRunning() const { return false; }
};

// The recognition screen (view 1).
class KRRecognitionScreen {
 public:
  virtual ~KRRecognitionScreen() = default;
  // A tray is still being worked on (feature or export workers running).
  virtual bool IsCalculating() const = 0;
  // The settled tray's sale is still being handed over or finished.
  virtual bool IsSaleBeingFinished() const { return false; }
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

class CKRItem;

// The item list screen (view 6), as the correction and recognition screens
// use it.
class KRItemListScreen {
 public:
  virtual ~KRItemListScreen() = default;
  // Opening it as a picker or for maintenance: the screen of its back
  // button, the screen a pick leads to (-1 none), the search row, the
  // item-picture filter row and the learning marks.
  virtual void SetOpenMode(int backView, int targetView, bool search, bool imageFilter, bool levelMarks) = 0;
  // The grid's price display (SHOW_PRICE_AT_ITEM_LIST).
  virtual void SetSelectTarget(int showPrice) = 0;
  // The item selected on the grid, or null (valid until the screen is shown
  // again).
  virtual CKRItem* SelectedItem() = 0;
};

// The item master screen (view 5), as the recognition screen hands it a
// captured picture.
class KRItemMasterScreen {
 public:
  virtual ~KRItemMasterScreen() = default;
  // The edited item takes the picture of the file (the temporary item
  // picture) as its new, not yet saved picture.
  virtual void TakeCapturedPicture(const QString& path) = 0;
};
