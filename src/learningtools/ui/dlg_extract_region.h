#pragma once
// CDlgExtractRegion: the region extraction settings dialog (314,
// "領域抽出の設定"). The technician tunes the extraction parameters on a tray
// picture and sees at once an intermediate image (input list) and a result
// image (mask list); the four parameter groups share one place (a stacked
// widget chosen by the extraction type). OK writes the working copy, the
// resize rate, the mask switch and IS_DUAL_SHOT to the store and saves it.

#include "foundation/extract_region_param.h"
#include "learningtools/tuning_images.h"

#include <QDialog>
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class CKRSettings;
class KRImagePane;
class QCheckBox;
class QComboBox;
class QStackedWidget;
template <typename P>
class KRSliderGrid;

class CDlgExtractRegion : public QDialog {
 public:
  explicit CDlgExtractRegion(QWidget* parent = nullptr);
  ~CDlgExtractRegion() override;

  void SetIniFile(CKRSettings* settings);
  // The picture and its extraction rectangle (in picture coordinates; empty:
  // the whole picture). The rectangle is clamped to the picture.
  void SetImage(const cv::Mat& image, const cv::Rect& rect);
  void CreateImage();
  void CreateThresholdImage();
  void OnBnClickedBtnOpen();
  void OnBnClickedBtnInit();
  void OnOK();
  void OnCancel();

  CKRSettings* m_pSettings = nullptr;
  int m_nNotifyTarget = 0;
  int m_nNotifyFlags = 0;
  CExtractRegionParam m_param;  // with EXTRACT_REGION_RESIZE_RATE and LOAD_MASK_IMAGE
  cv::Rect m_rcExtract;

  const KRExtractPreview& Preview() const { return m_preview; }
  const cv::Mat& Reduced() const { return m_reduced; }
  QComboBox* TypeCombo() const { return m_pType; }
  QStackedWidget* Groups() const { return m_pGroups; }

 protected:
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  void ShowValues();
  void UpdateControlVisible();
  void RefreshPanes();

  cv::Mat m_src;
  cv::Mat m_reduced;
  KRExtractPreview m_preview;
  std::vector<std::unique_ptr<KRSliderGrid<CExtractRegionParam>>> m_grids;
  QComboBox* m_pType;
  QCheckBox* m_pLoadMask;
  QCheckBox* m_pConical;
  QCheckBox* m_pBlueBase;
  QCheckBox* m_pSimple;
  QCheckBox* m_pCanny[9];
  QComboBox* m_pFilter;
  QComboBox* m_pThreshType;
  QComboBox* m_pInputList;
  QComboBox* m_pMaskList;
  KRImagePane* m_pInputPane;
  KRImagePane* m_pMaskPane;
  QStackedWidget* m_pGroups;
  bool m_bShowing = false;
};
