#pragma once
// CDlgSplitRegion: the region split settings dialog (324, "領域分割の設定").
// The technician tunes the split parameters and watches one stage of the
// split drawn on the reduced tray picture: contours, polygon, boundary
// points, boundary lines or the final pieces. The mask always comes from the
// stored extraction parameters. OK writes the split parameters and the
// resize rate to the store and saves it.

#include "learningtools/tuning_tables.h"

#include <QDialog>
#include <QString>
#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>

class CKRSettings;
class CSplitRegion;
class KRImagePane;
class QCheckBox;
class QComboBox;
template <typename P>
class KRSliderGrid;

class CDlgSplitRegion : public QDialog {
 public:
  explicit CDlgSplitRegion(QWidget* parent = nullptr);
  ~CDlgSplitRegion() override;

  void SetIniFile(CKRSettings* settings);
  // The picture and its extraction rectangle (clamped to the picture).
  void SetImage(const cv::Mat& image, const cv::Rect& rect);
  void CreateImage();
  // Draws step m_nStep on the reduced picture.
  void Split();
  void SetStep(int step);
  void OnBnClickedBtnOpenImg();
  void OnBnClickedBtnSaveImg();
  void OnBnClickedBtnInit();
  void OnBnClickedCheckSplit(bool checked);
  void OnOK();
  void OnCancel();

  CKRSettings* m_pSettings = nullptr;
  int m_nNotifyTarget = 0;
  int m_nNotifyFlags = 0;
  KRSplitValues m_values;  // the split parameters and the resize rate
  int m_nStep = 4;
  cv::Rect m_rcExtract;
  QString m_strImagePath;
  // Seeds the random colours of pieces 15 and up (tests fix it).
  std::function<std::uint64_t()> m_seed;

  const cv::Mat& DrawImage() const { return m_draw; }
  const cv::Mat& MaskImage() const { return m_mask; }

 protected:
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  void ShowValues();

  std::unique_ptr<CSplitRegion> m_split;
  std::unique_ptr<KRSliderGrid<KRSplitValues>> m_pGrid;
  cv::Mat m_src, m_reduced, m_mask, m_draw;
  QComboBox* m_pContour;
  QCheckBox* m_pSplitCheck;
  KRImagePane* m_pPane;
  bool m_bShowing = false;
};
