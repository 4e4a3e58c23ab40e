/*
 * Fixes the integers by which the layout, its test and the save rules name the same controls,
 * pictures and groups. Control ids key the places in EnvLayout and serve as the focus target of a
 * failed EnvCheck; picture numbers key the sizes in EnvLayoutInput; group numbers select what the
 * layout shows and which group a failed rule belongs to. All three kinds are plain ints, so the
 * compiler does not notice when one is passed for another.
 */
#pragma once
// Control ids of the environment settings screen and the button pictures it
// uses. The ids are the object names of the controls (tests find them so).

namespace mv::env {

// ----- Frame -----
inline constexpr int IDC_ENV_TITLE = 1040;
inline constexpr int IDC_ENV_BAND = 1039;
inline constexpr int IDC_ENV_BACK = 1032;
inline constexpr int IDC_ENV_SAVE = 1061;
inline constexpr int IDC_ENV_FULL_SCREEN = 1293;
inline constexpr int IDC_ENV_GROUP_TM = 1177;
inline constexpr int IDC_ENV_GROUP_POS = 1178;
inline constexpr int IDC_ENV_GROUP_TAX = 1179;
inline constexpr int IDC_ENV_GROUP_DISP = 1180;
// Hidden when the screen has a parent radio and it is not checked; without that radio the button
// stays visible.
inline constexpr int IDC_ENV_GROUP_PROVIDE = 1181;

// ----- Tm -----
inline constexpr int IDC_ENV_TERMINAL_CODE = 1199;
inline constexpr int IDC_ENV_PARENT = 1200;
// The model fills this radio as the opposite of IDC_ENV_PARENT, and only the parent value is
// saved.
inline constexpr int IDC_ENV_CHILD = 1201;
inline constexpr int IDC_ENV_CHILD_SETTING = 1188;
inline constexpr int IDC_ENV_BACKUP_PATH = 1204;
inline constexpr int IDC_ENV_BACKUP_USER = 1205;
inline constexpr int IDC_ENV_BACKUP_PASSWORD = 1206;
inline constexpr int IDC_ENV_CHECK_BACKUP = 1182;
inline constexpr int IDC_ENV_REF_BACKUP = 1185;
inline constexpr int IDC_ENV_BACKUP_AT_START = 1202;
inline constexpr int IDC_ENV_BACKUP_AT_EXIT = 1203;

// ----- Pos -----
inline constexpr int IDC_ENV_LINK_TYPE = 1229;
// Shown only in GROUP_POS while the link type text is "TEC-FSC-XML".
inline constexpr int IDC_ENV_LINK_DETAIL = 1147;
inline constexpr int IDC_ENV_LINK_PATH = 1230;
inline constexpr int IDC_ENV_LINK_USER = 1231;
inline constexpr int IDC_ENV_LINK_PASSWORD = 1232;
inline constexpr int IDC_ENV_CHECK_LINK = 1184;
inline constexpr int IDC_ENV_REF_LINK = 1187;
inline constexpr int IDC_ENV_LINK_AT_START = 1228;
// The layout hides this box in each group, yet its value still takes part in a save through
// LINK_POS bit 0x20.
inline constexpr int IDC_ENV_LINK_WAIT = 1226;
inline constexpr int IDC_ENV_ACCOUNT_PATH = 1223;
inline constexpr int IDC_ENV_ACCOUNT_USER = 1224;
inline constexpr int IDC_ENV_ACCOUNT_PASSWORD = 1225;
inline constexpr int IDC_ENV_CHECK_ACCOUNT = 1183;
inline constexpr int IDC_ENV_REF_ACCOUNT = 1186;
inline constexpr int IDC_ENV_CHECK_PREV_ACCOUNT = 1221;
inline constexpr int IDC_ENV_GATHER_ACCOUNT = 1222;

// ----- Tax -----
inline constexpr int IDC_ENV_TAX_INCLUDE = 1268;
// The ids do not run in TAX_TYPE order: 1268, 1269 and 1270 stand for 1, 3 and 2, so the type
// cannot be computed from the id.
inline constexpr int IDC_ENV_TAX_EXCLUDE = 1269;            // "外税(税表示)", TAX_TYPE 3
inline constexpr int IDC_ENV_TAX_EXCLUDE_WITH_TAX = 1270;   // "外税", TAX_TYPE 2
inline constexpr int IDC_ENV_TAX_RATE = 1271;
inline constexpr int IDC_ENV_TAX_ROUND_DOWN = 1272;
inline constexpr int IDC_ENV_TAX_ROUND_UP = 1273;
inline constexpr int IDC_ENV_TAX_ROUND = 1274;
inline constexpr int IDC_ENV_TAX_ITEM_ROUND_DOWN = 1275;
inline constexpr int IDC_ENV_TAX_ITEM_ROUND_UP = 1276;
inline constexpr int IDC_ENV_TAX_ITEM_ROUND = 1277;

// ----- Disp -----
inline constexpr int IDC_ENV_SHOW_RECOGNIZE_FILE = 1246;
inline constexpr int IDC_ENV_SHOW_NAME = 1247;
inline constexpr int IDC_ENV_SHOW_PRICE = 1248;
inline constexpr int IDC_ENV_SHOW_COUNT = 1249;
inline constexpr int IDC_ENV_SHOW_SUM_PRICE = 1250;
inline constexpr int IDC_ENV_WALLPAPER_TIME = 1251;
inline constexpr int IDC_ENV_SHOW_CLOSE = 1252;
// Filled as the opposite of IDC_ENV_SHOW_CLOSE; a save reads only the latter's value.
inline constexpr int IDC_ENV_SHOW_SHUTDOWN = 1253;
inline constexpr int IDC_ENV_CUSTOMER_DISPLAY = 1254;
inline constexpr int IDC_ENV_PREVIEW = 1295;
inline constexpr int IDC_ENV_OPEN_IMAGE = 1056;
inline constexpr int IDC_ENV_DELETE_IMAGE = 1057;

// ----- Provide -----
inline constexpr int IDC_ENV_PROVIDE_TYPE = 1285;
inline constexpr int IDC_ENV_PROVIDE_AT_START = 1286;
inline constexpr int IDC_ENV_PROVIDE_REGIST = 1287;
inline constexpr int IDC_ENV_CORP_CODE = 1288;
inline constexpr int IDC_ENV_PROVIDE_PASSWORD = 1289;
inline constexpr int IDC_ENV_URL = 1290;
inline constexpr int IDC_ENV_CHECK_URL = 1291;
inline constexpr int IDC_ENV_ALL_PROVIDE = 1292;

// ----- Button pictures -----
inline constexpr int PIC_BACK = 35;
inline constexpr int PIC_SAVE = 47;
inline constexpr int PIC_FULL_SCREEN = 107;
inline constexpr int PIC_NOT_FULL_SCREEN = 108;
// The group pictures are not one run: 98 to 101 cover groups 0 to 3, but group 4 uses 103, so
// adding the group number to 98 fails there.
inline constexpr int PIC_GROUP_TM = 98;
inline constexpr int PIC_GROUP_POS = 99;
inline constexpr int PIC_GROUP_TAX = 100;
inline constexpr int PIC_GROUP_DISP = 101;
inline constexpr int PIC_GROUP_PROVIDE = 103;
inline constexpr int PIC_REFERENCE = 104;
inline constexpr int PIC_CONNECT_TEST = 105;
inline constexpr int PIC_CHILD_SETTING = 106;
inline constexpr int PIC_DETAIL = 97;
inline constexpr int PIC_OPEN_IMAGE = 44;
inline constexpr int PIC_DELETE_ICON = 49;
inline constexpr int PIC_ALL_PROVIDE = 109;

// The groups of the screen.
inline constexpr int GROUP_TM = 0;
// Groups run from 0 to 4; -1 means that no group has been activated yet.
inline constexpr int GROUP_POS = 1;
inline constexpr int GROUP_TAX = 2;
inline constexpr int GROUP_DISP = 3;
inline constexpr int GROUP_PROVIDE = 4;

}  // namespace mv::env
