#pragma once
// DaxConfigDialog: the editor's settings of the group "global" (window
// defaults, wheel scrolling, paths and commands, font size, keymap, backup
// files). Apply and OK tell the main window by config_changed(), which then
// re-reads its own and every editor window's configuration.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QtbConfig;

class DaxConfigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DaxConfigDialog(QWidget *parent = nullptr);

public slots:
    void apply_clicked();
    void cancel_clicked();
    void ok_clicked();
    void update_state();
    void setup(QtbConfig *config);
    void save_settings();

signals:
    void config_changed();

private:
    QtbConfig *m_config = nullptr;
    QCheckBox *m_line_numbers, *m_crosshair, *m_shaded_lines, *m_tabs;
    QCheckBox *m_persistent_selection, *m_stream_selection, *m_maximized;
    QRadioButton *m_half_page, *m_full_page, *m_lines;
    QLineEdit *m_line_count;
    QLineEdit *m_include_path, *m_diff_command, *m_cvs_command, *m_grep_command, *m_make_command;
    QComboBox *m_font_size, *m_keymap;
    QCheckBox *m_backup;
    QRadioButton *m_backup_ext, *m_backup_subdir;
    QLineEdit *m_backup_ext_edit, *m_backup_subdir_edit;
};
