#pragma once
// CKREnvironmentSettingView: screen 17, the terminal's own settings in five
// groups (terminal, POS link, tax, display, head office), one shown at a
// time. The values travel through EnvSettingsModel; the geometry is
// LayoutEnvironmentSettings. Nothing reaches the settings store or its file
// before the save button, and back drops everything typed.
//
// The child terminals dialog opens through Hooks, so that tests can answer
// it; folder choices go through the file-dialog seam.

#include "settingsview/env_layout.h"
#include "settingsview/env_settings_model.h"

#include "shell/ui/form_screen.h"

#include <opencv2/core.hpp>

#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class CKRComboBox;
class CKREdit;
class CKRCheckBox;
class CKRRadioButton;

namespace mv {
class FramePort;
}

class CKREnvironmentSettingView : public mv::FormScreen {
 public:
  struct Hooks {
    // The child terminals dialog over a copy of the working table; true on
    // OK (the table then holds the dialog's result).
    std::function<bool(QWidget* owner, KRChildTable& children)> childDialog;
  };
  // The program's hooks (filled with the real dialogs); tests replace them.
  static Hooks& hooks();
  static void ResetHooks();

  // A creation failure at this control id (tests of the failure path).
  static int s_nFailCreateId;

  explicit CKREnvironmentSettingView(CKRClientDoc* doc);
  ~CKREnvironmentSettingView() override;

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;

  void SetGroupIndex(int index);
  int GetGroupIndex() const { return m_nGroupIndex; }
  void UpdateDisp();
  bool ValidateAndGetValues();
  void UpdateFullScreenBtnImage();

  // ----- Handlers -----
  void OnBnClickBtnBack();
  void OnBnClickBtnSave();
  void OnBnClickBtnFullScreen();
  void OnBnClickBtnChildSetting();
  void OnBnClickBtnLinkTypeDetail();
  void OnCbnSelchangeComboLinkType();
  void OnBnClickBtnOpenImage();
  void OnBnClickBtnThumbnailDelete();
  void OnBnClickBtnRefPath(int editId);
  void OnBnClickBtnCheckPath(int editId);
  void OnBnClickBtnCheckProvideServiceURL();
  void OnBnClickBtnAllProvideService();

  // ----- For tests and the bench -----
  QWidget* Widget(int id) const;
  template <class T>
  T* Get(int id) const {
    return dynamic_cast<T*>(Widget(id));
  }
  int ControlCount() const { return static_cast<int>(m_byId.size()); }
  // The controls' values as the save would read them.
  mv::env::EnvValues ReadControls() const;
  const mv::env::EnvValues& Working() const { return m_work; }
  mv::env::EnvValues& Working() { return m_work; }
  const cv::Mat& PreviewPicture() const { return m_imgPreview; }
  int WallPaperChanged() const { return m_bWallPaperChanged; }
  // The layout input of the screen as it is now.
  mv::env::EnvLayoutInput LayoutInput(int cx, int cy) const;

 private:
  bool Register(QWidget* control, int id);
  bool MakeButtons();
  bool MakeLabels();
  bool MakeFields();
  bool MakeOptions();
  void LinkRadioGroups();
  void FillCombos();
  void WriteControls(const mv::env::EnvValues& v);
  void ShowRuleFailure(int group, const QString& message, int focusId);
  // The head-office edits' input checks; false after the failure was shown.
  bool CheckHeadOfficeInput();
  bool WallpaperStep();
  void LoadPreview(const QString& path);
  void ToggleCheck(int id);
  void CheckRadio(int id);
  // Runs a modal dialog with the frame's cursor hiding suspended.
  template <class F>
  auto WithCursorShown(F&& f);
  mv::FramePort* Frame() const;
  void ApplyFonts();

  std::map<int, QWidget*> m_byId;
  std::vector<CKRWnd*> m_drawOrder;
  std::map<int, int> m_labelTarget;  // label id -> the check box or radio it acts on
  QPointer<CKRImgWnd> m_wndPreview;
  int m_nGroupIndex = -1;
  mv::env::EnvSettingsModel m_model;
  mv::env::EnvValues m_work;  // the working copies (children, link-type details, combo entries)
  cv::Mat m_imgPreview;
  int m_bWallPaperChanged = 0;
};

// Registers the screen at view index 17.
void RegisterEnvironmentSettingView();
