/*
 * Builds the printer settings dialog in code and moves values between its widgets and a
 * DaxPrintSettings. The constructor creates and connects the widgets but loads no stored values;
 * setup() then takes the store and fills them in. Ok and Apply both go through write_settings(),
 * which gathers the widgets into a DaxPrintSettings for that same store, so setup() must come
 * first for either to have an effect.
 */
#include "editor/view/dax_print_dialog.h"

#include "editor/view/dax_print_settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The box is created without a parent. A layout that already sits on a widget, as in the group
// boxes, gives it that widget as parent, which then owns and deletes it.
QCheckBox *check_box(QLayout *layout, const char *object_name, const QString &text)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(object_name);
    layout->addWidget(box);
    return box;
}

// Also works for a layout not yet attached, such as the row of Ok, Apply and Cancel: its buttons
// get their parent when addLayout() joins the row to the dialog's layout.
QPushButton *push_button(QLayout *layout, const char *object_name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(object_name);
    layout->addWidget(button);
    return button;
}

QLineEdit *margin_row(QGridLayout *grid, int row, const char *object_name, const QString &label)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(object_name);
    auto *caption = new QLabel(label);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel("mm"), row, 2);
    return edit;
}

} // namespace

DaxPrintDialog::DaxPrintDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle("Dax Printer Settings");
    setWindowIconText("Printer Setup");
    auto *top = new QVBoxLayout(this);
    auto *groups = new QHBoxLayout;
    top->addLayout(groups);

    auto *left_column = new QVBoxLayout;
    auto *margins = new QGroupBox("Margins");
    margins->setObjectName("margins_group");
    auto *grid = new QGridLayout(margins);
    m_left = margin_row(grid, 0, "left_margin", "Left:");
    m_right = margin_row(grid, 1, "right_margin", "Right:");
    m_top = margin_row(grid, 2, "top_margin", "Top:");
    m_bottom = margin_row(grid, 3, "bottom_margin", "Bottom:");
    left_column->addWidget(margins);
    auto *printer = new QGroupBox("Printer");
    printer->setObjectName("printer_group");
    // Printer and paper are chosen in the print dialog of each print.
    push_button(new QVBoxLayout(printer), "setup", "Setup")->setEnabled(false);
    left_column->addWidget(printer);
    left_column->addStretch();
    groups->addLayout(left_column);

    auto *right_column = new QVBoxLayout;
    auto *print = new QGroupBox("Print");
    print->setObjectName("print_group");
    auto *print_layout = new QVBoxLayout(print);
    m_page_headers = check_box(print_layout, "page_headers", "Page headers");
    m_syntax_highlight = check_box(print_layout, "syntax_highlight", "Syntax highlight");
    m_line_numbers = check_box(print_layout, "line_numbers", "Line numbers");
    m_bookmarks = check_box(print_layout, "bookmarks", "Bookmarks");
    right_column->addWidget(print);
    auto *wrap = new QGroupBox("Line Wrap");
    wrap->setObjectName("line_wrap_group");
    auto *wrap_layout = new QVBoxLayout(wrap);
    m_wrap_long_lines = check_box(wrap_layout, "wrap_long_lines", "Wrap long lines");
    m_indent_wrapped_lines = check_box(wrap_layout, "indent_wrapped_lines", "Indent wrapped lines");
    m_break_at_whitespace = check_box(wrap_layout, "try_line_break_at_whitespace", "Try line breaks at white spaces");
    right_column->addWidget(wrap);
    right_column->addStretch();
    groups->addLayout(right_column);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *ok = push_button(buttons, "ok", "Ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &DaxPrintDialog::slot_ok);
    connect(push_button(buttons, "apply", "Apply"), &QPushButton::clicked, this, &DaxPrintDialog::slot_apply);
    connect(push_button(buttons, "cancel", "Cancel"), &QPushButton::clicked, this, &DaxPrintDialog::slot_cancel);
    top->addLayout(buttons);
    connect(m_wrap_long_lines, &QCheckBox::toggled, this, &DaxPrintDialog::slot_wrap_long_lines);
}

// The pointer is kept, not owned, so the store must outlive its use here. Null is stored too: it
// leaves the fields as they are and makes Ok and Apply do nothing.
void DaxPrintDialog::setup(QtbConfig *config)
{
    m_config = config;
    if (!config)
        return;
    const DaxPrintSettings settings = DaxPrintSettings::read(*config);
    m_left->setText(QString::number(settings.left_margin));
    m_right->setText(QString::number(settings.right_margin));
    m_top->setText(QString::number(settings.top_margin));
    m_bottom->setText(QString::number(settings.bottom_margin));
    m_page_headers->setChecked(settings.print_page_header);
    m_syntax_highlight->setChecked(settings.syntax_hl);
    m_line_numbers->setChecked(settings.line_numbers);
    m_bookmarks->setChecked(settings.print_bookmarks);
    m_wrap_long_lines->setChecked(settings.wrap_long_lines);
    m_indent_wrapped_lines->setChecked(settings.indent_wrapped_lines);
    m_break_at_whitespace->setChecked(settings.try_line_break_at_whitespace);
    // setChecked() emits toggled only on a change. In a new dialog the box starts unchecked, so a
    // stored false sends no signal and would leave the two dependent boxes enabled without this
    // call.
    slot_wrap_long_lines();
}

// Disabling keeps the check marks, so write_settings() still stores both options while wrapping is
// off, and they come back unchanged when it is switched on.
void DaxPrintDialog::slot_wrap_long_lines()
{
    const bool wrap = m_wrap_long_lines->isChecked();
    m_indent_wrapped_lines->setEnabled(wrap);
    m_break_at_whitespace->setEnabled(wrap);
}

bool DaxPrintDialog::write_settings()
{
    if (!m_config)
        return false;
    // Each field is overwritten below, so no default of the struct reaches the store. A new field
    // needs a line here as well as in setup(), or Ok would reset it to its default.
    DaxPrintSettings settings;
    // Text that is not a number stores 0.
    settings.left_margin = m_left->text().toInt();
    // toInt() accepts whole numbers only: "20" gives 20, but "12.5" gives 0.
    settings.right_margin = m_right->text().toInt();
    settings.top_margin = m_top->text().toInt();
    settings.bottom_margin = m_bottom->text().toInt();
    settings.print_page_header = m_page_headers->isChecked();
    settings.syntax_hl = m_syntax_highlight->isChecked();
    settings.line_numbers = m_line_numbers->isChecked();
    settings.print_bookmarks = m_bookmarks->isChecked();
    settings.wrap_long_lines = m_wrap_long_lines->isChecked();
    settings.indent_wrapped_lines = m_indent_wrapped_lines->isChecked();
    settings.try_line_break_at_whitespace = m_break_at_whitespace->isChecked();
    settings.write(*m_config);
    return true;
}

void DaxPrintDialog::slot_apply()
{
    write_settings();
}

// Without a store the dialog stays open, so closing through Ok means the values were handed to the
// store.
void DaxPrintDialog::slot_ok()
{
    if (write_settings())
        accept();
}

// Writes nothing: edits since the last Apply stay out of the store, while what Apply wrote
// remains.
void DaxPrintDialog::slot_cancel()
{
    reject();
}
