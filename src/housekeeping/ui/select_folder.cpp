/*
 * Asks for one folder through the file dialog seam and hands back the first path chosen, logging
 * under its own scope.
 */
#include "housekeeping/ui/select_folder.h"

#include "foundation/log_manager.h"
#include "foundation/share_path.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QStringList>

bool KRSelectFolder(QString& folder, const QString& startFolder, int titleId) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("SelectFolderDlg"));
  mv::FileDialogRequest request;
  request.folder = true;
  request.title = LoadKRString(titleId);
  // A share folder opens where the system mounted it.
  request.initialDir = mv::mapSharePath(startFolder);
  QStringList chosen;
  // An empty list or path counts as a cancel; the emptiness test must precede front().
  if (!mv::fileDialog().GetFileNames(request, &chosen) || chosen.isEmpty() || chosen.front().isEmpty()) return false;
  folder = chosen.front();
  return true;
}
