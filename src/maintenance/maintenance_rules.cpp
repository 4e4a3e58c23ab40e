/*
 * Holds the decisions of the maintenance screens apart from their controls: settings, texts and
 * item lists go in, and plans, messages or filtered lists come out. A screen asks for a plan and
 * applies it itself, as the learning result screen does with LearningButtonsOnShow. The groups for
 * menu, item form, lists, search, marks and sample files hardly depend on each other, apart from
 * the shared item copy. ItemSearch alone keeps state between calls and must be prepared before it
 * can match.
 */
#include "maintenance/maintenance_rules.h"

#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "shell/string_table.h"
#include "shell/text_format.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace mv::maint {

// ----- Maintenance menu -----

MenuContext MenuContext::FromSettings(const CKRSettings& s, bool maintenanceMode) {
  MenuContext c;
  c.parent = s.IS_PARENT != 0;
  c.childCount = s.CHILD_COUNT;
  c.linkMode = s.IsLinkMode();
  c.fixedLinkType = s.IsLinkTypeVinx() || s.IsLinkTypeMVPOS() || s.IsLinkTypeCoinmasters();
  // A link type without a path does not count as usable, and the menu then offers kMenuRegist in
  // place of kMenuLinkPos.
  c.posLinkUsable = s.IsLinkPos() && !s.GetLinkPath().isEmpty();
  c.headOfficeDownload = (s.PROVIDE_SERVICE_TYPE & 0x1) != 0;
  c.maintenanceMode = maintenanceMode;
  c.showCloseButton = s.SHOW_CLOSE_BUTTON != 0;
  return c;
}

MenuPlan PlanMenu(const MenuContext& c) {
  MenuPlan p;
  const bool fixedInLink = c.linkMode && c.fixedLinkType;
  const bool closeWanted = c.showCloseButton || c.maintenanceMode;
  // These two exclude each other through posLinkUsable: a parent sees exactly one of them, or
  // neither when a fixed link type runs in link mode.
  p.shown[kMenuRegist] = c.parent && !c.posLinkUsable && !fixedInLink;
  p.shown[kMenuLinkPos] = c.parent && c.posLinkUsable && !fixedInLink;
  p.shown[kMenuShoot] = !c.parent;
  p.shown[kMenuItemMaster] = c.parent;
  p.shown[kMenuSales] = c.parent && !c.linkMode;
  p.shown[kMenuProvideService] = c.parent && c.headOfficeDownload;
  p.shown[kMenuSync] = c.HasChildren();
  p.shown[kMenuBack] = true;
  p.shown[kMenuLearningResult] = true;
  p.shown[kMenuCameraSetting] = !c.linkMode && !c.maintenanceMode;
  p.shown[kMenuEnvironmentSetting] = !c.linkMode;
  // Outside link mode exactly one of close and shutdown is shown; in link mode neither is.
  p.shown[kMenuClose] = !c.linkMode && closeWanted;
  p.shown[kMenuShutdown] = !c.linkMode && !closeWanted;

  if (!c.parent) {
    p.cell[kMenuShoot] = {0, 0};
    p.cell[kMenuLearningResult] = {1, 0};
    return p;
  }
  p.cell[kMenuItemMaster] = {0, 0};
  p.cell[kMenuLearningResult] = {0, 1};
  if (p.shown[kMenuSales]) p.cell[kMenuSales] = {0, 2};
  int row = 0;
  // Shown buttons close up without gaps. With regist, provide service and sync shown, they get {1,
  // 0}, {1, 1} and {1, 2}; without provide service, sync moves up to {1, 1}. As regist and link
  // exclude each other, three rows are enough.
  for (MenuButton b : {kMenuRegist, kMenuLinkPos, kMenuProvideService, kMenuSync}) {
    if (p.shown[b] && row < 3) p.cell[b] = {1, row++};
  }
  return p;
}

// ----- Item master form -----

bool ParsePrice(const QString& text, double* value) {
  // "%lf": blanks, a sign, digits with one optional point, an optional
  // exponent; the longest such prefix is the number.
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n && text[i].isSpace()) ++i;
  const int start = i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  int digits = 0;
  while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i, ++digits;
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i, ++digits;
  }
  // Digits on both sides of the point count together, so ".5" passes this test while "-" or "."
  // alone fails.
  if (digits == 0) return false;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    int j = i + 1;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
    int expDigits = 0;
    while (j < n && text[j] >= u'0' && text[j] <= u'9') ++j, ++expDigits;
    // The exponent is taken only if it has digits: "12e3" reads as 12000, but "12e" falls back to
    // 12.
    if (expDigits > 0) i = j;
  }
  bool ok = false;
  // Text after the number is ignored, so "12abc" gives 12. The C locale keeps the point as decimal
  // sign whatever the system's language is.
  const double v = QLocale::c().toDouble(text.mid(start, i - start), &ok);
  // A number too large for a double, such as "1e999", is refused. On any failure the caller's
  // value stays untouched.
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

QString PadItemCode(const QString& code, int zeroPadding, int maxDigits) {
  if (zeroPadding == 0 || code.isEmpty() || code.size() == maxDigits) return code;
  const QString padded = CKRUtility::PadZero(maxDigits, code);
  // An empty result from PadZero means there is nothing usable, so the code is kept as typed
  // rather than lost.
  return padded.isEmpty() ? code : padded;
}

namespace {

ItemCheck Fault(ItemField field, const QString& message, const QString& code) {
  ItemCheck c;
  c.focus = field;
  c.message = message;
  c.code = code;
  return c;
}

}  // namespace

// Checks code, name, reading and price in that order and stops at the first fault, with the field
// to focus. Each field is written once its check has passed, so after a fault in the name the item
// already holds the new code. Without report no check fails: all fields are written, and an
// unreadable price becomes -1.
ItemCheck ValidateItem(const ItemTexts& t, bool report, bool newItem, int zeroPadding, int maxDigits,
                       const std::function<bool(const QString&)>& codeExists, CKRItem& item) {
  const QString code = PadItemCode(t.code, zeroPadding, maxDigits);
  if (report) {
    if (code.isEmpty()) return Fault(ItemField::Code, LoadKRString(40223), code);
    // Only a new item can clash; an existing one would find its own code. An empty codeExists
    // skips the check.
    if (newItem && codeExists && codeExists(code)) {
      const QString what = LoadKRString(40120) + QStringLiteral(" %1 ").arg(code);
      return Fault(ItemField::Code, LoadKRString(40133).replace(QStringLiteral("%s"), what), code);
    }
  }
  item.m_strItemCode = code;
  if (report && t.name.isEmpty()) return Fault(ItemField::Name, LoadKRString(40224), code);
  item.m_strItemName = t.name;
  if (report && t.reading.isEmpty()) return Fault(ItemField::Reading, LoadKRString(40225), code);
  item.m_strSortString = t.reading;
  double price = -1.0;
  const bool readable = ParsePrice(t.price, &price);
  if (!readable) price = -1.0;
  if (report) {
    // Tested before readability, since an empty text is unreadable too and would get the wrong
    // message. Both limits are allowed: 0 and 999999.99 pass, 1000000 does not.
    if (t.price.isEmpty()) return Fault(ItemField::Price, LoadKRString(40226), code);
    if (!readable) return Fault(ItemField::Price, LoadKRString(40232), code);
    if (price < 0) return Fault(ItemField::Price, LoadKRString(40237).replace(QStringLiteral("%d"), QStringLiteral("0")), code);
    if (price > 999999.99) {
      return Fault(ItemField::Price, LoadKRString(40137).replace(QStringLiteral("%s"), QStringLiteral("999999.99")), code);
    }
  }
  item.m_dUnitPrice = price;
  ItemCheck ok;
  ok.ok = true;
  ok.code = code;
  return ok;
}

ItemFormPlan PlanItemForm(int mode, bool linkMode, int provideServiceType, bool cameraAvailable,
                          bool showCameraButton) {
  ItemFormPlan p;
  // Any mode but 0 counts as editing. Modes other than 0 and 1 also clear changeStates and leave
  // the read-only flags and the focus at their defaults.
  const bool edit = mode != 0;
  p.showCapture = cameraAvailable && showCameraButton;
  p.showDelete = edit && !linkMode;
  p.showEditLearnData = edit;
  p.showHeadOffice = edit && (provideServiceType & 0x1) != 0;
  p.levelMark = edit;
  p.leaveView = edit ? 6 : 4;
  if (mode == 0) {
    p.codeReadOnly = linkMode;
    p.otherReadOnly = linkMode;
    // In link mode the fields are read-only, so none takes the focus.
    p.focus = linkMode ? ItemField::None : ItemField::Code;
  } else if (mode == 1) {
    p.codeReadOnly = true;
    p.otherReadOnly = linkMode;
    p.focus = linkMode ? ItemField::None : ItemField::Name;
  } else {
    p.changeStates = false;
  }
  return p;
}

// ----- Item lists, levels and filters -----

CKRItem ShareCopyItem(const CKRItem& source) {
  CKRItem item;
  item.Copy(source, false);
  item.m_imgItem = source.m_imgItem;  // shares the buffer
  return item;
}

void ShareCopy(const CKRItemList& source, CKRItemList& target) {
  // Source and target must be different lists: clearing the target would otherwise empty the
  // source before it is copied. The same holds for FilterItems and FlaggedItems.
  target.Clear();
  target.reserve(source.size());
  for (const CKRItem& item : source) target.push_back(ShareCopyItem(item));
}

bool PassesLevel(int level, const LevelFilter& f) {
  // No box ticked means no filter, so items of any level pass. With bad and good ticked, levels 1
  // and 3 pass, while 2 and values outside 1 to 3 do not.
  if (!f.bad && !f.notTooBad && !f.good) return true;
  return (level == 1 && f.bad) || (level == 2 && f.notTooBad) || (level == 3 && f.good);
}

void FilterItems(const CKRItemList& source, const LevelFilter& filter,
                 const std::function<bool(const QString& code)>& pictureExists, CKRItemList& shown) {
  shown.Clear();
  for (const CKRItem& item : source) {
    if (!PassesLevel(item.m_nLearningLevel, filter)) continue;
    // Keeps only items that lack a picture; without a pictureExists function this filter has no
    // effect.
    if (filter.noPicture && pictureExists && pictureExists(item.m_strItemCode)) continue;
    shown.push_back(ShareCopyItem(item));
  }
}

ItemListPlan PlanItemList(int backView, bool parent, int provideServiceType) {
  ItemListPlan p;
  // Opened from these two views, one of them the learning result screen (8), the list serves for
  // selection and sets no icons.
  p.selection = backView == 3 || backView == 8;
  if (p.selection) return p;
  p.icons[1] = true;
  p.icons[0] = parent;
  p.icons[2] = parent;
  // Both bits are needed: 0x21 shows this icon, 0x01 or 0x20 alone does not.
  p.icons[3] = parent && (provideServiceType & 0x01) != 0 && (provideServiceType & 0x20) != 0;
  return p;
}

// ----- Count, pages and paging -----

int PageCount(int cells, int perPage) {
  if (perPage < 1 || cells <= 0) return 0;
  // Rounds up: 13 cells at 6 per page give 18 / 6 = 3 pages, and 12 cells give 17 / 6 = 2.
  return (cells + perPage - 1) / perPage;
}

QString CountText(int cells) { return FormatInteger(cells) + LoadKRString(40108); }

QString PageText(int page, int cells, int perPage) {
  const int pages = PageCount(cells, perPage);
  // The page counts from 0 but is shown from 1. The cap makes an empty list read 0/0 instead of
  // 1/0.
  const int current = std::min(page + 1, pages);
  return FormatInteger(current) + QLatin1Char('/') + FormatInteger(pages) + LoadKRString(40079);
}

int WrapPage(int page, int pages, int delta) {
  if (pages < 1) return page;
  // The remainder keeps the sign of a negative number in C++, so pages is added and the remainder
  // taken again: from page 0 of 3 with delta -1, -1 becomes 2. The test above also avoids a
  // division by zero.
  return ((page + delta) % pages + pages) % pages;
}

// ----- Search -----

SearchText PrepareSearch(const QString& text) {
  // Each form has its own counterpart in Matches: the plain text meets name and code, hiragana the
  // sort string, full width the converted name.
  return {text, CKRUtility::ToHiragana(text), CKRUtility::ToFullWidth(text)};
}

void ItemSearch::Prepare(const CKRItemList& items) {
  // Only the address is kept, so the list must outlive the search. After items are added, removed
  // or reordered, Prepare must run again, because fullNames_ is paired with the list by index.
  items_ = &items;
  fullNames_.clear();
  fullNames_.reserve(items.size());
  for (const CKRItem& item : items) fullNames_.push_back(CKRUtility::ToFullWidth(item.m_strItemName));
}

bool ItemSearch::Matches(int index, const SearchText& s) const {
  if (items_ == nullptr || index < 0 || index >= static_cast<int>(fullNames_.size())) return false;
  const CKRItem& item = (*items_)[index];
  return item.m_strItemName.contains(s.text) || fullNames_[index].contains(s.full) ||
         item.m_strSortString.contains(s.hiragana) || item.m_strItemCode.contains(s.text);
}

bool ItemSearch::MatchesAny(const SearchText& s) const {
  for (int i = 0; i < static_cast<int>(fullNames_.size()); ++i)
    if (Matches(i, s)) return true;
  return false;
}

int SearchStart(int count, int selectedItem, const std::function<int(int)>& itemOfCell) {
  // Without a selection the last cell is returned, so a caller that steps forward with wrap-around
  // begins at cell 0. For an empty list this is -1.
  if (selectedItem < 0) return count - 1;
  for (int cell = 0; cell < count; ++cell) {
    if (itemOfCell(cell) == selectedItem) return cell;
  }
  // The selected item is in none of the cells, for example because a filter hides it.
  return 0;
}

// ----- Sales marks -----

void FlaggedItems(const CKRItemList& source, CKRItemList& shown) {
  shown.Clear();
  for (const CKRItem& item : source) {
    if (item.m_nEnableFlag != 0) shown.push_back(ShareCopyItem(item));
  }
}

std::set<int> MarkedIndices(const CKRItemList& bound) {
  std::set<int> marked;
  for (int i = 0; i < static_cast<int>(bound.size()); ++i) {
    if (bound[i].m_nEnableFlag != 0) marked.insert(i);
  }
  return marked;
}

// The indices in selected have two meanings. Take a source of A, B, C, of which A and C are shown,
// and selected {1}. Bound to shown, C gets 1, A gets 0 and the hidden B keeps its flag. Otherwise
// index 1 is B in the source itself, and A and C get 0.
void WriteMarks(CKRItemList& source, const CKRItemList& shown, bool boundToShown, const std::set<int>& selected) {
  if (boundToShown) {
    for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
      if (CKRItem* item = source.FindItem(shown[i].m_strItemCode)) item->m_nEnableFlag = selected.count(i) ? 1 : 0;
    }
    return;
  }
  for (int i = 0; i < static_cast<int>(source.size()); ++i) source[i].m_nEnableFlag = selected.count(i) ? 1 : 0;
}

void CopyFlagsToMaster(const CKRItemList& source, CKRItemList& master) {
  for (const CKRItem& item : source) {
    // Items are matched by code, not by position; codes the master lacks are skipped, and master
    // items not in source keep their flags.
    if (CKRItem* target = master.FindItem(item.m_strItemCode)) target->m_nEnableFlag = item.m_nEnableFlag;
  }
}

// ----- Recognition-data editor -----

bool SampleFileDay(const QString& path, int* day) {
  const QString base = QFileInfo(path).completeBaseName();
  // The last underscore counts, so earlier ones in the name do no harm: "RecogItem_20240301.csv"
  // gives 20240301. Without an underscore or a whole number after it, day is left unset.
  const int underscore = base.lastIndexOf(u'_');
  if (underscore < 0) return false;
  bool ok = false;
  const int value = base.mid(underscore + 1).toInt(&ok, 10);
  if (!ok) return false;
  *day = value;
  return true;
}

QStringList SampleFilesInRange(const QStringList& files, int from, int to) {
  QStringList kept;
  for (const QString& file : files) {
    int day = 0;
    // Both ends belong to the range and are compared as plain numbers. Files without a readable
    // day are left out, and from greater than to keeps nothing.
    if (SampleFileDay(file, &day) && day >= from && day <= to) kept.append(file);
  }
  return kept;
}

// ----- Learning result screen -----

LearningButtons LearningButtonsOnShow(bool autoReflect, bool workerRunning) {
  LearningButtons b;
  // The automatic case needs its own flag, as the screen asks before it starts the run and
  // workerRunning is still false then.
  b.reflect = !(autoReflect || workerRunning);
  // The deletion really deletes the samples and the learning result, so it
  // is offered whenever reflecting is (behind its question).
  b.del = b.reflect;
  return b;
}

// ----- Menu back button -----

MenuBackPlan PlanMenuBack(bool reflectPending, bool syncPending, bool hasChildren) {
  MenuBackPlan p;
  // A pending sync without children has nowhere to go, so it neither raises the question nor asks
  // for distribution.
  const bool distribute = syncPending && hasChildren;
  p.ask = reflectPending || distribute;
  p.distribute = distribute;
  p.reflect = reflectPending;
  return p;
}

QString ImportMessage(int newItemFlag, const CKRItemList& newItems) {
  if (newItemFlag == 0) return LoadKRString(40257);
  QString text = LoadKRString(40353);
  // At most ten names are listed: of 12 new items the first ten appear, with no mark for the other
  // two.
  const int listed = std::min<int>(10, static_cast<int>(newItems.size()));
  for (int i = 0; i < listed; ++i) text += QStringLiteral("\n・") + newItems[i].GetItemNameForDisp();
  return text;
}

}  // namespace mv::maint
