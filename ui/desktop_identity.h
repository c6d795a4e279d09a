#pragma once

// What the desktop shows of the window's programs: the icon of their title
// and task bars, and the desktop entry a Wayland compositor finds it in.

#include <QIcon>

namespace ui {

// The packaged PNGs from 16 to 256 pixels, compiled in: the Windows edition
// has no SVG plugin and no icon theme to look the name up in.
QIcon applicationIcon();

// For every window of the running application; call before the first is
// shown. The demo names the utility's entry too: it has none of its own,
// and without one a compositor shows no icon at all.
void setDesktopIdentity();

} // namespace ui
