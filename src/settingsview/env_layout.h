#pragma once
// Where every control of the environment settings screen goes, as a pure
// function of the client size, the scaled layout lengths, the scaled button
// picture sizes, the group shown, the parent radio, the link type text and
// the size of the wallpaper preview picture.

#include <QRect>
#include <QSize>
#include <QString>

#include <map>

namespace mv::env {

struct EnvLayoutInput {
  int cx = 0;
  int cy = 0;
  // Scaled lengths (the screen's layout lengths at its scale).
  int M = 16;      // margin and gap
  int Hc = 42;     // labels, buttons, check boxes, radio buttons
  int He = 40;     // edits and combo boxes
  int Ht = 70;     // title bar
  int W160 = 160;
  int W200 = 200;
  int W300 = 300;
  int W480 = 480;
  // Scaled picture sizes by picture number; a missing one counts 160 x 60.
  std::map<int, QSize> pictures;
  int group = -1;             // -1 before the first activation
  bool hasParentRadio = true;
  bool parentChecked = false;
  QString linkText;           // the link type combo's current text
  QSize previewPicture;       // empty: no preview picture loaded

  // The lengths at a screen scale (truncated; M never below 2).
  static EnvLayoutInput AtScale(int cx, int cy, double scale);
  QSize P(int picture) const;
  // A fitted button: Hc high, its picture's width scaled to that height.
  int F(int picture) const;
};

enum class EnvShow { Keep, Show, Hide };

struct EnvPlace {
  QRect rect;
  EnvShow show = EnvShow::Keep;
};

struct EnvLayout {
  std::map<int, EnvPlace> at;  // by control id
  QRect Rect(int id) const;
  // Whether the control ends up visible (Keep counts as visible).
  bool Visible(int id) const;
};

EnvLayout LayoutEnvironmentSettings(const EnvLayoutInput& in);

}  // namespace mv::env
