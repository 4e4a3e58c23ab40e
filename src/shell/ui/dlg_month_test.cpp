/*
 * Checks the month stepping first as a plain function with a fixed day, then through the dialog's
 * edits and button handlers. The dialog is never shown and the handlers are called directly, so a
 * test that sets a member calls UpdateControlDisp itself before it looks at the edits. The clock
 * matters only where the month text is empty.
 */
#include "shell/ui/dlg_month.h"

#include "shell/ui/ui_test_support.h"

#include "platform/clock.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(DlgMonth, StepsRollOverTheYear) {
  const QDate today(2024, 6, 15);
  EXPECT_EQ(KRStepMonth("202412", 1, today), "202501");
  EXPECT_EQ(KRStepMonth("202412", -1, today), "202411");
  EXPECT_EQ(KRStepMonth("202401", -1, today), "202312");
  EXPECT_EQ(KRStepMonth("", 1, today), "202406");   // the current month, no step
  EXPECT_EQ(KRStepMonth("", -1, today), "202406");
  EXPECT_EQ(KRStepMonth("2024", 1, today), "2024");  // no month: unchanged
  EXPECT_EQ(KRStepMonth("202413", 1, today), "202413");
}

TEST(DlgMonth, EditsShowTheMonth) {
  mv::TestApp();
  CDlgMonth dlg;
  dlg.m_strMonth = "202412";
  dlg.m_strTitle = "開始月を選択してください。";
  dlg.UpdateControlDisp();
  EXPECT_EQ(dlg.YearEdit()->text(), "2024");
  EXPECT_EQ(dlg.MonthEdit()->text(), "12");
  EXPECT_EQ(dlg.windowTitle(), "開始月を選択してください。");
  dlg.OnBnClickedButtonAddMonth();
  EXPECT_EQ(dlg.m_strMonth, "202501");
  EXPECT_EQ(dlg.MonthEdit()->text(), "01");
  // Four characters instead of six, so the year edit goes blank too, although a year could be read
  // from them.
  dlg.m_strMonth = "2024";
  dlg.UpdateControlDisp();
  EXPECT_TRUE(dlg.YearEdit()->text().isEmpty());
  EXPECT_TRUE(dlg.YearEdit()->isReadOnly());
}

TEST(DlgMonth, ButtonsStepFromTheClockAndBackAcrossTheYear) {
  mv::TestApp();
  // The last minute of December, so that one step from the clock's month crosses into 2025.
  mv::ManualClock clock(QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
  mv::setClock(&clock);
  CDlgMonth dlg;
  dlg.UpdateControlDisp();
  EXPECT_TRUE(dlg.YearEdit()->text().isEmpty());
  dlg.OnBnClickedButtonDelMonth();  // the first press only sets this month
  EXPECT_EQ(dlg.m_strMonth, "202412");
  dlg.OnBnClickedButtonAddMonth();
  EXPECT_EQ(dlg.YearEdit()->text(), "2025");
  EXPECT_EQ(dlg.MonthEdit()->text(), "01");
  dlg.OnBnClickedButtonDelMonth();
  EXPECT_EQ(dlg.m_strMonth, "202412");
  dlg.m_strMonth = "2024";
  dlg.OnBnClickedButtonAddMonth();
  EXPECT_EQ(dlg.m_strMonth, "2024");
  // The manual clock is a local of this test; its pointer must not stay installed after it is
  // gone.
  mv::setClock(nullptr);
}

}  // namespace
