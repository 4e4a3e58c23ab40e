#pragma once
// The one QApplication of a widget test program (offscreen by the test
// environment), made on first use and kept for the whole run.

#include <QApplication>

namespace mv {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "mv_shell_ui_tests";
  static char* argv[] = {name, nullptr};
  // Kept alive to the end of the process: widgets of static fixtures may
  // outlive any scope that could own it.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// First base of a fixture whose members are widgets: makes the application
// before them.
struct WithTestApp {
  WithTestApp() { TestApp(); }
};

}  // namespace mv
