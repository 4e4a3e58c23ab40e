#pragma once
// Shows the verdict of a connection test (housekeeping/check_connection.h)
// in the program's message box; a refused test then gives its edit the focus
// with the whole text selected.

#include "housekeeping/check_connection.h"

class QLineEdit;

void KRShowConnectionVerdict(const KRConnectionVerdict& verdict, QLineEdit* folderEdit, QLineEdit* userEdit);
