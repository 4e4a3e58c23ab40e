// The tray pipeline of a result list: its regions (ExtractRegion) and the
// feature vector of one region (ExtractFeature).

#include "engine/extract_region.h"

#include "engine/extract_feature.h"
#include "engine/region_mask.h"
#include "foundation/extract_region_param.h"
#include "foundation/kr_utility.h"
#include "foundation/learn_param.h"
#include "foundation/log_manager.h"
#include "model/result_list.h"

#include <mutex>

namespace {

const QString kRegionContext = QStringLiteral("CKRResultList::ExtractRegion");
const QString kFeatureContext = QStringLiteral("CKRResultList::ExtractFeature");

}  // namespace

// Fills this list with the tray's regions and returns true only if at least one was found. Empty
// images are refused before clear(), so that return leaves the earlier results in place, while a
// later failure or exception leaves the list empty.
bool CKRResultList::ExtractRegion() {
  KRLogScope scope(KR_LOG_DEBUG, kRegionContext);
  if (m_imgWork.empty() || m_imgTray.empty()) return false;
  try {
    clear();
    CExtractRegionParam param;
    param.Init();
    // The defaults from Init() stay in force only when the list has no parameters of its own.
    if (m_pExtractRegionParam != nullptr) param = *m_pExtractRegionParam;
    const int rate = param.EXTRACT_REGION_RESIZE_RATE;
    const bool laps = CKRUtility::IsCaptureTest();
    auto lap = [laps](const QString& text) {
      if (laps) CKRUtility::TraceLap(text, kRegionContext);
    };

    if (m_nSource == 0 && param.LOAD_MASK_IMAGE != 0) {
      if (!mv::AppendStoredMaskRegions(*this)) return false;
    } else {
      // The brighter image is chosen at full size, before scaling. An empty m_imgThird passes
      // through as an empty image.
      cv::Mat scaled = mv::ScaleForExtraction(mv::ChooseBrighterImage(m_imgWork, m_imgTray), rate);
      cv::Mat third = mv::ScaleForExtraction(m_imgThird, rate);
      lap(QStringLiteral("領域抽出 画像準備 終了"));

      const cv::Rect area = mv::ScaleExtractArea(m_rcInput, scaled.size(), rate);
      cv::Mat mask = ExtractRegionMask(param, scaled, third, area);
      lap(QStringLiteral("領域抽出 終了"));

      // Must run before the split: each match is subtracted from the mask, so the split sees only
      // what is left. In the other order a matched region could be listed twice.
      if (m_pShapeMatchParam != nullptr && !mask.empty()) {
        mv::AppendShapeMatchRegions(*this, *m_pShapeMatchParam, scaled, mask, rate);
      }
      lap(QStringLiteral("形状マッチング 終了"));

      // Only the mask is needed from here on, so the scaled images are freed before the split.
      scaled.release();
      third.release();
      mv::AppendSplitRegions(*this, m_pSplitRegionParam, mask, rate);
      lap(QStringLiteral("領域分割 終了"));
    }
    // Comes last because it needs every outline appended and already in full-size pixels; both
    // branches above end that way.
    mv::SetTurnedOutlines(*this, m_imgTray.size());
    return !empty();
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, kRegionContext, QString::fromLocal8Bit(e.what()));
    clear();
    return false;
  }
}

bool CKRResultList::ExtractFeature(int n) {
  KRLogScope scope(KR_LOG_DEBUG, kFeatureContext);
  {
    std::lock_guard<std::recursive_mutex> lock(m_csImage);
    if (m_imgTray.empty() || m_pLearnParam == nullptr) return false;
  }
  // Valid numbers run from 0 to size() - 1, so an empty list refuses every n.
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
    // Runs with neither lock held, which works because colour and mask are copies that share no
    // pixels with the tray image.
    const int done = CExtractFeature::ExtractFeature(mask, colour, extractor, feature);
    {
      // The screens copy whole lists under the results lock.
      std::lock_guard<std::recursive_mutex> lock(m_csResults);
      // Stored before the result is checked, so a region whose extraction gave 0 still gets its
      // cut-out images along with the vector.
      result.m_arrFeature = std::move(feature);
      result.m_imgRegion = colour;
      result.m_imgMask = mask;
    }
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
