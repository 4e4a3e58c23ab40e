/*
 * Recognises a tray's regions one by one and rebuilds the result list as it goes. The entries are
 * first shared into a working copy, and the emptied list takes back either the entry itself or the
 * pieces cut from its mask. Appending in loop order keeps pieces where their region stood.
 */
#include "checkout/resplit.h"

#include "engine/extract_region.h"
#include "engine/split_region.h"

namespace {

// The pieces of one region's mask, as fresh results (stage 1).
std::vector<CKRResult> Pieces(const CKRResult& region, cv::Size size, int mode) {
  cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
  region.m_ptArr.DrawMask(mask, true);
  CSplitRegion splitter;
  splitter.m_param.SPLIT_REGION_MODE = mode;
  splitter.SetImage(mask);
  splitter.Split();
  std::vector<CKRResult> pieces;
  pieces.reserve(splitter.m_pieces.size());
  for (const CPointArr& piece : splitter.m_pieces) {
    CKRResult r;
    r.m_ptArr = piece;
    r.m_nStage = RESULT_STAGE_REGION;
    pieces.push_back(std::move(r));
  }
  return pieces;
}

}  // namespace

bool KRNeedsResplit(const CKRResult& region, double splitScore) {
  // The empty test comes first because begin() of an empty list must not be dereferenced.
  return region.m_listCandidate.empty() || region.m_listCandidate.begin()->m_dDistance > splitScore;
}

// A setting of 0x25 gives 0x20 | 1 = 0x21.
int KRResplitMode(int splitRegionMode) { return (splitRegionMode & 0xF0) | 1; }

int KRResplitTray(CKRResultList& list, const KRLearnerSet& learners, const CKRItemList& items, int itemListCount,
                  int splitRegionMode, double splitScore) {
  CKRResultList copy;
  list.CopyShared(copy);
  list.clear();
  const cv::Size size = copy.m_imgTray.size();
  const int mode = KRResplitMode(splitRegionMode);
  int cut = 0;
  for (size_t i = 0; i < copy.size(); ++i) {
    // The probe runs on the copy: the list being rebuilt keeps its indices.
    copy.ExtractFeature(static_cast<int>(i));
    KRRecognizeWithLearners(copy, static_cast<int>(i), itemListCount, learners, &items);
    // With no tray image there is no size to draw a mask in, so the region stays whole even
    // without a candidate.
    if (!KRNeedsResplit(copy[i], splitScore) || size.empty()) {
      list.push_back(std::move(copy[i]));
      continue;
    }
    ++cut;
    for (CKRResult& piece : Pieces(copy[i], size, mode)) list.push_back(std::move(piece));
  }
  if (cut > 0) mv::SetTurnedOutlines(list, size);
  return cut;
}
