/*
 * Feeds presses, moves and releases to the region pens over an in-memory screen, then reads back
 * the tray, the capture, the tap-pending flag and the refusals shown. The fake screen holds seven
 * round regions and answers the pens' questions from plain fields that a test sets beforehand. The
 * fixture's stroke helper activates the pen, then sends the first point as the press, the last as
 * the release and those between as moves, so the number of points decides whether a stroke has a
 * move at all.
 */
#include "checkout/pens.h"

#include <QApplication>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// QApplication keeps referring to argc and argv for as long as it lives, hence the statics. A
// second call finds the instance and does nothing, so each test's set-up may call it.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "mv_checkout_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

// A recognition screen showing a 1600 x 800 tray at half size, with seven
// round breads of 160 pixels in a row (codes A0..A6).
class FakeScreen : public KRPenScreen {
 public:
  // Bread i has its centre at image x 100 + 220 * i and a radius of 80, so neighbours leave a gap
  // of 60 image pixels, 30 on the screen. Bread 0 covers x 20 to 180 and y 200 to 360. No mask and
  // no turned outline is filled in.
  FakeScreen() {
    tray.m_imgTray = cv::Mat::zeros(800, 1600, CV_8UC3);
    for (int i = 0; i < 7; ++i) {
      CKRResult r;
      const cv::Point centre(100 + 220 * i, 280);
      for (int k = 0; k < 72; ++k) {
        // Steps of pi / 36 are 5 degrees, so 72 of them close the circle.
        const double a = k * CV_PI / 36;
        r.m_ptArr.m_points.emplace_back(centre.x + cvRound(80 * std::cos(a)), centre.y + cvRound(80 * std::sin(a)));
      }
      r.m_resultData.m_strItemCode = QStringLiteral("A%1").arg(i);
      r.m_nStage = RESULT_STAGE_RECOGNIZED;
      tray.push_back(r);
    }
    tray.m_nStage = RESULT_STAGE_RECOGNIZED;
  }
  bool IsCalculating() const override { return calculating; }
  CKRResultList& PenTray() override { return tray; }
  QPoint ImageToScreen(const cv::Point& p) const override { return {p.x / 2, p.y / 2}; }
  cv::Point ScreenToImage(const QPoint& p) const override { return {p.x() * 2, p.y() * 2}; }
  bool HasMouseCapture() const override { return captured; }
  void SetMouseCapture(bool on) override { captured = on; }
  void Invalidate() override { ++invalidated; }
  void Reactivate() override { ++reactivated; }
  QString TrayEditRefusal() const override { return refusal; }
  void ShowRefusal(const QString& text) override { shown << text; }

  // The screen centre of bread i.
  static QPoint Centre(int i) { return {(20 + 220 * i + 80) / 2, 140}; }
  QStringList Codes() const {
    QStringList codes;
    for (const CKRResult& r : tray) codes << r.GetItemCode();
    return codes;
  }

  CKRResultList tray;
  bool calculating = false;
  bool captured = false;
  int invalidated = 0;
  int reactivated = 0;
  QString refusal;
  QStringList shown;
};

class Pens : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }
  // Needs at least one point, as front and back of an empty vector are undefined. Two points give
  // a press and a release with no move between them.
  void Stroke(KRRegionPen& pen, const std::vector<QPoint>& points) {
    pen.Activate();
    pen.LBtnDown(0, points.front().x(), points.front().y());
    for (size_t i = 1; i + 1 < points.size(); ++i) pen.MouseMove(0, points[i].x(), points[i].y());
    pen.LBtnUp(0, points.back().x(), points.back().y());
  }
  FakeScreen screen;
};

TEST_F(Pens, APressAndReleaseAloneIsATapWhateverTheDistance) {
  CCombinePen pen(nullptr, &screen);
  pen.m_settings.validLength = 10;
  // The two centres are 330 screen pixels apart, far above the valid length of 10, yet without a
  // move nothing is edited.
  Stroke(pen, {FakeScreen::Centre(2), FakeScreen::Centre(5)});
  EXPECT_EQ(screen.tray.size(), 7u);
  EXPECT_EQ(pen.m_bTapPending, 1) << "the screen handles the release as a tap";
  EXPECT_EQ(screen.reactivated, 0);
  EXPECT_FALSE(screen.captured) << "the capture is released";
  EXPECT_TRUE(pen.Stroke().m_points.empty());
}

TEST_F(Pens, AStrokeOfExactlyTheValidLengthEdits) {
  const QPoint c = FakeScreen::Centre(0);
  // Bounding rectangles 6 x 8 (diagonal 10) and 5 x 8 (below 10).
  const std::vector<QPoint> longEnough = {c, c + QPoint(6, 0), c + QPoint(6, 8), c + QPoint(0, 8)};
  const std::vector<QPoint> tooShort = {c, c + QPoint(5, 0), c + QPoint(5, 8), c + QPoint(0, 8)};
  CPointArr probe;
  for (const QPoint& p : longEnough) probe.m_points.emplace_back(p.x(), p.y());
  cv::Rect box;
  probe.GetBoundingRect(box);
  // The box must span the difference of the coordinates, 6 x 8, for the diagonal to be exactly 10;
  // a box that counts the last pixel too would be 7 x 9 and prove nothing about the limit.
  ASSERT_EQ(box.size(), cv::Size(6, 8));

  CCombinePen pen(nullptr, &screen);
  pen.m_settings.validLength = 10;
  Stroke(pen, tooShort);
  EXPECT_EQ(screen.reactivated, 0);
  EXPECT_EQ(pen.m_bTapPending, 1);
  Stroke(pen, longEnough);
  EXPECT_EQ(screen.reactivated, 1);
  EXPECT_EQ(pen.m_bTapPending, 0);
  EXPECT_EQ(screen.Codes().mid(0, 6), (QStringList{"A1", "A2", "A3", "A4", "A5", "A6"}));
  ASSERT_EQ(screen.tray.size(), 7u) << "bread 0 made again at the end";
  EXPECT_EQ(screen.tray.back().m_nStage, RESULT_STAGE_NONE);
  EXPECT_EQ(screen.tray.m_nStage, RESULT_STAGE_REGION);
}

TEST_F(Pens, CombineTwoAndFiveOfSevenKeepsTheOthersInOrder) {
  CCombinePen pen(nullptr, &screen);
  pen.m_settings.validLength = 10;
  pen.m_settings.closingCount = 1;
  // Through the gaps above the breads between 2 and 5: only 2 and 5 are touched.
  Stroke(pen, {FakeScreen::Centre(2), QPoint(FakeScreen::Centre(3).x(), 40), QPoint(FakeScreen::Centre(4).x(), 40),
               FakeScreen::Centre(5)});
  ASSERT_EQ(screen.reactivated, 1);
  // Five breads stay and the merge adds at least one region; the exact number is left open, as 2
  // and 5 lie 660 image pixels apart.
  ASSERT_GE(screen.tray.size(), 6u);
  EXPECT_EQ(screen.Codes().mid(0, 5), (QStringList{"A0", "A1", "A3", "A4", "A6"}));
  for (size_t i = 5; i < screen.tray.size(); ++i) {
    EXPECT_TRUE(screen.tray[i].GetItemCode().isEmpty());
    EXPECT_EQ(screen.tray[i].m_nStage, RESULT_STAGE_NONE);
  }
  EXPECT_EQ(screen.tray[0].m_nStage, RESULT_STAGE_RECOGNIZED) << "untouched breads keep their results";
}

TEST_F(Pens, ASplitAcrossABreadGivesTwoNewBreadsWithTurnedOutlines) {
  CSplitPen pen(nullptr, &screen);
  pen.m_settings.validLength = 10;
  pen.m_settings.penWidth = 3;
  const int x = FakeScreen::Centre(3).x();
  // In the image the stroke runs from row 160 to row 400, past both ends of the bread at rows 200
  // to 360, so it cuts right through.
  Stroke(pen, {QPoint(x, 80), QPoint(x + 1, 140), QPoint(x, 200)});  // from above to below bread 3
  ASSERT_EQ(screen.reactivated, 1);
  ASSERT_EQ(screen.tray.size(), 8u);
  EXPECT_EQ(screen.Codes().mid(0, 6), (QStringList{"A0", "A1", "A2", "A4", "A5", "A6"}));
  for (size_t i = 6; i < 8; ++i) {
    const CKRResult& piece = screen.tray[i];
    ASSERT_FALSE(piece.m_ptArr.m_points.empty());
    ASSERT_EQ(piece.m_ptArrTurned.m_points.size(), piece.m_ptArr.m_points.size());
    const cv::Point p = piece.m_ptArr.m_points.front();
    // The turned outline is the tray rotated by half a turn: the point (760, 200) becomes (840,
    // 600).
    EXPECT_EQ(piece.m_ptArrTurned.m_points.front(), cv::Point(1600 - p.x, 800 - p.y));
  }
}

TEST_F(Pens, ASplitThatDoesNotCrossMakesTheBreadAgainInOnePiece) {
  CSplitPen pen(nullptr, &screen);
  pen.m_settings.validLength = 10;
  const int x = FakeScreen::Centre(1).x();
  // Row 140 on the screen is the bread's centre row 280, so the cut does not reach the far edge.
  Stroke(pen, {QPoint(x, 80), QPoint(x + 1, 120), QPoint(x, 140)});  // stops in the middle
  ASSERT_EQ(screen.reactivated, 1);
  ASSERT_EQ(screen.tray.size(), 7u);
  EXPECT_TRUE(screen.tray.back().GetItemCode().isEmpty()) << "removed and appended, unrecognised";
}

TEST_F(Pens, SplitCombinePenChoosesByWhereTheStrokeBegins) {
  CSplitCombinePen pen(nullptr, &screen);
  pen.Activate();
  pen.LBtnDown(0, 5, 5);
  EXPECT_EQ(pen.m_bSplitMode, 1);
  pen.LBtnUp(0, 5, 5);
  pen.LBtnDown(0, FakeScreen::Centre(4).x(), FakeScreen::Centre(4).y());
  EXPECT_EQ(pen.m_bSplitMode, 0);
  EXPECT_EQ(pen.Hits(), std::vector<int>{4});
  // Left in the middle of a stroke: the capture must go and no tap may remain pending.
  pen.Deactivate();
  EXPECT_FALSE(screen.captured);
  EXPECT_EQ(pen.m_bTapPending, 0);
}

TEST_F(Pens, NothingWhileTheScreenCalculates) {
  screen.calculating = true;
  CCombinePen pen(nullptr, &screen);
  Stroke(pen, {FakeScreen::Centre(2), FakeScreen::Centre(2) + QPoint(20, 20), FakeScreen::Centre(3)});
  EXPECT_EQ(pen.m_bTapPending, 0);
  EXPECT_FALSE(screen.captured);
  EXPECT_EQ(screen.tray.size(), 7u);
}

}  // namespace

// A tray the screen refuses to change keeps its regions: a stroke meant as
// an edit is refused with the screen's reason and is no tap on a bread; a
// short stroke is still a tap, left to the screen.
TEST_F(Pens, AnEditOfARefusedTrayChangesNothing) {
  screen.refusal = QStringLiteral("recorded");
  const QStringList codes = screen.Codes();
  CCombinePen pen(nullptr, &screen);
  pen.m_settings.validLength = 10;
  Stroke(pen, {FakeScreen::Centre(2), QPoint(FakeScreen::Centre(3).x(), 40), FakeScreen::Centre(4)});
  EXPECT_EQ(screen.shown, QStringList{screen.refusal});
  EXPECT_EQ(screen.Codes(), codes);
  EXPECT_EQ(screen.tray.m_nStage, RESULT_STAGE_RECOGNIZED);
  EXPECT_EQ(screen.reactivated, 0);
  EXPECT_EQ(pen.m_bTapPending, 0) << "no tap on a bread as well";
  EXPECT_FALSE(screen.captured);
  EXPECT_TRUE(pen.Stroke().m_points.empty());
  EXPECT_TRUE(pen.Hits().empty());

  // No move in this stroke, so it counts as a tap and the list of shown refusals must stay at one
  // entry.
  Stroke(pen, {FakeScreen::Centre(2), FakeScreen::Centre(5)});
  EXPECT_EQ(screen.shown.size(), 1) << "a tap is the screen's to refuse";
  EXPECT_EQ(pen.m_bTapPending, 1);
}
