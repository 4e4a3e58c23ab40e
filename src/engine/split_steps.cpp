// The region split one step at a time, for the region-split settings dialog:
// each call builds exactly one working set from the grey image and runs the
// steps up to the one asked for, without cutting anything.

#include "engine/split_region.h"

CSrData& CSplitRegion::StartSingleStep() {
  Clear();
  auto data = std::make_unique<CSrData>();
  data->m_imgMask = m_imgGray.clone();
  m_data.push_back(std::move(data));
  CSrData& set = *m_data.back();
  FindContours(set);
  return set;
}

void CSplitRegion::RunFindContours() { StartSingleStep(); }

void CSplitRegion::RunFindConcaveVertex() {
  CSrData& set = StartSingleStep();
  FindConcaveVertex(set);
}

void CSplitRegion::RunFindBoundaryLine() {
  CSrData& set = StartSingleStep();
  FindConcaveVertex(set);
  FindBoundaryLine(set);
}
