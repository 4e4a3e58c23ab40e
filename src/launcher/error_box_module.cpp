// The error box module of the Maintenance program (see error_box.h): the
// only code of the program that needs Qt Widgets.

#include "launcher/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

extern "C" Q_DECL_EXPORT void MaintenanceShowErrorBox(const char* titleUtf8, const char* textUtf8) {
  // The widget machinery is set up for this one box only.
  int argc = 1;
  char name[] = "Maintenance";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(titleUtf8), QString::fromUtf8(textUtf8), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (qEnvironmentVariableIsSet(kErrorBoxCloseAtOnceVariable)) {
    // Queued: it runs once exec() has shown the box.
    QTimer::singleShot(0, &box, &QMessageBox::accept);
  }
  box.exec();
}
