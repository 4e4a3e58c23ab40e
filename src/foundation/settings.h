#pragma once
// CKRSettings: the one store of the terminal's settings, the file
// "Miravel.ini" in the data root, with the parameter sets of region
// extraction, region split, shape matching, learning and the cameras embedded.
//
// A plain value class with public members, each named after its ini key
// (sections DATA, DATABASE, POS, LOG, MASTER, DISP, CONTROL, RECOGNITION,
// LEARNING, REGION, IMAGE with the camera sections, PROVIDE_SERVICE). Screens
// change the members and call Save or one of the partial savers; readers take
// the members directly. The store has no lock: a worker that needs stable
// settings for a long run works on a private copy (CKRSettings(0) and
// operator=).
//
// Every save loads the file, changes its keys and writes the whole file back
// atomically, so keys the store does not know and stale camera sections stay.
// A new file is created with mode 0600: it holds passwords.

#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/cap_param_web.h"
#include "foundation/extract_region_param.h"
#include "foundation/learn_param.h"
#include "foundation/shape_match_param.h"
#include "foundation/split_region_param.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace mv {
class IniFile;
}

// A colour as the settings keep it: 0x00BBGGRR (red in the low byte).
using KRColor = quint32;
constexpr KRColor KRRgb(int r, int g, int b) {
  return static_cast<KRColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int KRRed(KRColor c) { return static_cast<int>(c & 0xFF); }
constexpr int KRGreen(KRColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int KRBlue(KRColor c) { return static_cast<int>((c >> 16) & 0xFF); }

// The create flag belongs to its instance: assigning a store leaves it alone.
class KRCreateFlag {
 public:
  KRCreateFlag(int value = 0) : value_(value) {}
  KRCreateFlag(const KRCreateFlag&) = default;
  KRCreateFlag& operator=(const KRCreateFlag&) { return *this; }
  operator int() const { return value_; }

 private:
  int value_;
};

class CKRSettings {
 public:
  // Limits that keep a damaged file from asking for absurd resources; a value
  // above one is cut to it and logged.
  static constexpr int kMaxChildCount = 100;
  static constexpr int kMaxThreadCount = 64;
  static constexpr int kMaxWebCameraCount = 64;

  // Command-line link flags.
  static constexpr int kCmdLinkPos = 0x01;
  static constexpr int kCmdLinkMode = 0x20;

  // With bCreate non-zero: defaults, the data folders, the temporary folder
  // emptied, then Load (which writes a missing file first). With 0 only the
  // defaults: no folder or file is touched.
  explicit CKRSettings(int bCreate = 1);
  CKRSettings(const CKRSettings&) = delete;
  ~CKRSettings();
  // Copies everything except the create flag: the child table, the
  // command-line override, every parameter set and the web-camera list.
  CKRSettings& operator=(const CKRSettings& other) = default;

  // Every member to its default; the command-line override, the child table
  // and the web-camera list emptied; the parameter sets initialised.
  void SetDefaults();
  // Reads the whole file. A missing file is first written from the current
  // values. Missing keys take their built-in defaults (not the current
  // values). False when the file could not be read (the members then hold
  // the defaults).
  bool Load();
  // Writes the whole store. False (and logged) when the file could not be
  // written; the old file is then untouched.
  bool Save();
  QString GetIniPath() const;
  // What Load reads from the settings file and Save writes into it, on an ini
  // held in memory.
  void ReadAll(const mv::IniFile& ini);
  void WriteAll(mv::IniFile& ini) const;

  // ----- Partial savers: each writes only its keys; false (and logged) when
  // the file could not be written. -----
  // DATA: LAST_RECOG_DATE as today's date (not the member), LAST_RECOG_NO.
  // Like every saver that writes the number (Save too), it never lowers a
  // number the file already holds for today: a store copied before a sale
  // took its numbers must not give them out again.
  bool SaveLastRecog();
  // Takes count recognition numbers: under the lock every saver takes, adds
  // count to the larger of the member and the number the file holds for
  // today, and saves LAST_RECOG_NO with today's date durably. Then the member
  // holds the new last number and *firstNumber (when given) the first number
  // taken. False, member unchanged, when the file could not be read or
  // written. Safe to call from any thread on its own store (a worker's copy).
  //
  // alongsideSave (when given) runs on the calling thread once the numbers
  // are known, at the same time as the save (which then runs on a helper
  // thread): a caller can prepare what needs the numbers while they are made
  // durable, and must not let anyone see it before this returns true.
  bool AdvanceLastRecog(int count, int* firstNumber = nullptr,
                        const std::function<void(int firstNumber)>& alongsideSave = {});
  // DATA: parent flag, sync type and date, the child table, the sync times.
  bool SaveSync();
  // POS: every key, the thirty default folders last.
  bool SavePos();
  // IMAGE and the camera sections.
  bool SaveImage();
  // LEARNING: DELETE_LEARNING.
  bool SaveDeleteLearning();
  // A good main model has been written: the flag that a failed one set is
  // cleared and saved, so that the next start keeps the model. True when
  // the flag was clear or is cleared in the file.
  bool ClearDeleteLearning();
  // PROVIDE_SERVICE: LAST_DATE_TIME.
  bool SaveProvideServiceLastDateTime();

  // ----- Per-link-type default folders -----
  // The stored folder of the link type whose display name equals the name
  // exactly; empty for any other name.
  QString GetDefLinkPath(const QString& linkTypeName) const;
  QString GetDefAccountPath(const QString& linkTypeName) const;
#define KR_DEF_PATH_ACCESSORS(Name, index)                                         \
  QString GetLinkType##Name##DefLinkPath() const { return m_strDefLinkPath[index]; } \
  QString GetLinkType##Name##DefAccountPath() const { return m_strDefAccountPath[index]; }
  KR_DEF_PATH_ACCESSORS(None, 0)
  KR_DEF_PATH_ACCESSORS(Standard, 1)
  KR_DEF_PATH_ACCESSORS(MVPOS, 2)
  KR_DEF_PATH_ACCESSORS(TecSw, 3)
  KR_DEF_PATH_ACCESSORS(TecFsc, 4)
  KR_DEF_PATH_ACCESSORS(TecFscXml, 5)
  KR_DEF_PATH_ACCESSORS(TecPs, 6)
  KR_DEF_PATH_ACCESSORS(TecPw, 7)
  KR_DEF_PATH_ACCESSORS(Teraoka, 8)
  KR_DEF_PATH_ACCESSORS(Zin, 9)
  KR_DEF_PATH_ACCESSORS(Casio, 10)
  KR_DEF_PATH_ACCESSORS(Annie, 11)
  KR_DEF_PATH_ACCESSORS(Nri, 12)
  KR_DEF_PATH_ACCESSORS(Vinx, 13)
  KR_DEF_PATH_ACCESSORS(Coinmasters, 14)
#undef KR_DEF_PATH_ACCESSORS

  // ----- Link accessors; the command-line override takes part where said -----
  // Bit 0x20 of LINK_POS or of the command-line flags.
  bool IsLinkMode() const;
  // Bit 0x01 of LINK_POS or of the command-line flags.
  bool IsLinkPos() const;
  // The command-line type / folder when its flags carry 0x20, else LINK_TYPE /
  // LINK_PATH.
  QString GetLinkType() const;
  QString GetLinkPath() const;
  void SetCmdLinkType(const QString& type) { m_strCmdLinkType = type; }
  void SetCmdLinkPath(const QString& path) { m_strCmdLinkPath = path; }
  QString GetAccountPath() const { return ACCOUNT_PATH; }
  QString GetAccountUser() const { return ACCOUNT_USER; }
  QString GetAccountPassword() const { return ACCOUNT_PASSWORD; }
  QString GetLinkUser() const { return LINK_USER; }
  QString GetLinkPassword() const { return LINK_PASSWORD; }
  // LINK_FILE_DIRS split at ";", each trimmed, empty entries dropped.
  QStringList GetLinkFileDirs() const;
  QString GetImportItemMasterClassCode() const { return IMPORT_ITEM_MASTER_CLASS_CODE; }
  QString GetComPrefix() const { return COM_PREFIX; }
  QString GetBackupPath() const { return BACKUP_PATH; }
  QString GetBackupUser() const { return BACKUP_USER; }
  QString GetBackupPassword() const { return BACKUP_PASSWORD; }
  QString GetCorpCode() const { return CORP_CODE; }
  QString GetProvideServicePassword() const { return PROVIDE_SERVICE_PASSWORD; }
  QString GetProvideServiceUrl() const { return URL; }
  QString GetProvideServiceLastDateTime() const { return LAST_DATE_TIME; }
  QString GetMonetaryUnit() const { return MONETARY_UNIT; }
  // Extension of saved recognition images by RECOG_IMAGE_EXT ("jpg", "png",
  // "bmp"). A value outside the table is read as 1 when the settings are
  // loaded; one set since then still gives "png" here and is left as it is,
  // so that readers on any thread only read.
  QString GetRecogImageExt() const;
  // The local database file: the data root, MASTER_DB_NAME and ".fdb".
  QString GetDatabasePath() const;

  // ===== Database settings of child terminal i, read from the child's own
  //       settings file. Defined by the database code, which owns them;
  //       foundation code does not call them. =====
  QString GetTerminalMasterDbName(int index) const;
  QString GetTerminalDatabasePath(int index) const;
  QString GetTerminalDbServerName(int index) const;
  QString GetTerminalDbUserName(int index) const;
  QString GetTerminalDbPassword(int index) const;
  // ===== end of child database settings =====

  // Link-type predicates: GetLinkType compared exactly with one display name.
  bool IsLinkTypeStandard() const;  // empty or "STANDARD"
  bool IsLinkTypeMVPOS() const;
  bool IsLinkTypeTecSw() const;
  bool IsLinkTypeTecFsc() const;
  bool IsLinkTypeTecFscXml() const;
  bool IsLinkTypeTeraoka() const;
  bool IsLinkTypeZin() const;
  bool IsLinkTypeCasio() const;
  bool IsLinkTypeAnnie() const;
  bool IsLinkTypeNri() const;
  bool IsLinkTypeVinx() const;
  bool IsLinkTypeCoinmasters() const;
  // The link type begins with "TEC".
  bool IsLinkTypeTec() const;
  // Line end after a code on the serial line: 1 "\r\n", 2 "\r", 3 "\n",
  // otherwise empty.
  QString GetComNewLine() const;

  // ----- Child terminals (DATA) -----
  // False for a position out of range or a child without code or path; for a
  // share path with a numeric host, whether the host answers; otherwise true.
  bool IsChildHostAlive(int index) const;
  // Whether the child's folder is usable (host answers, share connects with
  // the child's user when one is set, folder exists, sync type >= 0).
  bool CheckChildPath(int index) const;
  // Fills one path and one host result per child; false when a child whose
  // host answers fails its path check without bit 0x20 in its sync type.
  bool CheckChildTerminals(std::vector<int>& pathResults, std::vector<int>& hostResults) const;
  // The position of the child with that terminal code (-1 when none) and its
  // CheckChildPath.
  bool FindChildIndex(const QString& terminalCode, int& index) const;

  // Learning level 1, 2 or 3 of an item with that many samples.
  int GetLearningLevel(int sampleCount) const;
  // The web-camera set of that name, appended with its defaults when there is
  // none. The pointer is valid until the list changes.
  CCapParamWeb* FindWebCameraParam(const QString& cameraName);

  // ===== Members =====
  // 1 for the application's instance, 0 for a bare copy.
  KRCreateFlag m_bCreate;

  // ----- DATA -----
  QString TERMINAL_CODE;
  QString LAST_RECOG_DATE;
  int LAST_RECOG_NO;
  int IS_PARENT;
  int SYNC_TYPE;
  QString LAST_RECOG_SYNC_DATE;
  int CHILD_COUNT;
  // The child table: CHILD_COUNT entries each, position 0 is key suffix _1.
  QStringList CHILD_TERMINAL_CODE;
  QStringList CHILD_PATH;
  QStringList CHILD_USER;
  QStringList CHILD_PASSWORD;
  QStringList CHILD_LAST_RECOG_SYNC_DATE;
  QList<int> CHILD_SYNC_TYPE;
  QStringList CHILD_LOCAL_PATH;
  int WAIT_SYNC_PARENT_TIME;
  int RETRY_SYNC_CHILD_TIME;
  int IS_BACKUP;
  int BACKUP_DAYS;
  int BACKUP_TYPE;
  QString BACKUP_PATH;
  QString BACKUP_USER;
  QString BACKUP_PASSWORD;
  int RECOG_IMAGES_BACKUP_DAYS;
  int RECOG_ITEM_BACKUP_DAYS;
  int RECOG_ITEM_BACKUP_DATA_COUNT;
  int RECOG_CHECKOUT_BACKUP_DAYS;
  int RECOG_CANDIDATE_BACKUP_DAYS;
  int RECOG_CANDIDATE_TYPE;

  // ----- DATABASE -----
  int DB_USED;
  QString MASTER_DB_NAME;
  QString BKUP_DB_NAME;
  QString SERVER_NAME;
  QString USER_NAME;
  QString PASSWORD;  // DATABASE PASSWORD
  QString ROLE_NAME;
  QString CHARSET;
  QString CREATE_PARAMS;

  // ----- POS -----
  int IS_CHECK_PREV_ACCOUNT;
  int IS_GATHER_ACCOUNT;
  QString ACCOUNT_PATH;
  QString ACCOUNT_USER;
  QString ACCOUNT_PASSWORD;
  int LINK_POS;
  QString LINK_TYPE;
  QString LINK_PATH;
  QString LINK_USER;
  QString LINK_PASSWORD;
  // The command-line link override (never in the file): flags 0x01 link on,
  // 0x20 link mode; type and folder.
  int m_nCmdLinkFlags;
  QString m_strCmdLinkType;
  QString m_strCmdLinkPath;
  int IMPORT_ITEM_MASTER_MODE;
  QString IMPORT_ITEM_MASTER_CLASS_CODE;
  int COM_NO;
  // The serial device of the register line; empty: "/dev/ttyS<COM_NO - 1>".
  QString COM_DEVICE;
  QString COM_PREFIX;
  int COM_CODE_DIGIT;
  int COM_NEW_LINE_TYPE;
  int COM_BAUD_RATE;
  int COM_BYTE_SIZE;
  int COM_PARITY_TYPE;
  int COM_STOP_BIT_TYPE;
  int COM_OUTX_CTS_FLOW;
  int COM_RTS_CONTROL_TYPE;
  int COM_CODE_SEND_UNIT;
  // Folders besides the link folder where a POS may name files in start.txt
  // and capture.txt, separated by ";" (empty: the link folder only).
  QString LINK_FILE_DIRS;
  // Default folders per link type, in the order of the link-type names
  // (LINK_TYPE_<key part>_DEF_LINK_PATH / _DEF_ACCOUNT_PATH).
  static constexpr int kLinkTypeCount = 15;
  QString m_strDefLinkPath[kLinkTypeCount];
  QString m_strDefAccountPath[kLinkTypeCount];

  // ----- LOG -----
  int LOG_LEVEL;
  int MAX_LOG_SIZE;

  // ----- MASTER -----
  QString MONETARY_UNIT;
  int DECIMAL_PLACES;
  int TAX_TYPE;
  double TAX_RATE;
  int TAX_ROUND_TYPE;
  int TAX_ITEM_ROUND_TYPE;
  int CODE_ZERO_PADDING;
  int MAX_CODE_DIGIT;
  int MIN_ITEM_IMAGE_SIZE;

  // ----- DISP -----
  QSize MIN_DISPLAY_SIZE;
  QSize BASE_DISPLAY_SIZE;
  KRColor BACK_GROUND_COLOR;
  int UPDATE_RATE;
  int CAMERA_INDEX;
  // Kept as written; the screens map a font Linux lacks to an installed one.
  QString FONT_NAME;
  int FONT_SIZE_MIN;
  int FONT_SIZE;
  int FONT_SIZE_LABEL_EDIT;
  int FONT_SIZE_TITLE;
  int FONT_SIZE_MESSAGE;
  int FONT_SIZE_CORRECT_LIST;
  int FONT_SIZE_ITEM_LIST;
  int FONT_SIZE_SUM_PRICE;
  int REAL_TIME_RECOG_TYPE;
  int EXTRACT_FEATURE_THREAD_NUM;
  KRColor EXCLUDED_COLOR;
  KRColor CORRECTED_COLOR;
  KRColor HIGH_RELIABILITY_COLOR;
  KRColor LOW_RELIABILITY_COLOR;
  KRColor EXTRACT_REGION_COLOR;
  KRColor CORRECTED_FONT_COLOR;
  KRColor HIGH_RELIABILITY_FONT_COLOR;
  KRColor LOW_RELIABILITY_FONT_COLOR;
  KRColor SPLIT_COLOR;
  KRColor COMBINE_COLOR;
  int MAIN_DISPLAY_INDEX;
  int CUSTOMER_DISPLAY_INDEX;
  int CUSTOMER_DISPLAY_TYPE;

  // ----- CONTROL -----
  int IMAGE_FILTER_INDEX;
  int SHOW_RECOGNIZE_CAMERA_BUTTON;
  int SHOW_RECOGNIZE_FILE_BUTTON;
  int SHOW_MAINTENANCE_BUTTON;
  int SHOW_GUIDANCE_LABEL;
  int SHOW_NAME;
  int AUTO_RETURN_BYTE;
  int SHOW_PRICE;
  int NAME_PRICE_ALIGN;
  int SHOW_COUNT;
  int SHOW_SUM_PRICE;
  int SHOW_CODE_ITEM_LIST;
  int SHOW_CODE_RESULT;
  int SHOW_SCORE;
  int SHOW_CORRECT_SEARCH_BUTTON;
  int SHOW_CORRECT_NEXT_PREV_BUTTON;
  int SHOW_CLOSE_BUTTON;
  int SPLIT_COMBINE_MODE;
  int ITEM_LIST_COUNT;
  int FINISH_MESSAGE_TIME;
  int ERROR_MESSAGE_TIME;
  int SUB_WINDOW_DISP_TIME;
  int SUB_WINDOW_WAIT_WALLPAPER_TIME;
  int CAMERA_ERROR_WAIT_TIME;
  int AUTO_BRIGHTNESS_WATT_TIME;
  int AUTO_WHITEBALANCE_WATT_TIME;
  int CORRECT_LIST_WIDTH_RATE;
  int CORRECT_LIST_COL;
  int CORRECT_LIST_ROW;
  int ITEM_LIST_COL;
  int ITEM_LIST_ROW;
  int RECOG_LIST_COL;
  int RECOG_LIST_ROW;
  int LIST_LABEL_HEIGHT_RATE;
  int CREATE_LEARNING_ITEM_HEIGHT;
  int REGION_WIDTH;
  int SAVE_AT_RECOG_CAMERA;
  int PLU_EXPORT_TYPE;
  int SHOW_INIT_PROGRESS;
  int SHOW_REALTIME_PROGRESS;
  int LEARNING_LEVEL_COUNT_1;
  int LEARNING_LEVEL_COUNT_2;
  int SPLIT_PEN_WIDTH;
  int SPLIT_COMBINE_VALID_LENGTH;
  int COMBINE_CLOSING_COUNT;
  int ADJUST_NAME_AND_PRICE;
  int SWITCH_RECOG_BUTTON_DISP;
  int SHOW_PRICE_AT_ITEM_LIST;
  int SHOW_PRICE_AT_CORRECT;
  int SHUTDOWN_TYPE;

  // ----- RECOGNITION -----
  int RECOG_IMAGE_EXT;
  int RECOG_CHECKOUT_IMAGE_QUALITY;
  int MAKE_MASTER_DATA;
  int MAKE_RESIZE_MASTER_DATA;
  int MAKE_ROT_MASTER_DATA;
  int MAKE_S_DIS_MASTER_DATA;
  int MAKE_V_DIS_MASTER_DATA;
  double RESIZE_RATE;
  double S_DIS_RATE;
  double V_DIS_RATE;

  // ----- LEARNING -----
  CLearnParam m_learnParam;
  int DELETE_LEARNING;

  // ----- REGION -----
  CExtractRegionParam m_extractRegionParam;
  CSplitRegionParam m_splitRegionParam;
  CShapeMatchParamArr m_shapeMatchParamArr;

  // ----- IMAGE -----
  int IMAGE_ROTATE_TYPE;
  int TARGET_BRIGHTNESS;
  int TARGET_CHESSBOARD_COLOR;
  int GAIN_DEF;
  double DIS_MAX_BRIGHTNESS;
  double DIS_MAX_WHITEBALANCE;
  int APPLY_DISTORTION_CORRECTION;
  int APPLY_BIRDS_EYES_VIEW;
  int CHESSBOARD_IMAGE_COUNT;
  int CHESSBOARD_ROW_COUNT;
  int CHESSBOARD_COLUMN_COUNT;
  int CHESSBOARD_IMG_HEIGHT;
  int CHESSBOARD_IMG_WIDTH;
  int CHESSBOARD_IMG_OFFSET_Y;
  int CHESSBOARD_IMG_OFFSET_X;
  int AUTO_CAMERA_PARAM_DELTA;
  int AUTO_CAMERA_PARAM_KP;
  int AUTO_CAMERA_PARAM_KI;
  int IMAGING_DEVICE_TYPE;
  double DEVICE_CENTER_FROM_CAMERA_MM;
  double DEVICE_CENTER_OFFSET_Y_MM;
  double DEVICE_WIDTH_MM;
  double DEVICE_HEIGHT_MM;
  double CHESS_WIDTH_MM;
  double CHESS_HEIGHT_MM;
  double CHESS_MARGIN_TOP_MM;
  double CHESS_MARGIN_LEFT_MM;
  int CAMERA_TYPE;
  int IS_DUAL_SHOT;
  int IS_NORMALIZE_IMAGE_COLOR;
  // Sections "CAMERA_1", "CAMERA_2", ...; never an entry without a name after
  // a load.
  std::vector<CCapParamWeb> m_webCameraParams;
  CCapParamMCM4302 m_mcm4302Param;  // section CAMERA_MCM4302
  CCapParamBasler m_baslerParam;    // section BASLER

  // ----- PROVIDE_SERVICE -----
  int PROVIDE_SERVICE_TYPE;
  QString CORP_CODE;
  QString PROVIDE_SERVICE_PASSWORD;  // PROVIDE_SERVICE PASSWORD
  QString URL;
  // Bytes per second a head-office request must average at least; with 30 s
  // of allowance it bounds each request's total time by its expected size.
  int MIN_TRANSFER_RATE;
  // Seconds a whole head-office operation (all its requests) may take.
  int OPERATION_TIMEOUT;
  QString LAST_DATE_TIME;

 private:
  void WriteImageSections(mv::IniFile& ini) const;
  // Loads the file, lets write change it and saves it; logs a failure under
  // the context.
  // Loads the file, lets write change it and saves it, under the lock every
  // saver takes. alongsideSave runs on this thread during the save.
  bool Modify(const QString& context, const std::function<void(mv::IniFile&)>& write,
              const std::function<void()>& alongsideSave = {}) const;
  void PrepareDataFolders();
};
