#include "shell/ui/tool.h"

#include "shell/ui/ui_test_support.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingCursor : public KRCursorSink {
 public:
  RecordingCursor() { SetKRCursorSink(this); }
  ~RecordingCursor() override { SetKRCursorSink(nullptr); }
  void SetCursor(QWidget* view, const QCursor& cursor) override {
    calls.push_back({view, cursor.shape()});
  }
  struct Call {
    QWidget* view;
    Qt::CursorShape shape;
  };
  std::vector<Call> calls;
};

TEST(ToolTest, MoveSetsTheCursorUnlessAStrokeHoldsTheCapture) {
  mv::TestApp();
  QWidget screen;
  screen.resize(100, 100);
  screen.show();
  struct Case {
    bool withScreen;
    bool grab;
    int capturing;
    size_t expectedCalls;
  };
  const Case cases[] = {
      {false, false, 0, 1},  // no screen: the arrow on every move
      {false, false, 1, 1},  // a flag without a capture does not matter
      {true, false, 1, 1},
      {true, true, 0, 1},    // capture held by the screen but not for a stroke
      {true, true, 1, 0},    // a stroke in progress keeps the pen's cursor
  };
  for (const Case& c : cases) {
    RecordingCursor cursor;
    CKRClientViewTool tool(c.withScreen ? &screen : nullptr);
    tool.m_bCapturing = c.capturing;
    if (c.grab) screen.grabMouse();
    tool.MouseMove(0, 5, 5);
    if (c.grab) screen.releaseMouse();
    ASSERT_EQ(cursor.calls.size(), c.expectedCalls) << c.withScreen << c.grab << c.capturing;
    if (c.expectedCalls == 1) {
      EXPECT_EQ(cursor.calls[0].shape, Qt::ArrowCursor);
      EXPECT_EQ(cursor.calls[0].view, c.withScreen ? &screen : nullptr);
    }
  }
}

TEST(ToolTest, DefaultsOfTheToolInterface) {
  mv::TestApp();
  RecordingCursor cursor;
  CKRClientViewTool tool(nullptr);
  EXPECT_EQ(tool.m_nToolType, KR_TOOL_VIEW);
  EXPECT_EQ(tool.m_bTapPending, 0);
  tool.Activate();
  tool.LBtnDown(0, 1, 1);
  tool.Cancel();
  EXPECT_EQ(cursor.calls.size(), 1u);  // only Activate sets the cursor
}

}  // namespace
