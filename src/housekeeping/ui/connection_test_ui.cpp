/*
 * Reports a connection verdict to the user and leads them to the field at fault.
 */
#include "housekeeping/ui/connection_test_ui.h"

#include "shell/shell_seams.h"

#include <QLineEdit>

void KRShowConnectionVerdict(const KRConnectionVerdict& verdict, QLineEdit* folderEdit, QLineEdit* userEdit) {
  mv::messageBox().ShowMessage(verdict.text, MB_OK | verdict.icon);
  QLineEdit* edit = verdict.focus == KRConnectionField::Folder ? folderEdit
                    : verdict.focus == KRConnectionField::User ? userEdit
                                                               : nullptr;
  // Null when the verdict names neither field or the caller passed no edits.
  if (edit == nullptr) return;
  edit->setFocus();
  edit->selectAll();
}
