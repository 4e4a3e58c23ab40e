#pragma once
// CDlgShapeMatch: the shape-matching template dialog (357,
// "形状マッチング設定"). It keeps a working copy of the templates (ID, image
// file name, threshold, valid flag and silhouette) and the four global
// settings; on OK every template is checked, the store takes the copy, the
// template list and images are written and the store is saved.

#include "foundation/extract_region_param.h"
#include "foundation/shape_match_param.h"
#include "foundation/split_region_param.h"

#include <QDialog>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>

class CKRSettings;
class KRImagePane;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;

class CDlgShapeMatch : public QDialog {
 public:
  explicit CDlgShapeMatch(QWidget* parent = nullptr);
  ~CDlgShapeMatch() override;

  void SetIniFile(CKRSettings* settings);
  void UpdateSettingsForm();
  void UpdateTemplateForm(int index);
  // The edits into template index; false when index is no template.
  bool GetValueAndValidate(int index);
  void OnLbnSelchangeListShapeMatch(int row);
  void OnKillFocusId();
  void OnBnClickedButtonAdd();
  void OnBnClickedButtonDelete();
  void OnBnClickedButtonCapture();
  void OnBnClickedButtonSelect();
  void OnOK();
  void OnCancel();

  CKRSettings* m_pSettings = nullptr;
  int m_nNotifyTarget = 0;
  int m_nNotifyFlags = 0;
  CExtractRegionParam m_param;
  CSplitRegionParam m_splitParam;  // the store's, without splitting
  CShapeMatchParamArr m_arrTemplate;
  int m_nSel = -1;
  // A live shot of the main screen's camera: the input-area image and its
  // colour-normalised form; false without camera. Set by the opener.
  std::function<bool(cv::Mat& input, cv::Mat& normalised)> m_captureShot;
  // Where OK writes the template list (default: the shape-matching file).
  QString m_strListFile;

  QListWidget* List() const { return m_pList; }
  QLineEdit* IdEdit() const { return m_pId; }
  QLineEdit* FileEdit() const { return m_pFile; }
  QSlider* ThresholdSlider() const { return m_pThreshold; }
  QLabel* ThresholdText() const { return m_pThresholdText; }

 protected:
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshThresholdText();
  void RefreshPicture();

  QListWidget* m_pList;
  QLineEdit* m_pId;
  QLineEdit* m_pFile;
  QSlider* m_pThreshold;
  QLabel* m_pThresholdText;
  QCheckBox* m_pValid;
  QSlider* m_pRates[3];
  QLabel* m_pRateTexts[3];
  QCheckBox* m_pShapeMatch;
  KRImagePane* m_pPicture;
  bool m_bShowing = false;
};
