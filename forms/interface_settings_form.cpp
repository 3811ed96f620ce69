#include "forms/interface_settings_form.h"

#include "core/widgets/form_support.h"
#include "forms/vyr_bit_pattern_edit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr QSize icon_size(16, 13);

// An open folder whose back starts at the row top and whose front leans out to the right.
void draw_folder(QPainter &painter, int top)
{
    painter.setPen(QColor(128, 96, 0));
    painter.setBrush(QColor(255, 220, 64));
    painter.drawPolygon(QPolygon(
        {QPoint(1, top), QPoint(5, top), QPoint(6, top + 2), QPoint(12, top + 2), QPoint(12, 12), QPoint(1, 12)}));
    painter.setBrush(QColor(255, 240, 128));
    painter.drawPolygon(QPolygon({QPoint(3, top + 4), QPoint(15, top + 4), QPoint(12, 12), QPoint(1, 12)}));
}

// Help, a spacer, OK (the default button) and Cancel in a row below the
// form's contents; a wide row gives Help and Cancel at least 80 pixels, a
// spacer of its own width and Help no auto-default.
form::SettingsButtons add_button_row(QWidget *form, QBoxLayout *top, const char *layout_name, int wide_spacer = 0)
{
    const bool wide = wide_spacer > 0;
    using namespace form;
    SettingsButtons buttons{};
    buttons.layout = nested_layout<QHBoxLayout>(layout_name);
    buttons.help = named<QPushButton>(form, "pb_help");
    buttons.help->setAutoDefault(!wide);
    buttons.layout->addWidget(buttons.help);
    buttons.layout->addItem(wide ? horizontal_spacer(wide_spacer, 20) : horizontal_spacer());
    buttons.ok = named<QPushButton>(form, "pb_ok");
    buttons.ok->setAutoDefault(true);
    buttons.ok->setDefault(true);
    buttons.layout->addWidget(buttons.ok);
    buttons.cancel = named<QPushButton>(form, "pb_cancel");
    buttons.cancel->setAutoDefault(true);
    buttons.layout->addWidget(buttons.cancel);
    if (wide) {
        buttons.help->setMinimumSize(80, 0);
        buttons.cancel->setMinimumSize(80, 0);
    }
    top->addLayout(buttons.layout);
    if (auto *dialog = qobject_cast<QDialog *>(form)) {
        QObject::connect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    }
    return buttons;
}

} // namespace

QPixmap form::script_icon()
{
    QPixmap pixmap(icon_size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw_folder(painter, 4);
    // The bent arrow: up from the folder, then to the right.
    painter.setPen(Qt::black);
    painter.drawLine(8, 4, 8, 1);
    painter.drawLine(8, 1, 13, 1);
    painter.drawLine(13, 1, 11, 0);
    painter.drawLine(13, 1, 11, 2);
    return pixmap;
}

QPixmap form::open_icon()
{
    QPixmap pixmap(icon_size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw_folder(painter, 2);
    return pixmap;
}

QPixmap form::menu_icon()
{
    QPixmap pixmap(icon_size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygon({QPoint(5, 2), QPoint(11, 6), QPoint(5, 10)}));
    return pixmap;
}

form::SettingsButtons form::add_settings_buttons(QWidget *form, QBoxLayout *top)
{
    return add_button_row(form, top, "Layout1");
}

void form::name_settings_buttons(const char *context, const SettingsButtons &buttons)
{
    buttons.help->setText(QCoreApplication::translate(context, "&Help"));
    buttons.ok->setText(QCoreApplication::translate(context, "&OK"));
    buttons.cancel->setText(QCoreApplication::translate(context, "&Cancel"));
}

form::SettingsButtons form::add_filter_form_buttons(QWidget *form, QBoxLayout *top, const char *layout_name,
                                                    int spacer_width)
{
    return add_button_row(form, top, layout_name, spacer_width);
}

void form::name_filter_form_buttons(const char *context, const SettingsButtons &buttons)
{
    buttons.help->setText(QCoreApplication::translate(context, "&Help"));
    buttons.help->setShortcut(QKeySequence(QCoreApplication::translate(context, "Alt+H")));
    buttons.ok->setText(QCoreApplication::translate(context, "OK"));
    buttons.cancel->setText(QCoreApplication::translate(context, "Cancel"));
}

void form::add_standard_filter_group(QWidget *page, QBoxLayout *page_layout, const StandardFilterMembers &members)
{
    QGroupBox *group = members.gb_std = named<QGroupBox>(page, "gb_std");
    auto *grid = group_layout<QGridLayout>(group);
    grid->addWidget(members.TextLabel2_2 = named<QLabel>(group, "TextLabel2_2"), 2, 0);
    grid->addWidget(members.TextLabel1_3 = named<QLabel>(group, "TextLabel1_3"), 1, 0);
    grid->addWidget(members.TextLabel3_2 = named<QLabel>(group, "TextLabel3_2"), 3, 0);
    grid->addWidget(members.pb_std_pass_all = named<QPushButton>(group, "pb_std_pass_all"), 0, 2);
    grid->addWidget(members.pb_std_extend = named<QPushButton>(group, "pb_std_extend"), 1, 2);
    grid->addWidget(members.cb_std_block_all = named<QCheckBox>(group, "cb_std_block_all"), 0, 0, 1, 2);
    grid->addWidget(members.le_std_bits = named<VyrBitPatternEdit>(group, "le_std_bits"), 3, 1);
    auto *Layout23 = nested_layout<QHBoxLayout>("Layout23");
    Layout23->addWidget(members.le_std_code = named<QLineEdit>(group, "le_std_code"));
    Layout23->addWidget(members.TextLabel8 = named<QLabel>(group, "TextLabel8"));
    Layout23->addItem(horizontal_spacer());
    grid->addLayout(Layout23, 1, 1);
    auto *Layout25 = nested_layout<QHBoxLayout>("Layout25");
    Layout25->addWidget(members.le_std_mask = named<QLineEdit>(group, "le_std_mask"));
    members.le_std_mask->setFrame(true);
    Layout25->addWidget(members.TextLabel9 = named<QLabel>(group, "TextLabel9"));
    Layout25->addItem(horizontal_spacer());
    grid->addLayout(Layout25, 2, 1);
    page_layout->addWidget(group);
}

void form::name_standard_filter_group(const char *context, QGroupBox *group)
{
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    const auto set = [group](const char *name, const QString &text) {
        if (auto *label = group->findChild<QLabel *>(QLatin1String(name)))
            label->setText(text);
        else if (auto *button = group->findChild<QAbstractButton *>(QLatin1String(name)))
            button->setText(text);
        else if (auto *field = group->findChild<QLineEdit *>(QLatin1String(name)))
            field->setText(text);
    };
    group->setTitle(tr("Standard Identifier (11 bit)"));
    set("cb_std_block_all", tr("Block All"));
    set("pb_std_pass_all", tr("Pass All"));
    set("TextLabel1_3", tr("Code:"));
    set("le_std_code", tr("012"));
    set("TextLabel8", tr("(hex)"));
    set("pb_std_extend", tr("Extend by Id"));
    set("TextLabel2_2", tr("Mask:"));
    set("le_std_mask", tr("012"));
    set("TextLabel9", tr("(hex)"));
    set("TextLabel3_2", tr("Bit Field:"));
}
