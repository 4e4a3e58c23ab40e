/*
 * Steps a month kept as text and shows it split into two read-only edits. The button handlers
 * replace m_strMonth with the result of KRStepMonth and then call UpdateControlDisp, so the text
 * is the state and the edits only mirror it. Code that sets m_strMonth or m_strTitle itself sees
 * the change after UpdateControlDisp or the next show.
 */
#include "shell/ui/dlg_month.h"

#include "platform/clock.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QString KRStepMonth(const QString& month, int delta, const QDate& today) {
  if (month.isEmpty()) return today.toString(QStringLiteral("yyyyMM"));
  // The first day exists in every month, so addMonths never has to shorten it: "202412" plus 1
  // goes from 2024-12-01 to 2025-01-01. "202413" makes no valid date and is returned as it came.
  const QDate first = QDate::fromString(month + QStringLiteral("01"), QStringLiteral("yyyyMMdd"));
  if (month.size() != 6 || !first.isValid()) return month;
  return first.addMonths(delta).toString(QStringLiteral("yyyyMM"));
}

CDlgMonth::CDlgMonth(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("年月の設定"));
  setObjectName(QString::number(IDD_MONTH));
  auto* grid = new QGridLayout(this);
  m_pYear = new QLineEdit(this);
  m_pMonth = new QLineEdit(this);
  for (auto [edit, id] : {std::pair{m_pYear, IDC_MONTH_YEAR}, std::pair{m_pMonth, IDC_MONTH_MONTH}}) {
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    edit->setObjectName(QString::number(id));
  }
  auto* next = new QPushButton(QStringLiteral("▲"), this);
  auto* prev = new QPushButton(QStringLiteral("▼"), this);
  next->setObjectName(QString::number(IDC_MONTH_NEXT));
  prev->setObjectName(QString::number(IDC_MONTH_PREV));
  grid->addWidget(new QLabel(QStringLiteral("年月："), this), 0, 0, 2, 1);
  grid->addWidget(m_pYear, 0, 1, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("/"), this), 0, 2, 2, 1);
  grid->addWidget(m_pMonth, 0, 3, 2, 1);
  grid->addWidget(next, 0, 4);
  grid->addWidget(prev, 1, 4);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  ok->setObjectName(QStringLiteral("1"));
  cancel->setObjectName(QStringLiteral("2"));
  ok->setDefault(true);
  grid->addWidget(ok, 0, 5);
  grid->addWidget(cancel, 1, 5);
  connect(next, &QPushButton::clicked, this, [this] { OnBnClickedButtonAddMonth(); });
  connect(prev, &QPushButton::clicked, this, [this] { OnBnClickedButtonDelMonth(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Cancel does not undo the steps: m_strMonth keeps them, so the caller has to go by the dialog's
  // result.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgMonth::showEvent(QShowEvent* event) {
  UpdateControlDisp();
  QDialog::showEvent(event);
}

void CDlgMonth::UpdateControlDisp() {
  // Only the length is checked here; a text of any other length blanks both edits.
  const bool six = m_strMonth.size() == 6;
  m_pYear->setText(six ? m_strMonth.left(4) : QString());
  m_pMonth->setText(six ? m_strMonth.mid(4, 2) : QString());
  // An empty title leaves the window title already set.
  if (!m_strTitle.isEmpty()) setWindowTitle(m_strTitle);
}

void CDlgMonth::OnBnClickedButtonAddMonth() {
  m_strMonth = KRStepMonth(m_strMonth, 1, mv::clock().now().date());
  UpdateControlDisp();
}

void CDlgMonth::OnBnClickedButtonDelMonth() {
  m_strMonth = KRStepMonth(m_strMonth, -1, mv::clock().now().date());
  UpdateControlDisp();
}
