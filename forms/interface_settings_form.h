#pragma once
// What the settings forms of the interfaces share: the icons (16 x 13) of
// the file-choice buttons (the script icon, the open icon) and the menu icon
// of every path-menu button, and the row of Help, a spacer, OK and Cancel below the
// tab widget of the DLL, UDP and USB forms.
#include <QPixmap>

class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class VyrBitPatternEdit;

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

// The row below the tabs of the CAN and FlexRay forms ("layout22", a 120 x
// 20 spacer) and of the LIN form ("layout31", 70 x 20): Help at least 80
// wide and no auto-default, the spacer, OK the default button, Cancel at
// least 80 wide; OK accepts, Cancel rejects.
SettingsButtons add_filter_form_buttons(QWidget *form, QBoxLayout *top, const char *layout_name = "layout22",
                                        int spacer_width = 120);
// "&Help" (Alt+H), "OK", "Cancel".
void name_filter_form_buttons(const char *context, const SettingsButtons &buttons);

// The group "gb_std" of the CAN and FlexRay forms, on its page: the
// standard-identifier filter as block-all box and pass-all button, code and
// mask with their "(hex)" labels, the extend button and the bit pattern. The
// group writes its widgets into the form's members of these names.
struct StandardFilterMembers
{
    QGroupBox *&gb_std;
    QLabel *&TextLabel2_2;
    QLabel *&TextLabel1_3;
    QLabel *&TextLabel3_2;
    QPushButton *&pb_std_pass_all;
    QPushButton *&pb_std_extend;
    QCheckBox *&cb_std_block_all;
    VyrBitPatternEdit *&le_std_bits;
    QLineEdit *&le_std_code;
    QLabel *&TextLabel8;
    QLineEdit *&le_std_mask;
    QLabel *&TextLabel9;
};
void add_standard_filter_group(QWidget *page, QBoxLayout *page_layout, const StandardFilterMembers &members);
// The texts of the group's widgets (found by name), with "012" in code and mask.
void name_standard_filter_group(const char *context, QGroupBox *group);

} // namespace form
