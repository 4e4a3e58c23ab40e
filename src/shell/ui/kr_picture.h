#pragma once
// Pictures with a key colour: the pixels of that colour are not drawn. A
// picture is keyed once into alpha and then drawn stretched without
// smoothing (smoothing would bleed the key colour into the edges).

#include "shell/text_format.h"

#include "foundation/settings.h"

#include <QImage>

class QPainter;

// Built-in pictures by their resource number.
inline constexpr int IDR_MAINFRAME = 128;       // program icon
inline constexpr int IDB_CHECK_ON = 330;        // 62 x 62
inline constexpr int IDB_CHECK_OFF = 1013;      // 62 x 62
inline constexpr int IDB_RADIO_OFF = 345;       // 62 x 62
inline constexpr int IDB_RADIO_ON = 346;        // 62 x 62
inline constexpr int IDB_LEVEL_1 = 352;         // 128 x 128
inline constexpr int IDB_CORRECTED_MARK = 353;  // 128 x 128
inline constexpr int IDB_LEVEL_3 = 354;         // 128 x 128
inline constexpr int IDB_LEVEL_2 = 355;         // 128 x 128
inline constexpr int IDB_MSG_ERROR = 359;       // 128 x 128, the message box's pictures
inline constexpr int IDB_MSG_INFORMATION = 360;
inline constexpr int IDB_MSG_QUESTION = 361;
inline constexpr int IDB_MSG_WARNING = 362;
inline constexpr int IDB_SUB_WALLPAPER = 371;   // 640 x 480, the customer display between checkouts
inline constexpr int IDB_SPLASH = 373;          // 800 x 600

// Key colours of the pictures.
inline constexpr KRColor KR_KEY_RED = KRRgb(255, 0, 0);
inline constexpr KRColor KR_KEY_BLUE = KRRgb(136, 136, 255);

// A built-in picture (null for an unknown number); loaded once.
const QImage& KRBuiltInPicture(int resourceId);

// A picture file of the program's own folders, looked up once per run: each
// folder is listed once, so a missing picture costs no file system lookup
// (an image reader would try a dozen suffixes per missing name), and a
// present one is decoded once and shared by every screen. Null when the
// file is missing or no picture. Pictures installed beside the program do
// not change while it runs.
QImage KRProgramPicture(const QString& path);
// A button picture (state 0 normal, 1 pressed, 2 disabled) from the picture
// folder of the display language beside the program.
QImage KRButtonPicture(int pictureId, int state);

// The picture with every pixel of the key colour made transparent.
QImage KRKeyPicture(const QImage& source, KRColor key);

// Remembers the keyed form of one picture and makes it again only when the
// picture or the key changes.
class KRKeyedPicture {
 public:
  // Null when source is null or empty.
  const QImage& Get(const QImage* source, KRColor key);

 private:
  qint64 m_sourceKey = 0;
  KRColor m_key = 0;
  QImage m_keyed;
};

// Stretched into the target without smoothing.
void KRDrawPicture(QPainter& painter, const QImage& picture, const mv::Rect& target);

mv::Rect KRDeflate(const mv::Rect& r, int dx, int dy);
// The picture's size fitted into the target with its aspect kept, centred.
mv::Rect KRFitRect(const mv::Rect& target, int width, int height);
