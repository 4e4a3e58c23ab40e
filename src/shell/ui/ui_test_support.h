#pragma once
// The one QApplication of a widget test program (offscreen by the test
// environment), made on first use and kept for the whole run.

#include "shell/ui/text_draw.h"

#include <QApplication>
#include <QStringList>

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

// Text metrics that do not depend on the machine's fonts: charWidth pixels
// a character, lines 20 high with the baseline 15 down. Installed for its
// lifetime.
class FixedTextMeasurer : public KRTextMeasurer {
 public:
  explicit FixedTextMeasurer(int charWidth = 10) : charWidth_(charWidth) { SetKRTextMeasurer(this); }
  ~FixedTextMeasurer() override { SetKRTextMeasurer(nullptr); }
  int LineWidth(const QString& line, const QFont&) override { return charWidth_ * static_cast<int>(line.size()); }
  int LineHeight(const QFont&) override { return 20; }
  int Ascent(const QFont&) override { return 15; }

 private:
  int charWidth_;
};

// FixedTextMeasurer that keeps every line it measured: the texts a paint
// drew (the totals, the labels), in order.
class RecordingTextMeasurer : public FixedTextMeasurer {
 public:
  int LineWidth(const QString& line, const QFont& font) override {
    lines.append(line);
    return FixedTextMeasurer::LineWidth(line, font);
  }
  QStringList lines;
};

}  // namespace mv
