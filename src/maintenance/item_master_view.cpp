/*
 * Drives the form that registers a new item in mode 0 and edits a stored one in other modes.
 * Activation plans the buttons and edits from mode and settings and shows m_item, the working
 * copy; SaveItem takes the edit texts back into it and from there into the master list. A new
 * picture waits in one temporary file, and m_bImageChanged together with that file tells SaveItem
 * whether to store, remove or leave the saved picture. OnCreate has to succeed before the form is
 * activated, and button visibility has to be set before LayoutControls, which places controls by
 * it.
 */
#include "maintenance/item_master_view.h"

#include "maintenance/recog_edit_view.h"

#include "housekeeping/doc_operations.h"
#include "housekeeping/ui/run_with_progress.h"

#include "shell/ui/kr_edit.h"
#include "shell/ui/kr_picture.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/text_format.h"

#include "engine/learning.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

using namespace mv::maint;

namespace {

const QString kContext = QStringLiteral("CKRItemMasterView");

// One row per button: OnCreate passes it whole to MakeButton, while LayoutControls needs just the
// picture id, to ask for the button's size.
struct FormButton {
  int id;
  int caption;
  int picture;
  const char* failure;
  QSize fallback;
};

// Picture ids of the button table (capture_image, open_image, delete_icon,
// back, delete, edit_learn_data, learning, save, each_provide_service).
const FormButton kButtons[] = {
    {IDC_BTN_CAPTURE_IMAGE, 40114, 43, "do not create capture image button.", {240, 60}},
    {IDC_BTN_OPEN_IMAGE, 40115, 44, "do not create open image button.", {240, 60}},
    {IDC_BTN_THUMBNAIL_DELETE, 40408, 49, "do not create thumbnail delete button.", {40, 40}},
    {IDC_BTN_BACK, 40057, 35, "do not create back button.", {160, 60}},
    {IDC_BTN_DELETE, 40116, 45, "do not create delete button.", {160, 60}},
    {IDC_BTN_EDIT_LEARN_DATA, 40117, 46, "do not create edit learn data button.", {160, 60}},
    {IDC_BTN_LEARNING, 40118, 16, "do not create learning button.", {160, 60}},
    {IDC_BTN_SAVE, 40085, 47, "do not create save button.", {160, 60}},
    {IDC_BTN_EACH_PROVIDE_SERVICE, 40430, 50, "do not create each provide service button.", {240, 60}},
};

// Returns 0 for an id that has no row in kButtons, so a button laid out through size() in
// LayoutControls needs its row there first.
int PictureOf(int id) {
  for (const FormButton& b : kButtons) {
    if (b.id == id) return b.picture;
  }
  return 0;
}

}  // namespace

CKRItemMasterView::CKRItemMasterView(CKRClientDoc* doc) : MaintenanceScreen(doc) {
  m_strTitle = LoadKRString(40113);
  m_crBackColor = KRRgb(238, 238, 238);
  m_levelMark[0] = KRBuiltInPicture(IDB_LEVEL_1);
  m_levelMark[1] = KRBuiltInPicture(IDB_LEVEL_2);
  m_levelMark[2] = KRBuiltInPicture(IDB_LEVEL_3);
  ResetItem();
}

// The temporary picture belongs to an edit in progress, so it goes with the form; an empty path is
// checked first because there is then no file to look for.
CKRItemMasterView::~CKRItemMasterView() {
  const QString tmp = CKRUtility::GetItemImageTmpFile();
  if (!tmp.isEmpty() && QFile::exists(tmp)) QFile::remove(tmp);
}

// Returns false at the first control that MakeControl or MakeButton could not make. The later
// members are then still null, which is why LayoutControls and UpdateDisp test one of them before
// they touch the rest.
bool CKRItemMasterView::OnCreate() {
  for (const FormButton& b : kButtons) {
    m_btn[b.id] = MakeButton({b.id, b.caption, b.picture, b.failure, b.fallback});
    if (m_btn[b.id] == nullptr) return false;
  }
  struct Label {
    int id;
    int caption;
    const char* failure;
  };
  // LayoutControls pairs m_labels with its own id and row arrays by index, so the order here and
  // there must stay the same. A label inserted here alone would shift the ones after it to wrong
  // rows.
  const Label labels[] = {
      {1062, 40120, "do not create item code label."},   {1063, 40119, "do not create item name label."},
      {1064, 40122, "do not create item furigana label."}, {1065, 40121, "do not create item price label."},
      {1066, 0, "do not create item price unit label."},   {1069, 40124, "do not create item image label."},
      {1070, 40413, "do not create learn data label."},
  };
  for (const Label& l : labels) {
    // Caption 0 marks the one label, 1066, whose text is the monetary unit from the settings and
    // not an entry of the string table.
    const QString text = l.caption > 0 ? LoadKRString(l.caption) : Settings().GetMonetaryUnit();
    CKRStatic* label = MakeControl<CKRStatic>(l.id, text, l.failure);
    if (label == nullptr) return false;
    label->m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
    label->m_bOutline = 0;
    label->m_bFrame = 0;
    // The unit label takes the form's own background, so it reads as plain text in front of the
    // price and not as a caption box.
    label->m_crBack = l.id == 1066 ? m_crBackColor : KRRgb(220, 220, 220);
    m_labels.push_back(label);
  }
  // Holds the place of the level mark: DrawContents leaves this control out of its list and paints
  // the mark picture into its rectangle.
  m_stcLevel = MakeControl<CKRStatic>(1071, LoadKRString(40414), "do not create learning level window.");
  if (m_stcLevel == nullptr) return false;
  struct EditSpec {
    CKREdit** slot;
    int id;
    const char* failure;
  };
  // The slot pointers let one loop fill four members; each edit gets the form as its Qt parent,
  // which deletes it.
  for (const EditSpec& e : {EditSpec{&m_edtCode, IDC_EDIT_ITEM_CODE, "do not create item code textbox."},
                            EditSpec{&m_edtName, IDC_EDIT_ITEM_NAME, "do not create item name textbox."},
                            EditSpec{&m_edtReading, IDC_EDIT_ITEM_FURIGANA, "do not create item furigana textbox."},
                            EditSpec{&m_edtPrice, IDC_EDIT_ITEM_PRICE, "do not create item price textbox."}}) {
    auto* edit = new CKREdit(this);
    edit->SetDlgCtrlID(e.id);
    edit->setObjectName(QString::number(e.id));
    edit->m_bSelectAll = 1;
    *e.slot = edit;
  }
  m_edtCode->m_bImeOff = 1;
  // At least 1, because a maximum length of 0 would leave an edit that accepts no character.
  m_edtCode->setMaxLength(std::max(1, Settings().MAX_CODE_DIGIT));
  // Digits only: a code names its picture file, and typed or pasted text
  // must not put a separator into that name.
  m_edtCode->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edtCode));
  m_edtPrice->m_bImeOff = 1;
  m_edtPrice->setMaxLength(9);
  m_edtPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_wndImage = MakeControl<CKRImgWnd>(IDC_ITEM_IMAGE, QString(), "do not create item image window.");
  if (m_wndImage == nullptr) return false;
  m_stcTitle = MakeControl<CKRStatic>(IDC_STC_TITLE, LoadKRString(40125), "do not create title window.");
  if (m_stcTitle == nullptr) return false;
  m_stcBand = MakeControl<CKRStatic>(IDC_STC_BAND, QString(), "do not create button window.");
  if (m_stcBand == nullptr) return false;
  // Backgrounds: under the buttons that lie on them, so that taps reach the buttons.
  m_stcTitle->lower();
  m_stcBand->lower();
  for (CKRStatic* s : {m_stcTitle, m_stcBand}) {
    s->m_crBack = KRRgb(220, 220, 220);
    s->m_bFrame = 0;
    s->m_bOutline = 0;
    s->m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
  }
  return true;
}

// The mode picks the title here, and later the plan of the form, the duplicate check and the
// screen to leave to. It does not refresh the buttons or edits; that happens at the next
// activation, so set the mode before switching to the form.
void CKRItemMasterView::SetItemMasterMode(int mode) {
  m_nMasterMode = mode;
  if (m_stcTitle != nullptr) m_stcTitle->SetWindowText(LoadKRString(mode == 0 ? 40125 : 40126));
}

// Puts an empty item in place but touches no control and no file: the edits keep their old text
// until UpdateDisp runs, and a temporary picture stays on disk.
void CKRItemMasterView::ResetItem() {
  m_item = CKRItem();
  m_item.m_nEnableFlag = 1;
  m_item.m_nLearningLevel = 0;
  m_bImageChanged = 0;
  m_strCodeAtActivation.clear();
}

// Gives null for a field without an edit, which callers use to skip the focus step.
CKREdit* CKRItemMasterView::Edit(ItemField field) const {
  switch (field) {
    case ItemField::Code: return m_edtCode;
    case ItemField::Name: return m_edtName;
    case ItemField::Reading: return m_edtReading;
    case ItemField::Price: return m_edtPrice;
    default: return nullptr;
  }
}

// Turns the number of learned samples for the edited item into a level by the settings. No
// document or no learner gives 0, while a code the learner does not know is rated as 0 samples.
int CKRItemMasterView::LearningLevel() const {
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return 0;
  std::shared_ptr<CKRLearning> learner = doc->GetLearner(0);
  if (!learner) return 0;
  // Index and count have to come from the same state of the learner, so one lock spans both calls.
  // The lock is declared after the shared pointer and so is released before it.
  std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
  const int index = learner->FindItemCode(m_item.m_strItemCode);
  return Settings().GetLearningLevel(index >= 0 ? learner->GetDataCount(index) : 0);
}

// Leaving detaches the picture; entering clears leftovers of recognition, plans the form, lays it
// out and fills it from m_item. Whoever opens the form for a stored item must therefore set m_item
// first.
void CKRItemMasterView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (!activated) {
    if (m_wndImage != nullptr) m_wndImage->m_ppImage = nullptr;
    PumpPaintMessages(this);
    return;
  }
  IdleSubWindow(false);
  if (CKRClientDoc* doc = GetDocument()) {
    doc->m_ImageFileQueue.clear();
    doc->ClearResultList();
  }
  m_strCodeAtActivation = m_item.m_strItemCode;
  // An empty code means a new item is being started, so a temporary picture left from earlier work
  // is dropped. Returning from the camera keeps the file, since capture is refused until the item
  // has a code.
  if (m_strCodeAtActivation.isEmpty()) {
    const QString tmp = CKRUtility::GetItemImageTmpFile();
    if (QFile::exists(tmp)) QFile::remove(tmp);
  }
  const CKRSettings& s = Settings();
  const bool camera = GetDocument() != nullptr && GetDocument()->m_bCameraReady.load() != 0;
  // Mode, link setting, service type and camera state are turned into one plan, so the lines below
  // just apply its flags.
  m_plan = PlanItemForm(m_nMasterMode, s.IsLinkMode(), s.PROVIDE_SERVICE_TYPE, camera,
                        s.SHOW_RECOGNIZE_CAMERA_BUTTON != 0);
  m_btn[IDC_BTN_CAPTURE_IMAGE]->setVisible(m_plan.showCapture);
  m_btn[IDC_BTN_DELETE]->setVisible(m_plan.showDelete);
  m_btn[IDC_BTN_LEARNING]->setVisible(true);
  m_btn[IDC_BTN_SAVE]->setVisible(true);
  m_btn[IDC_BTN_EDIT_LEARN_DATA]->setVisible(m_plan.showEditLearnData);
  m_btn[IDC_BTN_EACH_PROVIDE_SERVICE]->setVisible(m_plan.showHeadOffice);
  // Comes after the visibility calls: the open button moves up when capture is hidden, and the
  // button row closes its gaps.
  LayoutControls(width(), height());
  UpdateDisp();
  update();
  // Without changeStates the edits keep the read-only states and the focus they had.
  if (m_plan.changeStates) {
    m_edtCode->setReadOnly(m_plan.codeReadOnly);
    for (CKREdit* e : {m_edtName, m_edtReading, m_edtPrice}) e->setReadOnly(m_plan.otherReadOnly);
    if (CKREdit* focus = Edit(m_plan.focus)) {
      focus->setFocus();
      focus->selectAll();
    }
  }
  PumpPaintMessages(this);
}

// Copies m_item to the controls, so typed text that ValidateAndGetValues has not yet taken into
// m_item is overwritten.
void CKRItemMasterView::UpdateDisp() {
  if (m_edtCode == nullptr) return;
  m_btn[IDC_BTN_THUMBNAIL_DELETE]->setVisible(!m_item.m_imgItem.empty());
  m_edtCode->setText(m_item.m_strItemCode);
  m_edtName->setText(m_item.m_strItemName);
  m_edtReading->setText(m_item.m_strSortString);
  m_edtPrice->setText(FormatDecimal(m_item.m_dUnitPrice, Settings().DECIMAL_PLACES));
  // The window gets a pointer to the picture inside m_item, not a copy. It must be set again
  // whenever the picture appears or goes, and null stands for no picture.
  m_wndImage->m_ppImage = m_item.m_imgItem.empty() ? nullptr : &m_item.m_imgItem;
  m_wndImage->Redraw();
}

// Works downwards from the title for the edit rows and upwards from the bottom for the button row
// and band; the picture takes the height between. It has to run again when the picture changes,
// because its fitted size moves the buttons beside it.
void CKRItemMasterView::LayoutControls(int cx, int cy) {
  if (m_stcTitle == nullptr) return;
  const int m = M();
  const int t = T();
  const int lw = Length(KR_LEN_WIDTH_160) * 3 / 2;
  const int r = Length(KR_LEN_CONTROL_HEIGHT);
  const int e = Length(KR_LEN_EDIT_HEIGHT);
  const int cw = Length(KR_LEN_WIDTH_300);
  const int nw = Length(KR_LEN_WIDTH_480);
  const int pw = Length(KR_LEN_WIDTH_200);
  const int h = std::max(m / 2, 1);
  auto size = [&](int id) { return ButtonSize(PictureOf(id)); };
  // The band is sized for the tallest of the three buttons on it, so replacing one picture cannot
  // push a button out of the band.
  const int hb = std::max({size(IDC_BTN_BACK).height(), size(IDC_BTN_DELETE).height(), size(IDC_BTN_SAVE).height()});
  const int x0 = cx / 4 - lw;
  const int x1 = x0 + lw + m;
  const int y1 = m + t;
  const int y2 = y1 + r + m;
  const int y3 = y2 + r + h;
  const int y4 = y3 + r + h;
  const int y6 = y4 + r + m;
  // Leaves two margins between this row and the band. With cy 768, m 10, r 60 and hb 60 the row
  // starts at 608 and ends at 668, and the band starts at 688.
  const int y7 = cy - 4 * m - r - hb;
  auto at = [](int x, int y, int w, int hh) { return mv::Rect{x, y, x + w, y + hh}; };
  m_stcTitle->MoveWindow(at(0, 0, cx, t));
  // The -1 is a filler that keeps the arrays aligned: the unit label is not in the caption column
  // and gets its own rectangle in the loop.
  const int rows[] = {y1, y2, y3, y4, -1, y6, y7};
  const int labelIds[] = {1062, 1063, 1064, 1065, 1066, 1069, 1070};
  for (size_t i = 0; i < m_labels.size(); ++i) {
    if (labelIds[i] == 1066) {
      m_labels[i]->MoveWindow(at(x1, y4, r, r));
    } else {
      m_labels[i]->MoveWindow(at(x0, rows[i], lw, r));
    }
  }
  // Centres the lower edits in rows of height r: with r 60 and e 40 they start 10 below the row's
  // top.
  const int off = (r - e) / 2;
  m_edtCode->setGeometry(x1, y1 + off, cw, e);
  m_edtName->setGeometry(x1, y2 + off, nw, e);
  m_edtReading->setGeometry(x1, y3 + off, nw, e);
  // The price edit starts r further right than the others, because the square unit label stands at
  // x1.
  m_edtPrice->setGeometry(x1 + r, y4 + off, pw, e);
  // Equals y7 - m - y6, so a full-height picture ends one margin above the learning row. The lower
  // limit of 1 keeps the rectangle valid on a very low screen.
  const int side = std::max(1, cy - 5 * m - r - y6 - hb);
  mv::Rect picture = at(x1, y6, side, side);
  // The fitted rectangle keeps its top and size but is moved to x1, so the picture lines up with
  // the edits and the buttons follow its real width.
  if (!m_item.m_imgItem.empty()) {
    const QRect fit = CKRUtility::CalcFitRect(QRect(x1, y6, side, side), m_item.m_imgItem.cols, m_item.m_imgItem.rows);
    picture = at(x1, fit.top(), fit.width(), fit.height());
  }
  m_wndImage->MoveWindow(picture);
  const int pictureWidth = picture.right - picture.left;
  const QSize capture = size(IDC_BTN_CAPTURE_IMAGE);
  m_btn[IDC_BTN_CAPTURE_IMAGE]->MoveWindow(at(x1 + pictureWidth + m, picture.top, capture.width(), capture.height()));
  // isVisibleTo(this) asks whether the button would show if the form did, so the answer is also
  // right while the form itself is still hidden; isVisible() would be false then.
  const int openTop = m_btn[IDC_BTN_CAPTURE_IMAGE]->isVisibleTo(this) ? picture.top + capture.height() + m : picture.top;
  const QSize open = size(IDC_BTN_OPEN_IMAGE);
  m_btn[IDC_BTN_OPEN_IMAGE]->MoveWindow(at(x1 + pictureWidth + m, openTop, open.width(), open.height()));
  const QSize del = size(IDC_BTN_THUMBNAIL_DELETE);
  m_btn[IDC_BTN_THUMBNAIL_DELETE]->MoveWindow(at(x1 + pictureWidth - del.width(), picture.top, del.width(), del.height()));
  m_stcBand->MoveWindow(at(0, cy - 2 * m - hb, cx, 2 * m + hb));
  const QSize back = size(IDC_BTN_BACK);
  const QSize save = size(IDC_BTN_SAVE);
  const QSize remove = size(IDC_BTN_DELETE);
  m_btn[IDC_BTN_BACK]->MoveWindow(at(m, cy - m - back.height(), back.width(), back.height()));
  m_btn[IDC_BTN_SAVE]->MoveWindow(at(cx - m - save.width(), cy - m - save.height(), save.width(), save.height()));
  // Stands left of the save button, with one margin between the two.
  m_btn[IDC_BTN_DELETE]->MoveWindow(
      at(cx - m - save.width() - m - remove.width(), cy - m - remove.height(), remove.width(), remove.height()));
  int x = x1;
  // A new item has no level mark, so its buttons start at x1 itself; otherwise the mark's square
  // and a margin come first.
  if (m_nMasterMode != 0) {
    m_stcLevel->MoveWindow(at(x1, y7, r, r));
    x = x1 + r + m;
  } else {
    m_stcLevel->MoveWindow(at(0, 0, r, r));
  }
  for (int id : {IDC_BTN_LEARNING, IDC_BTN_EDIT_LEARN_DATA, IDC_BTN_EACH_PROVIDE_SERVICE}) {
    const QSize s = size(id);
    m_btn[id]->MoveWindow(at(x, y7, s.width(), s.height()));
    // A hidden button gets a position too but does not advance x, so the next visible one takes
    // its place without a gap.
    if (m_btn[id]->isVisibleTo(this)) x += s.width() + m;
  }
  // Fonts are scaled when the main frame exists; without it the controls keep the fonts they have.
  if (KRMainFrame() != nullptr) {
    m_stcTitle->m_font = ScaledFont(KR_FONT_TITLE);
    for (CKRStatic* l : m_labels) l->m_font = ScaledFont(KR_FONT_LABEL_EDIT);
    for (CKREdit* edit : {m_edtCode, m_edtName, m_edtReading, m_edtPrice}) edit->SetEditFont(ScaledFont(KR_FONT_LABEL_EDIT));
    for (auto& [id, b] : m_btn) b->m_font = ScaledFont(KR_FONT_NORMAL);
    m_wndImage->m_font = ScaledFont(KR_FONT_NORMAL);
  }
  for (auto& [id, b] : m_btn) StyleButton(b);
  for (CKRStatic* l : m_labels) StyleText(l);
  for (CKREdit* edit : {m_edtCode, m_edtName, m_edtReading, m_edtPrice}) edit->CenterTextVertically();
}

// Paints back to front: labels, the two backgrounds, the buttons, then the picture with its frame
// and the level mark on top.
void CKRItemMasterView::DrawContents(QPainter& painter, const mv::Rect&) {
  std::vector<CKRWnd*> order(m_labels.begin(), m_labels.end());
  order.push_back(m_stcTitle);
  order.push_back(m_stcBand);  // before the buttons it backs
  for (auto& [id, b] : m_btn) order.push_back(b);
  DrawControls(painter, order);
  if (m_wndImage != nullptr && m_wndImage->IsWindowVisible()) {
    const mv::Rect r = m_wndImage->GetParentRect();
    painter.setPen(Qt::black);
    // Qt draws the far edges at left + width and top + height, so the frame lies just outside the
    // picture. A picture over x 50 to 149 gets its lines at 49 and 150.
    painter.drawRect(r.left - 1, r.top - 1, r.right - r.left + 1, r.bottom - r.top + 1);
    m_wndImage->DrawWnd(painter, r);
  }
  if (m_nMasterMode != 0 && GetDocument() != nullptr && GetDocument()->GetLearner(0)) {
    const int level = LearningLevel();
    // Levels 1 to 3 map to marks 0 to 2; a level outside that range has no mark, and the test
    // keeps the index inside both arrays.
    if (level >= 1 && level <= 3) {
      static KRKeyedPicture keyed[3];
      const QImage& mark = keyed[level - 1].Get(&m_levelMark[level - 1], KR_KEY_RED);
      if (!mark.isNull()) KRDrawPicture(painter, mark, m_stcLevel->GetParentRect());
    }
  }
}

void CKRItemMasterView::OnCommand(int id, int) {
  switch (id) {
    case IDC_BTN_CAPTURE_IMAGE: OnBnClickBtnCaptureImage(); break;
    case IDC_BTN_OPEN_IMAGE: OnBnClickBtnOpenImage(); break;
    case IDC_BTN_BACK: OnBnClickBtnBack(); break;
    case IDC_BTN_DELETE: OnBnClickBtnDelete(); break;
    case IDC_BTN_LEARNING: OnBnClickBtnLearning(); break;
    case IDC_BTN_SAVE: OnBnClickBtnSave(); break;
    case IDC_BTN_EDIT_LEARN_DATA: OnBnClickEditLearnData(); break;
    case IDC_BTN_THUMBNAIL_DELETE: OnBnClickedThumbnailDelete(); break;
    case IDC_BTN_EACH_PROVIDE_SERVICE: OnBnClickBtnEachProvideService(); break;
    default: break;
  }
}

// The message comes first and the focus after it, so the user returns to the faulty field with its
// text selected, ready to be typed over.
void CKRItemMasterView::ShowFault(const ItemCheck& check) {
  KRMessageBox(check.message, MB_OK | MB_ICONERROR);
  if (CKREdit* edit = Edit(check.focus)) {
    edit->setFocus();
    edit->selectAll();
  }
}

// Hands the edit texts to ValidateItem together with m_item, the item to fill. The code check for
// an existing item is passed as a function, so ValidateItem itself needs no access to the
// document.
bool CKRItemMasterView::ValidateAndGetValues(bool report) {
  const CKRSettings& s = Settings();
  const ItemTexts texts{m_edtCode->text(), m_edtName->text(), m_edtReading->text(), m_edtPrice->text()};
  CKRClientDoc* doc = GetDocument();
  const auto exists = [doc](const QString& code) {
    if (doc == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(doc->m_ItemMaster.m_lock);
    return doc->m_ItemMaster.FindItem(code) != nullptr;
  };
  // Mode 0 is passed as the flag for a new item: there a code already in the master is refused,
  // while editing has to accept the item's own code.
  const ItemCheck check = ValidateItem(texts, report, m_nMasterMode == 0, s.CODE_ZERO_PADDING, s.MAX_CODE_DIGIT, exists, m_item);
  // Shows the code as it will be stored, even when another field fails: with padding to 13 digits,
  // 123 becomes 0000000000123.
  if (check.code != texts.code) m_edtCode->setText(check.code);
  if (!check.ok) {
    ShowFault(check);
    return false;
  }
  return true;
}

// Uses the replacement function if one is set, else the document's own store. The second path
// needs a document, so callers test for it first.
bool CKRItemMasterView::WriteMaster(CKRItemList& master) {
  if (m_fnWriteMaster) return m_fnWriteMaster(master);
  return GetDocument()->StoreItemMaster();
}

// Changes the list in memory, stages the picture, writes the master and then moves the picture
// into place. Each failure on the way restores the list and returns false, with m_bImageChanged
// still set, so pressing save again repeats the whole work.
bool CKRItemMasterView::SaveItem(bool showMessage) {
  const QString context = kContext + QStringLiteral("::SaveItem");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr || !ValidateAndGetValues(true)) return false;
  auto locks = LockBothItemLists(*doc);
  CKRItemList& master = doc->m_ItemMaster;
  CKRItemList before;
  // Taken before the first change, because restore() rebuilds the list from it.
  ShareCopy(master, before);
  // Clearing the list ends the life of the item that target points to, so each path that calls
  // this returns without using target again.
  const auto restore = [&] {
    master.Clear();
    for (const CKRItem& item : before) master.push_back(ShareCopyItem(item));
    doc->RecalcItemListForSale();
  };
  CKRItem* target = master.FindItem(m_item.m_strItemCode);
  if (target != nullptr) {
    // Copying from m_item must not change the stored item's picture yet: that picture changes
    // after the master is written. The cv::Mat here is a counted reference, so holding it copies
    // no pixels.
    const cv::Mat picture = target->m_imgItem;
    target->Copy(m_item, false);
    target->m_imgItem = picture;
  } else {
    master.push_back(ShareCopyItem(m_item));
    target = master.FindItem(m_item.m_strItemCode);
  }
  const QString pictureFile = CKRUtility::GetItemImageFile(m_item.m_strItemCode);
  const QString tmp = CKRUtility::GetItemImageTmpFile();
  const QString staged = pictureFile + QStringLiteral(".saving");
  const bool changed = m_bImageChanged != 0;
  // A changed picture with a temporary file is a new one; changed without that file means it was
  // deleted. OnBnClickedThumbnailDelete removes the file to produce the second case.
  const bool newPicture = changed && QFile::exists(tmp);
  // The picture waits beside its file until the master is written, so that a
  // failed write leaves both as they were.
  if (newPicture && !CKRUtility::CopyFileRetry(tmp, staged)) {
    restore();
    KRMessageBox(LoadKRString(40110) + QStringLiteral("\n") + pictureFile, MB_OK | MB_ICONERROR);
    return false;
  }
  if (!WriteMaster(master)) {
    QFile::remove(staged);
    restore();
    QString text = LoadKRString(40020);
    if (const QString why = doc->ItemMasterSaveRefusal(); !why.isEmpty()) text += QStringLiteral("\n\n") + why;
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
    KRMessageBox(text, MB_OK | MB_ICONERROR);
    return false;
  }
  if (newPicture) {
    if (!CKRUtility::MoveFileRetry(staged, pictureFile)) {
      QFile::remove(staged);
      restore();
      // The master file already holds the new values here, so it is written once more from the
      // restored list to match memory again.
      WriteMaster(master);
      KRMessageBox(LoadKRString(40110) + QStringLiteral("\n") + pictureFile, MB_OK | MB_ICONERROR);
      return false;
    }
    target->LoadImage(pictureFile);
  } else if (changed) {
    if (QFile::exists(pictureFile)) QFile::remove(pictureFile);
    target->m_imgItem.release();
  }
  // Cleared on success alone. The temporary file may still exist, and without this the next save
  // would store it again.
  m_bImageChanged = 0;
  doc->RecalcItemListForSale();
  if (showMessage) KRMessageBox(LoadKRString(40132), MB_OK | MB_ICONINFORMATION);
  return true;
}

void CKRItemMasterView::LeaveTo(int view) { nav().Switch(view); }

void CKRItemMasterView::OnBnClickBtnSave() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnSave"));
  if (!SaveItem(true)) return;
  const CKRSettings& s = Settings();
  // A parent terminal with children marks the change for distribution; this comes after the save,
  // so a refused or failed one marks nothing.
  if (s.IS_PARENT != 0 && s.CHILD_COUNT > 0 && App() != nullptr) App()->m_bChildSyncPending.store(1);
  LeaveTo(m_nMasterMode == 0 ? KR_VIEW_MAINTENANCE : KR_VIEW_ITEM_LIST);
}

// Drops the edit without asking. The stored picture survives even if it was deleted on the form,
// since that deletion takes effect in SaveItem.
void CKRItemMasterView::OnBnClickBtnBack() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnBack"));
  LeaveTo(m_nMasterMode == 0 ? KR_VIEW_MAINTENANCE : KR_VIEW_ITEM_LIST);
  ResetItem();
}

// Removes the edited item from memory and file, then its pictures. The files go last because a
// deleted picture could not be brought back after a failed write.
void CKRItemMasterView::OnBnClickBtnDelete() {
  const QString context = kContext + QStringLiteral("::OnBnClickBtnDelete");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const CKRSettings& s = Settings();
  const QString code = PadItemCode(m_edtCode->text(), s.CODE_ZERO_PADDING, s.MAX_CODE_DIGIT);
  if (code != m_edtCode->text()) m_edtCode->setText(code);
  if (code.isEmpty()) {
    ShowFault({false, ItemField::Code, LoadKRString(40223), code});
    return;
  }
  if (KRMessageBox(LoadKRString(40129), MB_YESNO | MB_ICONWARNING) != IDYES) return;
  auto locks = LockBothItemLists(*doc);
  CKRItemList& master = doc->m_ItemMaster;
  // The item is found by the code in m_item; the text of the edit was needed just for the check
  // that it is not empty.
  const int index = master.FindIndex(m_item.m_strItemCode);
  if (index < 0) {
    KRMessageBox(LoadKRString(40131), MB_OK | MB_ICONERROR);
    return;
  }
  // Copied before erase destroys the element; the index is kept as well, so that a failed write
  // can restore the order of the list.
  CKRItem removed = ShareCopyItem(master[static_cast<size_t>(index)]);
  master.erase(master.begin() + index);
  if (!WriteMaster(master)) {
    // The item goes back where it was: memory and file keep agreeing.
    master.insert(master.begin() + index, std::move(removed));
    CKRLogManager::Write(KR_LOG_ERROR, context, LoadKRString(40020));
    KRMessageBox(LoadKRString(40020), MB_OK | MB_ICONERROR);
    return;
  }
  for (const QString& file : {CKRUtility::GetItemImageFile(m_item.m_strItemCode), CKRUtility::GetItemImageTmpFile()}) {
    if (QFile::exists(file)) QFile::remove(file);
  }
  doc->RecalcItemListForSale();
  // Must follow the removal of the files, whose path is made from the code that this clears.
  ResetItem();
  LayoutControls(width(), height());
  update();
  UpdateDisp();
  if (s.IS_PARENT != 0 && s.CHILD_COUNT > 0 && App() != nullptr) App()->m_bChildSyncPending.store(1);
  LeaveTo(KR_VIEW_ITEM_LIST);
}

void CKRItemMasterView::OnBnClickBtnOpenImage() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnOpenImage"));
  QStringList paths;
  if (!GetImageFileName(paths, true, true) || paths.isEmpty()) return;
  PumpPaintMessages(this);
  const QString chosen = paths.front();
  const QString tmp = CKRUtility::GetItemImageTmpFile();
  // Choosing the temporary file itself would mean copying it onto itself, so that choice leaves
  // the form as it is.
  if (chosen.compare(tmp, Qt::CaseInsensitive) != 0) {
    if (!CKRUtility::CopyFileRetry(chosen, tmp)) {
      KRMessageBox(LoadKRString(40127) + QStringLiteral("\n") + chosen, MB_OK | MB_ICONERROR);
      return;
    }
    m_item.LoadImage(tmp);
    m_bImageChanged = 1;
    m_wndImage->m_ppImage = m_item.m_imgItem.empty() ? nullptr : &m_item.m_imgItem;
    // The new picture has its own proportions, so the rectangle and the buttons beside it are
    // placed again.
    LayoutControls(width(), height());
    m_btn[IDC_BTN_THUMBNAIL_DELETE]->setVisible(!m_item.m_imgItem.empty());
    update();
  }
  PumpPaintMessages(this);
}

// Takes the picture into m_item for display; layout and delete button follow at the next
// activation. SaveItem copies from GetItemImageTmpFile() and not from path, so the captured
// picture must be in that file to be stored.
void CKRItemMasterView::TakeCapturedPicture(const QString& path) {
  m_item.LoadImage(path);
  m_bImageChanged = 1;
  if (m_wndImage != nullptr) m_wndImage->m_ppImage = m_item.m_imgItem.empty() ? nullptr : &m_item.m_imgItem;
}

void CKRItemMasterView::OnBnClickedThumbnailDelete() {
  PumpPaintMessages(this);
  const QString tmp = CKRUtility::GetItemImageTmpFile();
  if (QFile::exists(tmp)) QFile::remove(tmp);
  m_item.m_imgItem.release();
  m_wndImage->m_ppImage = nullptr;
  LayoutControls(width(), height());
  m_bImageChanged = 1;
  m_btn[IDC_BTN_THUMBNAIL_DELETE]->setVisible(false);
  update();
  PumpPaintMessages(this);
}

void CKRItemMasterView::OnBnClickBtnCaptureImage() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnCaptureImage"));
  // Brings the typed texts into m_item before leaving, because UpdateDisp refills the edits from
  // it on return. The result is not used: an item still incomplete may have its picture taken, as
  // long as it has a code.
  ValidateAndGetValues(false);
  if (m_item.m_strItemCode.isEmpty()) {
    ShowFault({false, ItemField::Code, LoadKRString(40223), QString()});
    return;
  }
  mv::MainScreenPort* main = MainScreen();
  if (main == nullptr) return;
  mv::CaptureModeRequest request;
  request.captureMode = 2;
  request.exitScreen = KR_VIEW_MAINTENANCE;
  request.backScreen = KR_VIEW_ITEM_MASTER;
  // The mode is handed over before the switch and the recognition starts after it, so the main
  // screen is set up and shown when the camera is used.
  main->SetCaptureMode(request);
  nav().Switch(KR_VIEW_MAIN);
  mv::sound().PlaySoundFile(CKRUtility::GetModuleDir() + QStringLiteral("/sound/capture.wav"), true);
  main->RecognizeCamera();
}

void CKRItemMasterView::OnBnClickBtnLearning() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnLearning"));
  // The item is saved first, so that learning refers to a code the master holds; a refused save
  // keeps the user on the form.
  if (!SaveItem(false)) return;
  mv::MainScreenPort* main = MainScreen();
  if (main != nullptr) {
    const int view = m_nMasterMode == 0 ? KR_VIEW_MAINTENANCE : KR_VIEW_ITEM_LIST;
    mv::CaptureModeRequest request;
    request.captureMode = 1;
    request.masterMode = 1;
    // Both ways out of the capture skip this form and lead to the screen it was opened from.
    request.exitScreen = view;
    request.backScreen = view;
    request.item = &m_item;  // the main screen keeps its own copy
    main->SetCaptureMode(request);
  }
  if (CKRClientDoc* doc = GetDocument()) doc->m_nLearnCount.store(0);
  nav().Switch(KR_VIEW_MAIN);
}

void CKRItemMasterView::OnBnClickEditLearnData() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickEditLearnData"));
  if (!SaveItem(false)) return;
  // The recognition screen gets its item before the switch, so it is activated with the right one.
  if (auto* edit = ScreenAt<CKRRecogEditView>(KR_VIEW_RECOG_EDIT)) edit->Open(m_item, Settings().RECOG_IMAGES_BACKUP_DAYS);
  nav().Switch(KR_VIEW_RECOG_EDIT);
}

void CKRItemMasterView::OnBnClickBtnEachProvideService() {
  const QString context = kContext + QStringLiteral("::OnBnClickBtnEachProvideService");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientDoc* doc = GetDocument();
  // The exchange works by item code on the document, so the form's edits are stored first.
  // Answering no to the question below therefore still leaves them saved.
  if (doc == nullptr || !SaveItem(false)) return;
  if (KRMessageBox(LoadKRString(40451), MB_YESNO | MB_ICONWARNING) != IDYES) return;
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 12);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40455));
  const QString code = m_item.m_strItemCode;
  // The function holds doc and code by reference; that works because the call returns its result,
  // and so ends, while both are still alive.
  const mv::DocOpResult r = mv::RunWithProgress<mv::DocOpResult>(
      [&](mv::ProgressSink* sink) { return mv::ProvideServiceEachItem(*doc, code, sink); }, {.cancellable = true});
  if (!r.message.isEmpty()) KRMessageBox(r.message, MB_OK | r.icon);
  // The message has been shown for every outcome by now. A run that is ok but carries another icon
  // than information does not reload the picture.
  if (!r.ok || r.icon != MB_ICONINFORMATION) return;
  // The core marked the learning data pending and dropped the cached
  // pictures under both locks; the form shows the new picture.
  m_item.LoadImage(CKRUtility::GetItemImageFile(code));
  // m_bImageChanged stays as it is: the picture just loaded is the stored one, so there is nothing
  // to save.
  m_wndImage->m_ppImage = m_item.m_imgItem.empty() ? nullptr : &m_item.m_imgItem;
  LayoutControls(width(), height());
  m_btn[IDC_BTN_THUMBNAIL_DELETE]->setVisible(!m_item.m_imgItem.empty());
  update();
}
