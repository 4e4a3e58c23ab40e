#pragma once
// The connection test of a folder the terminal reaches (backup, account,
// link and child folders): the settings screen and the child and backup
// folder dialogs ask it and show its verdict in a message box.
//
// Shares are mounted by the system, so a test only checks that the folder is
// there (no account) or that its share is mounted and usable (an account
// given); the password is looked at only to see whether one was typed and
// goes nowhere further.

#include <QString>

// The edit a refused test hands the focus to (its whole text selected).
enum class KRConnectionField { None, Folder, User };

struct KRConnectionVerdict {
  bool ok = false;       // the folder was reached
  QString text;          // what the message box shows
  int icon = 0;          // MB_ICONINFORMATION, MB_ICONWARNING or MB_ICONERROR
  KRConnectionField focus = KRConnectionField::None;
};

// An empty folder or only one of user and password: a warning and no test.
// No account: whether the folder exists. Both: connect, then give the
// connection up at once; both steps must succeed. The verdict names the
// folder ("\nPath : %s") and, on failure, the failing step's error text.
KRConnectionVerdict CheckConnection(const QString& folder, const QString& user, const QString& password);

// Gives up a connection to the folder (the hidden "解除" buttons).
KRConnectionVerdict CancelConnection(const QString& folder);
