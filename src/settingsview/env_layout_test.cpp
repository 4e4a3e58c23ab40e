#include "settingsview/env_layout.h"

#include "settingsview/env_settings_ids.h"

#include <gtest/gtest.h>

namespace {

using namespace mv::env;

// 1024 x 768 at scale 1 with the default picture sizes of a screen whose
// picture files are all missing.
EnvLayoutInput Base(int group, int cx = 1024, int cy = 768) {
  EnvLayoutInput in = EnvLayoutInput::AtScale(cx, cy, 1.0);
  for (int n : {PIC_BACK, PIC_SAVE, PIC_FULL_SCREEN, PIC_GROUP_TM, PIC_GROUP_POS, PIC_GROUP_TAX, PIC_GROUP_DISP,
                PIC_GROUP_PROVIDE, PIC_REFERENCE, PIC_CONNECT_TEST, PIC_CHILD_SETTING, PIC_DETAIL, PIC_DELETE_ICON}) {
    in.pictures[n] = QSize(160, 60);
  }
  in.pictures[PIC_OPEN_IMAGE] = QSize(240, 60);
  in.pictures[PIC_ALL_PROVIDE] = QSize(160, 120);
  in.group = group;
  in.parentChecked = true;
  return in;
}

TEST(EnvLayout, PixelPositionsAtScaleOne) {
  struct Case {
    int group;
    int id;
    QRect rect;
  };
  // Heading column L = 50, input column XI = 366, check column XC = 862,
  // rows from Y0 = 162 every 58.
  const Case cases[] = {
      {GROUP_TM, IDC_ENV_TITLE, {0, 0, 1024, 70}},
      {GROUP_TM, IDC_ENV_BAND, {0, 676, 1024, 92}},
      {GROUP_TM, IDC_ENV_BACK, {16, 692, 160, 60}},
      {GROUP_TM, IDC_ENV_SAVE, {848, 692, 160, 60}},
      {GROUP_TM, IDC_ENV_FULL_SCREEN, {896, 14, 112, 42}},
      {GROUP_TM, IDC_ENV_GROUP_TM, {80, 86, 160, 60}},
      {GROUP_TM, IDC_ENV_GROUP_TAX, {432, 86, 160, 60}},
      {GROUP_TM, IDC_ENV_GROUP_PROVIDE, {784, 86, 160, 60}},
      {GROUP_TM, 1189, {50, 162, 300, 42}},
      {GROUP_TM, IDC_ENV_TERMINAL_CODE, {366, 162, 200, 40}},
      {GROUP_TM, IDC_ENV_PARENT, {366, 220, 42, 42}},
      {GROUP_TM, IDC_ENV_CHILD_SETTING, {488, 220, 112, 42}},
      {GROUP_TM, IDC_ENV_CHILD, {632, 220, 42, 42}},
      {GROUP_TM, IDC_ENV_CHECK_BACKUP, {862, 278, 112, 42}},
      {GROUP_TM, 1196, {366 + 202 + 58, 336, 128, 42}},
      {GROUP_TAX, IDC_ENV_TAX_EXCLUDE, {366 + 2 * 202, 162, 42, 42}},
      {GROUP_DISP, IDC_ENV_PREVIEW, {366, 336, 336, 252}},
      {GROUP_DISP, IDC_ENV_OPEN_IMAGE, {718, 336, 240, 60}},
      {GROUP_DISP, IDC_ENV_CUSTOMER_DISPLAY, {366, 604, 200, 40}},
      {GROUP_PROVIDE, IDC_ENV_CORP_CODE, {542, 336, 200, 40}},
      {GROUP_PROVIDE, IDC_ENV_ALL_PROVIDE, {50, 494, 160, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const EnvLayout out = LayoutEnvironmentSettings(Base(c.group));
    EXPECT_EQ(out.Rect(c.id), c.rect);
    EXPECT_TRUE(out.Visible(c.id));
  }
}

TEST(EnvLayout, TheAddressEditShrinksSoTheCheckButtonStaysOnScreen) {
  // At 1024 the check button would end at 1142: the edit gives up the excess.
  EnvLayout out = LayoutEnvironmentSettings(Base(GROUP_PROVIDE));
  EXPECT_EQ(out.Rect(IDC_ENV_URL), QRect(542, 436, 346, 40));
  EXPECT_EQ(out.Rect(IDC_ENV_CHECK_URL), QRect(896, 436, 112, 42));
  EXPECT_EQ(out.Rect(IDC_ENV_CHECK_URL).right() + 1, 1024 - 16);
  // Wide enough: the full width.
  out = LayoutEnvironmentSettings(Base(GROUP_PROVIDE, 1600, 900));
  EXPECT_EQ(out.Rect(IDC_ENV_URL).width(), 480);
}

TEST(EnvLayout, NarrowScreenPutsTheHeadingsAtTheMargin) {
  const EnvLayout out = LayoutEnvironmentSettings(Base(GROUP_TM, 800, 600));
  EXPECT_EQ(out.Rect(1189).left(), 16);
  EXPECT_EQ(out.Rect(IDC_ENV_TERMINAL_CODE).left(), 16 + 300 + 16);
}

TEST(EnvLayout, WallpaperPreviewKeepsThePictureShapeFromTheTopLeft) {
  struct Case {
    QSize picture;
    QSize preview;
    bool deleteShown;
  };
  const Case cases[] = {
      {{}, {336, 252}, false},            // no picture: the whole box, no delete button
      {{1920, 1080}, {336, 189}, true},   // wide: full width
      {{600, 800}, {189, 252}, true},     // tall: full height
  };
  for (const Case& c : cases) {
    EnvLayoutInput in = Base(GROUP_DISP);
    in.previewPicture = c.picture;
    const EnvLayout out = LayoutEnvironmentSettings(in);
    EXPECT_EQ(out.Rect(IDC_ENV_PREVIEW), QRect(QPoint(366, 336), c.preview));
    EXPECT_EQ(out.Rect(IDC_ENV_OPEN_IMAGE).left(), 366 + c.preview.width() + 16);
    EXPECT_EQ(out.Visible(IDC_ENV_DELETE_IMAGE), c.deleteShown);
    if (c.deleteShown) {
      EXPECT_EQ(out.Rect(IDC_ENV_DELETE_IMAGE).right() + 1, 366 + c.preview.width());
    }
    // The customer display row does not move with the preview.
    EXPECT_EQ(out.Rect(IDC_ENV_CUSTOMER_DISPLAY).top(), 604);
  }
}

TEST(EnvLayout, VisibilityFollowsGroupParentAndLinkType) {
  // Before the first activation only the frame shows.
  EnvLayoutInput in = Base(-1);
  EnvLayout out = LayoutEnvironmentSettings(in);
  EXPECT_TRUE(out.Visible(IDC_ENV_GROUP_TM));
  EXPECT_FALSE(out.Visible(IDC_ENV_TERMINAL_CODE));
  EXPECT_FALSE(out.Visible(IDC_ENV_URL));

  // A child terminal has no head-office group button.
  in.parentChecked = false;
  EXPECT_FALSE(LayoutEnvironmentSettings(in).Visible(IDC_ENV_GROUP_PROVIDE));
  in.hasParentRadio = false;
  EXPECT_TRUE(LayoutEnvironmentSettings(in).Visible(IDC_ENV_GROUP_PROVIDE));

  // The detail button: Pos group and TEC-FSC-XML only.
  in = Base(GROUP_POS);
  in.linkText = "TEC-FSC-XML";
  out = LayoutEnvironmentSettings(in);
  EXPECT_TRUE(out.Visible(IDC_ENV_LINK_DETAIL));
  EXPECT_EQ(out.Rect(IDC_ENV_LINK_DETAIL), QRect(862, 162, 112, 42));
  in.linkText = "STANDARD";
  EXPECT_FALSE(LayoutEnvironmentSettings(in).Visible(IDC_ENV_LINK_DETAIL));
  in.linkText = "TEC-FSC-XML";
  in.group = GROUP_TAX;
  EXPECT_FALSE(LayoutEnvironmentSettings(in).Visible(IDC_ENV_LINK_DETAIL));

  // Always hidden, in every group; group controls only in their group.
  for (int g = 0; g < 5; ++g) {
    out = LayoutEnvironmentSettings(Base(g));
    for (int id : {1185, 1206, 1226, 1232, 1252, 1246}) EXPECT_FALSE(out.Visible(id)) << id;
    EXPECT_EQ(out.Visible(IDC_ENV_TAX_RATE), g == GROUP_TAX);
  }
}

TEST(EnvLayout, FittedButtonsFollowTheirPictureAndTheScale) {
  EnvLayoutInput in = EnvLayoutInput::AtScale(2048, 1536, 2.0);
  EXPECT_EQ(in.M, 32);
  EXPECT_EQ(in.Hc, 84);
  in.pictures[PIC_CONNECT_TEST] = QSize(200, 100);
  EXPECT_EQ(in.F(PIC_CONNECT_TEST), 168);
  EXPECT_EQ(EnvLayoutInput::AtScale(100, 100, 0.05).M, 2);  // never below 2
}

}  // namespace
