#pragma once
// What the maintenance screens share: the form screen base of shell/ui (the
// navigation, pictures, fonts and painting) and the page turn of their
// picture grids.

#include "maintenance/maintenance_rules.h"
#include "shell/ui/form_screen.h"

namespace mv::maint {

using mv::nav;
using mv::ScreenAt;
using mv::ScreenNav;
using mv::setNav;
using MaintenanceScreen = mv::FormScreen;

// Turns a picture grid's page by delta, wrapping at either end; false when
// the grid has no page to show.
template <class Grid>
bool TurnGridPage(Grid& grid, int delta) {
  const int pages = PageCount(grid.m_nCount, grid.GetPerPage());
  if (pages < 1) return false;
  grid.m_nPage = WrapPage(grid.m_nPage, pages, delta);
  grid.Redraw();
  return true;
}

}  // namespace mv::maint
