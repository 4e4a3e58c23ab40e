#include "launcher/error_box.h"

#include <QDir>
#include <QLibrary>

QString ErrorBoxModulePath(const QString& launcherDir) {
  return QDir(launcherDir).filePath(QStringLiteral(MV_ERROR_BOX_MODULE_NAME));
}

bool ShowErrorBoxThroughModule(const QString& launcherDir, const QString& text, QString* why) {
  // The library stays loaded until the program ends: the widget machinery
  // it brought in is not unloaded under Qt's exit handlers.
  QLibrary module(ErrorBoxModulePath(launcherDir));
  const auto show = reinterpret_cast<MaintenanceErrorBoxFn>(module.resolve(kErrorBoxEntry));
  if (!show) {
    if (why) *why = module.errorString();
    return false;
  }
  show("Maintenance", text.toUtf8().constData());
  return true;
}
