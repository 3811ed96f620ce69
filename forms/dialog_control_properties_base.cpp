/*
 * Builds a tabbed dialog from its Designer layout and supplies the pictures it shows. The XPM
 * tables are plain text at namespace scope and become pixmaps only in the constructor, because a
 * QPixmap needs a running QGuiApplication. The constructor makes the pixmaps first, lets setupUi
 * create the widgets, and then gives each picture to its label or buttons. The pixmaps stay in
 * members that a derived dialog can use too, while languageChange renews texts and leaves the
 * pictures alone.
 */
#include "forms/dialog_control_properties_base.h"

#include "core/widgets/form_support.h"

#include <QPainter>

#include <iterator>

namespace {

// 16 x 16: a green plus.
const char *const add_icon_xpm[] = {"16 16 3 1",        "  c None",         ". c #006000",      "g c #20C020",
                                    "                ", "                ", "      ....      ", "      .gg.      ",
                                    "      .gg.      ", "      .gg.      ", "  .....gg.....  ", "  .gggggggggg.  ",
                                    "  .gggggggggg.  ", "  .....gg.....  ", "      .gg.      ", "      .gg.      ",
                                    "      .gg.      ", "      ....      ", "                ", "                "};

// 16 x 16: a red minus.
const char *const remove_icon_xpm[] = {"16 16 3 1",        "  c None",         ". c #600000",      "r c #E02020",
                                       "                ", "                ", "                ", "                ",
                                       "                ", "                ", "  ............  ", "  .rrrrrrrrrr.  ",
                                       "  .rrrrrrrrrr.  ", "  ............  ", "                ", "                ",
                                       "                ", "                ", "                ", "                "};

// 16 x 16: a black triangle pointing right.
const char *const menu_icon_xpm[] = {"16 16 2 1",        "  c None",         ". c #000000",      "                ",
                                     "                ", "                ", "     .          ", "     ..         ",
                                     "     ...        ", "     ....       ", "     .....      ", "     .....      ",
                                     "     ....       ", "     ...        ", "     ..         ", "     .          ",
                                     "                ", "                ", "                "};

// 16 x 16: an open yellow folder.
const char *const open_icon_xpm[] = {"16 16 4 1",        "  c None",         ". c #000000",      "y c #FFCC00",
                                     "l c #FFFF99",      "                ", "                ", "  ....          ",
                                     " .llll.         ", " .lllll......   ", " .llllllllll.   ", " .ll..........  ",
                                     " .l.yyyyyyyyyy. ", " .l.yyyyyyyyy.  ", " ..yyyyyyyyyy.  ", " ..yyyyyyyyy.   ",
                                     " .yyyyyyyyyy.   ", " ............   ", "                ", "                ",
                                     "                "};

// 16 x 16: a blue arrow up, and one down.
const char *const up_icon_xpm[] = {"16 16 2 1",        "  c None",         ". c #0000A0",      "                ",
                                   "                ", "       ..       ", "      ....      ", "     ......     ",
                                   "    ........    ", "   ..........   ", "      ....      ", "      ....      ",
                                   "      ....      ", "      ....      ", "      ....      ", "      ....      ",
                                   "                ", "                ", "                "};

// The rows of up_icon_xpm in reverse order, so a change to one arrow has to be mirrored in the
// other.
const char *const down_icon_xpm[] = {"16 16 2 1",        "  c None",         ". c #0000A0",      "                ",
                                     "                ", "                ", "      ....      ", "      ....      ",
                                     "      ....      ", "      ....      ", "      ....      ", "      ....      ",
                                     "   ..........   ", "    ........    ", "     ......     ", "      ....      ",
                                     "       ..       ", "                ", "                "};

// 100 x 100: bands of the colours a control's text may take, shown scaled
// in the colour swatch until a colour is painted there.
QPixmap color_picture()
{
    QPixmap picture(100, 100);
    // A new pixmap has undefined contents, so it is filled before anything is drawn on it.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const QColor bands[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta};
    // Integer division: 100 / 6 gives 16, so the bands start at x = 0, 16, 32, 48, 64 and 80.
    const int band = 100 / int(std::size(bands));
    // Each band is drawn one pixel wider than its step and the next one paints over the overlap.
    // The last band covers x = 80 to 96, and the columns after it keep the white background.
    for (int i = 0; i < int(std::size(bands)); ++i)
        painter.fillRect(i * band, 0, band + 1, 100, bands[i]);
    painter.setPen(Qt::black);
    // An outline drawn with a one pixel pen reaches one pixel beyond the given width and height,
    // so 99 puts the right and lower edges on the last column and row, 99.
    painter.drawRect(0, 0, 99, 99);
    return picture;
}

} // namespace

DialogControlPropertiesBase::DialogControlPropertiesBase(QWidget *parent, const char *name, bool modal,
                                                         Qt::WindowFlags flags)
    : QDialog(parent, flags), m_color_picture(color_picture()), m_add_icon(add_icon_xpm),
      m_remove_icon(remove_icon_xpm), m_menu_icon(menu_icon_xpm), m_open_icon(open_icon_xpm), m_up_icon(up_icon_xpm),
      m_down_icon(down_icon_xpm)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    // The widget pointers used below come from the Ui base class and are set by this call, so no
    // picture can be assigned before it.
    setupUi(this);
    // The pictures are drawn by the program, not files Designer could refer to.
    pl_fg_color->setPixmap(m_color_picture);
    pb_add_action->setIcon(m_add_icon);
    pb_remove_action->setIcon(m_remove_icon);
    // All file buttons share one folder pixmap; a new button of this kind only needs to join the
    // list.
    for (QPushButton *button : {pb_bitmap_open, pb_picture_open, pb_open_above, pb_open_equal, pb_open_below})
        button->setIcon(m_open_icon);
    for (QPushButton *button : {pb_bitmap_popup, pb_picture_popup})
        button->setIcon(m_menu_icon);
    pb_string_move_up->setIcon(m_up_icon);
    pb_string_move_down->setIcon(m_down_icon);
    // size() is the size the form has after setupUi, so this call has to follow it.
    form::resize(this, size());
}

// Sets the form's texts again in the current language. It is virtual, so a derived dialog with
// texts of its own can extend it.
void DialogControlPropertiesBase::languageChange()
{
    retranslateUi(this);
}
