#pragma once
// Message numbers of the POS link and their texts. A writer that fails names
// the message the sale worker shows; the worker adds the second line
// KR_MSG_CONTACT_ADMIN where its rules say so.

#include <QString>

inline constexpr int KR_MSG_ACCOUNT_FOLDER_MISSING = 40003;
inline constexpr int KR_MSG_CHECKOUT_FOLDER_MISSING = 40004;
inline constexpr int KR_MSG_ACCOUNT_FILE_FAILED = 40005;
inline constexpr int KR_MSG_CHECKOUT_FILE_FAILED = 40006;
inline constexpr int KR_MSG_PLEASE_WAIT = 40030;
inline constexpr int KR_MSG_SALE_SENT = 40052;
inline constexpr int KR_MSG_LEARNING_DATA_MADE = 40053;
inline constexpr int KR_MSG_IMAGE_NOT_SET = 40054;
inline constexpr int KR_MSG_CONTACT_ADMIN = 40241;
inline constexpr int KR_MSG_RESULT_IMAGE_FAILED = 40260;
inline constexpr int KR_MSG_LINK_FOLDER_NOT_SET = 40275;
inline constexpr int KR_MSG_LINK_FOLDER_CONNECT_FAILED = 40276;
inline constexpr int KR_MSG_LINK_FOLDER_MISSING = 40277;
inline constexpr int KR_MSG_RESULT_FAILED = 40279;
inline constexpr int KR_MSG_ACCOUNT_FOLDER_CONNECT_FAILED = 40281;
inline constexpr int KR_MSG_WATCH_FAILED = 40282;
inline constexpr int KR_MSG_PREVIOUS_SALE_LEFT = 40329;

// The text of a POS link message in the active language (the string table);
// empty for a number the table lacks.
QString PosLinkText(int id);

// Why a POS link operation failed: the message to show and the detail that
// follows it in the log (a path, a system error).
struct PosFailure {
  int messageId = 0;
  QString detail;
};
