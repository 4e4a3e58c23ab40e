#pragma once
// CDlgMonth: the year and month dialog (370, "年月の設定"). The month is
// stepped one month forward ("▲") or back ("▼"), never typed; the caller sets
// the month text ("yyyyMM") and an optional title, runs the dialog and reads
// the month text after OK.

#include <QDate>
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

inline constexpr int IDD_MONTH = 370;
inline constexpr int IDC_MONTH_YEAR = 1240;
inline constexpr int IDC_MONTH_MONTH = 1241;
inline constexpr int IDC_MONTH_NEXT = 1227;
inline constexpr int IDC_MONTH_PREV = 1228;

// One step of the month text: empty becomes today's month (no step); a text
// that is no month ("yyyyMM") stays as it is.
QString KRStepMonth(const QString& month, int delta, const QDate& today);

class CDlgMonth : public QDialog {
 public:
  explicit CDlgMonth(QWidget* parent = nullptr);

  void UpdateControlDisp();
  void OnBnClickedButtonAddMonth();
  void OnBnClickedButtonDelMonth();

  QString m_strMonth;
  QString m_strTitle;

  QLineEdit* YearEdit() const { return m_pYear; }
  QLineEdit* MonthEdit() const { return m_pMonth; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* m_pYear;
  QLineEdit* m_pMonth;
};
