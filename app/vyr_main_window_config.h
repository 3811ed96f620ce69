#pragma once
// Placement rules of the main window's stored geometry.
#include <QRect>

// The rectangle fitted into the area: a side longer than the area's comes
// down to the area's, then an edge beyond the area moves in to the area's
// edge. A rectangle inside the area stays as it is.
QRect fit_into(QRect rect, const QRect &area);

// The area restored windows fit into: the available geometry (the screen
// less its panels) of the primary screen, or the area set below.
QRect available_screen_area();
// Sets the area available_screen_area answers; a null rectangle gives the
// screen's own back. Tests set it, as the offscreen screen has one size.
void set_available_screen_area(const QRect &area);
