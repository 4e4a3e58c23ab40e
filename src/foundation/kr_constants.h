#pragma once
// Names the program gives its folders, files, exchange files, dialog filters,
// index tabs, POS link types and sounds, plus the kana and width tables of the
// text conversions. Every part of the program uses these by name.
//
// The constants are header-inline QStrings: an inline variable is initialised
// before any namespace-scope variable defined after this header is included,
// so other globals may safely be built from them.
//
// Folder constants begin with "/" and never end with one, so that
// `parent + KR_DIR_X` joins a parent without a trailing separator.

#include <QString>
#include <QStringList>

// ----- Data folders (appended to their parent folder) -----

inline const QString KR_DEFAULT_ROOT_FOLDER = QStringLiteral("/KRClientData");
inline const QString KR_DIR_ITEM_IMAGES = QStringLiteral("/ItemImages");
inline const QString KR_DIR_SHAPE_MATCH = QStringLiteral("/ShapeMatch");
inline const QString KR_DIR_RECOG_DATA = QStringLiteral("/RecogData");
// The next four live below the recognition data folder.
inline const QString KR_DIR_RECOG_IMAGES = QStringLiteral("/RecogImages");
inline const QString KR_DIR_RECOG_IMAGES_TMP = QStringLiteral("/RecogImagesTmp");
inline const QString KR_DIR_RECOG_ITEM_IMAGES = QStringLiteral("/RecogItemImages");
inline const QString KR_DIR_RECOG_CHECKOUT = QStringLiteral("/RecogCheckOut");
inline const QString KR_DIR_RECOG_CANDIDATE = QStringLiteral("/RecogCandidate");
inline const QString KR_DIR_LOG = QStringLiteral("/Log");
// The next three live below the log folder.
inline const QString KR_DIR_LOG_BACKUP = QStringLiteral("/Backup");
inline const QString KR_DIR_SYNC_PARENT = QStringLiteral("/SyncParent");
inline const QString KR_DIR_IMPORT = QStringLiteral("/Import");
inline const QString KR_DIR_LINK = QStringLiteral("/Link");
inline const QString KR_DIR_TMP = QStringLiteral("/Tmp");
inline const QString KR_DIR_GROUP = QStringLiteral("/Group");
// Below the data root, and below the web-service folder.
inline const QString KR_DIR_BACKUP = QStringLiteral("/Backup");
inline const QString KR_DIR_PROVIDE_SERVICE = QStringLiteral("/ProvideService");
// The next two live below the web-service folder.
inline const QString KR_DIR_DOWNLOAD = QStringLiteral("/Download");
inline const QString KR_DIR_UPLOAD = QStringLiteral("/Upload");
inline const QString KR_DIR_LEARNING_DATA = QStringLiteral("/LearningData");
// Button pictures below the program's folder.
inline const QString KR_DIR_IMAGE = QStringLiteral("/image");

// ----- Files and file-name patterns -----
// "%s" and "%d" fields are printf-style: fill them with QString::asprintf
// (UTF-8 arguments for "%s").

inline const QString KR_SYSTEM_INI_NAME = QStringLiteral("KRData.ini");
inline const QString KR_SETTINGS_INI_NAME = QStringLiteral("Miravel.ini");
inline const QString KR_FILE_ITEM_IMAGE = QStringLiteral("Item_%s.jpg");
inline const QString KR_FILE_ITEM_IMAGE_TMP = QStringLiteral("#Item_tmp.jpg");
inline const QString KR_FILE_SHAPE_MATCH = QStringLiteral("ShapeMatch.csv");
inline const QString KR_NAME_ITEM_MASTER = QStringLiteral("ItemMaster");
inline const QString KR_EXT_ITEM_MASTER = QStringLiteral("csv");
inline const QString KR_FILE_ITEM_MASTER = QStringLiteral("ItemMaster.csv");
inline const QString KR_FILE_RECOG_ITEM = QStringLiteral("RecogItem_%s_%s.csv");
inline const QString KR_EXT_RECOG_DATA = QStringLiteral("csv");
inline const QString KR_FILE_RECOG_CANDIDATE = QStringLiteral("RecogCandidate_%s_%s.csv");
// The last "%s" of the next four is the image extension.
inline const QString KR_FILE_RECOG_ITEM_IMAGE = QStringLiteral("RecogItem_%s_%s_%04d_%02d_%02d.%s");
inline const QString KR_FILE_RECOG_ITEM_IMAGE_PATTERN =
    QStringLiteral("RecogItem_%s_%s_%04d_%02d_%02d*.%s");
inline const QString KR_FILE_RECOG_IMAGE = QStringLiteral("Recog_%s_%s_%04d.%s");
inline const QString KR_FILE_RECOG_IMAGE_TMP = QStringLiteral("#Recog_%s_%s_%04d.%s");
inline const QString KR_FILE_RECOG_CHECKOUT_TEXT = QStringLiteral("Recog_%s_%s_%04d.txt");
inline const QString KR_FILE_RECOG_CHECKOUT_IMAGE = QStringLiteral("Recog_%s_%s_%04d.jpg");
inline const QString KR_FILE_RECOG_TIME = QStringLiteral("RecogTime_%s_%s.csv");
inline const QString KR_FILE_CALIBRATION = QStringLiteral("Calibration.xml");
inline const QString KR_FILE_WALL_PAPER = QStringLiteral("WallPaper.jpg");
inline const QString KR_FILE_SPLASH = QStringLiteral("Splash.jpg");
inline const QString KR_EXT_CAPTURE_IMAGE = QStringLiteral("jpg");
inline const QString KR_NAME_LEARNING_RESULT_SUB = QStringLiteral("Sub");
// Left by a parent terminal in the parent link folder.
inline const QString KR_FILE_LINK_START = QStringLiteral("start.txt");
inline const QString KR_FILE_DELETE_RECOG_DATA_ITEM_MASTER = QStringLiteral("DeleteRecogDataItemMaster");
inline const QString KR_FILE_DELETE_RECOG_DATA_RESULT_LIST = QStringLiteral("DeleteRecogDataResultList");
// Indexed by the setting RECOG_IMAGE_EXT.
inline const QStringList KR_RECOG_IMAGE_EXTS = {QStringLiteral("jpg"), QStringLiteral("png"),
                                                QStringLiteral("bmp")};
inline const QString KR_EXT_BUTTON_IMAGE = QStringLiteral("png");

// ----- File-dialog filters: caption|pattern pairs ending in "||" -----

// Both "%s" are the learned-model file's extension.
inline const QString KR_FILTER_LEARNING_RESULT =
    QStringLiteral("learning result file (*.%s)|*.%s|all files (*.*)|*.*||");
inline const QString KR_FILTER_IMAGE = QStringLiteral(
    "image files (*.jpg; *.jpeg; *.bmp; *.png)|*.jpg; *.jpeg; *.bmp; *.png|"
    "jpeg file (*.jpg; *.jpeg)|*.jpg; *.jpeg|png file (*.png)|*.png|bmp file (*.bmp)|*.bmp|"
    "all files (*.*)|*.*||");
inline const QString KR_FILTER_RECOG_RESULT =
    QStringLiteral("recog result file (*.csv)|*.csv|all files (*.*)|*.*||");
inline const QString KR_FILTER_RECOG_RESULT_CSV = QStringLiteral("recog result file (*.csv)|*.csv||");
inline const QString KR_FILTER_ITEM_MASTER =
    QStringLiteral("item master file (*.csv)|*.csv|all files (*.*)|*.*||");

// ----- Index tabs of the item lists, by language -----
// Keys are compared with an item's reading; labels are the tab captions.
// Keys and labels of one language pair up position by position.

inline const QStringList KR_INDEX_KEYS_JP = {
    QStringLiteral("0"), QStringLiteral("あ"), QStringLiteral("か"), QStringLiteral("さ"),
    QStringLiteral("た"), QStringLiteral("な"), QStringLiteral("は"), QStringLiteral("ま"),
    QStringLiteral("や"), QStringLiteral("ら"), QStringLiteral("わ"), QStringLiteral("＃")};
inline const QStringList KR_INDEX_LABELS_JP = KR_INDEX_KEYS_JP;
inline const QStringList KR_INDEX_KEYS_EN = {
    QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
    QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h"),
    QStringLiteral("i"), QStringLiteral("j"), QStringLiteral("k"), QStringLiteral("l"),
    QStringLiteral("m"), QStringLiteral("n"), QStringLiteral("o"), QStringLiteral("p"),
    QStringLiteral("q"), QStringLiteral("r"), QStringLiteral("s"), QStringLiteral("t"),
    QStringLiteral("u"), QStringLiteral("v"), QStringLiteral("w"), QStringLiteral("x"),
    QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("{")};
inline const QStringList KR_INDEX_LABELS_EN = {
    QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
    QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h"),
    QStringLiteral("i"), QStringLiteral("j"), QStringLiteral("k"), QStringLiteral("l"),
    QStringLiteral("m"), QStringLiteral("n"), QStringLiteral("o"), QStringLiteral("p"),
    QStringLiteral("q"), QStringLiteral("r"), QStringLiteral("s"), QStringLiteral("t"),
    QStringLiteral("u"), QStringLiteral("v"), QStringLiteral("w"), QStringLiteral("x"),
    QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("etc.")};
inline const QStringList KR_INDEX_KEYS_KO = {
    QStringLiteral("가"), QStringLiteral("나"), QStringLiteral("다"), QStringLiteral("라"),
    QStringLiteral("마"), QStringLiteral("바"), QStringLiteral("사"), QStringLiteral("아"),
    QStringLiteral("자"), QStringLiteral("차"), QStringLiteral("카"), QStringLiteral("타"),
    QStringLiteral("파"), QStringLiteral("하"), QStringLiteral("!")};
inline const QStringList KR_INDEX_LABELS_KO = {
    QStringLiteral("ㄱ"), QStringLiteral("ㄴ"), QStringLiteral("ㄷ"), QStringLiteral("ㄹ"),
    QStringLiteral("ㅁ"), QStringLiteral("ㅂ"), QStringLiteral("ㅅ"), QStringLiteral("ㅇ"),
    QStringLiteral("ㅈ"), QStringLiteral("ㅊ"), QStringLiteral("ㅋ"), QStringLiteral("ㅌ"),
    QStringLiteral("ㅍ"), QStringLiteral("ㅎ"), QStringLiteral("기타")};

// ----- POS link types -----
// The value of each constant is the link type's display name, the text the
// setting LINK_TYPE holds. The order below is fixed: it indexes the
// per-link-type default-folder keys of the settings
// ("LINK_TYPE_" + key part + "_DEF_LINK_PATH" / "_DEF_ACCOUNT_PATH").

inline const QString KR_LINK_TYPE_NONE = QStringLiteral("連携しない");
inline const QString KR_LINK_TYPE_STANDARD = QStringLiteral("STANDARD");
inline const QString KR_LINK_TYPE_MVPOS = QStringLiteral("MVPOS");
inline const QString KR_LINK_TYPE_TEC_SW = QStringLiteral("TEC-SW");
inline const QString KR_LINK_TYPE_TEC_FSC = QStringLiteral("TEC-FSC");
inline const QString KR_LINK_TYPE_TEC_FSC_XML = QStringLiteral("TEC-FSC-XML");
inline const QString KR_LINK_TYPE_TEC_PS = QStringLiteral("TEC-PS");
inline const QString KR_LINK_TYPE_TEC_PW = QStringLiteral("TEC-PW");
inline const QString KR_LINK_TYPE_TERAOKA = QStringLiteral("TERAOKA");
inline const QString KR_LINK_TYPE_ZIN = QStringLiteral("ZIN");
inline const QString KR_LINK_TYPE_CASIO = QStringLiteral("CASIO");
inline const QString KR_LINK_TYPE_ANNIE = QStringLiteral("ANNIE");
inline const QString KR_LINK_TYPE_NRI = QStringLiteral("NRI");
inline const QString KR_LINK_TYPE_VINX = QStringLiteral("VINX");
inline const QString KR_LINK_TYPE_COINMASTERS = QStringLiteral("COINMASTERS");

inline constexpr int KR_LINK_TYPE_COUNT = 15;
// Display names, in table order.
inline const QStringList KR_LINK_TYPE_NAMES = {
    KR_LINK_TYPE_NONE,    KR_LINK_TYPE_STANDARD, KR_LINK_TYPE_MVPOS,   KR_LINK_TYPE_TEC_SW,
    KR_LINK_TYPE_TEC_FSC, KR_LINK_TYPE_TEC_FSC_XML, KR_LINK_TYPE_TEC_PS, KR_LINK_TYPE_TEC_PW,
    KR_LINK_TYPE_TERAOKA, KR_LINK_TYPE_ZIN,      KR_LINK_TYPE_CASIO,   KR_LINK_TYPE_ANNIE,
    KR_LINK_TYPE_NRI,     KR_LINK_TYPE_VINX,     KR_LINK_TYPE_COINMASTERS};
// Key parts of the settings keys, in table order.
inline const QStringList KR_LINK_TYPE_KEYS = {
    QStringLiteral("NONE"),    QStringLiteral("STANDARD"), QStringLiteral("MVPOS"),
    QStringLiteral("TEC_SW"),  QStringLiteral("TEC_FSC"),  QStringLiteral("TEC_FSC_XML"),
    QStringLiteral("TEC_PS"),  QStringLiteral("TEC_PW"),   QStringLiteral("TERAOKA"),
    QStringLiteral("ZIN"),     QStringLiteral("CASIO"),    QStringLiteral("ANNIE"),
    QStringLiteral("NRI"),     QStringLiteral("VINX"),     QStringLiteral("COINMASTERS")};

// ----- POS exchange files -----

inline const QString KR_POS_FILE_PLU_PATTERN = QStringLiteral("PLU%s*.csv");
inline const QString KR_POS_FILE_FUPDT = QStringLiteral("FUPDT");
inline const QString KR_POS_FILE_DELTA = QStringLiteral("DELTA");
inline const QString KR_POS_FILE_TEC_PLU = QStringLiteral("Plu.txt");
inline const QString KR_POS_FILE_TEC_FSC_MENU = QStringLiteral("Fumenu.csv");
inline const QString KR_POS_FILE_TEC_FSC_XML_MENU = QStringLiteral("MC_FUMENU.XML");
inline const QString KR_POS_FILE_TEC_FSC_XML_DEPT = QStringLiteral("MP_FUDP.XML");
inline const QString KR_POS_FILE_TEC_FSC_XML_PRESET = QStringLiteral("MP_PRETBTN.XML");
inline const QString KR_POS_FILE_TEC_FSC_XML_ARCHIVE = QStringLiteral("posprog.lzh");
inline const QString KR_POS_FILE_TERAOKA_PLU_PATTERN = QStringLiteral("TMPLU*.csv");
inline const QString KR_POS_FILE_RCVPLU = QStringLiteral("RCVPLU%s.csv");
// Sale record file, numbered modulo 10000.
inline const QString KR_POS_FILE_TM01 = QStringLiteral("TM01%04d.TXT");
inline const QString KR_POS_FILE_TM01_PATTERN = QStringLiteral("TM01*.TXT");

// ----- Files in the POS link folder -----
// (KR_LINK_FILE_* are the bit masks that select them; these are the names.)

inline const QString KR_FILE_LINK_INIT = QStringLiteral("init.txt");
// KR_FILE_LINK_START ("start.txt") is declared with the files above.
inline const QString KR_FILE_LINK_RESULT = QStringLiteral("result.txt");
inline const QString KR_FILE_LINK_MASTER = QStringLiteral("master.txt");
inline const QString KR_FILE_LINK_CAPTURE = QStringLiteral("capture.txt");
inline const QString KR_FILE_LINK_MAINTENANCE = QStringLiteral("maintenance.txt");
inline const QString KR_FILE_LINK_CAMERA = QStringLiteral("camera.txt");
inline const QString KR_FILE_LINK_CANCEL = QStringLiteral("cancel.txt");
inline const QString KR_FILE_LINK_EXIT = QStringLiteral("exit.txt");
inline const QString KR_FILE_LINK_SHUTDOWN = QStringLiteral("shutdown.txt");
inline const QString KR_FILE_LINK_ERROR = QStringLiteral("error.txt");

// ----- Sounds, below the program's folder -----

inline const QString KR_SOUND_CLICK = QStringLiteral("sound/click.wav");
inline const QString KR_SOUND_CAPTURE = QStringLiteral("sound/capture.wav");

// ----- Marks the program log appends to a method's name -----

inline const QString KR_LOG_START = QStringLiteral("START");
inline const QString KR_LOG_END = QStringLiteral("END");

// ----- Kana and width conversion tables -----
// Entries at the same position correspond.

// 81 letters: basic syllables, small letters, long-vowel mark, voiced and
// semi-voiced syllables.
inline const QString KR_KANA_HIRAGANA = QStringLiteral(
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
    "ぁぃぅぇぉっゃゅょーがぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ");
inline const QString KR_KANA_KATAKANA = QStringLiteral(
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
    "ァィゥェォッャュョーガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ");
// 56 half-width letters, parallel to the first 56 entries above.
inline const QString KR_KANA_HALF_KATAKANA = QStringLiteral(
    "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｧｨｩｪｫｯｬｭｮｰ");
// 56 each, parallel to the half-width table: the letter a half-width letter
// becomes when the voiced or semi-voiced mark follows it (letters without such
// a form repeat the plain letter).
inline const QString KR_KANA_HIRAGANA_VOICED = QStringLiteral(
    "あいうえおがぎぐげござじずぜぞだぢづでどなにぬねのばびぶべぼまみむめもやゆよらりるれろわをん"
    "ぁぃぅぇぉっゃゅょー");
inline const QString KR_KANA_HIRAGANA_SEMIVOICED = QStringLiteral(
    "あいうえおかきくけこさしすせそたちつてとなにぬねのぱぴぷぺぽまみむめもやゆよらりるれろわをん"
    "ぁぃぅぇぉっゃゅょー");
inline const QString KR_KANA_KATAKANA_VOICED = QStringLiteral(
    "アイウエオガギグゲゴザジズゼゾダヂヅデドナニヌネノバビブベボマミムメモヤユヨラリルレロワヲン"
    "ァィゥェォッャュョー");
inline const QString KR_KANA_KATAKANA_SEMIVOICED = QStringLiteral(
    "アイウエオカキクケコサシスセソタチツテトナニヌネノパピプペポマミムメモヤユヨラリルレロワヲン"
    "ァィゥェォッャュョー");
inline const QString KR_KANA_HALF_VOICED_MARK = QStringLiteral("ﾞ");
inline const QString KR_KANA_HALF_SEMIVOICED_MARK = QStringLiteral("ﾟ");
// 65 each: the comma becomes the ideographic comma, the full stop the
// ideographic full stop, the hyphen-minus the hyphen.
inline const QString KR_ALNUM_HALF =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789,.-");
inline const QString KR_ALNUM_FULL = QStringLiteral(
    "ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ"
    "０１２３４５６７８９、。‐");
// Fifty "0": the source of CKRUtility::PadZero.
inline const QString KR_ZERO_PAD = QStringLiteral("00000000000000000000000000000000000000000000000000");

// ----- Other program-wide texts -----

// The platform text the about box shows.
inline const QString KR_PLATFORM_NAME = QStringLiteral("Linux");
