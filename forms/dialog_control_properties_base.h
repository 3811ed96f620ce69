#pragma once
// Form of the dialog "Control Properties": one tab widget with twelve pages
// (basic settings, script activation, signal settings, display options,
// bitmap graphic, pointer graphic, string list, colour list, state bitmaps,
// LED settings, signal control, window list) above the Help, OK and Cancel
// buttons. The panel's item dialog derives from it and removes the pages
// that do not fit the item.
#include "ui_dialog_control_properties_base.h"

#include <QDialog>
#include <QPixmap>

class DialogControlPropertiesBase : public QDialog, public Ui::DialogControlPropertiesBase
{
    Q_OBJECT

public:
    explicit DialogControlPropertiesBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                         Qt::WindowFlags flags = {});

protected:
    // The picture the colour swatch shows until a colour is painted, and
    // the icons of the buttons without text.
    QPixmap m_color_picture;
    QPixmap m_add_icon;
    QPixmap m_remove_icon;
    QPixmap m_menu_icon;
    QPixmap m_open_icon;
    QPixmap m_up_icon;
    QPixmap m_down_icon;

protected slots:
    virtual void languageChange();
};
