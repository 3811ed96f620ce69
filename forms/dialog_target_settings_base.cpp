#include "forms/dialog_target_settings_base.h"

#include "core/widgets/form_support.h"

#include <QPixmap>

namespace {

// An open folder, 16 by 13: the file buttons.
const char *const folder_xpm[] = {"16 13 5 1",        ". c None",         "# c #000000",      "a c #808000",
                                  "b c #ffff00",      "c c #ffffc0",      ".....#####......", "....#ccccc#.....",
                                  "...#cbbbbbc#####", "...#cbbbbbbbbbb#", "..#############a", "..#cccccccccc#aa",
                                  ".#cbbbbbbbbb#baa", ".#cbbbbbbbbb#baa", "#cbbbbbbbbb#bbaa", "#cbbbbbbbbb#bba#",
                                  "#bbbbbbbbbb#ba#.", "############a#..", "................"};

// A black triangle pointing to the right, 16 by 16: the menu buttons.
const char *const arrow_xpm[] = {"16 16 2 1",        ". c None",         "# c #000000",      "................",
                                 "................", "................", ".....#..........", ".....##.........",
                                 ".....###........", ".....####.......", ".....#####......", ".....####.......",
                                 ".....###........", ".....##.........", ".....#..........", "................",
                                 "................", "................", "................"};

} // namespace

DialogTargetSettingsBase::DialogTargetSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The icons are image data of the class, not files Designer could refer to.
    const QPixmap folder(folder_xpm);
    for (QPushButton *button : {pb_select_script_file, pb_select_db_file, pb_select_map_file})
        button->setIcon(folder);
    const QPixmap arrow(arrow_xpm);
    for (QPushButton *button : {pb_popup_script, pb_popup_db, pb_popup_map})
        button->setIcon(arrow);
    form::align_to_top({gb_serial_interfaceLayout, gb_parityLayout, gb_stopbitsLayout, gb_charsizeLayout,
                        gb_connection_typeLayout, gb_byteorderLayout});
    form::resize(this, size());
}

void DialogTargetSettingsBase::languageChange()
{
    retranslateUi(this);
}
