#pragma once
// What the settings forms of the interfaces share: the icons (16 x 13) of
// the file-choice buttons (the script icon, the open icon) and the menu icon
// of every path-menu button, and the row of Help, a spacer, OK and Cancel below the
// tab widget of the DLL, UDP and USB forms.
#include <QPixmap>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace form {

// An open folder with a bent arrow above it.
QPixmap script_icon();
// A triangle pointing right.
QPixmap menu_icon();
// An open folder.
QPixmap open_icon();

struct SettingsButtons
{
    QHBoxLayout *layout; // "Layout1"
    QPushButton *help;
    QPushButton *ok; // the default button
    QPushButton *cancel;
};
// Appends the row to the form's top layout; OK accepts, Cancel rejects.
SettingsButtons add_settings_buttons(QWidget *form, QBoxLayout *top);
// "&Help", "&OK", "&Cancel" through the form's translation context.
void name_settings_buttons(const char *context, const SettingsButtons &buttons);

} // namespace form
