#pragma once
// DaxEditorIO: one editor window. It owns at most one DaxText and shows it as
// a grid of fixed-width character cells beside a margin of line numbers and
// bookmarks, with two scroll bars, a blinking cursor that may span several
// lines, optional crosshair lines and tinted rows. Keys run keymap commands,
// the mouse places the cursor and selects. The text draws into the grid
// through DaxEditorView; only the cells that changed are repainted.

#include "editor/text/dax_editor_view.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DaxClipText;
class DaxKeymap;
class DaxText;
class QPrinter;
class QScrollBar;

// The copied block of the whole program, shared by every editor window; the
// main window frees it when the system clipboard changes to text that is not
// this block's.
std::unique_ptr<DaxClipText> &dax_block_buffer();
// Puts the block's text on the system clipboard, marked as this block's.
void dax_set_clipboard_block_text(const QString &text);
// Whether the system clipboard still holds the text put there with the block
// in dax_block_buffer(), not text from another program (or another dax).
bool dax_clipboard_holds_block();

// The question before a save writes over a file under `name` that the text
// did not read: a symbolic link there is named with the name it holds
// (`link`), and whether the save writes `through` it to that file or
// replaces the link.
QString dax_overwrite_question(const QString &name, const QByteArray &link, bool through);

class DaxEditorIO : public QWidget, public DaxEditorView
{
    Q_OBJECT

public:
    // Answers of ask().
    static constexpr int Yes = 100;
    static constexpr int No = 101;
    static constexpr int Cancel = 104;
    static constexpr int SaveBeforeClosing = 22;
    static constexpr int ReplaceQuestion = 27;

    explicit DaxEditorIO(QWidget *parent = nullptr);
    ~DaxEditorIO() override;

    // DaxEditorView.
    void put_char(int column, int row, int character, int attribute) override;
    void put_joined(int column, int row, const QString &character, int attribute) override;
    void set_line_number(int row, int number) override;
    void set_bookmark_flag(int row, bool on) override;
    void set_line_color(int row, int value) override;
    void message(int code, const char *text) override;
    void set_cursor(int column, int row) override;
    void prepare_display(int) override {}
    int columns() const override { return m_columns; }
    int rows() const override { return m_rows; }
    void set_insert_mode(bool on) override;
    bool display_tabs() const override { return m_display_tabs; }

    void set_cursor_length(int length);
    int cursor_length() const { return m_cursor_length; }
    void update_status();
    void update_scroll_bars();
    // Runs a command string of the keymap (or typed text); whether the key was used.
    bool execute_key_command(const char *command);
    // Whether a key bound to the command string is the editor's: typed text,
    // or a string that holds a name the dispatcher knows. An empty string or
    // names of the main window's alone leave the key to the window around.
    static bool runs_key_command(const char *command);
    void check_file_on_disk();
    bool display_line_numbers() const { return m_line_numbers; }
    bool display_crosshair() const { return m_crosshair; }
    bool display_shaded_lines() const { return m_shaded_lines; }
    bool stream_selection() const { return m_stream_selection; }
    bool persistent_selection() const { return m_persistent_selection; }
    // Questions 22 and 27: 100 YES, 101 NO, 104 Cancel; 0 for any other question.
    int ask(int question, const char *name);

    // -1 when the window already has a text; loads the named file when given,
    // its tabs expanded to the tab width: the result of DaxText::read_file.
    // `answer` runs while a pipe or a device is read (DaxText::set_stream_answer).
    int open_text(const char *file_name, int tab_width = 8, const std::function<bool()> &answer = {});
    DaxText *text() const { return m_text.get(); }
    const DaxKeymap *keymap() const { return m_keymap; }
    void set_display_name(const char *name);
    const char *file_name() const;
    const char *file_type_name() const;
    const char *file_mode_name() const;
    const char *current_line_text() const;
    int cursor_column() const;
    int cursor_line() const;
    void set_cursor_column(int column);
    void set_cursor_line(int line);
    int line_count() const;
    int first_bookmark() const;
    int first_diff_mark() const;
    // Output-only windows keep no undo records.
    void disable_undo();
    void set_write_lock(bool on) { m_write_lock = on; }
    std::vector<int32_t> bookmarks() const;
    void set_bookmarks(const std::vector<int32_t> &lines);
    bool modified() const;
    bool savable() const;
    int selection_type() const;
    bool read_only() const;
    bool can_undo() const;
    // Prints the text on that printer, in Courier 10 with its bold keywords and italic comments.
    void print_to(QPrinter &printer);
    void set_close_without_asking(bool on) { m_close_without_asking = on; }
    // Off for a text that a program built from its file: gaining the focus
    // then does not compare it with the file on disk.
    void set_check_on_focus(bool on) { m_check_on_focus = on; }

    // Layout, for the window's owner and the tests.
    int margin_width() const { return m_margin; }
    int gap_width() const { return m_gap; }
    int character_width() const { return m_char_width; }
    int line_height() const { return m_line_height; }
    int wheel_page_percent() const { return m_wheel_page_percent; }
    int wheel_line_count() const { return m_wheel_line_count; }
    // The style's {background, foreground} (index 1-12).
    QColor style_background(int index) const { return m_styles[size_t(index)].background; }
    QColor style_foreground(int index) const { return m_styles[size_t(index)].foreground; }
    const QFont &style_font(int index) const { return m_styles[size_t(index)].font; }
    char32_t cell_character(int column, int row) const;
    // The character a cell shows, with its marks (empty for a covered cell).
    QString cell_text(int column, int row) const;
    unsigned char cell_attribute(int column, int row) const;
    // Cells drawn by paint events so far.
    long long painted_cells() const { return m_painted_cells; }

public slots:
    void hscroll_set(int value);
    void vscroll_set(int value);
    void read_configuration();
    // The result of the save: on failure the text keeps its old name.
    int save_text_as(const char *name);
    int save_text();
    int change_name(const char *name);
    int jump_to_line(int line);
    void insert_block_comment(bool line_comments);
    void change_tabwidth(int width);
    void remove_block_comment();
    void convert_selection_to_upper_case();
    void convert_selection_to_lower_case();
    void remove_tabs();
    void insert_tabs();
    void insert_text_using_cursor_length(const char *text);
    void delete_text_using_cursor_length(int count);
    void sort_lines(bool ascending);
    // The search and replacement texts as typed (UTF-8); they are looked for
    // in the text's encoding (UTF-8, or Latin-1 in a text that is not).
    void search_text(const char *text, bool backward, bool match_case, bool whole_word, bool in_selection,
                     bool regexp);
    void replace_text(const char *text, const char *replacement, bool match_case, bool whole_word,
                      bool in_selection, bool regexp);
    void set_file_type(const QString &name);
    void set_file_mode(const QString &name);
    void set_display_tabs(bool on);
    void set_display_line_numbers(bool on);
    void set_display_crosshair(bool on);
    void set_display_shaded_lines(bool on);
    void set_persistent_selection(bool on) { m_persistent_selection = on; }
    void set_stream_selection(bool on) { m_stream_selection = on; }
    // Asks for the printer in the toolkit's print dialog, then prints.
    void print_to_printer();
    void insert_text(const char *text);
    // Inserts the characters at the cursor in the encoding of the cursor
    // line (DaxText::line_takes_utf8); nothing, with a word, when that line
    // cannot hold them.
    void insert_characters(const QString &text);
    // Appends a line at the end and keeps the end in view; the window is
    // drawn anew once the event loop turns.
    void append_line(const char *text);
    void clear();
    void copy();
    void cut();
    void paste();

signals:
    void text_status_changed(bool modified);
    void selection_type_changed();
    void window_activated(DaxEditorIO *window);
    void double_click_on_cursor_line(int line, const char *text);
    void right_button_clicked(int x, int y);
    void window_closed(DaxEditorIO *window);
    void filename_changed(const char *name, bool modified);
    void cursor_x_pos_changed(int column);
    void cursor_y_pos_changed(int line);
    void line_count_changed(int count);
    void insert_mode_changed(const QString &mode);
    void message_display(const QString &text, int milliseconds);
    void message_clear();
    void goto_next_text();
    void goto_prev_text();
    // A save refused for a read-only file: the user asked to save elsewhere.
    void save_as_requested();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Style
    {
        QFont font;
        QColor background, foreground;
    };
    struct Cell
    {
        char32_t character; // a code point, the first of a joined character
        unsigned char attribute;
        QString joined; // a character of more than one code point, else empty
    };
    struct Row
    {
        bool bookmark = false;
        int32_t number = 0;
        bool margin_dirty = true, text_dirty = true;
        int first_dirty = 0, last_dirty = 0;
    };
    struct Status
    {
        int column = -1, line = -1, count = -1;
        std::string name;
        bool named = false;
        bool modified = false;
        int selection = 0;
        QString mode;
    };
    void layout();
    void clear_screen();
    void mark_dirty(int row, int column);
    // Repaints the dirty cells and margins, merging rows.
    void repaint_changed();
    // Render, cursor, scroll bars, changed cells, status.
    void refresh();
    void paint_margin_row(class QPainter &painter, int row);
    void paint_cells(class QPainter &painter, int row, int first, int last, bool cursor_colours);
    QColor cell_background(unsigned char attribute) const;
    QRect cell_rect(int column, int row, int count = 1) const;
    QRect cursor_rect() const;
    void blink();
    void show_box(const QString &caption, const QString &text);
    bool run_command(const std::string &name);
    // insert, when given, types on each cursor line in place of text (whose
    // length the cursor moves by).
    bool type_text(const char *text, const std::function<int()> &insert = nullptr);
    // Typed on the start sentinel (where a text's cursor starts, and stays
    // when F10 or F9 brings the text in front), text goes to the start of
    // the first line: the sentinel takes none, and keys typed there were lost.
    void leave_start_sentinel();
    // Typed characters, in the encoding of each cursor line.
    bool type_characters(const QString &typed);
    // True (after saying so) when text holds characters an encoding (UTF-8
    // or Latin-1) cannot hold.
    bool refuse_unwritable(const QString &text, bool utf8);
    // The box that refuses the characters a Latin-1 line cannot hold, saying
    // what was not done ("inserted", "joined").
    void unwritable_box(const QString &characters, const char *not_done);
    // The names the dispatcher knows, with what it does around each.
    struct Command;
    static const std::unordered_map<std::string_view, Command> &commands();
    void start_key_selection(bool stream);
    void stretch_block();
    void after_move();
    void move_to_column(int column);
    void for_each_cursor_line(const std::function<int()> &edit);
    int cursor_lines() const;
    void paste_block();
    void copy_to_clipboard();
    void cursor_to_block(DaxText &text, bool begin);
    void toggle_extended_cursor();
    void toggle_mark_mode(DaxText &text);
    void search_cursor_text();
    void delete_left(bool join);

    std::unique_ptr<DaxText> m_text;
    const DaxKeymap *m_keymap = nullptr;
    bool m_insert_mark = true;
    bool m_check_on_focus = true;
    bool m_line_numbers = false;
    bool m_crosshair = false;
    bool m_shaded_lines = false;
    bool m_display_tabs = false;
    bool m_persistent_selection = false;
    bool m_stream_selection = false;
    bool m_scroll_guard = false;
    bool m_close_without_asking = false;
    bool m_write_lock = false;
    // A refresh for appended lines waits in the event queue.
    bool m_refresh_queued = false;

    QFont m_text_font, m_number_font, m_bold_font, m_italic_font;
    std::array<Style, 13> m_styles;
    QColor m_grey{220, 220, 220}, m_rose{255, 205, 205}, m_yellow{255, 255, 180}, m_green{250, 255, 250};
    int m_char_width = 8, m_line_height = 16, m_ascent = 12;
    int m_digit_width = 8, m_number_height = 16, m_number_ascent = 12;
    static constexpr int number_digits = 6;
    int m_margin = 16, m_gap = 8;

    int m_columns = 0, m_rows = 0;
    std::vector<Cell> m_cells;
    std::vector<Row> m_row_records;
    std::u32string m_scratch;

    int m_cursor_column = 1, m_cursor_row = 1;
    int m_cursor_length = 1, m_previous_length = 1;
    bool m_blink_on = true;
    bool m_dragging = false;
    // A selection made with the shifted cursor keys or the mouse, or the
    // marking mode: the block runs from the anchor to the cursor.
    bool m_key_selection = false;
    bool m_mark_mode = false;
    bool m_selection_stream = false;
    int m_anchor_column = 0, m_anchor_line = 0;

    Status m_status;
    int m_wheel_page_percent = 50, m_wheel_line_count = 0;
    QPixmap m_bookmark_icon;
    QWidget *m_hcross;
    QWidget *m_vcross;
    QScrollBar *m_hscroll;
    QScrollBar *m_vscroll;
    QTimer m_blink;
    long long m_painted_cells = 0;
};
