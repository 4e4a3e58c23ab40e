#pragma once
// The layout lengths of the result painter (CKRViewData) by the names the
// screens use. The painter keeps them by number; each is its value on the
// 1024 x 768 base layout times the screen's layout scale (see CalcLayout).
//
//   const int m = view.Length(KR_LEN_MARGIN);
//   const int title = view.Length(KR_LEN_TITLE_HEIGHT);
//   const int cellWidth = view.ListLength(KR_LIST_ITEM_CELL_WIDTH);

// Scaled lengths: index into CKRViewData::m_nLength.
enum KRLength {
  KR_LEN_MARGIN = 0,          // 16, never below 2: margins and gaps (M)
  KR_LEN_WIDTH_200 = 1,       // 200: short edit and combo width (W200)
  KR_LEN_WIDTH_480 = 2,       // 480: long edit and combo width (W480)
  KR_LEN_WIDTH_300 = 3,       // 300: heading label width (W300)
  KR_LEN_EDIT_HEIGHT = 4,     // 40: edits and combo boxes (He)
  KR_LEN_WIDTH_160 = 5,       // 160: short label width (W160)
  KR_LEN_6 = 6,               // 300
  KR_LEN_CONTROL_HEIGHT = 7,  // 42: labels, buttons, check boxes, a text line (Hc, L)
  KR_LEN_MESSAGE_WIDTH = 8,   // 720: message box width
  KR_LEN_MESSAGE_HEIGHT = 9,  // 200: message box height
  KR_LEN_10 = 10,             // 0
  KR_LEN_TITLE_HEIGHT = 11,   // 70: the title bar (Ht, T)
  KR_LEN_12 = 12,             // 200
  KR_LEN_TEXT_INSET = 13,     // 10, never below 10: text inset of the controls
  KR_LEN_CORNER_WIDTH = 14,   // 20: button corner ellipse width
  KR_LEN_CORNER_HEIGHT = 15,  // 20: button corner ellipse height
  KR_LEN_BORDER_WIDTH = 16,   // 3, never below 1: button border width
  KR_LEN_COUNT = 17
};

// List lengths: index into CKRViewData::m_nListLength (and the base ones),
// computed by the screen base from the settings' list sizes.
enum KRListLength {
  KR_LIST_CORRECT_WIDTH = 1,         // the correction screen's right column
  KR_LIST_CORRECT_CELL_WIDTH = 2,    // a correction-list cell
  KR_LIST_CORRECT_CELL_HEIGHT = 3,
  KR_LIST_ITEM_CELL_WIDTH = 4,       // an item-grid cell
  KR_LIST_ITEM_CELL_HEIGHT = 5,
  KR_LIST_QUARTER_HEIGHT_6 = 6,      // a quarter of the screen height (6 to 9)
  KR_LIST_QUARTER_HEIGHT_7 = 7,
  KR_LIST_QUARTER_HEIGHT_8 = 8,
  KR_LIST_QUARTER_HEIGHT_9 = 9,
  KR_LIST_RECOG_CELL_WIDTH = 10,     // a recognition-sample grid cell
  KR_LIST_RECOG_CELL_HEIGHT = 11,
  KR_LIST_LENGTH_COUNT = 12          // index 0 is not used
};
