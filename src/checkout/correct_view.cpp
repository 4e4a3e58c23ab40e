/*
 * Lets the clerk correct the tapped bread of the current tray: pick a candidate, exclude the bread
 * or search the item list. On activation the tray picture is copied with all but the bread dimmed,
 * the layout zooms on that bread, and the list widget is pointed at the bread's candidates. A pick
 * or an exclusion changes the bread under the tray's image lock, then reprices the tray, records a
 * history snapshot and returns to the recognition screen. The widgets hold plain pointers to the
 * picture and the candidates, so leaving the screen clears them.
 */
#include "checkout/correct_view.h"

#include "checkout/checkout_screens.h"
#include "shell/ui/screen_registry.h"

#include "checkout/correct_rules.h"
#include "checkout/screen_style.h"

#include "foundation/kr_constants.h"
#include "foundation/log_manager.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/text_format.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_nav.h"
#include "shell/ui/screen_ports.h"
#include "shell/ui/text_draw.h"

#include <QDir>
#include <QPainter>

#include <opencv2/imgproc.hpp>

namespace {

const QString kClass = QStringLiteral("CKRCorrectView");
QString Ctx(const char* function) { return kClass + QStringLiteral("::") + QLatin1String(function); }

// exclude, search, back, previous, next: picture numbers and the size used
// when none of a button's pictures loaded.
constexpr int kPictureIds[5] = {22, 41, 35, 24, 23};
const QSize kDefaultSizes[5] = {{160, 60}, {160, 60}, {160, 60}, {80, 60}, {80, 60}};

}  // namespace

// Creates the widgets with empty rectangles; LayoutControls places them once the client size is
// known.
CKRCorrectView::CKRCorrectView(CKRClientDoc* doc, QWidget* parent) : CKRClientView(doc, parent) {
  m_strTitle = LoadKRString(40076);
  const QString dir = CKRUtility::GetModuleDir();
  for (int i = 0; i < 5; ++i) {
    for (int state = 0; state < 3; ++state) {
      m_pictures[i][state].load(dir + CKRUtility::GetButtonImageFile(kPictureIds[i], state));
    }
    // The button's size on the base display, scaled with the screen.
    const QSize size = LoadedPictureSize(i);
    // Stored under the picture number, not the slot, because PictureSize looks the size up by that
    // number.
    m_mapBaseLayoutPoint[kPictureIds[i]] = {size.width(), size.height()};
  }
  // A picture that is not installed is no picture: the button paints its
  // face and caption.
  const auto picture = [this](int set, int state) -> const QImage* {
    // Points into the member array rather than at a copy, so the address holds as long as the view
    // does.
    return m_pictures[set][state].isNull() ? nullptr : &m_pictures[set][state];
  };
  // Takes the slot by reference, so that the member itself receives the new button.
  const auto makeButton = [this, &picture](QPointer<CKRButton>& slot, int id, int text, int set) {
    slot = new CKRButton(this);
    slot->Create(LoadKRString(text), this, mv::Rect{}, id, true);
    // State 0 fills the first two of the four images, as there are three files per button.
    slot->SetImages(picture(set, 0), picture(set, 0), picture(set, 1), picture(set, 2));
  };
  makeButton(m_btnExclude, IDC_BTN_EXCLUDE, 40077, 0);
  makeButton(m_btnSearch, IDC_BTN_SEARCH, 40078, 1);
  makeButton(m_btnBack, IDC_BTN_CORRECT_BACK, 40057, 2);
  makeButton(m_btnPrev, IDC_BTN_PREV, 40111, 3);
  makeButton(m_btnNext, IDC_BTN_NEXT, 40112, 4);
  m_stcPage = new CKRWnd(this);
  m_stcPage->Create(LoadKRString(40079), this, mv::Rect{}, IDC_STC_PAGE, true);
  m_stcBottom = new CKRStatic(this);
  m_stcBottom->Create(QString(), this, mv::Rect{}, IDC_STC_BOTTOM, true);
  m_stcTitle = new CKRStatic(this);
  m_stcTitle->Create(LoadKRString(40076), this, mv::Rect{}, IDC_STC_TITLE, true);
  m_lstCandidate = new CKRResultDataImgList(this);
  m_lstCandidate->Create(QString(), this, mv::Rect{}, IDC_CANDIDATE_LIST, true);
  m_wndImage = new CKRImgWnd(this);
  m_wndImage->Create(QString(), this, mv::Rect{}, IDC_CORRECT_IMAGE, true);
  // Later widgets stack above earlier ones: the picture and the bottom bar
  // go under the buttons and the page label, which small screens overlap.
  m_wndImage->lower();
  m_stcBottom->lower();
}

CKRCorrectView::~CKRCorrectView() = default;

// Dereferences the document, so layout, activation and painting test it for null before they come
// here.
CKRResultList& CKRCorrectView::Tray() const { return GetDocument()->GetCurrentResultList(); }

CKRResult* CKRCorrectView::Tapped(CKRResultList& list) {
  // The negative test comes first: cast to size_t, -1 would turn into a huge index. The pointer
  // returned leads into the list and holds only while the list keeps its elements in place.
  if (list.m_nSelected < 0 || static_cast<size_t>(list.m_nSelected) >= list.size()) return nullptr;
  return &list[static_cast<size_t>(list.m_nSelected)];
}

void CKRCorrectView::GoToView(int index) {
  // A switch function set on the view takes the place of the global navigation.
  if (m_switchView) {
    m_switchView(index);
  } else {
    mv::nav().Switch(index);
  }
}

// The first state that loaded gives the size, so a button with some of its pictures missing still
// gets a measured one.
QSize CKRCorrectView::LoadedPictureSize(int slot) const {
  for (const QImage& p : m_pictures[slot]) {
    if (!p.isNull()) return p.size();
  }
  return kDefaultSizes[slot];
}

QSize CKRCorrectView::PictureSize(int slot) const {
  const auto [w, h] = LayoutPoint(kPictureIds[slot]);
  return QSize(w, h);
}

int CKRCorrectView::RightColumn() const { return ListLength(KR_LIST_CORRECT_WIDTH); }

// The bar is as high as the tallest button plus a margin above and below. With a margin of 16 and
// pictures 60 high, a screen of 768 gives 768 - 32 - 60 = 676.
int CKRCorrectView::BottomBarTop(int cy) const {
  int tallest = 0;
  for (int i = 0; i < 5; ++i) tallest = std::max(tallest, PictureSize(i).height());
  return cy - 2 * Length(KR_LEN_MARGIN) - tallest;
}

// ----- Layout -----

void CKRCorrectView::LayoutControls(int cx, int cy) {
  // The bar is laid out from the right edge leftwards: back, next, previous, page label, search.
  // Each left edge is computed from the one before it, so the order of these steps matters; the
  // exclude button alone hangs on the left edge.
  const int m = Length(KR_LEN_MARGIN);
  const int h = Length(KR_LEN_10);
  const int R = RightColumn();
  const int y0 = BottomBarTop(cy);
  const auto at = [](CKRWnd* w, int x, int y, QSize s) {
    if (w != nullptr) w->MoveWindow(mv::Rect{x, y, x + s.width(), y + s.height()});
  };
  const QSize ex = PictureSize(0), se = PictureSize(1), bk = PictureSize(2), pv = PictureSize(3), nx = PictureSize(4);
  at(m_btnExclude, m, cy - m - ex.height(), ex);
  const int backLeft = cx - m - bk.width();
  at(m_btnBack, backLeft, cy - m - bk.height(), bk);
  // Without paging buttons this stays at the back button's edge, so the search button moves up
  // beside it. The paging widgets then share the back button's place, which does no harm to the
  // view because OnSwitchView hides them.
  int pageLeft = backLeft;
  const int pageWidth = Length(KR_LEN_12);
  if (Settings().SHOW_CORRECT_NEXT_PREV_BUTTON != 0) {
    const int nextLeft = backLeft - m - nx.width();
    at(m_btnNext, nextLeft, cy - m - nx.height(), nx);
    const int prevLeft = nextLeft - m - pv.width();
    at(m_btnPrev, prevLeft, cy - m - pv.height(), pv);
    pageLeft = prevLeft - 2 * m - pageWidth;
  } else {
    at(m_btnNext, backLeft, cy - m - nx.height(), nx);
    at(m_btnPrev, backLeft, cy - m - pv.height(), pv);
  }
  at(m_stcPage, pageLeft, cy - m - ex.height(), QSize(pageWidth, ex.height()));
  at(m_btnSearch, pageLeft - m - se.width(), cy - m - se.height(), se);
  if (m_stcBottom) m_stcBottom->MoveWindow(mv::Rect{0, y0, cx, cy});
  if (m_stcTitle) m_stcTitle->MoveWindow(mv::Rect{cx - R, 0, cx, h});
  if (m_lstCandidate) {
    m_lstCandidate->MoveWindow(mv::Rect{cx - R, h, cx, y0});
    // Without a layout scale the cell sizes and the grid stay as they were.
    if (m_dLayoutScale > 0) {
      m_lstCandidate->m_nCellWidth = ListLength(KR_LIST_CORRECT_CELL_WIDTH);
      m_lstCandidate->m_nCellHeight = ListLength(KR_LIST_CORRECT_CELL_HEIGHT);
      // The caption takes a percentage of the cell: a height of 200 at a rate of 30 gives 60.
      m_lstCandidate->m_nCaptionHeight = m_lstCandidate->m_nCellHeight * Settings().LIST_LABEL_HEIGHT_RATE / 100;
      m_lstCandidate->m_nSelectWidth = Length(KR_LEN_TEXT_INSET);
      m_lstCandidate->SetGrid(R, y0 - h);
    }
  }
  // The image window: the tray zoomed on the tapped bread.
  m_rcImage = mv::Rect{};
  if (GetDocument() != nullptr) {
    CKRResultList& list = Tray();
    // Held while the picture's size and the bread's outline are read, so that both belong to the
    // same state of the tray.
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    if (!list.m_imgTray.empty()) {
      QRect box;
      const CKRResult* r = Tapped(list);
      if (r != nullptr) {
        cv::Rect b;
        const_cast<CPointArr&>(r->m_ptArr).GetBoundingRect(b);
        box = QRect(b.x, b.y, b.width, b.height);
      }
      // The image is fitted to the whole client area, but the bread is centred in the part left of
      // the candidate column and above the bar. The picture may therefore reach under both.
      const KRZoomPlacement z = KRZoomOnRegion(cx, cy, cx - R, y0, list.m_imgTray.cols, list.m_imgTray.rows,
                                               r != nullptr ? &box : nullptr);
      m_dImageScale = z.scale;
      m_nImageOffsetX = z.image.x();
      m_nImageOffsetY = z.image.y();
      // QRect::right() is left + width - 1, so the exclusive right and bottom edges are added up
      // from the sizes.
      m_rcImage = mv::Rect{z.image.left(), z.image.top(), z.image.left() + z.image.width(),
                           z.image.top() + z.image.height()};
    }
  }
  if (m_wndImage) m_wndImage->MoveWindow(m_rcImage);
  ApplyFonts();
  UpdatePageLabel();
  // Comes last, since the cells depend on the list's new rectangle, grid and font.
  if (m_lstCandidate) m_lstCandidate->CalcCellRects(m_lstCandidate->GetParentRect());
}

void CKRCorrectView::ApplyFonts() {
  const std::vector<CKRButton*> buttons = {m_btnExclude, m_btnSearch, m_btnBack, m_btnPrev, m_btnNext};
  QFont normal, list;
  // Both fonts must be found before either is applied; otherwise every widget keeps the font it
  // has.
  if (GetDocument() != nullptr && KRCheckoutFont(*this, Settings(), KR_FONT_NORMAL, normal) &&
      KRCheckoutFont(*this, Settings(), KR_FONT_CORRECT_LIST, list)) {
    for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcPage.data()), static_cast<CKRWnd*>(m_lstCandidate.data())}) {
      if (w != nullptr) w->m_font = list;
    }
    for (CKRButton* b : buttons) {
      if (b != nullptr) b->m_font = normal;
    }
    for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcBottom.data()), static_cast<CKRWnd*>(m_stcTitle.data()),
                      static_cast<CKRWnd*>(m_wndImage.data())}) {
      if (w != nullptr) w->m_font = normal;
    }
  }
  // The bottom bar keeps its own text metrics.
  for (CKRButton* b : buttons) KRStyleCheckoutButton(*this, b);
  for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcPage.data()), static_cast<CKRWnd*>(m_stcTitle.data()),
                    static_cast<CKRWnd*>(m_wndImage.data()), static_cast<CKRWnd*>(m_lstCandidate.data())}) {
    KRStyleCheckoutText(*this, w);
  }
}

// ----- Activation -----

void CKRCorrectView::OnSwitchView(bool activated) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnSwitchView"));
  CKRClientView::OnSwitchView(activated);
  if (GetDocument() == nullptr) return;
  if (!activated) {
    // These pointers lead to this view's picture and into the tapped bread's candidates. Dropping
    // them here means the hidden widgets keep no hold on a tray that may be gone by the next
    // activation.
    m_wndImage->m_ppImage = nullptr;
    m_rcImage = mv::Rect{};
    m_lstCandidate->m_pItemList = nullptr;
    m_lstCandidate->m_pCandidateList = nullptr;
    m_lstCandidate->m_nCount = 0;
    // The page is clamped after the count is set, as the count decides how many pages there are.
    m_lstCandidate->ClampPage();
    return;
  }
  const CKRSettings& s = Settings();
  m_lstCandidate->m_bShowCode = s.SHOW_CODE_RESULT != 0 ? 1 : 0;
  m_lstCandidate->m_bShowDistance = s.SHOW_SCORE != 0 ? 1 : 0;
  CKRResultList& list = Tray();
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    const cv::Mat& tray = list.m_imgTray;
    if (!tray.empty()) {
      // The four buffers are created together at one size, so testing one is enough; a tray of the
      // same size reuses them.
      if (m_imgColor.size() != tray.size()) {
        m_imgColor.create(tray.size(), CV_8UC3);
        m_imgMask.create(tray.size(), CV_8UC1);
        m_imgMaskInv.create(tray.size(), CV_8UC1);
        m_imgHalf.create(tray.size(), CV_8UC3);
      }
      // A grey tray is widened to three channels, which the dimming buffers and the image window's
      // picture share.
      if (tray.channels() == 1) {
        cv::cvtColor(tray, m_imgColor, cv::COLOR_GRAY2BGR);
      } else {
        tray.copyTo(m_imgColor);
      }
      // Dims everything outside the bread. The mask is cleared first, as it still holds the bread
      // of the last visit. Where it stays 0 the inverse is 255 and the halved picture is copied
      // over, so a pixel of 200 drops to 100; where the mask is 255 the pixel keeps its value. The
      // work is done on the copy, so the tray's own picture is unchanged.
      if (const CKRResult* r = Tapped(list)) {
        m_imgMask.setTo(0);
        r->m_ptArr.DrawMask(m_imgMask, false);
        cv::bitwise_not(m_imgMask, m_imgMaskInv);
        m_imgColor.convertTo(m_imgHalf, -1, 0.5);
        m_imgHalf.copyTo(m_imgColor, m_imgMaskInv);
      }
      m_wndImage->m_ppImage = &m_imgColor;
    } else {
      m_wndImage->m_ppImage = nullptr;
    }
  }
  const bool nextPrev = s.SHOW_CORRECT_NEXT_PREV_BUTTON != 0;
  m_btnNext->setVisible(nextPrev);
  m_btnPrev->setVisible(nextPrev);
  m_stcPage->setVisible(nextPrev);
  m_btnSearch->setVisible(s.SHOW_CORRECT_SEARCH_BUTTON != 0);
  // Runs before the candidates are attached, so that the page is clamped against the new grid.
  LayoutControls(width(), height());
  m_lstCandidate->m_pItemList = &GetDocument()->m_ItemListForSale;
  if (CKRResult* r = Tapped(list)) {
    m_lstCandidate->m_pCandidateList = &r->m_listCandidate;
    m_lstCandidate->m_nCount = static_cast<int>(r->m_listCandidate.size());
    m_lstCandidate->ClampPage();
    // An excluded bread has no current item, so no candidate is highlighted.
    m_lstCandidate->SetSelect(r->IsExcluded() ? -1 : r->m_listCandidate.IndexOf(r->GetItemCode()));
  } else {
    m_lstCandidate->m_pCandidateList = nullptr;
    m_lstCandidate->m_nCount = 0;
    m_lstCandidate->ClampPage();
  }
  // LayoutControls wrote the label from the old candidate count, so it is written again.
  UpdatePageLabel();
  // The customer keeps seeing the tray while the clerk corrects it: the
  // wait for the wallpaper starts again.
  if (s.SUB_WINDOW_WAIT_WALLPAPER_TIME > 0) {
    if (CMainFrame* frame = KRMainFrame(); frame != nullptr && frame->m_pSubWindow != nullptr) {
      frame->StartSubWindowClearTimer(s.SUB_WINDOW_WAIT_WALLPAPER_TIME);
    }
  }
  // Repeated for the same reason: the layout computed the cells before the count and the page were
  // set.
  m_lstCandidate->CalcCellRects(m_lstCandidate->GetParentRect());
  update();
}

// ----- Painting -----

void CKRCorrectView::DrawContents(QPainter& painter, const mv::Rect& rect) {
  if (GetDocument() == nullptr) return;
  CKRResultList& list = Tray();
  {
    // Covers the picture, the outline and the texts in one hold. The pick and exclude handlers
    // change the bread under the same lock, so one painting shows a single state of it.
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    if (m_wndImage->m_ppImage != nullptr && !m_rcImage.IsEmpty()) m_wndImage->DrawImage(painter, m_rcImage, false);
    DrawCandidate(painter, list);
    // The bread's name and price as its tray is sold (the candidates below
    // are the items on sale it may become).
    DrawCandidateText(painter, list, *GetDocument()->PricesOf(list), m_wndImage);
  }
  // Painted after the picture, which may extend below the bar and the candidate column.
  for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcBottom.data()), static_cast<CKRWnd*>(m_stcTitle.data()),
                    static_cast<CKRWnd*>(m_lstCandidate.data()), static_cast<CKRWnd*>(m_btnExclude.data()),
                    static_cast<CKRWnd*>(m_btnSearch.data()), static_cast<CKRWnd*>(m_btnBack.data()),
                    static_cast<CKRWnd*>(m_btnPrev.data()), static_cast<CKRWnd*>(m_btnNext.data()),
                    static_cast<CKRWnd*>(m_stcPage.data())}) {
    if (w != nullptr && w->isVisible()) w->DrawWnd(painter, w->GetParentRect());
  }
  const int cx = rect.Width(), cy = rect.Height();
  const int lineY = cy - (2 * Length(KR_LEN_MARGIN) + PictureSize(0).height());
  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(0, lineY, cx, lineY);
  painter.drawLine(cx - RightColumn(), 0, cx - RightColumn(), lineY);
}

void CKRCorrectView::DrawCandidate(QPainter& painter, const CKRResultList& list) {
  // Tapped takes a non-const list, hence the cast; nothing is changed through it here.
  const CKRResult* r = Tapped(const_cast<CKRResultList&>(list));
  if (r == nullptr) return;
  DrawOutline(painter, r->m_ptArr.m_points, Settings().REGION_WIDTH, RegionColor(*r));
}

void CKRCorrectView::DrawCandidateText(QPainter& painter, const CKRResultList& list, const CKRItemList& items,
                                       CKRWnd* window) {
  const CKRResult* r = Tapped(const_cast<CKRResultList&>(list));
  // Neither an excluded bread nor one whose code is missing from the tray's price list gets a
  // text.
  if (r == nullptr || r->IsExcluded()) return;
  const CKRItem* item = items.FindItem(r->GetItemCode());
  if (item == nullptr) return;
  const CKRSettings& s = Settings();
  QString name, price;
  // The ampersands are doubled after the wrapping, so the line length is worked out on the name as
  // stored: "A&B" is wrapped as such and goes on as "A&&B".
  if (s.SHOW_NAME != 0) name = WrapTextByBytes(item->m_strItemName, s.AUTO_RETURN_BYTE).replace(u'&', QStringLiteral("&&"));
  if (s.SHOW_PRICE != 0) {
    double unit = item->m_dUnitPrice;
    // Tax is added for type 2 alone; with other types the unit price is shown as stored.
    if (s.TAX_TYPE == 2) unit += CKRUtility::CalcTax(unit, s.TAX_RATE, s.TAX_TYPE);
    price = s.GetMonetaryUnit() + FormatPrice(unit, s.DECIMAL_PLACES, s.TAX_ITEM_ROUND_TYPE);
  }
  // The texts are measured in the font of the window that draws them, so that the computed
  // rectangles fit.
  const QFont font = window != nullptr ? window->m_font : QFont();
  const QSize nameSize = name.isEmpty() ? QSize() : KRMeasureText(name, font);
  const QSize priceSize = price.isEmpty() ? QSize() : KRMeasureText(price, font);
  const KRPoints onScreen = ImageToScreen(r->m_ptArr.m_points);
  // A bread without outline points has no box to place a text beside.
  if (onScreen.empty()) return;
  const cv::Rect bounds = cv::boundingRect(onScreen);
  const mv::Rect box{bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height};
  const int m = Length(KR_LEN_MARGIN);
  // The part of the screen left of the candidate column and above the button bar.
  const QRect freeArea(0, 0, width() - RightColumn(), height() - PictureSize(0).height() - 2 * m);
  const KRCandidateTextPlacement place =
      KRPlaceCandidateText(box.ToQRect(), freeArea, m, nameSize, priceSize, s.NAME_PRICE_ALIGN);
  KRColor color = KRRgb(0, 0, 0);
  // The order matters: a corrected bread keeps its reliability flags, so a word such as 0x123
  // carries both marks and must take the corrected colour. Without any of the flags the text is
  // black.
  if (r->IsCorrected()) {
    color = s.CORRECTED_FONT_COLOR;
  } else if ((r->m_nDataType & DATA_TYPE_HIGH_RELIABILITY) != 0) {
    color = s.HIGH_RELIABILITY_FONT_COLOR;
  } else if ((r->m_nDataType & DATA_TYPE_LOW_RELIABILITY) != 0) {
    color = s.LOW_RELIABILITY_FONT_COLOR;
  }
  // Above the bread the text is aligned to the bottom of its rectangle, the side nearest the
  // bread.
  const int flags = (s.NAME_PRICE_ALIGN & 0xF) | (place.above ? KR_ALIGN_BOTTOM : 0);
  if (window == nullptr) return;
  const auto draw = [&](const QString& text, const QRect& where) {
    if (text.isEmpty() || where.isEmpty()) return;
    const mv::Rect rc = mv::Rect::FromQRect(where);
    // The outline goes first, so that the coloured text lies on top of it.
    window->DrawTextOutlineWnd(painter, text, flags, rc);
    window->DrawTextThickWnd(painter, text, flags, color, rc);
  };
  draw(name, place.name);
  draw(price, place.price);
}

// ----- Commands -----

void CKRCorrectView::OnCommand(int id, int code) {
  // Notifications with another code are ignored, so a command runs on code 0 alone.
  if (code != 0) return;
  switch (id) {
    case IDC_BTN_EXCLUDE: OnBnClickBtnExclude(); break;
    case IDC_BTN_SEARCH: OnBnClickBtnSearch(); break;
    case IDC_BTN_CORRECT_BACK: OnBnClickBtnBack(); break;
    case IDC_BTN_PREV: OnBnClickBtnPrev(); break;
    case IDC_BTN_NEXT: OnBnClickBtnNext(); break;
    case IDC_CANDIDATE_LIST: OnStnClickList(); break;
    default: break;
  }
}

void CKRCorrectView::UpdatePageLabel() {
  // Computes the page count afresh from the list, so it must be called after any change of the
  // count, the grid or the page.
  if (m_stcPage.isNull() || m_lstCandidate.isNull()) return;
  const int pages = KRPageCount(m_lstCandidate->m_nCount, m_lstCandidate->GetPerPage());
  m_stcPage->SetWindowText(KRPageLabel(m_lstCandidate->m_nPage, pages));
}

void CKRCorrectView::OnBnClickBtnPrev() {
  const int pages = KRPageCount(m_lstCandidate->m_nCount, m_lstCandidate->GetPerPage());
  // With no candidates there are 0 pages and the page stays; on page 0 of 2 it goes to 1.
  m_lstCandidate->m_nPage = KRPrevPage(m_lstCandidate->m_nPage, pages);
  m_lstCandidate->Redraw();
  UpdatePageLabel();
}

void CKRCorrectView::OnBnClickBtnNext() {
  const int pages = KRPageCount(m_lstCandidate->m_nCount, m_lstCandidate->GetPerPage());
  // From the last page it goes to the first: page 1 of 2 gives 2 % 2 = 0.
  m_lstCandidate->m_nPage = KRNextPage(m_lstCandidate->m_nPage, pages);
  m_lstCandidate->Redraw();
  UpdatePageLabel();
}

void CKRCorrectView::SettleAndReturn(CKRResultList& list) {
  CKRClientDoc* doc = GetDocument();
  // The tray is repriced before the snapshot, so the history entry holds the prices that go with
  // the correction. The lock is released before the switch, which runs the other screen's
  // activation.
  doc->RepriceTray(list);
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    doc->m_EditHistMan.AddHistOf(list, CUpdateHint(KR_HINT_SNAPSHOT));
  }
  GoToView(KR_VIEW_RECOGNIZE);
}

void CKRCorrectView::OnStnClickList() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnStnClickList"));
  CKRResultList& list = Tray();
  CKRResult* r = Tapped(list);
  // A pick needs a tapped bread and a single selection; in multi-select mode a click changes
  // nothing here.
  if (r == nullptr || m_lstCandidate->m_bMultiSelect != 0 || m_lstCandidate->m_setSelect.empty()) return;
  const int picked = *m_lstCandidate->m_setSelect.begin();
  // The index comes from the widget, so it is checked against the bread's own candidates before
  // use.
  if (picked < 0 || picked >= static_cast<int>(r->m_listCandidate.size())) return;
  mv::sound().PlaySoundFile(QDir(CKRUtility::GetModuleDir()).filePath(KR_SOUND_CLICK), true);
  {
    // The item and the data-type word change in one hold, so that painting does not pair the new
    // item with the old flags.
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    r->m_resultData = *r->m_listCandidate.GetAt(picked);
    // Runs on the word from before the pick: 0x101 becomes 0x121, and an excluded bread is taken
    // back into the sale.
    r->m_nDataType = KRPickWord(r->m_nDataType);
  }
  SettleAndReturn(list);
}

void CKRCorrectView::OnBnClickBtnExclude() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnExclude"));
  CKRResultList& list = Tray();
  CKRResult* r = Tapped(list);
  if (r == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    r->m_nDataType = KRExcludeWord(r->m_nDataType);
    // The bread falls back to its first candidate, so that an item picked earlier does not linger
    // on it; without candidates its data stays.
    if (!r->m_listCandidate.empty()) r->m_resultData = *r->m_listCandidate.begin();
  }
  SettleAndReturn(list);
}

void CKRCorrectView::OnBnClickBtnSearch() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickBtnSearch"));
  // The item list as a picker for the tapped bread: its back button returns
  // here, a pick corrects the bread and goes on to the recognition screen;
  // it lists the items on sale, with prices as the settings say.
  auto* itemList = mv::ScreenAt<KRItemListScreen>(KR_VIEW_ITEM_LIST);
  if (itemList == nullptr) {
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnSearch"), QStringLiteral("no item list screen: the search stays here"));
    return;
  }
  // The mode and the select target are set before the switch, so that the item list opens with
  // them in place.
  itemList->SetOpenMode(KR_VIEW_CORRECT, KR_VIEW_RECOGNIZE, true, false, true);
  itemList->SetSelectTarget(Settings().SHOW_PRICE_AT_ITEM_LIST);
  GoToView(KR_VIEW_ITEM_LIST);
}

// Leaves without repricing or a history entry, since nothing on the tray was changed.
void CKRCorrectView::OnBnClickBtnBack() { GoToView(KR_VIEW_RECOGNIZE); }

void KRRegisterCorrectView() {
  // Hands over a factory, so the view is built for the document it is called with.
  KRRegisterScreen(KR_VIEW_CORRECT, [](CKRClientDoc& doc) { return new CKRCorrectView(&doc); });
}
