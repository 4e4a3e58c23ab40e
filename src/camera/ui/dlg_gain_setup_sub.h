#pragma once
// CDlgGainSetupSub: the reduced MCM4302 panel beside the colour panel:
// shutter speed, gain and the three white-balance gains applied live, the
// camera's defaults and the sensor initialisation; "閉じる" stores the
// camera's set in the settings. Modeless (see CDlgMcmPanel).

#include "camera/ui/mcm_panel.h"

class QPushButton;

class CDlgGainSetupSub : public CDlgMcmPanel {
 public:
  explicit CDlgGainSetupSub(QWidget* parent);

 protected:
  void ApplyEnabling(const CCapParamMCM4302&) override {}
};
