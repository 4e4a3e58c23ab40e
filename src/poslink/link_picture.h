#pragma once
// The tray picture handed back to the POS in link mode: copied onto the path
// that the last "start.txt" named. That path is outside input (a file on a
// shared folder), so it is used only when it names a picture file inside the
// link folder: absolute, no "." or ".." parts, its real folder inside the
// link folder's real path, the file itself no symbolic link, and the
// extension of the tray picture ("jpg" and "jpeg" alike), so nothing else can
// be overwritten.

#include "poslink/pos_messages.h"

#include <QString>

// Whether namedPath may receive a picture with the extension pictureExt.
// Share paths are mapped first.
bool IsLinkPicturePathAllowed(const QString& namedPath, const QString& linkFolder, const QString& pictureExt);

// Copies picture onto namedPath when the path is allowed. False with 40260
// and the path in *failure (and a level-1 log line) when the path is refused
// or the copy fails; the sale goes on either way.
bool CopyTrayPictureToLinkFile(const QString& picture, const QString& namedPath, const QString& linkFolder,
                               PosFailure* failure = nullptr);
