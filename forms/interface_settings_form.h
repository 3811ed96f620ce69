#pragma once
// What the settings forms of the interfaces share: the icons (16 x 13) of
// the file-choice buttons (the script icon, the open icon) and the menu icon
// of every path-menu button. They are drawn here, not files a Designer form
// could refer to, so each form's class puts them on its buttons.
#include <QPixmap>
#include <initializer_list>

class QPushButton;

namespace form {

// An open folder with a bent arrow above it.
QPixmap script_icon();
// A triangle pointing right.
QPixmap menu_icon();
// An open folder.
QPixmap open_icon();

void set_icon(std::initializer_list<QPushButton *> buttons, const QPixmap &icon);

} // namespace form
