#include "poslink/pos_messages.h"

#include <utility>

QString PosLinkText(int id) {
  static const std::pair<int, const char16_t*> kTexts[] = {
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
      {KR_MSG_EXPORT_NAME_TOO_LONG, u"商品名が 16 バイトを超えています。16 バイト以降を省略します。よろしいですか？"},
      {KR_MSG_EXPORT_DONE, u"商品マスタをエクスポートしました。"},
      {KR_MSG_IMPORT_READING, u"商品マスタを読み込んでいます ..."},
      {KR_MSG_IMPORT_DONE, u"商品マスタを取り込みました。"},
      {KR_MSG_IMPORT_FAILED, u"商品マスタの取り込みに失敗しました。"},
      {KR_MSG_EXPORT_FAILED, u"商品マスタのエクスポートに失敗しました。"},
      {KR_MSG_FOLDER_MISSING, u"フォルダが存在しません。"},
      {KR_MSG_NO_MASTER_FILE, u"取り込み対象の商品マスタのファイルが存在しません。"},
      {KR_MSG_FILE_OPEN_FAILED, u"ファイルのオープンに失敗しました。"},
      {KR_MSG_FILE_READ_FAILED, u"ファイルの読み込みに失敗しました。"},
      {KR_MSG_FILE_FORMAT_UNKNOWN, u"取り込み可能なファイル形式ではありません。"},
      {KR_MSG_FILE_COUNT_MISMATCH, u"ファイルの形式が不正です。更新件数が一致しません。"},
      {KR_MSG_IMPORT_CONFIRM, u"POSの商品マスタを取り込みます。\nよろしいですか？"},
      {KR_MSG_LINK_TYPE_INVALID, u"レジ連携の設定が不正です。"},
      {KR_MSG_EXPORT_OPEN_FAILED, u"エクスポートするファイルのオープンに失敗しました。"},
      {KR_MSG_NEW_ITEMS,
       u"新しい商品が取り込まれました。\n商品画像の撮影と学習を行ってください。\n\n＜新規商品＞"},
  };
  for (const auto& [number, text] : kTexts) {
    if (number == id) return QString::fromUtf16(text);
  }
  return {};
}
