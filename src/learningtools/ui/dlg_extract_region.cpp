/*
 * Lets the user tune region extraction parameters against live previews and store them on OK.
 * Edits go into the working copy m_param, and the handlers then rebuild only the stages that
 * depend on the change. CreateImage makes the reduced picture and the input images,
 * CreateThresholdImage makes the masks from them, and RefreshPanes shows the two selected images.
 * ShowValues runs the other way, from m_param to the widgets, with m_bShowing raised so the
 * handlers don't write back or recompute. The settings store is written only in OnOK, so Cancel
 * leaves it as it was.
 */
#include "learningtools/ui/dlg_extract_region.h"

#include "foundation/kr_constants.h"
#include "foundation/settings.h"
#include "learningtools/ui/lt_ui_support.h"
#include "shell/shell_seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Collects the indexes of the slider rows whose group equals the argument, in table order. The
// constructor passes -1 for the rows beside the common controls and 0 to 3 for the stacked pages.
std::vector<int> rowsOfGroup(int group) {
  std::vector<int> out;
  for (int i = 0; i < static_cast<int>(KRExtractSliderRows().size()); ++i)
    if (KRExtractRowGroup(i) == group) out.push_back(i);
  return out;
}
}  // namespace

CDlgExtractRegion::CDlgExtractRegion(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("領域抽出の設定"));
  setObjectName(QStringLiteral("314"));
  setMinimumSize(640, 480);
  m_param.EXTRACT_REGION_RESIZE_RATE = 90;
  m_param.LOAD_MASK_IMAGE = 0;
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left, 0);

  auto* common = new QGridLayout;
  m_pType = KRNamed(new QComboBox(this), 1111);
  m_pType->addItems({"彩度", "トレイの色", "エッジ", "彩度＋エッジ", "Watershed", "黒色トレイ"});
  common->addWidget(new QLabel(QStringLiteral("抽出"), this), 0, 0);
  common->addWidget(m_pType, 0, 1, 1, 2);
  m_pLoadMask = KRNamed(new QCheckBox(QStringLiteral("マスク読み込み"), this), 1162);
  common->addWidget(m_pLoadMask, 1, 0, 1, 3);
  // The grid works on m_param through its address, so m_param has to stay in place for as long as
  // the grids exist. The final 2 equals the number of layout rows already taken by the type combo
  // and the mask box.
  m_grids.push_back(std::make_unique<KRSliderGrid<CExtractRegionParam>>(this, common, KRExtractSliderRows(), &m_param,
                                                                         rowsOfGroup(-1), 2));
  left->addLayout(common);

  // The four groups share one place.
  m_pGroups = new QStackedWidget(this);
  QWidget* pages[4];
  QGridLayout* grids[4];
  // Pages are added in group order, so a group number from KRExtractGroupOfType can be used
  // directly as the stack index.
  for (int g = 0; g < 4; ++g) {
    pages[g] = new QWidget(m_pGroups);
    grids[g] = new QGridLayout(pages[g]);
    m_pGroups->addWidget(pages[g]);
  }
  m_pConical = KRNamed(new QCheckBox(QStringLiteral("円錐型に補正する"), pages[0]), 1008);
  m_pFilter = KRNamed(new QComboBox(pages[0]), 1110);
  m_pFilter->addItems({"なし", "単純平滑化", "ガウシアン", "中央値", "バイラテラル"});
  m_pThreshType = KRNamed(new QComboBox(pages[0]), 1158);
  m_pThreshType->addItems(
      {"通常", "大津の手法", "大津の手法（改）", "適応閾値（平均）", "適応閾値（ガウシアン）", "適応閾値（改）"});
  grids[0]->addWidget(m_pConical, 0, 0, 1, 3);
  grids[0]->addWidget(new QLabel(QStringLiteral("フィルタ"), pages[0]), 1, 0);
  grids[0]->addWidget(m_pFilter, 1, 1, 1, 2);
  grids[0]->addWidget(new QLabel(QStringLiteral("二値化"), pages[0]), 2, 0);
  grids[0]->addWidget(m_pThreshType, 2, 1, 1, 2);
  m_pBlueBase = KRNamed(new QCheckBox(QStringLiteral("青を基本とするか"), pages[1]), 1178);
  m_pSimple = KRNamed(new QCheckBox(QStringLiteral("シンプルモード"), pages[1]), 1179);
  grids[1]->addWidget(m_pBlueBase, 0, 0, 1, 3);
  grids[1]->addWidget(m_pSimple, 1, 0, 1, 3);
  auto* canny = new QGridLayout;
  const QStringList names = KRCannyImageNames();
  for (int i = 0; i < 9; ++i) {
    m_pCanny[i] = KRNamed(new QCheckBox(names[i], pages[2]), 1214 + i);
    // Five boxes to a row: box 7 lands at row 1, column 2.
    canny->addWidget(m_pCanny[i], i / 5, i % 5);
  }
  grids[2]->addLayout(canny, 0, 0, 1, 3);
  for (int g = 0; g < 4; ++g)
    m_grids.push_back(std::make_unique<KRSliderGrid<CExtractRegionParam>>(
        pages[g], grids[g], KRExtractSliderRows(), &m_param, rowsOfGroup(g), g < 2 ? 3 : 1));
  left->addWidget(m_pGroups);

  auto* buttons = new QHBoxLayout;
  auto* open = KRNamed(new QPushButton(QStringLiteral("開く"), this), 1014);
  auto* init = KRNamed(new QPushButton(QStringLiteral("初期化"), this), 1062);
  auto* ok = KRNamed(new QPushButton(QStringLiteral("OK"), this), 1);
  auto* cancel = KRNamed(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  ok->setDefault(true);
  for (QPushButton* b : {open, init, ok, cancel}) buttons->addWidget(b);
  left->addLayout(buttons);

  // Previews.
  auto* right = new QGridLayout;
  m_pInputList = KRNamed(new QComboBox(this), 1112);
  m_pInputList->addItems(KRExtractInputImageNames());
  m_pMaskList = KRNamed(new QComboBox(this), 1124);
  m_pMaskList->addItems(KRExtractMaskImageNames());
  // The index is set before the lists are connected. A connected RefreshPanes would run here while
  // the pane pointers are still unset.
  m_pMaskList->setCurrentIndex(1);
  m_pInputPane = KRNamed(new KRImagePane(this), 1004);
  m_pMaskPane = KRNamed(new KRImagePane(this), 1005);
  right->addWidget(KRNamed(new QLabel(QStringLiteral("入力画像"), this), 1122), 0, 0);
  right->addWidget(m_pInputList, 0, 1);
  right->addWidget(m_pInputPane, 1, 0, 1, 2);
  right->addWidget(KRNamed(new QLabel(QStringLiteral("マスク画像"), this), 1123), 2, 0);
  right->addWidget(m_pMaskList, 2, 1);
  right->addWidget(m_pMaskPane, 3, 0, 1, 2);
  top->addLayout(right, 1);

  // Masks are recomputed when a slider is released, not at each step of a drag. The row with
  // slider 1063 is the exception: its changes rebuild the reduced picture as well, since
  // everything after it depends on that size.
  for (auto& grid : m_grids) {
    grid->released = [this] {
      if (!m_bShowing) CreateThresholdImage();
    };
    grid->changed = [this](const KRSliderRow<CExtractRegionParam>& row) {
      // The reduced picture follows the resize rate at once.
      if (row.sliderId == 1063) CreateImage();
    };
  }
  // The type goes into m_param first because UpdateControlVisible and CreateThresholdImage both
  // read it from there.
  connect(m_pType, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_bShowing) return;
    m_param.EXTRACT_REGION_TYPE = i;
    UpdateControlVisible();
    CreateThresholdImage();
  });
  connect(m_pFilter, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_bShowing) return;
    m_param.ThresholdParams.SMOOTH_FILTER_TYPE = i;
    CreateThresholdImage();
  });
  connect(m_pThreshType, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_bShowing) return;
    m_param.ThresholdParams.THRESH_TYPE = i;
    CreateThresholdImage();
  });
  // Binds a check box to an int field as 1 or 0. The captured pointer aims into m_param, which
  // stays valid because loading and resetting assign over the member in place.
  const auto checkInto = [this](QCheckBox* box, int* field) {
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
      if (m_bShowing) return;
      *field = on ? 1 : 0;
      CreateThresholdImage();
    });
  };
  checkInto(m_pConical, &m_param.ThresholdParams.CONICAL_ADJUSTMENT);
  checkInto(m_pBlueBase, &m_param.TrayParams.TRAY_BLUE_BASE);
  checkInto(m_pSimple, &m_param.TrayParams.TRAY_SIMPLE_MODE);
  for (QCheckBox* box : m_pCanny)
    connect(box, &QCheckBox::toggled, this, [this] {
      if (m_bShowing) return;
      int bits = 0;
      // Box i supplies bit i, so boxes 0 and 3 checked give 1 | 8 = 9. The whole mask is rebuilt
      // from all nine boxes on each toggle, and ShowValues unpacks it with the same bit order.
      for (int i = 0; i < 9; ++i) bits |= m_pCanny[i]->isChecked() ? 1 << i : 0;
      m_param.EdgeParams.CANNY_IMAGE_TYPE = bits;
      CreateThresholdImage();
    });
  // Only records the switch; the previews are not recomputed for it.
  connect(m_pLoadMask, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_bShowing) m_param.LOAD_MASK_IMAGE = on ? 1 : 0;
  });
  // Choosing another list entry only picks from images already held in m_preview, so no
  // computation is needed.
  connect(m_pInputList, &QComboBox::currentIndexChanged, this, [this] { RefreshPanes(); });
  connect(m_pMaskList, &QComboBox::currentIndexChanged, this, [this] { RefreshPanes(); });
  connect(open, &QPushButton::clicked, this, [this] { OnBnClickedBtnOpen(); });
  connect(init, &QPushButton::clicked, this, [this] { OnBnClickedBtnInit(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  // Comes last because it touches every parameter widget and all the grids, which must exist by
  // now.
  ShowValues();
}

// Defined here and not in the header, where KRSliderGrid is only forward declared: destroying the
// unique_ptr elements needs the complete type.
CDlgExtractRegion::~CDlgExtractRegion() = default;

// Keeps the pointer without owning it, so the store must still exist when OnOK uses it. With null,
// the current m_param stays and OnOK will refuse to save. It does not call CreateImage itself, so
// setting the store before SetImage lets the first previews use the loaded values.
void CDlgExtractRegion::SetIniFile(CKRSettings* settings) {
  m_pSettings = settings;
  if (settings) m_param = settings->m_extractRegionParam;
  ShowValues();
}

void CDlgExtractRegion::ShowValues() {
  // Setting the widgets emits the same signals as user input. The flag makes the handlers return
  // early, which avoids a recomputation per widget and keeps half-loaded check boxes from being
  // written back as a new Canny mask.
  m_bShowing = true;
  // Index -1 means no selection in a combo box. A stored type of 9 is displayed as entry 5, while
  // m_param keeps 9.
  m_pType->setCurrentIndex(std::clamp(m_param.EXTRACT_REGION_TYPE, -1, 5));
  m_pLoadMask->setChecked(m_param.LOAD_MASK_IMAGE != 0);
  m_pConical->setChecked(m_param.ThresholdParams.CONICAL_ADJUSTMENT != 0);
  m_pFilter->setCurrentIndex(m_param.ThresholdParams.SMOOTH_FILTER_TYPE);
  m_pThreshType->setCurrentIndex(m_param.ThresholdParams.THRESH_TYPE);
  m_pBlueBase->setChecked(m_param.TrayParams.TRAY_BLUE_BASE != 0);
  m_pSimple->setChecked(m_param.TrayParams.TRAY_SIMPLE_MODE != 0);
  for (int i = 0; i < 9; ++i) m_pCanny[i]->setChecked((m_param.EdgeParams.CANNY_IMAGE_TYPE >> i) & 1);
  for (auto& grid : m_grids) grid->Show();
  m_bShowing = false;
  UpdateControlVisible();
}

// A negative group means the type has no page of its own, so the whole stack is hidden instead of
// showing a page left from an earlier type.
void CDlgExtractRegion::UpdateControlVisible() {
  const int group = KRExtractGroupOfType(m_param.EXTRACT_REGION_TYPE);
  m_pGroups->setVisible(group >= 0);
  if (group >= 0) m_pGroups->setCurrentIndex(group);
}

void CDlgExtractRegion::SetImage(const cv::Mat& image, const cv::Rect& rect) {
  // cv::Mat copies share pixels, so the clone keeps later changes in the caller's buffer out of
  // the previews.
  m_src = image.empty() ? cv::Mat() : image.clone();
  // Intersecting keeps the rectangle inside the picture: (600, 400, 100, 100) on a 640 x 480
  // picture becomes (600, 400, 40, 80).
  m_rcExtract = m_src.empty() ? cv::Rect() : rect & cv::Rect(0, 0, m_src.cols, m_src.rows);
  CreateImage();
}

// Full rebuild, needed when the picture or the resize rate changes. The order matters: the input
// images and the masks are both made from m_reduced.
void CDlgExtractRegion::CreateImage() {
  m_reduced = KRReducePicture(m_src, m_param.EXTRACT_REGION_RESIZE_RATE);
  KRCreateInputImages(m_reduced, m_preview);
  CreateThresholdImage();
}

void CDlgExtractRegion::CreateThresholdImage() {
  // m_rcExtract stays in source picture coordinates and is scaled anew each time, so repeated rate
  // changes do not build up rounding errors.
  const cv::Rect search = KRScaleSearchRect(m_rcExtract, m_src.size(), m_param.EXTRACT_REGION_RESIZE_RATE,
                                            m_reduced.size());
  KRCreateThresholdImages(m_reduced, search, m_param, m_preview);
  RefreshPanes();
}

void CDlgExtractRegion::RefreshPanes() {
  const auto pick = [](const std::vector<cv::Mat>& list, int i) {
    // Index -1 or a list shorter than the combo gives an empty image instead of an out-of-range
    // access, as happens before any previews exist.
    return i >= 0 && i < static_cast<int>(list.size()) ? list[i] : cv::Mat();
  };
  m_pInputPane->SetImage(pick(m_preview.inputs, m_pInputList->currentIndex()));
  m_pMaskPane->SetImage(pick(m_preview.masks, m_pMaskList->currentIndex()));
}

void CDlgExtractRegion::OnBnClickedBtnOpen() {
  cv::Mat image;
  QString path;
  // When the call returns false, the present picture and previews stay as they are.
  if (!KRAskImageFile(&image, &path)) return;
  if (image.empty()) {
    m_src.release();
    return;
  }
  // A picture from a file is searched whole.
  SetImage(image, cv::Rect());
}

void CDlgExtractRegion::OnBnClickedBtnInit() {
  if (KRBox(QStringLiteral("設定を初期化します。よろしいですか？"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  // Resets the working copy only; the store keeps its old values until OK. The two fields set next
  // repeat the constructor's starting values.
  m_param = CExtractRegionParam();
  m_param.EXTRACT_REGION_RESIZE_RATE = 90;
  m_param.LOAD_MASK_IMAGE = 0;
  ShowValues();
  // A full rebuild and not just new masks, because the reset may have changed the resize rate.
  CreateImage();
}

// Both checks come before the first write, so a refused OK leaves the store unchanged and the
// dialog open with the user's edits.
void CDlgExtractRegion::OnOK() {
  if (!m_pSettings) {
    KRBox(QStringLiteral("環境設定ファイルへのポインタが無効です。"), MB_ICONERROR);
    return;
  }
  const QString why = KRCheckExtractSizes(m_param);
  if (!why.isEmpty()) {
    KRBox(why, MB_ICONERROR);
    return;
  }
  m_pSettings->m_extractRegionParam = m_param;
  // The dual shot switch is derived from the chosen type and the store's camera type, and has to
  // be set before Save to be part of the same write.
  m_pSettings->IS_DUAL_SHOT = KRDualShotFor(m_param.EXTRACT_REGION_TYPE, m_pSettings->CAMERA_TYPE);
  m_pSettings->Save();
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  // Calls done directly because accept is overridden to call OnOK, so using it here would recurse.
  QDialog::done(QDialog::Accepted);
}

// Reached from the button and, through the reject override, from Escape. The notification is
// posted here as well as on OK, so the target hears of either way of closing.
void CDlgExtractRegion::OnCancel() {
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Rejected);
}
