#pragma once
// What the checkout screens need of other screens and of dialogs that live
// in libraries below them or not yet built: one set of openers that app/
// fills at start-up. An opener left empty is a dialog not plugged in: the
// command that needs it logs that the dialog is missing (KRLogMissingDialog)
// and restarts the workers it stopped.
//
//   KRCheckoutDialogs& d = KRCheckoutDialogsOf();
//   d.settingPos = [](QWidget* parent, CKRSettings* s) { ShowSettingPosDialog(parent, s); };
//
// Every opener runs on the UI thread.

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

class CKRClientDoc;
class CKRSettings;
class QWidget;

// What a modeless tool dialog of the main screen's menu is handed.
struct KRToolDialogRequest {
  int commandId = 0;                 // 32806, 32844, 32849, 32850, 32929, 32955, 32829, 32799
  QWidget* owner = nullptr;          // the main screen
  CKRClientDoc* doc = nullptr;
  CKRSettings* settings = nullptr;
  int ownerId = 0;                   // UiDispatcher id: WM_KR_START_THREAD(restartBits) on OK
  unsigned restartBits = 3;          // capture and region extraction
  cv::Mat image;                     // a clone of the live picture (32806, 32844), else empty
  QRect extractRect;                 // the extraction rectangle (32806, 32844)
  // A fresh shot of the screen's camera: the input-area picture and its
  // colour-normalised form; false without a camera (the shape-match
  // dialog's capture button, 32929).
  std::function<bool(cv::Mat& input, cv::Mat& normalised)> captureShot;
};

// The backup folder the clerk chose for one restore (the settings keep
// their own). The password is shown masked by the dialog and never logged.
struct KRBackupFolderChoice {
  QString folder;
  QString user;
  QString password;
};

struct KRCheckoutDialogs {
  // ----- Main screen -----
  // The tool dialogs of the main screen's menu; true when shown or already
  // visible (the dialog then restarts the workers itself when it closes).
  std::function<bool(const KRToolDialogRequest& request)> toolDialog;
  // The resolution choice (DirectShow): the offered sizes; the chosen index
  // or -1 on Cancel.
  std::function<int(QWidget* owner, const std::vector<QSize>& sizes, int preselect)> resolutionChoice;
  // The camera choice (DirectShow): the four device names; index or -1.
  std::function<int(QWidget* owner, const QStringList& names, int preselect)> cameraChoice;
  // The restore's folder choice; false on Cancel.
  std::function<bool(QWidget* owner, KRBackupFolderChoice& choice)> backupFolder;
  // The restore's generation choice; the chosen index or -1.
  std::function<int(QWidget* owner, const QStringList& labels)> restoreGeneration;
  // The settings editor: starts the configured editor on the file (the path
  // as one argument); false when it could not be started.
  std::function<bool(const QString& iniPath)> editSettings;

  // ----- Screens 2, 5, 6 and 8 -----
  // The chessboard screen (2): its picture and the screen it returns to.
  std::function<void(const cv::Mat& picture, int returnScreen)> chessboardScreen;
  // The learning result screen (8): the screen to return to and whether it
  // applies the learning data as soon as it is shown.
  std::function<void(int returnScreen, bool applyNow)> learningResultScreen;

  // ----- Frame -----
  // The POS link settings dialog (menu 32965), modal.
  std::function<void(QWidget* parent, CKRSettings* settings)> settingPos;
  // The link-type detail dialog of the environment settings screen; true on
  // OK with mode and classCodes taken from the dialog.
  std::function<bool(QWidget* parent, int& mode, QString& classCodes, const QString& linkTypeName,
                     const QString& linkPath, const QString& linkUser, const QString& linkPassword)>
      linkTypeDialog;

  // ----- Recognition and correction screens -----
  // (their own entries go here)
};

// The program's one set (empty openers until app/ fills them).
KRCheckoutDialogs& KRCheckoutDialogsOf();
// "<dialog> is not available in this build." at level 1 under context.
void KRLogMissingDialog(const QString& context, const QString& dialog);
