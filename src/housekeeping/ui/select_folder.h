#pragma once
// The folder choice of the folder edits (settings screen, child and backup
// folder dialogs): the file dialog in folder mode, opened at the edit's
// folder, with a title from the string table (40240 "フォルダを選択してくだ
// さい。" or 40205 "連携フォルダを選択してください。").

#include <QString>

// True with the chosen folder in folder; false (folder unchanged) on cancel.
bool KRSelectFolder(QString& folder, const QString& startFolder, int titleId);
