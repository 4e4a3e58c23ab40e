#pragma once
// What the camera setting menu needs of the camera property screen: the
// adjustment worker's reset-before-adjust flag, set to 1 when the screen is
// entered from the menu.

class KRCameraPropertyResetFlag {
 public:
  virtual ~KRCameraPropertyResetFlag() = default;
  virtual void SetResetBeforeAdjust(int flag) = 0;
};
