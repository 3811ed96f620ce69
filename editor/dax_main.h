#pragma once
// DaxMain: the editor's main window. It holds the open documents (one
// DaxEditorIO each) in a workspace, in the order they were opened, the
// document list beside them and the "Program Output" message window below,
// opens files by name or pattern, and writes the open documents and the
// window geometry into the settings at close, to be restored by the next
// start without arguments.

#include "editor/tools/pipe_shell.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class DaxCommandLine;
class DaxConfigDialog;
class DaxDocumentList;
class DaxEditorIO;
class DaxPrintDialog;
class DocumentFrameStyle;
class DaxDiffSet;
class OutputRing;
class PipeCommand;
class DaxSearchDialog;
class DaxSearchReplaceDialog;
class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QtMessageLog;

class DaxMain : public QMainWindow
{
    Q_OBJECT

public:
    // Window-menu entries: 2000 + the document's place; more than this many
    // documents end the list with "...".
    static constexpr int FirstDocumentId = 2000;
    static constexpr int ListedDocuments = 11;
    // The entries of the Options menu, in menu order.
    enum OptionId {
        DisplayLineNumbers,
        DisplayTabs,
        PersistentSelection,
        StreamSelection,
        Crosshair,
        ShadedLines,
        OptionCount
    };

    explicit DaxMain(QWidget *parent = nullptr);
    ~DaxMain() override;

    // The arguments after the program name, left to right: "+N" puts the
    // active document's cursor on line N, anything else is a file name or
    // pattern. No argument restores the workspace state of the last close.
    void open_arguments(const QStringList &arguments);
    void restore_workspace_state();
    // The rectangle moved back onto a desktop of that size: far edges 20
    // pixels inside it, near edges at 20 when they are negative.
    static QRect clamp_to_desktop(const QRect &rect, const QSize &desktop);
    // Saves the active document under the name, asking before it replaces
    // a file; 0 when it was saved.
    int save_as_file(const QString &name);

    const QList<DaxEditorIO *> &documents() const { return m_documents; }
    DaxEditorIO *active_document() const { return m_active; }
    QMdiSubWindow *frame_of(const DaxEditorIO *document) const;
    QtMessageLog *message_log() const { return m_log; }
    const QDir &working_directory() const { return m_working_directory; }
    DaxDocumentList *document_list() const { return m_document_list; }
    DaxEditorIO *message_window() const { return m_message_window; }
    DaxCommandLine *command_line() const { return m_command_line; }
    QMenu *window_menu() const { return m_window_menu; }
    DaxSearchDialog *search_dialog() const { return m_search_dialog; }
    DaxSearchReplaceDialog *search_replace_dialog() const { return m_search_replace_dialog; }
    DaxPrintDialog *printer_dialog() const { return m_printer_dialog; }
    DaxConfigDialog *config_dialog() const { return m_config_dialog; }
    // Main windows made in this process so far (the number in the caption).
    static int main_window_count();

    // Finds a file name and line number in one line of command output
    // (compiler messages, grep hits, include lines, directory listings) and
    // resolves the name through the include search path. line is -1 when the
    // line gives none; false when no name resolves.
    bool extract_filename_and_linenumber(const char *text, QString &filename, int &line) const;
    // The readable plain file that name is in the first directory of the
    // search path that has one, as an absolute path; a null string when none.
    static QString include_search_path(const QString &name);
    // Set by the command "tw"; 0 until then.
    int custom_tab_width() const { return m_custom_tab_width; }
    bool external_running() const { return m_external_running; }

public slots:
    void read_configuration();
    void set_file_type(const QString &type);
    void set_file_mode(const QString &mode);
    void window_activated(DaxEditorIO *window);
    void window_closed(DaxEditorIO *window);
    DaxEditorIO *load_file(const QString &name);
    DaxEditorIO *load_file(const QString &name, bool placed);
    DaxEditorIO *load_file(const QString &name, bool placed, int tab_width);
    void load_files(const char *name);
    void load_files(const char *name, bool keep_base);
    void load();
    void new_text();
    void save_all();
    void save_as();
    void select_text(const QString &name);
    void text_next();
    void text_prev();
    void text_up();
    void text_down();
    void update_window_menu();
    void update_document_list();
    void show_document_list();
    void show_message_window();
    void on_menu_id(int id);
    void clipboard_changed();
    void update_window_title();
    void document_list_set_active_item();
    void toggle_text_command_line();
    void jump_to_line(unsigned int line);
    // Opens the file that an output line names, at its line.
    void jump_to_message_line(const char *line);
    void handle_double_click(int row, const char *line);
    // One line of the command language: a search, a built-in word or a
    // command for the shell. -1 when the line cannot be copied, else 0.
    int exec_command(const char *line);
    // Runs the line through the shell in the working directory, its output
    // into the message window. Always 0.
    int external_command_exec(const char *command);
    void external_command_output(const char *chunk);
    void external_command_stop();
    void external_command_terminated();
    void diff_command_output(const char *chunk);
    // The comparison of two revisions after the first one was retrieved.
    void cvs_diff_rr_command_output(const char *chunk);
    int diff_command_terminated();
    // The retrieval of the first revision has ended: the comparison starts.
    int cvs_retrieve_command_terminated();
    // Writes the whole settings store to "dax.ini" in the working directory.
    void save_config_in_working_directory();

    // The context menus of a document and of the message window: each is
    // prepared for the window's state and popped up at the window's point.
    void display_context_menu_document_window(int x, int y);
    void display_context_menu_message_window(int x, int y);
    void on_context_menu_document_window_id(int id);
    void on_context_menu_message_window_id(int id);

    // The command surface: menus, tool bar and what their entries run.
    void update_menu_items();
    void update_toolbar();
    void update_options_menu();
    void on_option_menu_id(int id);
    void save();
    void print();
    void close_text();
    int undo();
    void block_mark_edge();
    void block_mark_line();
    void block_unmark();
    void block_copy();
    void block_move();
    void block_delete();
    void bookmark_prev();
    void bookmark_next();
    void bookmark_toggle();
    void search();
    void search_replace();
    void search_text(const char *text, bool backward, bool match_case, bool whole_word, bool in_selection, bool regexp);
    void replace_text(const char *text, const char *replacement, bool match_case, bool whole_word, bool in_selection,
                      bool regexp);
    void printer_setup();
    void show_config_dialog();
    void about();

signals:
    void text_count_changed();
    void working_directory_changed(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;
    // The command line's keys when the window is not active (so its
    // shortcuts are not): right after start, before the first click.
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Opens the document of load_file once its questions are answered.
    DaxEditorIO *open_document(const QString &name, bool placed, int tab_width, bool stream);
    // Makes the document active and raises and focuses it 50 ms later.
    void activate(DaxEditorIO *document);
    void activate_scheduled();
    void connect_document(DaxEditorIO *document);
    void make_menus();
    void make_tool_bar();
    void make_status_bar();
    // Hands the keymap command to the active document; nothing without one.
    void run_command(const char *command);
    // The window menu's keys follow the keymap in force.
    void bind_keymap_keys();
    void set_working_directory(const QString &path);
    // True when the user's answers let the close go on; false cancels it.
    bool ask_to_save_modified();
    void write_workspace_state();
    // True when no command runs; else the busy box is shown.
    bool command_may_start();
    // The comparisons of "diff": the active text against its file on disk,
    // and two named files.
    void diff_current_text();
    void diff_two_files(const std::string &first, const std::string &second, const char *file_type);
    // "git diff" of the active document's file, optionally of its staged version.
    void git_diff(const std::vector<std::string> &words);
    // "cvs diff" or "hg diff" of a file against its repository revision, or
    // of two revisions; the arguments begin at words[first_argument].
    void version_control_diff(bool mercurial, const std::vector<std::string> &words, size_t first_argument);
    // The active document's file name relative to the current directory.
    std::string active_file_relative() const;
    // A new empty file "daxXXXXXX" in the temporary folder; empty when none can be made.
    QString make_temporary_file();
    // Runs one program of a comparison. output null: no output ring, and
    // nothing read from what it prints; output_file: its standard output
    // goes there.
    void start_diff(const std::vector<std::string> &arguments, void (DaxMain::*output)(const char *),
                    int (DaxMain::*terminated)(), const QString &output_file = QString());
    // Feeds whole output lines to the diff set; the others are read for
    // cvs headers and go to the message window.
    void take_diff_output(const char *chunk, bool two_revisions);
    void take_diff_line(const char *line);
    // Runs the program with its arguments as given, no shell between, its
    // output into the message window.
    void external_command_exec_arguments(const std::vector<std::string> &arguments);
    void start_external(std::unique_ptr<PipeCommand> pipe, const std::string &heading);
    void make_context_menus();
    void prepare_document_context_menu();
    void prepare_message_context_menu();
    // The tab-width entry of custom_tab_width, shown from 9 on.
    void update_custom_tab_width_entry();
    void set_write_permission(DaxEditorIO *document, bool writable);
    // Asks for the log message and commits the active document's file with it.
    void commit(bool git);

    QList<DaxEditorIO *> m_documents;
    DaxEditorIO *m_active = nullptr;
    QSplitter *m_vertical_splitter;
    QSplitter *m_horizontal_splitter;
    QMdiArea *m_workspace;
    DocumentFrameStyle *m_frame_style;
    DaxDocumentList *m_document_list = nullptr;
    DaxEditorIO *m_message_window = nullptr;
    DaxCommandLine *m_command_line = nullptr;
    QList<QKeySequence> m_command_line_keys; // Escape and the keymap's toggle key
    QMenu *m_window_menu;
    // Menu entries that are enabled or checked later, by their text.
    QAction *m_save = nullptr, *m_save_as = nullptr, *m_save_all = nullptr, *m_print = nullptr;
    QAction *m_close_text = nullptr, *m_undo = nullptr, *m_mark_line = nullptr, *m_mark_block = nullptr;
    QAction *m_block_copy = nullptr, *m_block_move = nullptr, *m_block_delete = nullptr, *m_unmark = nullptr;
    QAction *m_search = nullptr, *m_search_replace = nullptr, *m_next_text = nullptr, *m_previous_text = nullptr;
    QAction *m_options[OptionCount] = {};
    // Tool bar buttons.
    QAction *m_tool_save = nullptr, *m_tool_mark_block = nullptr, *m_tool_mark_line = nullptr;
    QAction *m_tool_unmark = nullptr, *m_tool_move = nullptr, *m_tool_copy = nullptr, *m_tool_delete = nullptr;
    QAction *m_tool_previous_bookmark = nullptr, *m_tool_next_bookmark = nullptr, *m_tool_bookmark = nullptr;
    QAction *m_tool_stop = nullptr;
    QComboBox *m_file_type_box = nullptr, *m_file_mode_box = nullptr;
    DaxSearchDialog *m_search_dialog = nullptr;
    DaxSearchReplaceDialog *m_search_replace_dialog = nullptr;
    DaxPrintDialog *m_printer_dialog = nullptr;
    DaxConfigDialog *m_config_dialog = nullptr;
    QtMessageLog *m_log;
    QDir m_working_directory;
    QLabel *m_column_label = nullptr, *m_line_label = nullptr, *m_count_label = nullptr;
    QLabel *m_insert_label = nullptr, *m_directory_label = nullptr, *m_file_name_label = nullptr;
    int m_custom_tab_width = 0;
    bool m_external_running = false;
    bool m_diff_running = false;
    PipeShell *m_shell = nullptr;
    std::unique_ptr<OutputRing> m_output;
    PipeLines m_diff_lines; // a diff command's output, parsed by whole lines
    bool m_diff_of_two_revisions = false;
    std::unique_ptr<DaxDiffSet> m_diff_set;
    // Removed when the comparison that uses it ends; empty when none.
    QString m_temporary_file;
    QMenu *m_document_menu = nullptr;
    QMenu *m_message_menu = nullptr;
    // The entries of both menus and their submenus, by id.
    QHash<int, QAction *> m_document_entries;
    QHash<int, QAction *> m_message_entries;
    // Offered again by the next commit dialog.
    QString m_last_commit_message;
    // The comparison that follows the retrieval of a revision.
    std::vector<std::string> m_follow_up_arguments;
    // Set by "Stop Command": a retrieval that ends then starts no comparison.
    bool m_stop_requested = false;
    QTimer m_activation_timer;
    QPointer<DaxEditorIO> m_to_activate;
    // The pipes and devices being read while the window answers, and a close
    // that waits until their reads are given up.
    QStringList m_streams_read;
    bool m_close_after_reads = false;
};
