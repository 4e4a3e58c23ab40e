// The tray pipeline of a result list: its regions (ExtractRegion) and the
// feature vector of one region (ExtractFeature).

#include "engine/extract_region.h"

#include "engine/extract_feature.h"
#include "foundation/learn_param.h"
#include "foundation/log_manager.h"
#include "model/result_list.h"

#include <mutex>

namespace {

const QString kFeatureContext = QStringLiteral("CKRResultList::ExtractFeature");

}  // namespace

bool CKRResultList::ExtractFeature(int n) {
  KRLogScope scope(KR_LOG_DEBUG, kFeatureContext);
  {
    std::lock_guard<std::recursive_mutex> lock(m_csImage);
    if (m_imgTray.empty() || m_pLearnParam == nullptr) return false;
  }
  if (n < 0 || static_cast<size_t>(n) >= size()) {
    CKRLogManager::Write(KR_LOG_ERROR, kFeatureContext, QStringLiteral("no region %1 of %2").arg(n).arg(size()));
    return false;
  }
  try {
    CExtractFeature extractor;
    extractor.m_learnParam = *m_pLearnParam;
    std::vector<double> feature(static_cast<size_t>(m_pLearnParam->GetFeatureLength()), 0.0);
    CKRResult& result = (*this)[static_cast<size_t>(n)];
    cv::Mat colour, mask;
    {
      // Only the tray image is shared with the other feature workers and the
      // screen; the cut-out touches no more than the region's box of it.
      std::lock_guard<std::recursive_mutex> lock(m_csImage);
      mv::CutOutRegion(m_imgTray, result.m_ptArr, colour, mask);
    }
    const int done = CExtractFeature::ExtractFeature(mask, colour, extractor, feature);
    result.m_arrFeature = std::move(feature);
    result.m_imgRegion = colour;
    result.m_imgMask = mask;
    if (done == 0) {
      // The vector stays all zeros; say so rather than pass it off as the
      // region's features.
      CKRLogManager::Write(KR_LOG_WARNING, kFeatureContext,
                           QStringLiteral("region %1: %2").arg(n).arg(extractor.GetLastError()));
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, kFeatureContext, QString::fromLocal8Bit(e.what()));
    return false;
  }
}
