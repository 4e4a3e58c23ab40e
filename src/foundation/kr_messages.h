#pragma once
// Message numbers that workers, watchers and controls post to screens and to
// the frame, the worker bits of StartThread/StopThread, and the screen
// indices. The numbers are the program's own protocol between its parts (they
// travel through the UI dispatcher as plain ints), so they live here, below
// every part that sends or receives them.

// Base of the program's own messages (the value Windows gave its user range;
// kept so that logged numbers read the same on every platform).
inline constexpr int WM_USER = 0x0400;

// ----- To a screen -----
inline constexpr int WM_KR_SWITCH_VIEW = WM_USER + 1;             // wParam: screen index
inline constexpr int WM_KR_START_THREAD = WM_USER + 2;            // wParam: worker bits
inline constexpr int WM_KR_UPDATE_IMAGE = WM_USER + 3;
inline constexpr int WM_KR_UPDATE_CONTROL_VISIBLE = WM_USER + 4;
inline constexpr int WM_KR_INIT_CAMERA = WM_USER + 5;
// Mouse input the frame forwards to the active screen: wParam the key flags,
// lParam the client x in the low and y in the high 16 bits, both signed.
inline constexpr int WM_KR_LBUTTON_DOWN = WM_USER + 11;
inline constexpr int WM_KR_RBUTTON_DOWN = WM_USER + 12;
inline constexpr int WM_KR_MBUTTON_DOWN = WM_USER + 13;
inline constexpr int WM_KR_LBUTTON_UP = WM_USER + 14;
inline constexpr int WM_KR_RBUTTON_UP = WM_USER + 15;
inline constexpr int WM_KR_MBUTTON_UP = WM_USER + 16;
inline constexpr int WM_KR_MOUSE_MOVE = WM_USER + 17;
inline constexpr int WM_KR_MOUSE_LEAVE = WM_USER + 18;

// ----- To the frame: one per link file -----
inline constexpr int WM_KR_LINK_START = WM_USER + 21;        // "start.txt"
inline constexpr int WM_KR_LINK_MASTER = WM_USER + 22;       // "master.txt"
inline constexpr int WM_KR_LINK_CAPTURE = WM_USER + 23;      // "capture.txt"
inline constexpr int WM_KR_LINK_MAINTENANCE = WM_USER + 24;  // "maintenance.txt"
inline constexpr int WM_KR_LINK_CAMERA = WM_USER + 25;       // "camera.txt"
inline constexpr int WM_KR_LINK_CANCEL = WM_USER + 26;       // "cancel.txt"
inline constexpr int WM_KR_LINK_EXIT = WM_USER + 27;         // "exit.txt"
inline constexpr int WM_KR_LINK_SHUTDOWN = WM_USER + 28;     // "shutdown.txt"
inline constexpr int WM_KR_LINK_SYNC_PARENT_CHILD = WM_USER + 31;  // parent folder's "start.txt"

// ----- To the camera property screen -----
inline constexpr int WM_KR_AUTO_CAMERA_PROPERTY_DONE = WM_USER + 40;  // wParam: 1 success, 0 failure

// ----- From the item grid to its parent -----
inline constexpr int WM_KR_ITEM_THUMBNAIL_ICON = WM_USER + 50;
inline constexpr int WM_KR_ITEM_LEARN_ICON = WM_USER + 51;
inline constexpr int WM_KR_ITEM_EDIT_ICON = WM_USER + 52;
inline constexpr int WM_KR_ITEM_UPLOAD_ICON = WM_USER + 53;

// ----- Worker bits -----
inline constexpr int KR_THREAD_CAPTURE = 0x0001;
inline constexpr int KR_THREAD_EXTRACT_REGION = 0x0002;
inline constexpr int KR_THREAD_EXTRACT_FEATURE = 0x0008;
inline constexpr int KR_THREAD_EXPORT = 0x0010;
inline constexpr int KR_THREAD_LEARNING = 0x0020;
inline constexpr int KR_THREAD_LEARNING_PLAIN = 0x0040;
inline constexpr int KR_THREAD_DELETE_LEARNING = 0x0080;
inline constexpr int KR_THREAD_AUTO_CAMERA_PROPERTY = 0x0100;
inline constexpr int KR_THREAD_BACKUP = 0x0400;
inline constexpr int KR_THREAD_DELETE_RECOG_DATA_COUNT = 0x1000;
inline constexpr int KR_THREAD_DELETE_RECOG_DATA_ITEM = 0x2000;
inline constexpr int KR_THREAD_DELETE_RECOG_DATA_RESULT_LIST = 0x4000;
inline constexpr int KR_THREAD_ALL = 0xFFFF;

// ----- Screen indices of the frame's view table -----
inline constexpr int KR_VIEW_MAIN = 0;
inline constexpr int KR_VIEW_RECOGNIZE = 1;
inline constexpr int KR_VIEW_FIND_CHESSBOARD = 2;
inline constexpr int KR_VIEW_CORRECT = 3;
inline constexpr int KR_VIEW_MAINTENANCE = 4;
inline constexpr int KR_VIEW_ITEM_MASTER = 5;
inline constexpr int KR_VIEW_ITEM_LIST = 6;
inline constexpr int KR_VIEW_SALES_ITEM = 7;
inline constexpr int KR_VIEW_LEARNING_RESULT = 8;
inline constexpr int KR_VIEW_RECOG_EDIT = 9;
inline constexpr int KR_VIEW_CAMERA_SETTING = 10;
inline constexpr int KR_VIEW_ROTATION_SETTING = 11;
inline constexpr int KR_VIEW_DISTORTION_PARAM_SETTING = 12;
inline constexpr int KR_VIEW_BIRDS_VIEW_PARAM_SETTING = 13;
inline constexpr int KR_VIEW_INPUT_IMAGE_AREA_SETTING = 14;
inline constexpr int KR_VIEW_CAMERA_PROPERTY_SETTING = 15;
inline constexpr int KR_VIEW_BACKGROUND_PARAM_SETTING = 16;
inline constexpr int KR_VIEW_ENVIRONMENT_SETTING = 17;
inline constexpr int KR_VIEW_LINK_WAIT = 18;
inline constexpr int KR_VIEW_COUNT = 19;
