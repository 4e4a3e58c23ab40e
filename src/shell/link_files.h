#pragma once
// The files of the POS link folder: their names and paths, the masks that
// select the command files, the error codes of "error.txt", the link states,
// and the check every path a POS names in a command file must pass.
//
// Paths are the link folder, "/" and the file name. The link folder may be a
// share path ("\\host\share\dir"); file operations map it
// (CKRUtility::MapSharePath).

#include <QString>
#include <QStringList>

class CKRSettings;

// ----- Command files (masks of StartLinkPos / DeleteLinkFilePos) -----
inline constexpr int KR_LINK_FILE_START = 0x002;        // "start.txt"
inline constexpr int KR_LINK_FILE_MASTER = 0x004;       // "master.txt"
inline constexpr int KR_LINK_FILE_CAPTURE = 0x008;      // "capture.txt"
inline constexpr int KR_LINK_FILE_MAINTENANCE = 0x010;  // "maintenance.txt"
inline constexpr int KR_LINK_FILE_CAMERA = 0x020;       // "camera.txt"
inline constexpr int KR_LINK_FILE_CANCEL = 0x040;       // "cancel.txt"
inline constexpr int KR_LINK_FILE_EXIT = 0x080;         // "exit.txt"
inline constexpr int KR_LINK_FILE_SHUTDOWN = 0x100;     // "shutdown.txt"
inline constexpr int KR_LINK_FILE_ALL = 0x1FF;

// ----- Codes written to "error.txt" (below 8) -----
inline constexpr int KR_LINK_ERROR_CAMERA = 1;     // camera not available
inline constexpr int KR_LINK_ERROR_OPEN = 2;       // command file not readable
inline constexpr int KR_LINK_ERROR_NOT_FOUND = 3;  // unknown item code, no or refused capture path
inline constexpr int KR_LINK_ERROR_LINK_TYPE = 4;  // maintenance.txt on a VINX child
inline constexpr int KR_LINK_ERROR_MASTER = 5;     // item master not read or imported
inline constexpr int KR_LINK_ERROR_LIMIT = 8;      // codes from here on are refused

// ----- The command being served (CKRClientAppData::m_nLinkState) -----
inline constexpr int KR_LINK_STATE_NONE = 0;
inline constexpr int KR_LINK_STATE_RECOGNIZE = 1;    // start.txt
inline constexpr int KR_LINK_STATE_CAPTURE = 2;      // capture.txt
inline constexpr int KR_LINK_STATE_MASTER = 3;       // master.txt naming an item
inline constexpr int KR_LINK_STATE_MAINTENANCE = 4;  // maintenance.txt
inline constexpr int KR_LINK_STATE_CAMERA = 5;       // camera.txt
inline constexpr int KR_LINK_STATE_EXIT = 6;         // exit.txt
inline constexpr int KR_LINK_STATE_SHUTDOWN = 7;     // shutdown.txt

namespace mv {

// The eight command files in mask order (start .. shutdown): names and masks.
struct LinkCommandFile {
  int mask;
  const QString* name;
};
const LinkCommandFile* LinkCommandFiles();  // 8 entries
inline constexpr int kLinkCommandFileCount = 8;

}  // namespace mv

// Paths in the link folder of the settings (CKRSettings::GetLinkPath).
QString GetLinkInitFilePath(const CKRSettings& settings);
QString GetLinkStartFilePath(const CKRSettings& settings);
QString GetLinkMasterFilePath(const CKRSettings& settings);
QString GetLinkCaptureFilePath(const CKRSettings& settings);
QString GetLinkMaintenanceFilePath(const CKRSettings& settings);
QString GetLinkCameraFilePath(const CKRSettings& settings);
QString GetLinkCancelFilePath(const CKRSettings& settings);
QString GetLinkExitFilePath(const CKRSettings& settings);
QString GetLinkShutdownFilePath(const CKRSettings& settings);
QString GetLinkResultFilePath(const CKRSettings& settings);
QString GetLinkErrorFilePath(const CKRSettings& settings);
// "result.txt" in a folder the caller names.
QString MakeLinkResultFilePath(const QString& folder);

namespace mv {

// The verdict on a path a POS named in start.txt or capture.txt.
struct LinkPathVerdict {
  bool accepted = false;
  QString path;    // accepted: the path with its real parent folder
  QString reason;  // refused: why, for the log
};

// The folders a POS may name files in: the link folder and the folders of
// POS LINK_FILE_DIRS.
QStringList LinkFileRoots(const CKRSettings& settings);

// A path from a command file is outside input that the program later deletes
// and writes. It is accepted only when, share paths mapped, it is absolute,
// has no "." or ".." parts, lies below one of the roots, its real parent
// folder (links resolved) lies inside that root's real folder, and its last
// part is not a symbolic link.
LinkPathVerdict CheckLinkFilePath(const QString& path, const QStringList& roots);

}  // namespace mv

// The verdict on the item picture target a POS named in capture.txt: a path
// CheckLinkFilePath accepts whose extension is a picture's (jpg, jpeg, png,
// bmp), so that the picture can be written there. checked gets the accepted
// path, reason why a path was refused.
bool KRCheckCaptureTarget(const QString& path, const QStringList& roots, QString* checked, QString* reason);
