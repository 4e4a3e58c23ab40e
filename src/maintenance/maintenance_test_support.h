/*
 * Gives screen tests a terminal that runs without the real frame. The fixture's constructor wires
 * document, settings and doubles together and installs the global pointers, Make puts laid-out
 * screens into the navigation double, and the destructor deletes them before the globals are
 * cleared.
 */
#pragma once
// A terminal with a document, the application flags, a recording main
// screen and a navigation double, and the maintenance screens made as the
// frame makes them, at 1024 x 768 offscreen.

#include "maintenance/maintenance_screen.h"
#include "maintenance/maintenance_screens.h"

#include "shell/ui/screen_nav_test_support.h"
#include "shell/ui/ui_test_support.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/seam_doubles.h"
#include "shell/shell_test_support.h"

#include "foundation/kr_messages.h"

#include <QStringList>

#include <map>
#include <memory>

namespace mv::maint::test {

using FakeNav = mv::test::FakeScreenNav;

class ScreensFixture : public ::testing::Test {
 protected:
  // The terminal comes first because the document is built on its settings.
  ScreensFixture() {
    TestApp();
    terminal = std::make_unique<shelltest::Terminal>();
    doc = std::make_unique<CKRClientDoc>(terminal->settings.get());
    doc->m_pApp = &app;
    doc->m_pMainScreen = &mainPort;
    doc->m_pFrame = &frame;
    app.m_pSettings = terminal->settings.get();
    SetKRAppData(&app);
    setNav(&nav);
  }
  // The views go while the document, settings and navigation still exist, as members are destroyed
  // only after this body.
  ~ScreensFixture() override {
    for (auto& [index, view] : nav.views) delete view;
    setNav(nullptr);
    SetKRAppData(nullptr);
  }

  // The navigation double's map holds the pointer the destructor deletes, so use each index once
  // per test.
  template <class Screen>
  Screen* Make(int index) {
    auto* screen = static_cast<Screen*>(MakeScreen<Screen>(*doc));
    screen->resize(1024, 768);
    screen->OnInitialUpdate();
    screen->CalcLayout(1024, 768);
    screen->LayoutControls(1024, 768);
    nav.views[index] = screen;
    return screen;
  }

  CKRSettings& S() { return *terminal->settings; }
  // The sale list is recalculated after each item, so a test can use it at once.
  void Item(const QString& code, const QString& name, const QString& reading, int enable = 1) {
    CKRItem item;
    item.m_strItemCode = code;
    item.m_strItemName = name;
    item.m_strSortString = reading;
    item.m_dUnitPrice = 100;
    item.m_nEnableFlag = enable;
    doc->m_ItemMaster.push_back(item);
    doc->RecalcItemListForSale();
  }
  QStringList Boxes() const {
    QStringList texts;
    for (const auto& shown : terminal->messages.shown) texts << shown.text;
    return texts;
  }

  FixedTextMeasurer measurer;
  std::unique_ptr<shelltest::Terminal> terminal;
  CKRClientAppData app;
  RecordingMainScreenPort mainPort;
  RecordingFramePort frame;
  // Declared after terminal, and so destroyed before the settings it points to.
  std::unique_ptr<CKRClientDoc> doc;
  FakeNav nav;
};

}  // namespace mv::maint::test
