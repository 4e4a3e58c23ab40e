/*
 * Edits a working copy of the shape-matching templates and hands it to the settings store only on
 * OK. m_nSel names the template shown in the form. Sliders write into the copy at once, while the
 * ID, file name and valid flag stay in their widgets until GetValueAndValidate pulls them in, so
 * that call must come before the selection moves to another template. The Update methods go the
 * other way, from copy to widgets, with m_bShowing raised so that the widgets' signals are not
 * taken for user edits.
 */
#include "learningtools/ui/dlg_shape_match.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "learningtools/tuning_images.h"
#include "learningtools/tuning_tables.h"
#include "learningtools/ui/lt_ui_support.h"
#include "model/result_list.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

CDlgShapeMatch::CDlgShapeMatch(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("形状マッチング設定"));
  setObjectName(QStringLiteral("357"));
  // These values hold until SetIniFile brings a store; without one the dialog works on them.
  m_arrTemplate.SHAPE_MATCH = 1;
  m_arrTemplate.SHAPE_MATCH_INPUT_RESIZE_RATE = 10;
  m_arrTemplate.SHAPE_MATCH_TEMPLATE_RESIZE_RATE = 10;
  m_arrTemplate.SHAPE_MATCH_ANGLE_DIV_NUM = 36;
  // Clears the low four mode bits and keeps the rest, so 0x13 becomes 0x10. Captured shots are
  // then extracted without splitting.
  m_splitParam.SPLIT_REGION_MODE &= ~0xF;
  auto* top = new QHBoxLayout(this);
  auto* listColumn = new QVBoxLayout;
  m_pList = KRNamed(new QListWidget(this), 1257);
  auto* add = KRNamed(new QPushButton(QStringLiteral("新規"), this), 1258);
  auto* del = KRNamed(new QPushButton(QStringLiteral("削除"), this), 1260);
  listColumn->addWidget(m_pList);
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(add);
  listButtons->addWidget(del);
  listColumn->addLayout(listButtons);
  top->addLayout(listColumn);

  auto* form = new QGridLayout;
  m_pId = KRNamed(new QLineEdit(this), 1259);
  m_pFile = KRNamed(new QLineEdit(this), 1263);
  m_pThreshold = KRNamed(new QSlider(Qt::Horizontal, this), 1000);
  m_pThreshold->setRange(kShapeThresholdMap.min, kShapeThresholdMap.max);
  m_pThreshold->setPageStep(1);
  m_pThresholdText = KRNamed(new QLabel(this), 1006);
  m_pValid = KRNamed(new QCheckBox(QStringLiteral("有効かどうか"), this), 1253);
  auto* capture = KRNamed(new QPushButton(QStringLiteral("カメラで撮影"), this), 1262);
  auto* select = KRNamed(new QPushButton(QStringLiteral("参照 ..."), this), 1261);
  m_pPicture = KRNamed(new KRImagePane(this, QColor(236, 236, 236)), 1264);
  // r is the current grid row; the last widget placed in a row advances it with r++.
  int r = 0;
  form->addWidget(new QLabel(QStringLiteral("ID"), this), r, 0);
  form->addWidget(m_pId, r++, 1, 1, 2);
  form->addWidget(new QLabel(QStringLiteral("画像ファイル名"), this), r, 0);
  form->addWidget(m_pFile, r++, 1, 1, 2);
  form->addWidget(new QLabel(QStringLiteral("閾値"), this), r, 0);
  form->addWidget(m_pThreshold, r, 1);
  form->addWidget(m_pThresholdText, r++, 2);
  form->addWidget(m_pValid, r++, 0, 1, 3);
  form->addWidget(capture, r, 0);
  form->addWidget(select, r++, 1);
  form->addWidget(m_pPicture, r++, 0, 1, 3);
  const std::pair<const char*, int> rates[3] = {
      {"入力画像の縮小率(%)", 1254}, {"テンプレートの縮小率(%)", 1255}, {"角度の分割数", 1256}};
  for (int i = 0; i < 3; ++i) {
    m_pRates[i] = KRNamed(new QSlider(Qt::Horizontal, this), rates[i].second);
    // The third slider is the number of angle divisions, 1 to 72; the first two are percentages
    // from 1 to 100.
    m_pRates[i]->setRange(1, i == 2 ? 72 : 100);
    m_pRates[i]->setPageStep(1);
    m_pRateTexts[i] = KRNamed(new QLabel(this), 1265 + i);
    form->addWidget(new QLabel(QString::fromUtf8(rates[i].first), this), r, 0);
    form->addWidget(m_pRates[i], r, 1);
    form->addWidget(m_pRateTexts[i], r++, 2);
  }
  m_pShapeMatch = KRNamed(new QCheckBox(QStringLiteral("形状マッチングを行うかどうか"), this), 1252);
  form->addWidget(m_pShapeMatch, r++, 0, 1, 3);
  auto* ok = KRNamed(new QPushButton(QStringLiteral("OK"), this), 1);
  auto* cancel = KRNamed(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  ok->setDefault(true);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch();
  okRow->addWidget(ok);
  okRow->addWidget(cancel);
  form->addLayout(okRow, r, 0, 1, 3);
  top->addLayout(form, 1);

  // The focus loss of the ID field is caught through eventFilter, which lets OnKillFocusId propose
  // a file name.
  m_pId->installEventFilter(this);
  // UpdateTemplateForm clears and refills this list, which changes the current row. Without the
  // flag the handler would run in the middle of that rebuild and call it again.
  connect(m_pList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!m_bShowing) OnLbnSelchangeListShapeMatch(row);
  });
  // The threshold goes straight into the selected template, which is why GetValueAndValidate does
  // not read this slider.
  connect(m_pThreshold, &QSlider::valueChanged, this, [this](int p) {
    if (m_bShowing) return;
    if (m_nSel >= 0 && m_nSel < static_cast<int>(m_arrTemplate.m_params.size()))
      m_arrTemplate.m_params[m_nSel].threshold = kShapeThresholdMap.ToValue(p);
    RefreshThresholdText();
  });
  // These pointers stay good because SetIniFile assigns into m_arrTemplate and does not replace
  // the object. The lambdas copy the pointer itself, since this array ends with the constructor.
  int* fields[3] = {&m_arrTemplate.SHAPE_MATCH_INPUT_RESIZE_RATE, &m_arrTemplate.SHAPE_MATCH_TEMPLATE_RESIZE_RATE,
                    &m_arrTemplate.SHAPE_MATCH_ANGLE_DIV_NUM};
  for (int i = 0; i < 3; ++i)
    connect(m_pRates[i], &QSlider::valueChanged, this, [this, i, field = fields[i]](int p) {
      if (m_bShowing) return;
      *field = p;
      m_pRateTexts[i]->setText(QString::number(p));
    });
  connect(add, &QPushButton::clicked, this, [this] { OnBnClickedButtonAdd(); });
  connect(del, &QPushButton::clicked, this, [this] { OnBnClickedButtonDelete(); });
  connect(capture, &QPushButton::clicked, this, [this] { OnBnClickedButtonCapture(); });
  connect(select, &QPushButton::clicked, this, [this] { OnBnClickedButtonSelect(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  // m_nSel is still -1 here, so the template form starts cleared and the list empty.
  UpdateSettingsForm();
  UpdateTemplateForm(m_nSel);
}

CDlgShapeMatch::~CDlgShapeMatch() = default;

bool CDlgShapeMatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pId && event->type() == QEvent::FocusOut) OnKillFocusId();
  // The event is passed on in either case, so the line edit still does its own focus handling.
  return QDialog::eventFilter(watched, event);
}

// Takes fresh copies from the store, so later edits do not touch it before OK. A null store leaves
// the working copy as it is. The first template is selected, or -1 when there is none.
void CDlgShapeMatch::SetIniFile(CKRSettings* settings) {
  m_pSettings = settings;
  if (settings) {
    m_param = settings->m_extractRegionParam;
    m_splitParam = settings->m_splitRegionParam;
    // The copy just taken overwrote the mode prepared in the constructor, so the low bits must be
    // cleared again.
    m_splitParam.SPLIT_REGION_MODE &= ~0xF;
    m_arrTemplate = settings->m_shapeMatchParamArr;
  }
  m_nSel = m_arrTemplate.m_params.empty() ? -1 : 0;
  UpdateSettingsForm();
  UpdateTemplateForm(m_nSel);
}

void CDlgShapeMatch::UpdateSettingsForm() {
  m_bShowing = true;
  m_pShapeMatch->setChecked(m_arrTemplate.SHAPE_MATCH != 0);
  const int values[3] = {m_arrTemplate.SHAPE_MATCH_INPUT_RESIZE_RATE, m_arrTemplate.SHAPE_MATCH_TEMPLATE_RESIZE_RATE,
                         m_arrTemplate.SHAPE_MATCH_ANGLE_DIV_NUM};
  for (int i = 0; i < 3; ++i) {
    m_pRates[i]->setValue(values[i]);
    // The slider handler, which normally writes this label, is held off by m_bShowing, so the text
    // is set here.
    m_pRateTexts[i]->setText(QString::number(values[i]));
  }
  m_bShowing = false;
}

// Fills the form from template i and rebuilds the whole list, so a changed ID shows up there too.
// The two refreshes at the end read m_nSel and not i, so callers set m_nSel first and pass it in.
void CDlgShapeMatch::UpdateTemplateForm(int i) {
  m_bShowing = true;
  const bool valid = i >= 0 && i < static_cast<int>(m_arrTemplate.m_params.size());
  if (valid) {
    const CShapeMatchParam& t = m_arrTemplate.m_params[i];
    m_pId->setText(t.m_strItemCode);
    m_pFile->setText(t.m_strFileName);
    m_pThreshold->setValue(kShapeThresholdMap.ToPosition(t.threshold));
    m_pValid->setChecked(t.m_nDataKind != 0);
  } else {
    m_pId->clear();
    m_pFile->clear();
    m_pThreshold->setValue(85);
    m_pValid->setChecked(false);
  }
  m_pList->clear();
  for (const auto& t : m_arrTemplate.m_params) m_pList->addItem(t.m_strItemCode);
  // The row is restored while m_bShowing is still up; otherwise it would count as a selection by
  // the user.
  if (valid) m_pList->setCurrentRow(i);
  m_bShowing = false;
  RefreshThresholdText();
  RefreshPicture();
}

void CDlgShapeMatch::RefreshThresholdText() {
  const bool valid = m_nSel >= 0 && m_nSel < static_cast<int>(m_arrTemplate.m_params.size());
  // With a template selected, the label shows its stored threshold and not the slider position, so
  // it matches what OK will save.
  m_pThresholdText->setText(
      KRFormatSliderValue(valid ? m_arrTemplate.m_params[m_nSel].threshold : 0.80, KRValueFormat::TwoDecimals));
}

void CDlgShapeMatch::RefreshPicture() {
  const bool valid = m_nSel >= 0 && m_nSel < static_cast<int>(m_arrTemplate.m_params.size());
  m_pPicture->SetImage(valid ? m_arrTemplate.m_params[m_nSel].m_imgTemplate : cv::Mat());
}

// Copies the text fields and the valid flag without judging them; empty texts are refused later,
// in OnOK. Any non-zero data kind shown as ticked is written back as 1.
bool CDlgShapeMatch::GetValueAndValidate(int i) {
  if (i < 0 || i >= static_cast<int>(m_arrTemplate.m_params.size())) return false;
  CShapeMatchParam& t = m_arrTemplate.m_params[i];
  t.m_nDataKind = m_pValid->isChecked() ? 1 : 0;
  t.m_strItemCode = m_pId->text();
  t.m_strFileName = m_pFile->text();
  return true;
}

void CDlgShapeMatch::OnLbnSelchangeListShapeMatch(int row) {
  const bool hadValid = m_nSel >= 0 && m_nSel < static_cast<int>(m_arrTemplate.m_params.size());
  // The edits of the template being left are stored before m_nSel moves, or they would be lost
  // when the form is refilled. With no valid selection there is nothing to store.
  if (!hadValid || GetValueAndValidate(m_nSel)) {
    m_nSel = row;
    UpdateTemplateForm(m_nSel);
  }
}

void CDlgShapeMatch::OnKillFocusId() {
  // A name already entered is kept. With an empty name, the ID "A1" gives "A1.png".
  if (m_pFile->text().isEmpty() && !m_pId->text().isEmpty()) m_pFile->setText(m_pId->text() + QStringLiteral(".png"));
}

void CDlgShapeMatch::OnBnClickedButtonAdd() {
  // Keeps the edits of the current template. The result can be ignored: with no selection there is
  // nothing to keep.
  GetValueAndValidate(m_nSel);
  CShapeMatchParam t;
  t.threshold = 0.85;
  t.m_nDataKind = 1;
  t.m_strItemCode = KRNextTemplateId(m_arrTemplate);
  t.m_strFileName = t.m_strItemCode + QStringLiteral(".png");
  m_arrTemplate.m_params.push_back(t);
  m_nSel = static_cast<int>(m_arrTemplate.m_params.size()) - 1;
  UpdateTemplateForm(m_nSel);
  // The proposed ID is selected, so typing replaces it.
  m_pId->setFocus();
  m_pId->selectAll();
}

void CDlgShapeMatch::OnBnClickedButtonDelete() {
  if (m_arrTemplate.m_params.empty()) return;
  if (KRBox(QStringLiteral("選択したパラメータを削除します。\nよろしいですか？"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  if (m_nSel < 0 || m_nSel >= static_cast<int>(m_arrTemplate.m_params.size())) return;
  m_arrTemplate.m_params.erase(m_arrTemplate.m_params.begin() + m_nSel);
  // The selection stays at the same index, or moves to the new last one. Deleting index 2 of three
  // gives min(2, 1) = 1; deleting the only template gives min(0, -1) = -1, which is no selection.
  m_nSel = std::min(m_nSel, static_cast<int>(m_arrTemplate.m_params.size()) - 1);
  UpdateTemplateForm(m_nSel);
}

// Turns a camera shot into the selected template's silhouette: the shot is extracted into regions,
// their outlines go to KRLargestRegionMask, and the resulting mask becomes the template image.
// Each early return leaves the previous image in place.
void CDlgShapeMatch::OnBnClickedButtonCapture() {
  if (m_nSel < 0 || m_nSel >= static_cast<int>(m_arrTemplate.m_params.size()) || !m_captureShot) return;
  cv::Mat input, normalised;
  if (!m_captureShot(input, normalised) || normalised.empty()) return;
  CKRResultList list;
  list.SetImage(normalised, input);
  // The list works through pointers to the dialog's own parameter copies, which outlive this local
  // list.
  list.m_pExtractRegionParam = &m_param;
  list.m_pSplitRegionParam = &m_splitParam;
  if (!list.ExtractRegion()) return;
  std::vector<CPointArr> outlines;
  for (const CKRResult& r : list) outlines.push_back(r.m_ptArr);
  const cv::Mat cut = KRLargestRegionMask(outlines, normalised.size());
  if (cut.empty()) return;
  m_arrTemplate.m_params[m_nSel].SetImage(KRMakeTemplateImage(cut));
  RefreshPicture();
}

void CDlgShapeMatch::OnBnClickedButtonSelect() {
  if (m_nSel < 0 || m_nSel >= static_cast<int>(m_arrTemplate.m_params.size())) return;
  mv::FileDialogRequest request;
  request.filter = KR_FILTER_IMAGE;
  request.initialDir = CKRUtility::GetShapeMatchDir();
  QStringList paths;
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return;
  // Only the image is taken; the picked path is not copied into the file name field.
  m_arrTemplate.m_params[m_nSel].LoadImage(paths.front());
  RefreshPicture();
}

// Checks the selected template's ID, file name and image first, then the file names of the whole
// array, and only then touches the store. A refusal leaves the dialog open with the store
// unchanged. With no template selected the first group is skipped, so an empty list can be saved.
void CDlgShapeMatch::OnOK() {
  if (!m_pSettings) return;
  if (GetValueAndValidate(m_nSel)) {
    const CShapeMatchParam& t = m_arrTemplate.m_params[m_nSel];
    if (t.m_strItemCode.isEmpty()) {
      KRBox(QStringLiteral("IDを入力してください。"), MB_ICONERROR);
      m_pId->setFocus();
      m_pId->selectAll();
      return;
    }
    if (t.m_strFileName.isEmpty()) {
      KRBox(QStringLiteral("ファイル名を入力してください。"), MB_ICONERROR);
      m_pFile->setFocus();
      m_pFile->selectAll();
      return;
    }
    if (t.m_imgTemplate.empty()) {
      KRBox(QStringLiteral("テンプレート画像を設定してください。"), MB_ICONERROR);
      return;
    }
    // Shows an edited ID in the list, which matters if the name check below keeps the dialog open.
    UpdateTemplateForm(m_nSel);
  }
  // Every template's image file name must be a plain name of its own: the
  // images are written beside the list under these names.
  const QString why = KRCheckTemplateFileNames(m_arrTemplate);
  if (!why.isEmpty()) {
    KRBox(why, MB_ICONWARNING);
    return;
  }
  // This check box has no handler of its own, so its state enters the copy only here.
  m_arrTemplate.SHAPE_MATCH = m_pShapeMatch->isChecked() ? 1 : 0;
  m_pSettings->m_shapeMatchParamArr = m_arrTemplate;
  const QString listFile = m_strListFile.isEmpty() ? CKRUtility::GetShapeMatchFile() : m_strListFile;
  // The target folder may not exist yet, so it is created before the list is written.
  QDir().mkpath(QFileInfo(listFile).path());
  if (!m_arrTemplate.SaveList(listFile))
    KRBox(QStringLiteral("形状マッチングの設定の保存に失敗しました。"), MB_ICONERROR);
  m_pSettings->Save();
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  // Calls done directly: accept() is overridden to call OnOK, so using it here would recurse.
  QDialog::done(QDialog::Accepted);
}

// Drops the working copy and leaves the store alone, but still posts the notification, as OK does.
// Escape and the window's close button also arrive here, through reject().
void CDlgShapeMatch::OnCancel() {
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Rejected);
}
