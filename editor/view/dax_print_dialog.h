#pragma once
// DaxPrintDialog: the printer settings (margins, header, line numbers,
// highlighting, wrapping) of the group "printer", edited in place.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QtbConfig;

class DaxPrintDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DaxPrintDialog(QWidget *parent = nullptr, const char *name = "DaxPrintDialog");

    // Shows the stored settings; Ok and Apply write into this store.
    void setup(QtbConfig *config);

public slots:
    void slot_ok();
    void slot_cancel();
    void slot_apply();
    void slot_wrap_long_lines();

private:
    // False when no store was set up.
    bool write_settings();

    QtbConfig *m_config = nullptr;
    QLineEdit *m_left, *m_right, *m_top, *m_bottom;
    QCheckBox *m_page_headers, *m_syntax_highlight, *m_line_numbers, *m_bookmarks;
    QCheckBox *m_wrap_long_lines, *m_indent_wrapped_lines, *m_break_at_whitespace;
};
