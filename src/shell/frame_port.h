#pragma once
// FramePort: what the shell's logic (link-file handlers, link folder
// operations, document commands) needs of the main frame. The frame of
// shell/ui implements it; tests use mv::RecordingFramePort
// (shell/seam_doubles.h). Every operation is called on the UI thread only;
// the link folder operations post to it from other threads themselves.

namespace mv {

class FramePort {
 public:
  virtual ~FramePort() = default;

  // The index (KR_VIEW_MAIN .. KR_VIEW_LINK_WAIT) of the active screen.
  virtual int GetActiveViewIndex() const = 0;
  // Makes screen index (0..18) the active screen (CMainFrame::SwitchView).
  virtual void SwitchView(int index) = 0;

  // Shows the frame, and the customer sub-window when its window exists.
  virtual void ShowFrame() = 0;
  virtual void SetFullScreen(bool full) = 0;
  virtual bool IsFullScreen() const = 0;
  // TRUE: frame and sub-window to the front; FALSE: both to the bottom of the
  // window order without activating them, so that the POS comes forward.
  virtual void SetForeground(bool front) = 0;
  // Repaints the frame at once.
  virtual void RepaintNow() = 0;
  // The active screen and the customer window draw the trays again (their
  // prices changed).
  virtual void RefreshTrays() {}
  // Closes the frame (the end of the program, WM_CLOSE), once the caller's
  // handler has returned.
  virtual void Close() = 0;
  // From the close request on: whatever is still queued for the screens
  // (link commands) is dropped instead of served.
  virtual bool IsClosing() const = 0;

  // The active screen refreshes its window title.
  virtual void UpdateWindowTitle() = 0;

  // Whether the recognition screen is still working on a tray
  // (CKRRecognizeView::IsCalculating).
  virtual bool IsRecognitionBusy() const = 0;
  // Whether that work is only the previous sale being finished: its worker
  // has not yet let a new tray start.
  virtual bool IsSaleBeingFinished() const = 0;

  // Stops workers of screen index (CKRClientView::StopThread).
  virtual void StopViewThread(int index, int bits, bool wait) = 0;
  // The camera property screen (15) forgets that the camera settings menu
  // opened it, so that leaving it returns to the link instead.
  virtual void ClearCameraPropertyOpenedFromMenu() = 0;
};

}  // namespace mv
