/*
 * Serves POS link message texts straight from the program's string table.
 */
#include "poslink/pos_messages.h"

#include "shell/string_table.h"

QString PosLinkText(int id) { return LoadKRString(id); }
