#pragma once
// DaxDiff: two texts side by side, aligned line by line with empty filler
// lines, their differences coloured and marked for stepping, both panes
// scrolling together. It shows a finished DaxDiffSet (set_diffset) or runs
// a diff command itself (diff_exec); without a second file the right pane
// shows the first file with the hunks applied. It deletes itself when closed.

#include "editor/tools/pipe_shell.h"

#include <QDir>
#include <QMainWindow>

#include <memory>
#include <string>

class DaxDiffSet;
class DaxEditorIO;
class DaxKeymap;
class DaxSearchDialog;
class QAction;
class QComboBox;
class QLabel;

class DaxDiff : public QMainWindow
{
    Q_OBJECT

public:
    explicit DaxDiff(QWidget *parent = nullptr);
    ~DaxDiff() override;

    DaxEditorIO *left_pane() const { return m_left; }
    DaxEditorIO *right_pane() const { return m_right; }
    DaxEditorIO *current_pane() const { return m_current; }
    bool running() const { return m_running; }

public slots:
    // 0 and nothing done without a left file or a command, or while a command runs.
    int diff_exec(const char *command, const char *left, const char *right);
    void diff_output(const char *chunk);
    void diff_stop();
    void diff_terminated();
    void apply_diff_to_right_text();
    void build_diff_info();
    // -1 for a null set or one without a left file. The set stays the caller's.
    int set_diffset(DaxDiffSet *set);
    // Where diff_exec runs its command and finds relative file names.
    void set_working_directory(const QDir &directory) { m_working_directory = directory; }
    void load();
    void load_file(const char *name);
    void write_config();
    void search();
    int block_mark_edge();
    int block_mark_line();
    int block_unmark();
    int diffmark_next();
    int diffmark_prev();
    int bookmark_next();
    int bookmark_prev();
    int bookmark_toggle();
    void display_filename(const char *name, bool modified);
    void update_menu_items();
    void update_toolbar();
    void window_activated(DaxEditorIO *pane);

signals:
    // A line for the program's message log (a hunk that did not fit the text);
    // the main window connects it to its log.
    void message_logged(const QString &line);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *make_half(QLabel *&title, DaxEditorIO *&pane, const char *title_name, const char *pane_name,
                       const QString &title_text);
    void connect_pane(DaxEditorIO *pane, DaxEditorIO *other);
    void load_into(DaxEditorIO *pane, const char *name);
    int run_command(const char *command);
    // Hands a command to the current pane's command execution.
    int run_pane_command(const char *command);
    // Filler lines, colours and diff marks of one hunk at its places in the
    // two texts, counting the filler lines put in; false when it does not fit.
    bool mark_hunk(const struct DaxDiffHunk &hunk, int left_at, int right_at, int &left_fill, int &right_fill);
    void skip_hunk(const struct DaxDiffHunk &hunk, const char *where);
    QByteArray resolved(const char *name) const;

    QAction *m_mark_block_item, *m_mark_line_item, *m_search_item;
    QAction *m_load_tool, *m_mark_block_tool, *m_unmark_tool, *m_mark_line_tool;
    QAction *m_bookmark_prev_tool, *m_bookmark_next_tool, *m_bookmark_toggle_tool;
    QAction *m_diffmark_prev_tool, *m_diffmark_next_tool;
    QLabel *m_left_title, *m_right_title;
    DaxEditorIO *m_left, *m_right;
    DaxEditorIO *m_current = nullptr;
    QLabel *m_column_label, *m_line_label;
    QComboBox *m_file_type_box;
    DaxSearchDialog *m_search_dialog = nullptr;
    const DaxKeymap *m_keymap;

    DaxDiffSet *m_diff_set = nullptr;          // being filled or shown
    std::unique_ptr<DaxDiffSet> m_command_set; // the set of a running command
    std::unique_ptr<PipeShell> m_shell;
    PipeLines m_output_lines;
    QDir m_working_directory;
    bool m_running = false;
    bool m_apply_to_right = false;
};
