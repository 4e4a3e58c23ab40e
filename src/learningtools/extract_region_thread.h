#pragma once
// CKRExtractRegionThread: the main screen's live region worker. Pass after
// pass it copies the latest frame, cuts it into regions and, when
// REAL_TIME_RECOG_TYPE asks for it (bit 1), computes every region's features
// and candidates and the tray total; the finished list replaces the main
// screen's live list under that list's display lock, and the screen is asked
// to repaint. A stop ends a pass at once, without touching the screen's list.
// A pass belongs to the screen session it was started for: the screen moves
// its session on when it is left, and a late pass of a session left writes
// nothing (the next customer's tray is never the one that stood there then).
//
// The frames come through a KRFrameSource, a small interface over the
// capture object (KRCaptureFrameSource) that tests replace.

#include "foundation/calc_thread.h"
#include "learningtools/learners.h"
#include "model/item.h"
#include "model/result_list.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>

class CKRClientData;
class CKRSettings;

// Where the region worker takes its frames from.
class KRFrameSource {
 public:
  virtual ~KRFrameSource() = default;
  // A camera is open.
  virtual bool IsCameraAvailable() = 0;
  // When the capture holds both its input-area image and its
  // colour-normalised input-area image: puts the newest of them into input
  // and normalized (8-bit, 3 channels), which take the images' sizes. The
  // source may swap buffers with the capture: the caller passes the same
  // two every time. False, both unchanged, when it holds none.
  virtual bool CopyFrames(cv::Mat& input, cv::Mat& normalized) = 0;
};

class CKRExtractRegionThread : public CKRCalcThread {
 public:
  // A repeating worker at idle priority.
  CKRExtractRegionThread();
  ~CKRExtractRegionThread() override;

  // One pass: 0 when stop was seen, 1 at quit, else 258 (the next pass
  // starts at once).
  int Calc(int count, mv::Event* const* handles) override;

  // ----- Set by the owner before every start -----
  KRFrameSource* m_pCapture = nullptr;       // never null while a pass runs; not owned
  CKRClientData* m_pClientData = nullptr;    // items on sale and the item master; not owned
  // Read in place: REAL_TIME_RECOG_TYPE, ITEM_LIST_COUNT, TAX_TYPE, TAX_RATE
  // and the four parameter sets the list points to. The owner changes them
  // only with the worker stopped.
  CKRSettings* m_pSettings = nullptr;
  KRLearnerSet m_learners;                   // handed over before the start
  cv::Rect m_rcExtract;                      // where to search; empty: the whole image
  CKRResultList* m_pLiveList = nullptr;      // the main screen's live list; not owned
  // The screen's session number, read and moved on under the live list's
  // display lock; null: every pass is written.
  const std::uint64_t* m_pLiveSession = nullptr;
  std::uint64_t m_nSession = 0;              // the session the passes are for
  // Called on the worker with a pass's list finished, right before it is
  // written (a test holds a late worker there); empty: nothing.
  std::function<void()> m_onPassFinished;
  int m_nOwnerId = 0;                        // the main screen (WM_KR_UPDATE_IMAGE)

  // ----- The worker's own -----
  CKRResultList m_ResultList;
  cv::Mat m_pInputImage;
  cv::Mat m_pNormalizedImage;

 private:
  // Features, candidates and total of every region; the poll result that
  // ended it, or 258.
  int RecognizeRegions(int count, mv::Event* const* handles);
  CKRItemList m_itemsForSale;  // a copy per pass, taken under the list's lock
};
