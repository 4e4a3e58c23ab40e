#include "learningtools/extract_region_thread.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "learningtools/worker_owner_sink.h"
#include "platform/clock.h"
#include "shell/client_data.h"
#include "shell/ui_dispatcher.h"

namespace {

// The pause between two complete passes.
constexpr int kPassPauseMs = 50;

// What recognition and pricing read of an item list, without the pictures,
// taken under the list's lock.
void CopyItemsWithoutImages(const CKRItemList& from, CKRItemList& to) {
  std::lock_guard<std::recursive_mutex> lock(from.m_lock);
  to.clear();
  to.reserve(from.size());
  for (const CKRItem& item : from) {
    CKRItem copy;
    copy.Copy(item, false);
    to.push_back(std::move(copy));
  }
}

}  // namespace

CKRExtractRegionThread::CKRExtractRegionThread() {
  m_bRepeat = 1;
  m_nPriority = THREAD_PRIORITY_IDLE;
}

CKRExtractRegionThread::~CKRExtractRegionThread() { QuitAndWait(); }

int CKRExtractRegionThread::Calc(int count, mv::Event* const* handles) {
  KR_RETURN_IF_STOPPED(count, handles);
  if (m_pCapture == nullptr || m_pSettings == nullptr || !m_pCapture->IsCameraAvailable()) {
    return KRWorkerPoll(count, handles);
  }
  // Copies that take the capture's sizes: a new input area or rotation never
  // writes past an image.
  m_pCapture->CopyFrames(m_pInputImage, m_pNormalizedImage);
  KR_RETURN_IF_STOPPED(count, handles);

  m_ResultList.Clear();
  m_ResultList.m_rcInput = m_rcExtract;
  m_ResultList.m_pExtractRegionParam = &m_pSettings->m_extractRegionParam;
  m_ResultList.m_pSplitRegionParam = &m_pSettings->m_splitRegionParam;
  m_ResultList.m_pShapeMatchParam = &m_pSettings->m_shapeMatchParamArr;
  m_ResultList.m_pLearnParam = &m_pSettings->m_learnParam;
  KR_RETURN_IF_STOPPED(count, handles);

  if (!m_ResultList.SetImage(m_pInputImage, m_pNormalizedImage)) return KRWorkerPoll(count, handles);
  KR_RETURN_IF_STOPPED(count, handles);

  m_ResultList.ExtractRegion();
  m_ResultList.m_nStage = std::max(m_ResultList.m_nStage, RESULT_STAGE_REGION);
  KR_RETURN_IF_STOPPED(count, handles);

  if ((m_pSettings->REAL_TIME_RECOG_TYPE & 2) != 0) {
    const int result = RecognizeRegions(count, handles);
    if (result != mv::kWaitTimeout) return result;
  }
  KR_RETURN_IF_STOPPED(count, handles);

  if (m_onPassFinished) m_onPassFinished();
  if (m_pLiveList != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(m_pLiveList->m_csDisplay);
    // The screen waits only a moment for this idle worker when it is left:
    // past the last stop check the pass may find its session left, and the
    // list is no longer its to write.
    if (m_pLiveSession == nullptr || *m_pLiveSession == m_nSession) *m_pLiveList = std::move(m_ResultList);
  }
  KR_RETURN_IF_STOPPED(count, handles);
  if (m_nOwnerId != 0) mv::UiDispatcher::Post(m_nOwnerId, WM_KR_UPDATE_IMAGE, 0, 0);
  mv::sleeper().sleepMs(kPassPauseMs);
  return KRWorkerPoll(count, handles);
}

int CKRExtractRegionThread::RecognizeRegions(int count, mv::Event* const* handles) {
  if (m_pClientData != nullptr) CopyItemsWithoutImages(m_pClientData->m_ItemListForSale, m_itemsForSale);
  for (int i = 0; i < static_cast<int>(m_ResultList.size()); ++i) {
    KR_RETURN_IF_STOPPED(count, handles);
    m_ResultList.ExtractFeature(i);
    CKRResult& region = m_ResultList[static_cast<size_t>(i)];
    region.MarkFeatureExtracted();
    KR_RETURN_IF_STOPPED(count, handles);
    KRRecognizeWithLearners(m_ResultList, i, m_pSettings->ITEM_LIST_COUNT, m_learners, &m_itemsForSale);
    KR_RETURN_IF_STOPPED(count, handles);
    region.MarkRecognized();
  }
  // At the prices a tray is sold at (the live list becomes the tray when
  // the clerk presses recognise).
  if (m_pClientData != nullptr) {
    m_ResultList.CalcAmount(m_pClientData->SalePrices().get(), m_pSettings->TAX_TYPE, m_pSettings->TAX_RATE);
  }
  m_ResultList.m_nStage = std::max(m_ResultList.m_nStage, RESULT_STAGE_RECOGNIZED);
  return mv::kWaitTimeout;
}
