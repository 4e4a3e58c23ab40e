#pragma once
// The POS link dialogs give every control its template id as object name
// ("1315"), so that the openers' tests and tools find it by that id.

#include <QString>
#include <QWidget>

inline QString KRControlName(int id) { return QString::number(id); }

template <typename Control>
Control* KRNamedControl(Control* control, int id) {
  control->setObjectName(KRControlName(id));
  return control;
}
