#pragma once
// What the recognition and correction screens need of other screens and of
// the dialogs that later parts of the program bring: small interfaces the
// other screens implement (found on the frame's view table) and entries the
// program fills from app/. Until an entry is filled, a command that needs it
// logs that the dialog is missing and leaves the tray as it was.

#include <QRect>

#include <functional>
#include <memory>

class CKRLearning;
class CKRResultList;
class CKRSettings;

// The main screen as the recognition screen's retry uses it: a new tray
// picture from the camera or the kept file into the document's current tray
// list, and the chessboard check that may take over the recognise step.
class KRRecognizeTraySource {
 public:
  virtual ~KRRecognizeTraySource() = default;
  // How a tray capture started with StartImageCapture ended.
  enum class CaptureEnd {
    Failed,      // no tray came (logged)
    Captured,    // the pictures are in the current tray list
    Chessboard,  // the board lay on the tray: the chessboard screen took over
  };
  // Grabs a tray on a worker, so the calling screen keeps painting meanwhile
  // (the dual shot alone waits for a camera frame at its exposure). Back on
  // the UI thread: when wanted() still says yes, the pictures go into the
  // current tray list and done tells how it ended; when it says no, the
  // pictures are dropped and done is not called.
  virtual void StartImageCapture(std::function<bool()> wanted, std::function<void(CaptureEnd)> done) = 0;
  // Loads path into the current tray list (CKRMainView::SetImageFile).
  virtual bool SetImageFile(const QString& path) = 0;
  // True when the chessboard check took over (it switched screens itself).
  virtual bool CheckChessboardAtRecognize() = 0;
  // A capture object exists and its camera is available.
  virtual bool IsCameraAvailable() = 0;
  // The extraction rectangle of the capture parameters (empty: none).
  virtual QRect ExtractRect() = 0;
};

// The recognition screen's tuning dialogs (region extraction, split,
// recognition). Each returns true when the clerk pressed OK.
struct KRRecognizeDialogs {
  std::function<bool(CKRSettings&, CKRResultList& tray, const QRect& extractRect)> extractRegion;
  std::function<bool(CKRSettings&, CKRResultList& tray, const QRect& extractRect)> splitRegion;
  std::function<bool(CKRSettings&, std::shared_ptr<CKRLearning> learner)> recog;
};

// UI thread; app/ sets them before the screens are used.
void KRSetRecognizeDialogs(KRRecognizeDialogs dialogs);
const KRRecognizeDialogs& KRGetRecognizeDialogs();
