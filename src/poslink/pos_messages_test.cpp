/*
 * Looks up each POS link message id with PosLinkText and compares the result with the exact
 * Japanese text, then checks an id outside the list.
 */
#include "poslink/pos_messages.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Every message the POS link shows or logs comes from the string table.
TEST(PosMessages, EveryMessageOfThePosLinkHasItsText) {
  // The texts are UTF-16 literals, so QString::fromUtf16 takes them without a codec; changing a
  // message's wording means changing its row here too.
  const std::pair<int, const char16_t*> kTexts[] = {
      {KR_MSG_ACCOUNT_FOLDER_MISSING, u"会計データフォルダが存在しません。"},
      {KR_MSG_CHECKOUT_FOLDER_MISSING, u"識別会計データの保存先のフォルダが存在しません。"},
      {KR_MSG_ACCOUNT_FILE_FAILED, u"会計データファイルの出力に失敗しました。"},
      {KR_MSG_CHECKOUT_FILE_FAILED, u"識別会計データファイルの出力に失敗しました。"},
      {KR_MSG_PLEASE_WAIT, u"しばらくお待ちください ..."},
      {KR_MSG_SALE_SENT, u"商品データ送信完了"},
      {KR_MSG_LEARNING_DATA_MADE, u"学習データ作成完了"},
      {KR_MSG_IMAGE_NOT_SET, u"画像の設定に失敗しました。"},
      {KR_MSG_CONTACT_ADMIN, u"システム管理者にお問い合わせください。"},
      {KR_MSG_RESULT_IMAGE_FAILED, u"識別結果の画像の保存に失敗しました。"},
      {KR_MSG_LINK_FOLDER_NOT_SET, u"連携フォルダが設定されていません。"},
      {KR_MSG_LINK_FOLDER_CONNECT_FAILED, u"連携フォルダへの接続に失敗しました。"},
      {KR_MSG_LINK_FOLDER_MISSING, u"連携フォルダが存在しません。"},
      {KR_MSG_RESULT_FAILED, u"識別結果の出力に失敗しました。"},
      {KR_MSG_ACCOUNT_FOLDER_CONNECT_FAILED, u"会計データフォルダへの接続に失敗しました。"},
      {KR_MSG_WATCH_FAILED, u"ファイルの監視に失敗しました。"},
      {KR_MSG_PREVIOUS_SALE_LEFT, u"前の会計データが残っています。\nレジに会計データを登録してください。"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the id printed last tells which row
  // failed.
  for (const auto& [id, text] : kTexts) EXPECT_EQ(PosLinkText(id), QString::fromUtf16(text)) << id;
  // An id without a message must give an empty string.
  EXPECT_EQ(PosLinkText(1), QString());
}

}  // namespace
