#pragma once
// The re-split pass of the recognition screen (SPLIT_REGION_MODE bit 0x10):
// every region is recognised once on the UI thread, and a region the model
// cannot place well (no candidate, or a best distance above
// RECOG_SPLIT_SCORE) is cut again by the region splitter before the feature
// workers see the tray.

#include "learningtools/learners.h"
#include "model/result_list.h"

class CKRItemList;

// SPLIT_REGION_MODE bit that asks for the pass.
inline constexpr int KR_SPLIT_MODE_RESPLIT = 0x10;

// A region is cut again when it got no candidate or its best distance is
// strictly above splitScore (an equal distance keeps it whole).
bool KRNeedsResplit(const CKRResult& region, double splitScore);

// The splitter mode of the pass: the setting's high bits (0xF0) with the
// plain split (1).
int KRResplitMode(int splitRegionMode);

// The pass over list (its image lock held by the caller): each region in
// turn gets its features and candidates; one that needs it is replaced, in
// place, by the pieces of its mask (holes cleared) as cut by a default
// splitter in KRResplitMode(splitRegionMode), each piece a fresh result;
// the others stay as they were. Returns the number of regions cut.
int KRResplitTray(CKRResultList& list, const KRLearnerSet& learners, const CKRItemList& items, int itemListCount,
                  int splitRegionMode, double splitScore);
