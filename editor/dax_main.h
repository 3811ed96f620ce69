#pragma once
// DaxMain: the editor's main window. It holds the open documents (one
// DaxEditorIO each) in a workspace, in the order they were opened, the
// document list beside them and the "Program Output" message window below,
// opens files by name or pattern, and writes the open documents and the
// window geometry into the settings at close, to be restored by the next
// start without arguments.

#include <QDir>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class DaxCommandLine;
class DaxDocumentList;
class DaxEditorIO;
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
    // Main windows made in this process so far (the number in the caption).
    static int main_window_count();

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

signals:
    void text_count_changed();
    void working_directory_changed(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Makes the document active and raises and focuses it 50 ms later.
    void activate(DaxEditorIO *document);
    void activate_scheduled();
    void connect_document(DaxEditorIO *document);
    void make_status_bar();
    void make_command_bar();
    void set_working_directory(const QString &path);
    // True when the user's answers let the close go on; false cancels it.
    bool ask_to_save_modified();
    void write_workspace_state();

    QList<DaxEditorIO *> m_documents;
    DaxEditorIO *m_active = nullptr;
    QSplitter *m_vertical_splitter;
    QSplitter *m_horizontal_splitter;
    QMdiArea *m_workspace;
    DaxDocumentList *m_document_list = nullptr;
    DaxEditorIO *m_message_window = nullptr;
    DaxCommandLine *m_command_line = nullptr;
    QMenu *m_window_menu;
    QtMessageLog *m_log;
    QDir m_working_directory;
    QLabel *m_column_label = nullptr, *m_line_label = nullptr, *m_count_label = nullptr;
    QLabel *m_insert_label = nullptr, *m_directory_label = nullptr;
    QTimer m_activation_timer;
    QPointer<DaxEditorIO> m_to_activate;
};
