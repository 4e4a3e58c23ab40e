/*
 * Lays out, paints and handles taps for a paged grid of picture cells, and keeps shrunken copies
 * of the pictures for quick repaints. SetGrid works out columns and rows, then CalcCellRects makes
 * one rectangle per cell; painting and hit testing both walk those rectangles and add the page
 * offset to get a cell index. DrawWnd paints the cells through virtual hooks that are empty in the
 * base class. DrawFitted asks the picture cache for a ready copy and stretches the picture itself
 * when there is none. A tap changes the selection first and then notifies the parent.
 */
#include "shell/ui/img_list.h"

#include "shell/text_format.h"

#include "foundation/app_context.h"

#include <QMouseEvent>
#include <opencv2/imgproc.hpp>
#include <QPainter>

#include <algorithm>

QString KRMonetaryUnitText(const QString& unit) {
  QString text = unit;
  // Pairs are replaced from left to right without looking at the result again, so "%%%" becomes
  // "%%" and a single "%" stays.
  text.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return text;
}

namespace {

// Whether a copy of the picture at that size can be kept: 8-bit pixels the
// painter shows, a share that keeps the picture's identity, and a size the
// picture is shrunk to or already has (an enlarged picture is stretched by
// the painter, as before).
bool CanKeepFitted(const cv::Mat& picture, const cv::Size& size) {
  // A matrix over outside memory has no reference count (u is null). Refusing it here lets
  // ForgetReleased read the count of each entry without a check.
  if (picture.empty() || picture.depth() != CV_8U || picture.u == nullptr) return false;
  const int channels = picture.channels();
  if (channels != 1 && channels != 3 && channels != 4) return false;
  if (size.width <= 0 || size.height <= 0) return false;
  const bool same = size.width == picture.cols && size.height == picture.rows;
  // Both sides must shrink: 400x300 to 200x300 is neither the same nor shrunk, so it is left to
  // the painter.
  const bool shrunk = size.width < picture.cols && size.height < picture.rows;
  return same || shrunk;
}

// Compares identity, not content: the same buffer seen through the same window. Two views into one
// buffer differ in data pointer, size or step and get separate entries.
bool SamePicture(const cv::Mat& a, const cv::Mat& b) {
  return a.u == b.u && a.data == b.data && a.rows == b.rows && a.cols == b.cols && a.type() == b.type() &&
         a.step[0] == b.step[0];
}

// The picture (already at its cell size) as the painter's 32-bit pixels:
// what the painter itself made of it on every draw (grey and colour get an
// opaque alpha; four channels are shown as B, G, R, X bytes).
QImage ToPainterPixels(const cv::Mat& picture) {
  QImage image(picture.cols, picture.rows, QImage::Format_RGB32);
  // This matrix wraps the image's own memory, so the conversions below write straight into it. Its
  // size and type must match their output, or OpenCV would allocate a new buffer and leave the
  // image unfilled. The row stride is passed because image rows may be padded.
  cv::Mat pixels(picture.rows, picture.cols, CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
  switch (picture.channels()) {
    case 1: cv::cvtColor(picture, pixels, cv::COLOR_GRAY2BGRA); break;
    case 3: cv::cvtColor(picture, pixels, cv::COLOR_BGR2BGRA); break;
    default: picture.copyTo(pixels); break;
  }
  return image;
}

}  // namespace

// Each picture has one entry with one fitted size, so asking for it at two sizes in turn refits it
// every time. The returned pointer holds only until the cache next changes, since adding or
// dropping entries can move them.
const QImage* KRFittedPictures::Get(const cv::Mat& picture, const cv::Size& size) {
  if (!CanKeepFitted(picture, size)) return nullptr;
  auto found = std::find_if(m_entries.begin(), m_entries.end(),
                            [&picture](const Entry& e) { return SamePicture(e.picture, picture); });
  if (found == m_entries.end()) {
    // Copies nobody needs go first; a copy still in use is dropped only if the list is full even
    // then.
    if (m_entries.size() >= m_limit) ForgetReleased();
    if (m_entries.size() >= m_limit) DropLeastRecent();
    found = m_entries.insert(m_entries.end(), Entry{picture, QImage(), 0});
  }
  // A new entry has a null image of width 0, and the size was checked to be positive, so it always
  // gets filled here.
  if (found->fitted.width() != size.width || found->fitted.height() != size.height) {
    if (size.width == picture.cols && size.height == picture.rows) {
      found->fitted = ToPainterPixels(picture);
    } else {
      // Bilinear: quick, and sharp enough at cell sizes.
      cv::resize(picture, m_reduced, size, 0, 0, cv::INTER_LINEAR);
      found->fitted = ToPainterPixels(m_reduced);
    }
  }
  found->lastUse = ++m_clock;
  return &found->fitted;
}

void KRFittedPictures::ForgetReleased() {
  // A count of one is this share alone: the owner has let the picture go.
  std::erase_if(m_entries, [](const Entry& e) { return e.picture.u->refcount <= 1; });
}

void KRFittedPictures::SetLimit(size_t limit) {
  // The minimum of 1 matters: with a limit of 0, Get would call DropLeastRecent on an empty list
  // and erase its end.
  m_limit = std::max<size_t>(limit, 1);
  while (m_entries.size() > m_limit) DropLeastRecent();
}

// The list must not be empty. The entry with the smallest clock value is the one whose copy was
// asked for longest ago.
void KRFittedPictures::DropLeastRecent() {
  m_entries.erase(std::min_element(m_entries.begin(), m_entries.end(),
                                   [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; }));
}

// The check pictures are kept by address, so the built-in pictures must outlive the list.
CKRImgList::CKRImgList(QWidget* parent)
    : CKRStatic(parent),
      m_pCheckOn(&KRBuiltInPicture(IDB_CHECK_ON)),
      m_pCheckOff(&KRBuiltInPicture(IDB_CHECK_OFF)) {
  m_nAlign = KR_ALIGN_VCENTER;
  m_crBack = m_crValid;
}

void CKRImgList::SetGrid(int width, int height) {
  // Only whole cells count, but never fewer than one: a width of 500 with cells of 180 gives 2
  // columns. The inner maximum guards against dividing by a cell width of 0.
  m_nCols = (m_nMode == KR_IMGLIST_COLUMN || width <= 0) ? 1 : std::max(1, width / std::max(1, m_nCellWidth));
  m_nRows = (m_nMode == KR_IMGLIST_ROW || height <= 0) ? 1 : std::max(1, height / std::max(1, m_nCellHeight));
  ClampPage();
}

void CKRImgList::ClampPage() {
  if (m_nCount <= 0) {
    m_nPage = 0;
    return;
  }
  const int perPage = GetPerPage();
  // Rounds up: 10 items at 4 per page make 3 pages, so page 3 becomes 2. With no grid pages is 0,
  // which turns page 0 into -1.
  const int pages = perPage > 0 ? (m_nCount + perPage - 1) / perPage : 0;
  if (m_nPage >= pages) m_nPage = pages - 1;
}

void CKRImgList::CalcCellRects(int left, int top, int right, int bottom) {
  m_arrCellRect.clear();
  // DrawWnd compares this with the rectangle it is given to tell whether the cells hide the list's
  // background.
  m_rcCells = {left, top, right, bottom};
  const int width = right - left;
  const int height = bottom - top;
  // SetGrid has to run first: with no columns or rows n is 0 and no cell is made.
  const int n = GetPerPage();
  if (n > 0) {
    switch (m_nMode) {
      case KR_IMGLIST_COLUMN:
        // The last cell runs to the edge and takes the division's remainder: a height of 100 in 3
        // cells gives 0-33, 33-66 and 66-100.
        for (int i = 0; i < n; ++i)
          m_arrCellRect.push_back(
              {left, top + i * (height / n), right, i == n - 1 ? bottom : top + (i + 1) * (height / n)});
        break;
      case KR_IMGLIST_ROW:
        for (int i = 0; i < n; ++i)
          m_arrCellRect.push_back(
              {left + i * (width / n), top, i == n - 1 ? right : left + (i + 1) * (width / n), bottom});
        break;
      default:
        // Cells are added row by row, so a place in the list is also the position on the page that
        // drawing and tapping rely on.
        for (int r = 0; r < m_nRows; ++r) {
          const int cellTop = top + r * (height / m_nRows);
          const int cellBottom = r == m_nRows - 1 ? bottom : top + (r + 1) * (height / m_nRows);
          for (int c = 0; c < m_nCols; ++c) {
            const int cellLeft = left + c * (width / m_nCols);
            const int cellRight = c == m_nCols - 1 ? right : left + (c + 1) * (width / m_nCols);
            m_arrCellRect.push_back({cellLeft, cellTop, cellRight, cellBottom});
          }
        }
        break;
    }
  }
  // Fitted copies for this page and its two neighbours (what a paging
  // owner keeps of its pictures).
  m_fitted.SetLimit(static_cast<size_t>(std::max(3 * n, 8)));
  // Comes last so that an override finds the cell rectangles ready.
  CreateCellButtons(mv::Rect{left, top, right, bottom});
}

// The cell index is looked up as a data index without mapping, which fits the base GetDataIndex,
// where the two are equal.
bool CKRImgList::IsSelected(int cell) const { return IsValidIndex(cell) && m_setSelect.count(cell) != 0; }

bool CKRImgList::SetSelect(int dataIndex) {
  if (dataIndex < 0) {
    m_setSelect.clear();
  } else if (!IsValidIndex(dataIndex)) {
    return false;
  } else if (m_bMultiSelect) {
    // erase returns 0 when the index was not selected, which makes this a toggle: with {2, 5}
    // selected, 5 leaves {2}, and 5 again restores {2, 5}.
    if (!m_setSelect.erase(dataIndex)) m_setSelect.insert(dataIndex);
  } else {
    m_setSelect = {dataIndex};
  }
  Redraw();
  return true;
}

void CKRImgList::SetShowPrice(bool on) {
  m_bShowPrice = on ? 1 : 0;
  if (!on) return;
  // The values are copied now, so a later change in the settings shows only after another call.
  // With no store the present values stay.
  if (const CKRSettings* settings = KRSettings()) {
    m_strUnit = settings->GetMonetaryUnit();
    m_nPriceDecimals = settings->DECIMAL_PLACES;
    m_nPriceRound = settings->TAX_ROUND_TYPE;
  }
}

int CKRImgList::DrawWnd(QPainter& painter, const mv::Rect& rect) {
  if (!IsWindowVisible()) return 0;
  m_fitted.ForgetReleased();
  const int perPage = GetPerPage();
  // The cells fill their own background; the list's is seen only where no
  // cell is painted.
  const bool cellsCover = m_nPage >= 0 && perPage > 0 && static_cast<int>(m_arrCellRect.size()) == perPage &&
                          rect.left == m_rcCells.left && rect.top == m_rcCells.top &&
                          rect.right == m_rcCells.right && rect.bottom == m_rcCells.bottom;
  if (m_bFill && !cellsCover) painter.fillRect(rect.ToQRect(), KRToQColor(m_crBack));
  if (m_nPage >= 0) {
    // Both bounds are needed because the columns and rows can change before the cell rectangles
    // are laid out again.
    for (int pos = 0; pos < perPage && pos < static_cast<int>(m_arrCellRect.size()); ++pos)
      DrawCellFrame(painter, m_nPage * perPage + pos, m_arrCellRect[pos]);
  }
  DrawCellButtons(painter, rect);
  if (m_bFrame && m_nFrameWidth > 0) {
    KRFrameRect(painter, rect, m_nFrameWidth, m_crFrame);
    painter.save();
    painter.setPen(QPen(KRToQColor(m_crFrame), m_nFrameWidth, Qt::SolidLine, Qt::FlatCap));
    // Each cell adds only its bottom and right lines; its left and top come from a neighbour or
    // the outer frame.
    for (const mv::Rect& cell : m_arrCellRect) {
      painter.drawLine(QPoint(cell.left, cell.bottom), QPoint(cell.right, cell.bottom));
      painter.drawLine(QPoint(cell.right, cell.top), QPoint(cell.right, cell.bottom));
    }
    painter.restore();
  }
  return 1;
}

// Paints in layers: caption background, caption, area background, picture, selection frame,
// dividing line. Each covers what lies below, so the selection frame must follow the picture.
void CKRImgList::DrawCellFrame(QPainter& painter, int cell, const mv::Rect& cellRect) {
  if (cell < 0) return;
  const bool valid = IsValidIndex(cell);
  const bool selected = IsSelected(cell);
  const QColor cellColor = KRToQColor(valid ? m_crValid : m_crEmpty);
  const mv::Rect caption{cellRect.left, cellRect.top, cellRect.right, cellRect.top + m_nCaptionHeight};
  if (selected) {
    // A selected caption is filled even when m_bFill is off.
    painter.fillRect(caption.ToQRect(), m_bHighlight ? KRToQColor(m_crSelect) : cellColor);
  } else if (m_bFill) {
    painter.fillRect(caption.ToQRect(), cellColor);
  }
  if (valid) {
    // Without highlighting a selected caption keeps the ordinary text colour.
    const KRColor highlight = m_crCaptionHighlight;
    // CaptionColor reads this member for selected cells, so it is swapped just for the
    // DrawCellBack call and put back straight after.
    if (!m_bHighlight) m_crCaptionHighlight = m_crText;
    DrawCellBack(painter, caption, cell);
    m_crCaptionHighlight = highlight;
  }
  const mv::Rect area{cellRect.left, caption.bottom, cellRect.right, cellRect.bottom};
  if (m_bFill) painter.fillRect(area.ToQRect(), cellColor);
  if (valid) DrawCell(painter, area, cell);
  if (selected && m_bHighlight) KRFrameRect(painter, area, m_nSelectWidth, m_crSelect);
  if (m_bFrame && m_nFrameWidth > 0) {
    painter.save();
    painter.setPen(QPen(KRToQColor(m_crFrame), m_nFrameWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPoint(caption.left, caption.bottom), QPoint(caption.right, caption.bottom));
    painter.restore();
  }
}

mv::Rect CKRImgList::CornerMarkRect(const mv::Rect& area, int inset, const QImage& picture) const {
  // With the area's right at 200, its top at 30, an inset of 5 and a side of 30, the box is 165,
  // 35, 195, 65. A smaller picture shrinks the box instead of being enlarged.
  const int side = std::min({m_nMarkSize, picture.width(), picture.height()});
  return {area.right - inset - side, area.top + inset, area.right - inset, area.top + inset + side};
}

void CKRImgList::DrawCheckMark(QPainter& painter, const mv::Rect& area, bool selected) {
  if (!m_bCheckMark) return;
  const QImage* picture = selected ? m_pCheckOn : m_pCheckOff;
  const int inset = static_cast<int>(m_nSelectWidth + 0.5);
  // The box is measured from the checked picture in both states, so the mark keeps its place when
  // the selection changes.
  const mv::Rect box = CornerMarkRect(area, inset, *m_pCheckOn);
  KRDrawPicture(painter, m_keyedCheck[selected ? 0 : 1].Get(picture, KR_KEY_RED),
                KRFitRect(box, picture->width(), picture->height()));
}

void CKRImgList::DrawNoImage(QPainter& painter, const mv::Rect& area) {
  DrawTextThickWnd(painter, QStringLiteral("No Image"), KR_ALIGN_HCENTER | KR_ALIGN_VCENTER, m_crText, area);
}

void CKRImgList::DrawFitted(QPainter& painter, const cv::Mat& picture, const mv::Rect& area) {
  const mv::Rect fitted = KRFitRect(area, picture.cols, picture.rows);
  // Shrunk and converted once, then blitted: the painter would convert the
  // whole picture to its own format and filter it on every draw.
  if (const QImage* kept = m_fitted.Get(picture, cv::Size(fitted.Width(), fitted.Height()))) {
    painter.drawImage(QPoint(fitted.left, fitted.top), *kept);
    return;
  }
  m_cell.Share(picture);
  m_cell.StretchToDC(painter, fitted);
  // Released after each draw so that the wrapper holds no picture between draws.
  m_cell.Release();
}

void CKRImgList::DrawPrice(QPainter& painter, double price, const mv::Rect& box, const QFont& font) {
  const QString text = KRMonetaryUnitText(m_strUnit) + FormatPrice(price, m_nPriceDecimals, m_nPriceRound);
  DrawTextOutlined(text, 0, box, font, m_nOutlineWidth, m_crOutline, m_crText, m_nThickness, painter);
}

void CKRImgList::mouseReleaseEvent(QMouseEvent* event) {
  if (!AdmitMouse(event) || event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  OnLButtonUp(pos.x(), pos.y());
}

void CKRImgList::OnLButtonUp(int x, int y) {
  if (!m_arrCellRect.empty()) {
    // Cell rectangles are in the parent's coordinates; the list's window
    // starts at the first cell.
    const int dx = m_arrCellRect.front().left;
    const int dy = m_arrCellRect.front().top;
    for (size_t pos = 0; pos < m_arrCellRect.size(); ++pos) {
      const mv::Rect& r = m_arrCellRect[pos];
      // Right and bottom edges are excluded, so a tap on a shared edge belongs to one cell. With
      // cells 100-190 and 190-280, dx is 100 and x = 90 falls in the second.
      if (x < r.left - dx || x >= r.right - dx || y < r.top - dy || y >= r.bottom - dy) continue;
      const int data = GetDataIndex(static_cast<int>(pos) + m_nPage * GetPerPage());
      // A tap on an empty cell does nothing.
      if (data < 0 || data >= m_nCount) return;
      if (m_bMultiSelect) {
        if (!m_setSelect.erase(data)) m_setSelect.insert(data);
      } else {
        m_setSelect = {data};
      }
      Redraw();
      break;
    }
  }
  // The parent is told after the selection has changed, so it can read the new one. A tap inside
  // the control but outside the cells also reaches this line.
  if (HitTest(x, y)) NotifyParent();
}
