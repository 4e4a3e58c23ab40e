#pragma once
// The frame's view table: which screen sits at which index, and the
// factories that make them. The libraries of the screens register a factory
// per index from app/ before the frame is created; an index without a
// factory stays empty (the frame shows its background there).
//
//   KRRegisterScreen(KR_VIEW_MAIN, [](CKRClientDoc& doc) { return new CKRMainView(&doc); });

#include <functional>

class CKRClientDoc;
class CKRClientView;

// Makes the screen of an index for the document; null (or a throw) when it
// cannot be made. The frame takes ownership.
using KRScreenFactory = std::function<CKRClientView*(CKRClientDoc& doc)>;

// UI thread, before the frame is created. A second registration replaces
// the first; an empty factory removes it.
void KRRegisterScreen(int index, KRScreenFactory factory);
// The factory of an index (empty when none).
KRScreenFactory KRScreenFactoryOf(int index);
void KRClearScreenFactories();

// One row of the view table.
struct KRScreenInfo {
  int index;               // KR_VIEW_MAIN .. KR_VIEW_LINK_WAIT
  const char* className;   // the screen's class, for the log
  const char* windowName;  // "RecognizeView", ...; empty for the main screen
  int order;               // creation order
  int paneId;              // the control id the screen is created with
};
// The rows by index (0 to 18).
const KRScreenInfo& KRScreenInfoOf(int index);
// The indices in creation order (19 entries, the main screen first).
const int* KRScreenCreationOrder();
