#pragma once
// Helpers of the learning-tool dialog tests: the application with the
// UiDispatcher, a data root in a temporary folder with its settings store, a
// recording message box and a receiver of WM_KR_START_THREAD.

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"
#include "shell/seam_doubles.h"
#include "shell/shell_seams.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace lttest {

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DialogFixture : public ::testing::Test {
 protected:
  DialogFixture() {
    mv::TestApp();
    mv::UiDispatcher::Install();
    const QString program = root.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    mv::IniFile bootstrap(program + QStringLiteral("/KRData.ini"));
    bootstrap.writeString(QStringLiteral("DIRECTORY"), QStringLiteral("ROOT_DIR"), root.path());
    bootstrap.save();
    CKRUtility::SetModuleDir(program);
    mv::setMessageBox(&box);
    receiver = mv::UiDispatcher::Register([this](int msg, qintptr w, qintptr) {
      if (msg == WM_KR_START_THREAD) posted.push_back(static_cast<int>(w));
    });
  }
  ~DialogFixture() override {
    mv::UiDispatcher::Unregister(receiver);
    mv::setMessageBox(nullptr);
    CKRUtility::SetModuleDir(QString());
  }
  // Delivers what was posted.
  void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  std::vector<QString> Texts() const {
    std::vector<QString> out;
    for (const auto& s : box.shown) out.push_back(s.text);
    return out;
  }

  QTemporaryDir root;
  mv::RecordingMessageBox box;
  int receiver = 0;
  std::vector<int> posted;
};

}  // namespace lttest
