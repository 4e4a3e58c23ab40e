/*
 * Builds the about box once, in its constructor: fixed default texts are replaced one by one by
 * non-empty version information, then laid out as five labels beside the icon. The label order
 * matches the control ids, which is how a text is found again by id.
 */
#include "shell/ui/about_dlg.h"

#include "shell/ui/kr_picture.h"

#include "foundation/kr_utility.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSysInfo>

QString KRPlatformName() {
#if defined(Q_OS_LINUX)
  return QStringLiteral("Linux");
#else
  return QSysInfo::kernelType();
#endif
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Miravel"));
  QString name = QStringLiteral("Miravel");
  QString version = QStringLiteral("Version -.-.-.-");
  QString copyright = QStringLiteral("Copyright (C) VANTO. All rights reserved.");
  QString date = QStringLiteral("2011/01/01");
  QString v, c, n, d;
  // Each field is checked on its own, so an empty one keeps its default.
  if (CKRUtility::GetVersionInfo(v, c, n, d)) {
    if (!n.isEmpty()) name = n;
    if (!v.isEmpty()) version = QStringLiteral("Version ") + v;
    if (!c.isEmpty()) copyright = c;
    if (!d.isEmpty()) date = d;
  }
  const QString library =
      QString::asprintf("%d, %d, %d, %06d", 5, 1, 1, 181026) + QStringLiteral(" (%1)").arg(KRPlatformName());
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap::fromImage(KRBuiltInPicture(IDR_MAINFRAME)));
  layout->addWidget(icon, 0, 0, 5, 1, Qt::AlignTop);
  const QString texts[5] = {name, version, copyright, date, library};
  for (int i = 0; i < 5; ++i) {
    m_pLabel[i] = new QLabel(texts[i], this);
    // Keeps Qt from detecting markup in the version information and rendering it as rich text.
    m_pLabel[i]->setTextFormat(Qt::PlainText);
    layout->addWidget(m_pLabel[i], i, 1);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 5, 1, Qt::AlignRight);
}

QString CAboutDlg::Text(int id) const {
  // The ids run on from IDC_ABOUT_NAME in the order of the texts array: 1039 - 1035 = 4 is the
  // library line.
  const int i = id - IDC_ABOUT_NAME;
  return i >= 0 && i < 5 ? m_pLabel[i]->text() : QString();
}
