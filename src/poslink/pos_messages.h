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
// A sale part of which is recorded: the line a failure adds, and the
// refusals of a correction.
inline constexpr int KR_MSG_SALE_AT_POS = 40480;
inline constexpr int KR_MSG_SALE_PART_AT_REGISTER = 40481;
inline constexpr int KR_MSG_CORRECTION_SALE_AT_POS = 40482;
inline constexpr int KR_MSG_CORRECTION_SALE_RECORDED = 40483;
inline constexpr int KR_MSG_CORRECTION_SALE_PART_AT_REGISTER = 40484;
// The trays of a sale the register took part of left the screen; %s: the
// codes of the units it has.
inline constexpr int KR_MSG_SALE_PART_LEFT_AT_REGISTER = 40485;
// At the start, of a sale the program ended before finishing (%s: its
// recognition numbers): its own steps could not all be made; the register
// may hold part of a sale whose sending was cut off, and how much cannot be
// read; a record that cannot be read.
inline constexpr int KR_MSG_OWED_STEPS_FAILED = 40540;
inline constexpr int KR_MSG_OWED_SERIAL_UNKNOWN = 40541;
inline constexpr int KR_MSG_OWED_RECORD_UNREADABLE = 40542;
// At the start, of a serial sale the register took part of before the
// program ended (%s: its numbers and the units the register has).
inline constexpr int KR_MSG_OWED_SALE_PART_AT_REGISTER = 40543;
// The same, with a write to the register under way when the program ended
// (%s in turn: its numbers, the units confirmed, the units under way, which
// the register most likely has and which are recorded as sold, and the
// units never sent).
inline constexpr int KR_MSG_OWED_SALE_UNDER_WAY_AT_REGISTER = 40544;
// The sale worker waits for the POS to take the sale's result.
inline constexpr int KR_MSG_AWAITING_POS = 40545;
// A sale whose result's link folder cannot be looked into (%s: its numbers):
// at the start, and while the session waits for the folder.
inline constexpr int KR_MSG_OWED_FOLDER_UNKNOWN = 40546;
inline constexpr int KR_MSG_HELD_FOLDER_UNKNOWN = 40547;
// The sale worker waits for the link folder its customer's command came
// from; the wait given up (the trays stay, the next press retries).
inline constexpr int KR_MSG_AWAITING_LINK_FOLDER = 40548;
inline constexpr int KR_MSG_LINK_FOLDER_AWAY = 40549;
// The item-master import and the PLU export.
inline constexpr int KR_MSG_EXPORT_NAME_TOO_LONG = 40025;  // + "\n\n%s \n\n　　→ %s"
inline constexpr int KR_MSG_EXPORT_DONE = 40026;
inline constexpr int KR_MSG_IMPORT_READING = 40244;
inline constexpr int KR_MSG_IMPORT_DONE = 40257;
inline constexpr int KR_MSG_IMPORT_FAILED = 40258;
inline constexpr int KR_MSG_EXPORT_FAILED = 40259;
inline constexpr int KR_MSG_FOLDER_MISSING = 40261;        // + "\nPath : %s"
inline constexpr int KR_MSG_NO_MASTER_FILE = 40262;
inline constexpr int KR_MSG_FILE_OPEN_FAILED = 40263;      // + "\nPath : %s"
inline constexpr int KR_MSG_FILE_READ_FAILED = 40265;      // + "\nFileName : %s" or "\nPath : %s"
inline constexpr int KR_MSG_FILE_FORMAT_UNKNOWN = 40266;   // + "\nFileName : %s" or "\nPath : %s"
inline constexpr int KR_MSG_FILE_COUNT_MISMATCH = 40267;   // + "\nFileName : %s" or "\nPath : %s"
inline constexpr int KR_MSG_IMPORT_CONFIRM = 40288;
inline constexpr int KR_MSG_LINK_TYPE_INVALID = 40290;
inline constexpr int KR_MSG_EXPORT_OPEN_FAILED = 40311;    // + "\nPath : %s"
inline constexpr int KR_MSG_NEW_ITEMS = 40353;             // + "\n・%s" per new item (ten at most)

// The text of a POS link message in the active language (the string table);
// empty for a number the table lacks.
QString PosLinkText(int id);

// Why a POS link operation failed: the message to show and the detail that
// follows it in the log (a path, a system error).
struct PosFailure {
  int messageId = 0;
  QString detail;
};
