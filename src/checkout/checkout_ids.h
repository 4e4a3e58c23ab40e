#pragma once
// Control and menu ids of the checkout screens: one numbering, so a control
// both the main and the recognition screen carry (the account buttons) has
// one id, and any two screens' headers can stand in one file.

// The main screen (view 0).
inline constexpr int IDC_BTN_RECOGNIZE_CAMERA = 1000;
inline constexpr int IDC_BTN_RECOGNIZE_FILE = 1001;
inline constexpr int IDC_BTN_LEARNING_CAMERA = 1002;
inline constexpr int IDC_BTN_LEARNING_FILE = 1003;
inline constexpr int IDC_BTN_CAPTURE = 1004;
inline constexpr int IDC_BTN_MAINTENANCE = 1005;
inline constexpr int IDC_BTN_RECONNECT_CAMERA = 1012;
inline constexpr int IDC_BTN_ACCOUNT1 = 1021;
inline constexpr int IDC_BTN_ACCOUNT2 = 1022;

// The recognition screen (view 1).
inline constexpr int IDC_BTN_RETRY = 1020;
inline constexpr int IDC_STC_MESSAGE = 1023;
inline constexpr int IDC_IMAGE = 1024;
inline constexpr int IDC_PROGRESS = 1025;
inline constexpr int IDC_BTN_NEW_TRAY = 1026;
inline constexpr int IDC_BTN_SPLIT = 1028;
inline constexpr int IDC_BTN_COMBINE = 1029;
inline constexpr int IDC_BTN_UNDO = 1030;
inline constexpr int IDC_BTN_LEARNING = 1060;
// Menu commands of its debug dialogs.
inline constexpr int ID_EXTRACT_REGION = 32806;
inline constexpr int ID_SPLIT_REGION = 32844;
inline constexpr int ID_RECOG = 32849;

// The correction screen (view 3).
inline constexpr int IDC_BTN_EXCLUDE = 1031;
inline constexpr int IDC_BTN_CORRECT_BACK = 1032;
inline constexpr int IDC_BTN_PREV = 1033;
inline constexpr int IDC_BTN_NEXT = 1034;
inline constexpr int IDC_STC_PAGE = 1035;
inline constexpr int IDC_STC_TITLE = 1036;
inline constexpr int IDC_CORRECT_IMAGE = 1037;
inline constexpr int IDC_CANDIDATE_LIST = 1038;
inline constexpr int IDC_STC_BOTTOM = 1039;
inline constexpr int IDC_BTN_SEARCH = 1053;
