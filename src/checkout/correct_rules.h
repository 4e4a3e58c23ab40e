#pragma once
// The correction screen's decisions, free of widgets: the data-type word of a
// pick or an exclusion, the paging of the candidate grid and the zoom on the
// tapped bread.

#include <QRect>
#include <QString>

// A pick keeps the record kind (bits 0-1) and the reliability flags, clears
// excluded and every other bit, and marks the result corrected.
int KRPickWord(int word);
// An exclusion keeps the same bits and sets both excluded and corrected.
int KRExcludeWord(int word);

// Pages of count candidates at cellsPerPage a page; 0 without cells.
int KRPageCount(int count, int cellsPerPage);
// The previous and next page, wrapping around; page unchanged with 0 pages.
int KRPrevPage(int page, int pages);
int KRNextPage(int page, int pages);
// "1/2頁": the current page (the smaller of page + 1 and the page count)
// and the page count; "0/0頁" without pages.
QString KRPageLabel(int page, int pages);

// Where the tray image is drawn: its rectangle on the screen and the scale
// from image to screen pixels (the drawing offset is the rectangle's corner).
struct KRZoomPlacement {
  QRect image;
  double scale = 0.0;
};

// The image fitted (aspect kept, centred) into the client area cx x cy and,
// when a bread is tapped (its bounding box in image pixels, right and bottom
// exclusive, not empty), zoomed out just enough for the bread to fit the
// image area (0, 0, areaWidth, areaHeight) less 5 % on every side, never
// below the scale at which the whole image fits that area along the limiting
// side, then moved so the bread is centred in the area, with the image's
// edges pulled in where they would leave a gap. Sizes in screen pixels.
KRZoomPlacement KRZoomOnRegion(int cx, int cy, int areaWidth, int areaHeight, int imageWidth, int imageHeight,
                               const QRect* region);

// Where the correction screen writes the tapped bread's name and price.
struct KRCandidateTextPlacement {
  QRect name;   // empty when no name is shown
  QRect price;  // empty when no price is shown
  bool above = false;
};

// The name stacked on the price, a margin apart, just above the bread's
// box (screen pixels) when there is more room above it within free than
// below, else just below; each aligned to the box by align (NAME_PRICE_ALIGN
// low four bits: 0 left, 1 centre, 2 right); both moved back inside free
// when they stick out at its left or right. An empty size: no such text.
KRCandidateTextPlacement KRPlaceCandidateText(const QRect& box, const QRect& free, int margin, const QSize& nameSize,
                                              const QSize& priceSize, int align);
