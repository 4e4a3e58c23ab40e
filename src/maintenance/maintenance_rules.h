#pragma once
// The decisions of the maintenance and master-data screens as plain
// functions, free of widgets: what the menu shows and where, how the item
// form checks its texts, learning levels and the item list's filters, the
// count and page texts and paging, the item search, the sales marks, the
// day-file range of the recognition-data editor and the learning-result
// screen's busy states. The screens call them; the tests check them without
// a display.

#include "model/item.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <set>
#include <vector>

class CKRSettings;

namespace mv::maint {

// ----- Maintenance menu -----

enum MenuButton {
  kMenuRegist,
  kMenuItemMaster,
  kMenuShoot,
  kMenuSales,
  kMenuLinkPos,
  kMenuProvideService,
  kMenuSync,
  kMenuBack,
  kMenuLearningResult,
  kMenuCameraSetting,
  kMenuEnvironmentSetting,
  kMenuClose,
  kMenuShutdown,
  kMenuButtonCount
};

struct MenuContext {
  bool parent = false;
  int childCount = 0;
  bool linkMode = false;
  bool fixedLinkType = false;  // link type VINX, MVPOS or COINMASTERS
  bool posLinkUsable = false;  // IsLinkPos and a link folder
  bool headOfficeDownload = false;  // PROVIDE_SERVICE_TYPE bit 0
  bool maintenanceMode = false;
  bool showCloseButton = false;
  bool HasChildren() const { return parent && childCount > 0; }
  static MenuContext FromSettings(const CKRSettings& settings, bool maintenanceMode);
};

// A cell of the menu's two-column, three-row grid; column -1: no cell.
struct MenuCell {
  int column = -1;
  int row = -1;
};

struct MenuPlan {
  std::array<bool, kMenuButtonCount> shown{};
  std::array<MenuCell, kMenuButtonCount> cell{};
};

MenuPlan PlanMenu(const MenuContext& context);

// ----- Item master form -----

enum class ItemField { None, Code, Name, Reading, Price };

struct ItemTexts {
  QString code;
  QString name;
  QString reading;
  QString price;
};

struct ItemCheck {
  bool ok = false;
  ItemField focus = ItemField::None;  // the edit that gets the focus
  QString message;                    // shown with the error icon
  QString code;                       // the code as padded (written back into the edit)
};

// Reads a price as "%lf" reads it, "." whatever the locale: the longest
// readable number at the start ("12xx" gives 12). False for no number, and
// for infinities and NaN, which no check could bound.
bool ParsePrice(const QString& text, double* value);

// The code with CODE_ZERO_PADDING applied (neither empty nor already
// maxDigits long: left-padded with "0").
QString PadItemCode(const QString& code, int zeroPadding, int maxDigits);

// Validation in the form's order; each value passing its own check is copied
// into item at once, so a fault leaves the values before it copied. Without
// report nothing is checked (an unreadable price gives -1). codeExists tells
// whether the item master already holds a code (asked only for a new item).
ItemCheck ValidateItem(const ItemTexts& texts, bool report, bool newItem, int zeroPadding, int maxDigits,
                       const std::function<bool(const QString&)>& codeExists, CKRItem& item);

// What the item-master mode changes on the form.
struct ItemFormPlan {
  bool codeReadOnly = false;
  bool otherReadOnly = false;  // name, reading, price
  ItemField focus = ItemField::None;
  bool showDelete = false;
  bool showEditLearnData = false;
  bool showHeadOffice = false;
  bool showCapture = false;
  bool levelMark = false;  // the learning-level place in the learning row
  int leaveView = 4;       // Back and Save
  bool changeStates = true;  // other mode values leave the states alone
};
ItemFormPlan PlanItemForm(int mode, bool linkMode, int provideServiceType, bool cameraAvailable,
                          bool showCameraButton);

// ----- Item lists, levels and filters -----

// Copies of the items whose pictures share the source's buffers (a picture
// is replaced, never drawn into).
void ShareCopy(const CKRItemList& source, CKRItemList& target);
CKRItem ShareCopyItem(const CKRItem& source);

struct LevelFilter {
  bool bad = false;
  bool notTooBad = false;
  bool good = false;
  bool noPicture = false;
};

bool PassesLevel(int level, const LevelFilter& filter);
// The items of source that pass, in order (pictures shared). pictureExists is
// asked only with the no-picture box ticked.
void FilterItems(const CKRItemList& source, const LevelFilter& filter,
                 const std::function<bool(const QString& code)>& pictureExists, CKRItemList& shown);

// The item list's icon switches and title by mode (back view 3 or 8 selects).
struct ItemListPlan {
  bool selection = false;
  bool icons[4] = {false, false, false, false};  // thumbnail, learn, edit, upload
};
ItemListPlan PlanItemList(int backView, bool parent, int provideServiceType);

// ----- Count, pages and paging -----

int PageCount(int cells, int perPage);
QString CountText(int cells);
QString PageText(int page, int cells, int perPage);
// The page after a prev (delta -1) or next (+1), wrapping; page itself when
// there is no page.
int WrapPage(int page, int pages, int delta);

// ----- Search -----

struct SearchText {
  QString text;      // as typed
  QString hiragana;  // ToHiragana
  QString full;      // ToFullWidth
};
SearchText PrepareSearch(const QString& text);

// The item list's search over the grid's cells: names, their full-width
// forms, readings and codes, prepared once per bound list.
class ItemSearch {
 public:
  void Prepare(const CKRItemList& items);
  bool Matches(int itemIndex, const SearchText& search) const;
  // Whether any prepared item matches, testing them in list order.
  bool MatchesAny(const SearchText& search) const;
  // The cell after start that matches, wrapping once; -1 when none.
  // itemOfCell gives the list index shown in a cell.
  template <class ItemOfCell>
  int FindNext(int count, int start, ItemOfCell&& itemOfCell, const SearchText& search) const {
    if (count <= 0 || search.text.isEmpty()) return -1;
    for (int k = 1; k <= count; ++k) {
      const int cell = (start + k) % count;
      if (Matches(itemOfCell(cell), search)) return cell;
    }
    return -1;
  }

 private:
  const CKRItemList* items_ = nullptr;
  std::vector<QString> fullNames_;
};

// The start cell: the selected item's cell, 0 when it is on none, count - 1
// without a selection.
int SearchStart(int count, int selectedItem, const std::function<int(int cell)>& itemOfCell);

// ----- Sales marks -----

// The items of source whose recognition-target flag is set (pictures shared).
void FlaggedItems(const CKRItemList& source, CKRItemList& shown);
// The indices of bound whose flag is set.
std::set<int> MarkedIndices(const CKRItemList& bound);
// Writes the grid's marks into source: bound to shown (the box ticked) by
// code, else by position.
void WriteMarks(CKRItemList& source, const CKRItemList& shown, bool boundToShown, const std::set<int>& selected);
// Copies the flags of source into the master's items of the same codes.
void CopyFlagsToMaster(const CKRItemList& source, CKRItemList& master);

// ----- Recognition-data editor -----

// The day of a sample file: the part of its base name after the last "_",
// read as a decimal number; false without "_" or number.
bool SampleFileDay(const QString& path, int* day);
// The files whose day lies in from..to (yyyymmdd), in listing order.
QStringList SampleFilesInRange(const QStringList& files, int from, int to);

// ----- Learning result screen -----

struct LearningButtons {
  bool back = true;
  bool reflect = false;
  bool del = false;
  bool correct = false;
};
// The buttons on show: busy (auto-reflect or a worker running) hides reflect
// and delete.
LearningButtons LearningButtonsOnShow(bool autoReflect, bool workerRunning);

// ----- Menu back button -----

struct MenuBackPlan {
  bool ask = false;         // question 40441
  bool distribute = false;  // on Yes
  bool reflect = false;     // on Yes: the learning result screen
};
MenuBackPlan PlanMenuBack(bool reflectPending, bool syncPending, bool hasChildren);

// The menu's import message: 40257, or 40353 and the first ten new items.
QString ImportMessage(int newItemFlag, const CKRItemList& newItems);

}  // namespace mv::maint
