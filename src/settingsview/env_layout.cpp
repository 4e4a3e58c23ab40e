/*
 * Computes the position and visibility of the environment settings controls from the window size,
 * the scaled measures and the picture sizes, without touching a window. LayoutEnvironmentSettings
 * places the frame first, then derives shared columns and rows from it, and lays out each group's
 * controls on that same grid. Controls of the groups not selected get their rectangles too but are
 * marked hidden. Placer writes the results into EnvLayout, which callers query by control id
 * through Rect and Visible.
 */
#include "settingsview/env_layout.h"

#include "settingsview/env_settings_ids.h"

#include "foundation/kr_utility.h"

#include <algorithm>

namespace mv::env {

namespace {

// Ids that are hidden in each group; they are written last, so this wins over an earlier entry for
// the same id.
constexpr int kAlwaysHidden[] = {1185, 1197, 1205, 1198, 1206, 1187, 1219, 1231, 1220, 1232,
                                 1221, 1208, 1222, 1209, 1186, 1217, 1224, 1218, 1225, 1226,
                                 1239, 1240, 1252, 1241, 1253, 1242, 1243, 1246, 1244};

// Cuts the fraction, then applies the lower bound: 42 at scale 0.75 gives 31, and 16 at 0.1 with
// floor 2 gives 2.
int Scaled(int base, double scale, int floor) { return std::max(static_cast<int>(base * scale), floor); }

// Holds references only, so the input and output must outlive it. A second call for the same id
// replaces the first.
class Placer {
 public:
  Placer(const EnvLayoutInput& in, EnvLayout& out) : in_(in), out_(out) {}

  void Keep(int id, int x, int y, int w, int h) { out_.at[id] = {QRect(x, y, w, h), EnvShow::Keep}; }
  // A control of group g.
  void In(int g, int id, int x, int y, int w, int h) {
    out_.at[id] = {QRect(x, y, w, h), in_.group == g ? EnvShow::Show : EnvShow::Hide};
  }
  void Shown(int id, bool show, int x, int y, int w, int h) {
    out_.at[id] = {QRect(x, y, w, h), show ? EnvShow::Show : EnvShow::Hide};
  }

 private:
  const EnvLayoutInput& in_;
  EnvLayout& out_;
};

}  // namespace

// Fills only the window size and the scaled measures; the pictures, the group, the link text and
// the parent flags are left for the caller to set.
EnvLayoutInput EnvLayoutInput::AtScale(int cx, int cy, double scale) {
  EnvLayoutInput in;
  in.cx = cx;
  in.cy = cy;
  in.M = Scaled(16, scale, 2);
  in.Hc = Scaled(42, scale, 0);
  in.He = Scaled(40, scale, 0);
  in.Ht = Scaled(70, scale, 0);
  in.W160 = Scaled(160, scale, 0);
  in.W200 = Scaled(200, scale, 0);
  in.W300 = Scaled(300, scale, 0);
  in.W480 = Scaled(480, scale, 0);
  return in;
}

QSize EnvLayoutInput::P(int picture) const {
  const auto it = pictures.find(picture);
  // A picture that was not supplied counts as 160 by 60, so the layout still works without it.
  return it != pictures.end() ? it->second : QSize(160, 60);
}

// The width the picture has when drawn Hc high with its proportions kept: 200 by 84 at Hc 42 gives
// 100. A height of 0 gives 0 and avoids the division.
int EnvLayoutInput::F(int picture) const {
  const QSize p = P(picture);
  if (p.height() <= 0) return 0;
  return static_cast<int>(static_cast<double>(Hc) / p.height() * p.width());
}

QRect EnvLayout::Rect(int id) const {
  const auto it = at.find(id);
  return it != at.end() ? it->second.rect : QRect();
}

bool EnvLayout::Visible(int id) const {
  const auto it = at.find(id);
  // Keep counts as visible; an id that was never placed does not.
  return it != at.end() && it->second.show != EnvShow::Hide;
}

EnvLayout LayoutEnvironmentSettings(const EnvLayoutInput& in) {
  EnvLayout out;
  Placer put(in, out);
  const int cx = in.cx, cy = in.cy, M = in.M, Hc = in.Hc, He = in.He, Ht = in.Ht;
  const int W160 = in.W160, W200 = in.W200, W300 = in.W300, W480 = in.W480;
  const auto P = [&](int n) { return in.P(n); };
  const auto F = [&](int n) { return in.F(n); };

  // ----- Frame -----
  const int Hb = std::max(P(PIC_BACK).height(), P(PIC_SAVE).height());
  put.Keep(IDC_ENV_TITLE, 0, 0, cx, Ht);
  put.Keep(IDC_ENV_BAND, 0, cy - 2 * M - Hb, cx, Hb + 2 * M);
  put.Keep(IDC_ENV_BACK, M, cy - M - P(PIC_BACK).height(), P(PIC_BACK).width(), P(PIC_BACK).height());
  put.Keep(IDC_ENV_SAVE, cx - M - P(PIC_SAVE).width(), cy - M - P(PIC_SAVE).height(), P(PIC_SAVE).width(),
           P(PIC_SAVE).height());
  put.Keep(IDC_ENV_FULL_SCREEN, cx - M - F(PIC_FULL_SCREEN), Ht / 2 - Hc / 2, F(PIC_FULL_SCREEN), Hc);

  const int yGroup = Ht + M;
  // Chosen so that the Tax button is centred in the window, with the others a margin apart. With
  // cx 1024, M 16 and widths of 160, Tm starts at 80, Pos at 256 and Tax at 432, whose middle is
  // 512.
  const int xTm = cx / 2 - 2 * M - P(PIC_GROUP_TAX).width() / 2 - P(PIC_GROUP_TM).width() - P(PIC_GROUP_POS).width();
  const int xPos = xTm + P(PIC_GROUP_TM).width() + M;
  const int xTax = xPos + P(PIC_GROUP_POS).width() + M;
  const int xDisp = xTax + P(PIC_GROUP_TAX).width() + M;
  const int xProvide = xDisp + P(PIC_GROUP_DISP).width() + M;
  put.Keep(IDC_ENV_GROUP_TM, xTm, yGroup, P(PIC_GROUP_TM).width(), P(PIC_GROUP_TM).height());
  put.Keep(IDC_ENV_GROUP_POS, xPos, yGroup, P(PIC_GROUP_POS).width(), P(PIC_GROUP_POS).height());
  put.Keep(IDC_ENV_GROUP_TAX, xTax, yGroup, P(PIC_GROUP_TAX).width(), P(PIC_GROUP_TAX).height());
  put.Keep(IDC_ENV_GROUP_DISP, xDisp, yGroup, P(PIC_GROUP_DISP).width(), P(PIC_GROUP_DISP).height());
  put.Shown(IDC_ENV_GROUP_PROVIDE, !in.hasParentRadio || in.parentChecked, xProvide, yGroup,
            P(PIC_GROUP_PROVIDE).width(), P(PIC_GROUP_PROVIDE).height());

  // ----- Columns and rows -----
  const int Wk = F(PIC_CONNECT_TEST);
  // Centres the heading, input and button columns with their two gaps, but keeps at least a margin
  // on the left. With cx 1024, M 16, unscaled widths and Wk 112, L is 50, XI 366 and XC 862, so
  // the button ends at 974, also 50 from the edge.
  const int L = std::max((cx - 2 * M - W300 - W480 - Wk) / 2, M);
  const int XI = L + W300 + M;
  const int XO = XI + Hc + M;
  const int XC = XI + W480 + M;
  const int Wl = 4 * W160 / 5;
  // The step from one option to the next: box, gap, label, gap. Unscaled that is 42 + 16 + 128 +
  // 16 = 202.
  const int S = Hc + M + Wl + M;
  const int Y0 = Ht + M + P(PIC_GROUP_TM).height() + M;
  const int R = Hc + M;
  const auto Y = [&](int k) { return Y0 + k * R; };
  const auto heading = [&](int g, int id, int y) { put.In(g, id, L, y, W300, Hc); };
  const auto option = [&](int g, int k, int box, int label, int y) {
    put.In(g, box, XI + k * S, y, Hc, Hc);
    put.In(g, label, XI + k * S + Hc + M, y, Wl, Hc);
  };

  // ----- Tm -----
  heading(GROUP_TM, 1189, Y(0));
  put.In(GROUP_TM, IDC_ENV_TERMINAL_CODE, XI, Y(0), W200, He);
  heading(GROUP_TM, 1190, Y(1));
  put.In(GROUP_TM, IDC_ENV_PARENT, XI, Y(1), Hc, Hc);
  put.In(GROUP_TM, 1191, XO, Y(1), 3 * W160 / 10, Hc);
  // The parent and child choices share a row, and each x follows from the width of the control
  // before it, so a wider button picture pushes the child box right.
  const int xChildSetting = XO + 3 * W160 / 10 + M;
  put.In(GROUP_TM, IDC_ENV_CHILD_SETTING, xChildSetting, Y(1), F(PIC_CHILD_SETTING), Hc);
  const int xChild = xChildSetting + F(PIC_CHILD_SETTING) + 2 * M;
  put.In(GROUP_TM, IDC_ENV_CHILD, xChild, Y(1), Hc, Hc);
  put.In(GROUP_TM, 1192, xChild + Hc + M, Y(1), 3 * W160 / 10, Hc);
  heading(GROUP_TM, 1194, Y(2));
  put.In(GROUP_TM, IDC_ENV_BACKUP_PATH, XI, Y(2), W480, He);
  put.In(GROUP_TM, IDC_ENV_CHECK_BACKUP, XC, Y(2), F(PIC_CONNECT_TEST), Hc);
  option(GROUP_TM, 0, IDC_ENV_BACKUP_AT_START, 1195, Y(3));
  option(GROUP_TM, 1, IDC_ENV_BACKUP_AT_EXIT, 1196, Y(3));

  // ----- Pos -----
  heading(GROUP_POS, 1211, Y(0));
  put.In(GROUP_POS, IDC_ENV_LINK_TYPE, XI, Y(0), W480, He);
  // Needs both the group and this exact link text.
  put.Shown(IDC_ENV_LINK_DETAIL, in.group == GROUP_POS && in.linkText == QStringLiteral("TEC-FSC-XML"), XC, Y(0),
            F(PIC_DETAIL), Hc);
  put.In(GROUP_POS, IDC_ENV_LINK_PATH, XI, Y(1), W480, He);
  put.In(GROUP_POS, IDC_ENV_CHECK_LINK, XC, Y(1), F(PIC_CONNECT_TEST), Hc);
  put.In(GROUP_POS, IDC_ENV_LINK_AT_START, XI, Y(2), Hc, Hc);
  put.In(GROUP_POS, 1214, XO, Y(2), W160, Hc);
  heading(GROUP_POS, 1207, Y(3));
  put.In(GROUP_POS, IDC_ENV_ACCOUNT_PATH, XI, Y(3), W480, He);
  put.In(GROUP_POS, IDC_ENV_CHECK_ACCOUNT, XC, Y(3), F(PIC_CONNECT_TEST), Hc);

  // ----- Tax -----
  heading(GROUP_TAX, 1255, Y(0));
  option(GROUP_TAX, 0, IDC_ENV_TAX_INCLUDE, 1256, Y(0));
  // The label ids do not run from left to right here: 1258 belongs to the middle option and 1257
  // to the last.
  option(GROUP_TAX, 1, IDC_ENV_TAX_EXCLUDE_WITH_TAX, 1258, Y(0));
  option(GROUP_TAX, 2, IDC_ENV_TAX_EXCLUDE, 1257, Y(0));
  heading(GROUP_TAX, 1259, Y(1));
  put.In(GROUP_TAX, IDC_ENV_TAX_RATE, XI, Y(1), W200, He);
  heading(GROUP_TAX, 1264, Y(2));
  option(GROUP_TAX, 0, IDC_ENV_TAX_ITEM_ROUND_DOWN, 1265, Y(2));
  option(GROUP_TAX, 1, IDC_ENV_TAX_ITEM_ROUND_UP, 1266, Y(2));
  option(GROUP_TAX, 2, IDC_ENV_TAX_ITEM_ROUND, 1267, Y(2));
  heading(GROUP_TAX, 1260, Y(3));
  option(GROUP_TAX, 0, IDC_ENV_TAX_ROUND_DOWN, 1261, Y(3));
  option(GROUP_TAX, 1, IDC_ENV_TAX_ROUND_UP, 1262, Y(3));
  option(GROUP_TAX, 2, IDC_ENV_TAX_ROUND, 1263, Y(3));

  // ----- Disp -----
  heading(GROUP_DISP, 1233, Y(0));
  option(GROUP_DISP, 0, IDC_ENV_SHOW_NAME, 1234, Y(0));
  option(GROUP_DISP, 1, IDC_ENV_SHOW_PRICE, 1235, Y(0));
  option(GROUP_DISP, 0, IDC_ENV_SHOW_COUNT, 1236, Y(1));
  option(GROUP_DISP, 1, IDC_ENV_SHOW_SUM_PRICE, 1237, Y(1));
  heading(GROUP_DISP, 1238, Y(2));
  put.In(GROUP_DISP, IDC_ENV_WALLPAPER_TIME, XI, Y(2), 3 * W200 / 2, He);
  // A 4:3 box six control heights high: Hc 42 gives 336 by 252.
  const int boxW = static_cast<int>(6.0 * Hc * 1024 / 768);
  const int boxH = 6 * Hc;
  int Wp = boxW, Hp = boxH;
  // Only the size of the fitted rectangle is used; the preview keeps its corner at XI, Y(3), and
  // the open and delete buttons follow its actual width.
  if (!in.previewPicture.isEmpty()) {
    const QRect fit = CKRUtility::CalcFitRect(QRect(XI, Y(3), boxW, boxH), in.previewPicture.width(),
                                              in.previewPicture.height());
    Wp = fit.width();
    Hp = fit.height();
  }
  put.In(GROUP_DISP, IDC_ENV_PREVIEW, XI, Y(3), Wp, Hp);
  put.In(GROUP_DISP, IDC_ENV_OPEN_IMAGE, XI + Wp + M, Y(3), P(PIC_OPEN_IMAGE).width(), P(PIC_OPEN_IMAGE).height());
  put.Shown(IDC_ENV_DELETE_IMAGE, in.group == GROUP_DISP && !in.previewPicture.isEmpty(),
            XI + Wp - P(PIC_DELETE_ICON).width(), Y(3), P(PIC_DELETE_ICON).width(), P(PIC_DELETE_ICON).height());
  // Measured from the full box and not from Hp, so this row stays in place whatever the picture's
  // shape.
  const int yCustomer = Y(3) + 6 * Hc + M;
  heading(GROUP_DISP, 1245, yCustomer);
  put.In(GROUP_DISP, IDC_ENV_CUSTOMER_DISPLAY, XI, yCustomer, W200, He);

  // ----- Provide -----
  const int Xp = XI + M + W160;
  // Half a margin between the account rows, which sit closer than the grid: unscaled they are 50
  // apart instead of 58.
  const int g = M / 2;
  heading(GROUP_PROVIDE, 1278, Y(0));
  put.In(GROUP_PROVIDE, IDC_ENV_PROVIDE_TYPE, XI, Y(0), W200, He);
  put.In(GROUP_PROVIDE, IDC_ENV_PROVIDE_AT_START, XI, Y(1), Hc, Hc);
  put.In(GROUP_PROVIDE, 1279, XO, Y(1), W160, Hc);
  heading(GROUP_PROVIDE, 1280, Y(2));
  put.In(GROUP_PROVIDE, IDC_ENV_PROVIDE_REGIST, XI, Y(2), W200, He);
  heading(GROUP_PROVIDE, 1281, Y(3));
  put.In(GROUP_PROVIDE, 1282, XI, Y(3), W160, Hc);
  put.In(GROUP_PROVIDE, IDC_ENV_CORP_CODE, Xp, Y(3), W200, He);
  const int yPassword = Y(3) + Hc + g;
  put.In(GROUP_PROVIDE, 1283, XI, yPassword, W160, Hc);
  put.In(GROUP_PROVIDE, IDC_ENV_PROVIDE_PASSWORD, Xp, yPassword, W200, He);
  const int Yu = Y(3) + 2 * (Hc + g);
  int Wu = W480;
  int Xu = Xp + W480 + g;
  // If the button would come closer than M to the right edge, the URL field gives up the excess
  // and the button moves left by as much. With cx 1024, M 16, Xp 542 and a button 112 wide, the
  // excess is 134: Wu becomes 346, Xu 896, and the button ends at 1008.
  if (Xu + M + F(PIC_CONNECT_TEST) > cx) {
    Wu = W480 - (Xu + M + F(PIC_CONNECT_TEST) - cx);
    Xu = Xp + Wu + g;
  }
  put.In(GROUP_PROVIDE, 1284, XI, Yu, W160, Hc);
  put.In(GROUP_PROVIDE, IDC_ENV_URL, Xp, Yu, Wu, He);
  put.In(GROUP_PROVIDE, IDC_ENV_CHECK_URL, Xu, Yu, F(PIC_CONNECT_TEST), Hc);
  put.In(GROUP_PROVIDE, IDC_ENV_ALL_PROVIDE, L, Yu + R, P(PIC_ALL_PROVIDE).width(), P(PIC_ALL_PROVIDE).height());

  for (int id : kAlwaysHidden) out.at[id] = {QRect(), EnvShow::Hide};
  return out;
}

}  // namespace mv::env
