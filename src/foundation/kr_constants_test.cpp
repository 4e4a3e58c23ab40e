/*
 * Checks the program's shared text constants for the properties that joining, filling and indexing
 * them depend on. Folder names are tested one by one and as a joined path, printf-style patterns
 * by filling them with sample arguments, and parallel lists by size and by selected entries. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "foundation/kr_constants.h"

namespace {

TEST(Constants, FolderNamesJoinWithoutSeparatorTrouble) {
  // The list is kept by hand, so a new folder constant goes unchecked until it is added here.
  const QString folders[] = {
      KR_DEFAULT_ROOT_FOLDER, KR_DIR_ITEM_IMAGES,  KR_DIR_SHAPE_MATCH,      KR_DIR_RECOG_DATA,
      KR_DIR_RECOG_IMAGES,    KR_DIR_RECOG_IMAGES_TMP, KR_DIR_RECOG_ITEM_IMAGES, KR_DIR_RECOG_CHECKOUT,
      KR_DIR_RECOG_CANDIDATE, KR_DIR_LOG,          KR_DIR_LOG_BACKUP,       KR_DIR_SYNC_PARENT,
      KR_DIR_IMPORT,          KR_DIR_LINK,         KR_DIR_TMP,              KR_DIR_GROUP,
      KR_DIR_BACKUP,          KR_DIR_PROVIDE_SERVICE, KR_DIR_DOWNLOAD,      KR_DIR_UPLOAD,
      KR_DIR_LEARNING_DATA,   KR_DIR_IMAGE};
  for (const QString& f : folders) {
    EXPECT_TRUE(f.startsWith(QLatin1Char('/'))) << f.toStdString();
    EXPECT_FALSE(f.endsWith(QLatin1Char('/'))) << f.toStdString();
    EXPECT_FALSE(f.contains(QLatin1Char('\\'))) << f.toStdString();
  }
  EXPECT_EQ(QStringLiteral("/data") + KR_DIR_RECOG_DATA + KR_DIR_RECOG_IMAGES,
            QStringLiteral("/data/RecogData/RecogImages"));
}

TEST(Constants, FileNamePatternsFill) {
  // The temporary from toUtf8() lives until the full expression ends, so the pointer stays valid
  // during asprintf.
  EXPECT_EQ(QString::asprintf(KR_FILE_RECOG_ITEM_IMAGE.toUtf8().constData(), "01", "20150304-101530", 7, 3, 0,
                              "jpg"),
            QStringLiteral("RecogItem_01_20150304-101530_0007_03_00.jpg"));
  // "%04d" pads 12 to "0012", which follows the fixed "TM01".
  EXPECT_EQ(QString::asprintf(KR_POS_FILE_TM01.toUtf8().constData(), 12), QStringLiteral("TM010012.TXT"));
  EXPECT_EQ(QString::asprintf(KR_FILE_ITEM_IMAGE.toUtf8().constData(), "1001"), QStringLiteral("Item_1001.jpg"));
  EXPECT_EQ(KR_SOUND_CLICK, QStringLiteral("sound/click.wav"));
  // The extra parentheses stop the macro from splitting the braced list at its commas.
  EXPECT_EQ(KR_RECOG_IMAGE_EXTS, (QStringList{"jpg", "png", "bmp"}));
}

TEST(Constants, IndexTabsPairUp) {
  EXPECT_EQ(KR_INDEX_KEYS_JP.size(), 12);
  EXPECT_EQ(KR_INDEX_KEYS_JP, KR_INDEX_LABELS_JP);
  EXPECT_EQ(KR_INDEX_KEYS_EN.size(), 27);
  EXPECT_EQ(KR_INDEX_LABELS_EN.size(), 27);
  // "{" directly follows "z" in ASCII, so this key sorts after every letter key.
  EXPECT_EQ(KR_INDEX_KEYS_EN.last(), QStringLiteral("{"));
  EXPECT_EQ(KR_INDEX_LABELS_EN.last(), QStringLiteral("etc."));
  EXPECT_EQ(KR_INDEX_KEYS_KO.size(), 15);
  EXPECT_EQ(KR_INDEX_LABELS_KO.size(), 15);
  EXPECT_EQ(KR_INDEX_KEYS_KO.last(), QStringLiteral("!"));
  EXPECT_EQ(KR_INDEX_LABELS_KO.last(), QStringLiteral("기타"));
}

TEST(Constants, LinkTypeTable) {
  // ASSERT ends the test on a wrong size, before the at() calls below could index out of range.
  ASSERT_EQ(KR_LINK_TYPE_NAMES.size(), KR_LINK_TYPE_COUNT);
  ASSERT_EQ(KR_LINK_TYPE_KEYS.size(), KR_LINK_TYPE_COUNT);
  EXPECT_EQ(KR_LINK_TYPE_NAMES.at(0), QStringLiteral("連携しない"));
  EXPECT_EQ(KR_LINK_TYPE_NAMES.at(5), KR_LINK_TYPE_TEC_FSC_XML);
  EXPECT_EQ(KR_LINK_TYPE_KEYS.at(5), QStringLiteral("TEC_FSC_XML"));
  EXPECT_EQ(KR_LINK_TYPE_NAMES.at(14), QStringLiteral("COINMASTERS"));
  // Apart from the first, a key part is its display name with "_" for "-".
  for (int i = 1; i < KR_LINK_TYPE_COUNT; ++i) {
    // replace() edits in place, so it works on a copy of the const entry.
    EXPECT_EQ(QString(KR_LINK_TYPE_NAMES.at(i)).replace(QLatin1Char('-'), QLatin1Char('_')),
              KR_LINK_TYPE_KEYS.at(i));
  }
}

}  // namespace
