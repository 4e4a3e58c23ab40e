/*
 * Keeps two tables that share the view index: a changeable one of screen factories and a constant
 * one describing each screen. Registration fills the first, and the frame looks a factory up by
 * index to make the screen. The creation order is derived from the constant table on first
 * request, so the two cannot drift apart.
 */
#include "shell/ui/screen_registry.h"

#include "foundation/kr_messages.h"

#include <array>

namespace {

// The array is built on the first call, so a registration made during static initialisation still
// finds it constructed.
std::array<KRScreenFactory, KR_VIEW_COUNT>& Factories() {
  static std::array<KRScreenFactory, KR_VIEW_COUNT> factories;
  return factories;
}

// KRScreenInfoOf reads by position, so a row must stand at the position equal to its index. The
// order values must be 0 to 18 without repeats, or a slot of the creation order would be
// overwritten and another left at 0.
constexpr KRScreenInfo kScreens[KR_VIEW_COUNT] = {
    {KR_VIEW_MAIN, "CKRMainView", "", 0, 59648},
    {KR_VIEW_RECOGNIZE, "CKRRecognizeView", "RecognizeView", 1, 59649},
    {KR_VIEW_FIND_CHESSBOARD, "CKRFindChessboardView", "FindChessboardView", 2, 59650},
    {KR_VIEW_CORRECT, "CKRCorrectView", "CorrectView", 3, 59651},
    {KR_VIEW_MAINTENANCE, "CKRMaintenanceView", "MaintenanceView", 4, 59652},
    {KR_VIEW_ITEM_MASTER, "CKRItemMasterView", "ItemMasterView", 5, 59653},
    {KR_VIEW_ITEM_LIST, "CKRItemListView", "ItemListView", 6, 59654},
    {KR_VIEW_SALES_ITEM, "CKRSalesItemView", "SalesItemView", 7, 59655},
    {KR_VIEW_LEARNING_RESULT, "CKRLearningResultView", "LearningResultView", 8, 59656},
    {KR_VIEW_RECOG_EDIT, "CKRRecogEditView", "RecogEditView", 9, 59657},
    {KR_VIEW_CAMERA_SETTING, "CKRCameraSettingView", "CameraSettingView", 10, 59658},
    {KR_VIEW_ROTATION_SETTING, "CKRRotationSettingView", "RotationSettingView", 14, 59662},
    {KR_VIEW_DISTORTION_PARAM_SETTING, "CKRDistortionParamSettingView", "DistortionParamSettingView", 15, 59663},
    {KR_VIEW_BIRDS_VIEW_PARAM_SETTING, "CKRBirdsViewParamSettingView", "BirdsViewParamSettingView", 16, 59664},
    {KR_VIEW_INPUT_IMAGE_AREA_SETTING, "CKRInputImageAreaSettingView", "InputImageAreaSettingView", 11, 59659},
    {KR_VIEW_CAMERA_PROPERTY_SETTING, "CKRCameraPropertySettingView", "CameraPropertySettingView", 12, 59660},
    {KR_VIEW_BACKGROUND_PARAM_SETTING, "CKRBackgroundParamSettingView", "BackgroundParamSettingView", 13, 59661},
    {KR_VIEW_ENVIRONMENT_SETTING, "CKREnvironmentSettingView", "EnvironmentSettingView", 17, 59665},
    {KR_VIEW_LINK_WAIT, "CKRLinkWaitView", "LinkWaitView", 18, 59666},
};

}  // namespace

void KRRegisterScreen(int index, KRScreenFactory factory) {
  if (index < 0 || index >= KR_VIEW_COUNT) return;
  Factories()[static_cast<size_t>(index)] = std::move(factory);
}

KRScreenFactory KRScreenFactoryOf(int index) {
  if (index < 0 || index >= KR_VIEW_COUNT) return {};
  return Factories()[static_cast<size_t>(index)];
}

void KRClearScreenFactories() {
  for (KRScreenFactory& f : Factories()) f = nullptr;
}

const KRScreenInfo& KRScreenInfoOf(int index) {
  // An index outside the table, such as -1 or KR_VIEW_COUNT, gets the main screen's row, so
  // callers always receive a valid reference.
  return kScreens[index >= 0 && index < KR_VIEW_COUNT ? index : 0];
}

const int* KRScreenCreationOrder() {
  static const std::array<int, KR_VIEW_COUNT> order = [] {
    std::array<int, KR_VIEW_COUNT> o{};
    // Inverts the table: the input image area row has order 11, so o[11] receives its index, while
    // the rotation row goes to o[14].
    for (const KRScreenInfo& info : kScreens) o[static_cast<size_t>(info.order)] = info.index;
    return o;
  }();
  return order.data();
}
