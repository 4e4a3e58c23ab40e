/*
 * Keeps the process-wide choice of camera control layer. The lookup returns the installed layer
 * or, when there is none, a built-in one without boards, so its callers have no null to test for.
 * Installing stores a bare pointer in an atomic, which lets one thread install while others look
 * it up; the pointer is not owned here.
 */
#include "foundation/mcm4302u.h"

#include <atomic>

namespace mv {
namespace {

// The range is tested first: -1 and 4 give kMcmBadBoard, 0 to 3 give kMcmNotOpened.
int boardCode(int board) {
  return (board < 0 || board >= kMcmMaxBoards) ? kMcmBadBoard : kMcmNotOpened;
}

// The layer used while no camera layer is installed: it finds no board, so
// every board call fails as "not opened" (or "bad board").
class NoBoardLayer final : public Mcm4302U {
 public:
  // Finding nothing still counts as success, so a caller has to look at the count and not just at
  // the result code.
  int M25U870_GetBoardNum(unsigned* count, std::array<int, kMcmMaxBoards>* present) override {
    *count = 0;
    present->fill(0);
    return kMcmOk;
  }
  int M25U870_Init_ForDirectShow(int board) override { return boardCode(board); }
  int M25U870_Fini(int board) override { return boardCode(board); }

  int M25U870_GetErrText(int code, QByteArray* text) override {
    switch (code) {
      case kMcmOk: *text = "No error"; break;
      case kMcmBadBoard: *text = "Board number out of range"; break;
      case kMcmNotOpened: *text = "Board not opened"; break;
      default: *text = "Error " + QByteArray::number(code); break;
    }
    return kMcmOk;
  }
  int M25U870_ErrMsg(int) override { return kMcmOk; }

  int M25U870_SetWhiteBalanceRGB(int board, int, int, int) override { return boardCode(board); }
  int M25U870_SetFrameRateCtrl(int board, int, int) override { return boardCode(board); }
  int M25U870_DefaultGains(int board) override { return boardCode(board); }
  int M25U870_CameraBusyWait(int board, int*, int) override { return boardCode(board); }

#define MV_NO_BOARD_SET(name) \
  int M25U870_Set##name(int board, int) override { return boardCode(board); }
// The output value is left unwritten, so a caller must check the result code before using it.
#define MV_NO_BOARD_GET(name) \
  int M25U870_Get##name(int board, int*) override { return boardCode(board); }

  MV_NO_BOARD_SET(Brightness)
  MV_NO_BOARD_SET(Saturation)
  MV_NO_BOARD_SET(Sharpness)
  MV_NO_BOARD_SET(Gamma)
  MV_NO_BOARD_SET(Contrast)
  MV_NO_BOARD_SET(BackLight)
  MV_NO_BOARD_SET(Flip)
  MV_NO_BOARD_SET(Mirror)
  MV_NO_BOARD_SET(Privacy)
  MV_NO_BOARD_SET(SpecialEffect)
  MV_NO_BOARD_SET(WhiteBalanceAuto)
  MV_NO_BOARD_SET(WhiteBalanceLock)
  MV_NO_BOARD_SET(WhiteBalancePattern)
  MV_NO_BOARD_SET(WhiteBalanceRed)
  MV_NO_BOARD_SET(WhiteBalanceGreen)
  MV_NO_BOARD_SET(WhiteBalanceBlue)
  MV_NO_BOARD_SET(AutoExposure)
  MV_NO_BOARD_SET(ExposureLock)
  MV_NO_BOARD_SET(FrameRateFix)
  MV_NO_BOARD_SET(ShutterSpeed)
  MV_NO_BOARD_SET(Gain)
  MV_NO_BOARD_SET(FlickerAuto)
  MV_NO_BOARD_SET(FlickerMode)
  MV_NO_BOARD_SET(FlickerDat)

  MV_NO_BOARD_GET(Brightness)
  MV_NO_BOARD_GET(Saturation)
  MV_NO_BOARD_GET(Sharpness)
  MV_NO_BOARD_GET(Gamma)
  MV_NO_BOARD_GET(Contrast)
  MV_NO_BOARD_GET(WhiteBalanceAuto)
  MV_NO_BOARD_GET(WhiteBalanceLock)
  MV_NO_BOARD_GET(WhiteBalancePattern)
  MV_NO_BOARD_GET(WhiteBalanceRed)
  MV_NO_BOARD_GET(WhiteBalanceGreen)
  MV_NO_BOARD_GET(WhiteBalanceBlue)
  MV_NO_BOARD_GET(AutoExposure)
  MV_NO_BOARD_GET(ExposureLock)
  MV_NO_BOARD_GET(FrameRateFix)
  MV_NO_BOARD_GET(ShutterSpeed)
  MV_NO_BOARD_GET(Gain)

#undef MV_NO_BOARD_SET
#undef MV_NO_BOARD_GET
};

NoBoardLayer& noBoardLayer() {
  // Built on first use; C++ runs this initialization once even when several threads arrive
  // together.
  static NoBoardLayer layer;
  return layer;
}

std::atomic<Mcm4302U*> g_layer{nullptr};

}  // namespace

Mcm4302U& mcm4302u() {
  // Loaded once into a local so that the null test and the dereference use the same pointer.
  // Acquire pairs with the release store in setMcm4302u: a thread that sees the pointer also sees
  // the layer's construction.
  Mcm4302U* layer = g_layer.load(std::memory_order_acquire);
  return layer ? *layer : noBoardLayer();
}

// References handed out earlier still point to the previous layer; only later lookups get the new
// one.
void setMcm4302u(Mcm4302U* layer) { g_layer.store(layer, std::memory_order_release); }

}  // namespace mv
