/*
 * Previews region splitting on one picture while its parameters are tuned. Data runs in two
 * stages: CreateImage reduces m_src and derives the region mask, then Split draws the chosen step
 * from that mask into m_draw for the pane. A changed split value repeats only the second stage,
 * while a new picture or reset values repeat both. The edits live in m_values and reach the store
 * only through OnOK.
 */
#include "learningtools/ui/dlg_split_region.h"

#include "engine/region_mask.h"
#include "engine/split_region.h"
#include "foundation/kr_constants.h"
#include "foundation/settings.h"
#include "learningtools/tuning_images.h"
#include "learningtools/ui/lt_ui_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDlgSplitRegion::CDlgSplitRegion(QWidget* parent)
    : QDialog(parent), m_split(std::make_unique<CSplitRegion>()) {
  setWindowTitle(QStringLiteral("領域分割の設定"));
  setObjectName(QStringLiteral("324"));
  setMinimumSize(640, 480);
  // The seed is a callable and not a fixed number, so Split asks for a new one each time it draws
  // a step.
  m_seed = [] { return static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()); };
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left, 0);
  auto* grid = new QGridLayout;
  m_pContour = KRNamed(new QComboBox(this), 1213);
  m_pContour->addItems({"None", "Simple", "Approx TC89 L1"});
  grid->addWidget(new QLabel(QStringLiteral("種類"), this), 0, 0);
  grid->addWidget(m_pContour, 0, 1, 1, 2);
  // The grid is given the address of m_values, so later code assigns into that object and never
  // replaces it.
  m_pGrid = std::make_unique<KRSliderGrid<KRSplitValues>>(this, grid, KRSplitSliderRows(), &m_values,
                                                          std::vector<int>{}, 1);
  // The combo box takes row 0 and the sliders start at row 1, so with 5 sliders the check box
  // lands in row 6.
  const int next = 1 + static_cast<int>(KRSplitSliderRows().size());
  m_pSplitCheck = KRNamed(new QCheckBox(QStringLiteral("領域を分割するかどうか"), this), 1155);
  grid->addWidget(m_pSplitCheck, next, 0, 1, 3);
  left->addLayout(grid);
  auto* steps = new QHBoxLayout;
  const std::pair<const char*, int> stepButtons[5] = {
      {"輪郭", 1010}, {"多角形", 1013}, {"境界点", 1012}, {"境界線", 1015}, {"分割", 1016}};
  for (int s = 0; s < 5; ++s) {
    auto* b = KRNamed(new QPushButton(QString::fromUtf8(stepButtons[s].first), this), stepButtons[s].second);
    // The position in stepButtons is the step number, 0 to 4, that reaches KRDrawSplitStep;
    // reordering the table changes what the buttons draw.
    connect(b, &QPushButton::clicked, this, [this, s] { SetStep(s); });
    steps->addWidget(b);
  }
  left->addLayout(steps);
  auto* buttons = new QHBoxLayout;
  auto* open = KRNamed(new QPushButton(QStringLiteral("開く"), this), 1156);
  auto* save = KRNamed(new QPushButton(QStringLiteral("保存"), this), 1006);
  auto* init = KRNamed(new QPushButton(QStringLiteral("初期化"), this), 1062);
  auto* ok = KRNamed(new QPushButton(QStringLiteral("OK"), this), 1);
  auto* cancel = KRNamed(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  ok->setDefault(true);
  for (QPushButton* b : {open, save, init, ok, cancel}) buttons->addWidget(b);
  left->addLayout(buttons);
  m_pPane = KRNamed(new KRImagePane(this), 1000);
  top->addWidget(m_pPane, 1);

  m_pGrid->released = [this] {
    if (!m_bShowing) Split();
  };
  m_pGrid->changed = [this](const KRSliderRow<KRSplitValues>& row) {
    // For this slider Split alone is not enough: the reduced picture and the mask have to be
    // rebuilt as well.
    if (row.sliderId == 1055) CreateImage();
  };
  connect(m_pContour, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_bShowing) return;
    // The list position is stored as the contour type, so the order of the combo items must match
    // its values; "Simple" is 1.
    m_values.split.FIND_CONTOUR_TYPE = i;
    Split();
  });
  connect(m_pSplitCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_bShowing) OnBnClickedCheckSplit(on);
  });
  connect(open, &QPushButton::clicked, this, [this] { OnBnClickedBtnOpenImg(); });
  connect(save, &QPushButton::clicked, this, [this] { OnBnClickedBtnSaveImg(); });
  connect(init, &QPushButton::clicked, this, [this] { OnBnClickedBtnInit(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  ShowValues();
}

CDlgSplitRegion::~CDlgSplitRegion() = default;

// Copies the split parameters and the reduction rate, which the store keeps among the extraction
// parameters. Only the controls are refreshed, so set the store before SetImage if the picture is
// to be built with its values.
void CDlgSplitRegion::SetIniFile(CKRSettings* settings) {
  m_pSettings = settings;
  if (settings) {
    m_values.split = settings->m_splitRegionParam;
    m_values.resizeRate = settings->m_extractRegionParam.EXTRACT_REGION_RESIZE_RATE;
  }
  ShowValues();
}

void CDlgSplitRegion::ShowValues() {
  m_bShowing = true;
  m_pContour->setCurrentIndex(m_values.split.FIND_CONTOUR_TYPE);
  // Only the lowest mode bit decides the tick.
  m_pSplitCheck->setChecked(m_values.split.SPLIT_REGION_MODE & 1);
  m_pGrid->Show();
  m_bShowing = false;
}

void CDlgSplitRegion::SetImage(const cv::Mat& image, const cv::Rect& rect) {
  m_strImagePath.clear();
  // The clone keeps the preview independent of later changes to the caller's pixels.
  m_src = image.empty() ? cv::Mat() : image.clone();
  // The area is clipped to the picture: in a 640x480 image, x 600 with width 100 is cut to width
  // 40.
  m_rcExtract = m_src.empty() ? cv::Rect() : rect & cv::Rect(0, 0, m_src.cols, m_src.rows);
  CreateImage();
}

void CDlgSplitRegion::CreateImage() {
  m_reduced = KRReducePicture(m_src, m_values.resizeRate);
  // The old mask goes first, so that without a reduced picture Split finds none and draws no step.
  m_mask.release();
  if (!m_reduced.empty()) {
    // The split always works on the stored extraction parameters.
    const CExtractRegionParam extract = m_pSettings ? m_pSettings->m_extractRegionParam : CExtractRegionParam();
    // The search area is in source pixels and must be scaled to the reduced picture, on which the
    // mask is computed.
    const cv::Rect search = KRScaleSearchRect(m_rcExtract, m_src.size(), m_values.resizeRate, m_reduced.size());
    m_mask = ExtractRegionMask(extract, m_reduced, cv::Mat(), search);
    m_split->SetImage(m_mask);
  }
  Split();
}

void CDlgSplitRegion::Split() {
  // The parameters are handed over on every call, so the drawing follows the latest edits.
  m_split->m_param = m_values.split;
  m_draw = m_reduced.empty() || m_mask.empty() ? m_reduced.clone()
                                              : KRDrawSplitStep(*m_split, m_reduced, m_nStep, m_seed());
  m_pPane->SetImage(m_draw);
}

void CDlgSplitRegion::SetStep(int step) {
  m_nStep = step;
  Split();
}

void CDlgSplitRegion::OnBnClickedCheckSplit(bool checked) {
  // The previous mode is passed in along with the tick, so the helper can take its other bits into
  // account.
  m_values.split.SPLIT_REGION_MODE = KRSplitModeFromCheck(m_values.split.SPLIT_REGION_MODE, checked);
  Split();
}

void CDlgSplitRegion::OnBnClickedBtnOpenImg() {
  cv::Mat image;
  QString path;
  if (!KRAskImageFile(&image, &path)) return;
  if (image.empty()) {
    m_src.release();
    return;
  }
  // A picture from a file is searched whole.
  SetImage(image, cv::Rect());
  // Set after SetImage, which clears the path.
  m_strImagePath = path;
}

void CDlgSplitRegion::OnBnClickedBtnSaveImg() {
  if (m_src.empty() || m_draw.empty()) {
    KRBox(QStringLiteral("画像ファイルを選択してください。"), MB_ICONINFORMATION);
    return;
  }
  mv::FileDialogRequest request;
  request.save = true;
  request.defaultExt = QStringLiteral("png");
  // Proposes the opened file's name without its last suffix: "a.b.png" gives "a.b".
  request.defaultName = QFileInfo(m_strImagePath).completeBaseName();
  request.filter = KR_FILTER_IMAGE;
  QStringList paths;
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return;
  if (KRSaveSplitImages(m_draw, m_reduced, paths.front()).isEmpty())
    KRBox(QStringLiteral("画像ファイルの保存に失敗しました。"), MB_ICONERROR);
}

void CDlgSplitRegion::OnBnClickedBtnInit() {
  if (KRBox(QStringLiteral("設定を初期化します。よろしいですか？"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  // Only the dialog's values are reset; the store keeps its own until OK. The reduction rate is
  // reset too, so the picture has to be rebuilt and not just split again.
  m_values = KRSplitValues();
  ShowValues();
  CreateImage();
}

void CDlgSplitRegion::OnOK() {
  if (!m_pSettings) {
    KRBox(QStringLiteral("環境設定ファイルへのポインタが無効です。"), MB_ICONERROR);
    return;
  }
  m_pSettings->m_splitRegionParam = m_values.split;
  // Of the extraction parameters only the reduction rate is written back; the others stay as the
  // store has them.
  m_pSettings->m_extractRegionParam.EXTRACT_REGION_RESIZE_RATE = m_values.resizeRate;
  m_pSettings->Save();
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Accepted);
}

// The store needs no undoing, because edits go to m_values only. The notification is posted here
// just as after OK.
void CDlgSplitRegion::OnCancel() {
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Rejected);
}
