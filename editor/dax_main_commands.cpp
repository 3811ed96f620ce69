// DaxMain's command surface: the menu bar, the tool bar and the status bar,
// the enabling of their entries, and the small slots behind them. Editing
// commands go to the active document, most of them as the keymap command
// names that its keys run too.

#include "editor/dax_main.h"
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor/view/dax_command_line.h"
#include "editor/view/dax_config_dialog.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_print_dialog.h"
#include "editor/view/dax_search_dialogs.h"
#include "editor/view/dax_settings.h"

#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace {

// A tool button's icon: a short mark on a page.
QIcon mark_icon(const QString &mark, const QColor &colour)
{
    // The 22 by 22 square is transparent, so the tool bar shows through around the page. The fill
    // must come first, because a new QPixmap holds undefined pixels until something is painted on
    // it.
    QPixmap icon(22, 22);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setPen(Qt::darkGray);
    painter.setBrush(Qt::white);
    // With a one pixel pen, drawRect covers one pixel more than the given size each way, so 15 by
    // 19 takes up 16 by 20 pixels. The text rectangle below uses that outer size, which centres
    // the mark on the page as drawn.
    painter.drawRect(3, 1, 15, 19);
    QFont font = painter.font();
    // The size is in pixels because the page is drawn in pixels. A point size would grow with the
    // screen's resolution until the mark no longer fitted the page.
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(3, 1, 16, 20), Qt::AlignCenter, mark);
    return QIcon(icon);
}

// Shows a dialog that is kept between uses and brings it to the front.
void bring_up(QDialog *dialog)
{
    // show() changes nothing for a dialog that is already visible, perhaps behind another window.
    // raise() puts it on top and activateWindow() asks for the keyboard focus, so choosing the
    // entry a second time still brings the dialog to the user.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

// Actions whose state changes later are kept in members for the update methods; entries such as
// Load and Quit need no document and are left enabled. Call it once: a second call would add a
// second set of menus to the same bar.
void DaxMain::make_menus()
{
    QMenuBar *bar = menuBar();
    // QMenuBar::addMenu() does not take ownership of a menu handed to it, so the popup gets this
    // window as its parent and is deleted with it.
    auto menu = [this, bar](const char *name, const QString &title) {
        auto *popup = new QMenu(title, this);
        popup->setObjectName(name);
        bar->addMenu(popup);
        return popup;
    };
    // The slot's type is left open because the slots differ: undo() returns int, QWidget::close()
    // returns bool and others return nothing. The connection drops the result. An empty
    // QKeySequence leaves the entry without a shortcut.
    auto entry = [this](QMenu *popup, const char *name, const QString &text, const QKeySequence &key, auto slot) {
        QAction *action = popup->addAction(text, this, slot);
        action->setObjectName(name);
        action->setShortcut(key);
        return action;
    };

    QMenu *file = menu("file_menu", "&File");
    entry(file, "menu_new_text", "&New Text", Qt::CTRL | Qt::Key_N, &DaxMain::new_text);
    file->addSeparator();
    entry(file, "menu_load", "Load", Qt::CTRL | Qt::Key_L, &DaxMain::load);
    file->addSeparator();
    // Qt ignores the shortcut of a disabled action. The state that update_menu_items() set last
    // therefore also decides whether Ctrl+S works while the menu is closed.
    m_save = entry(file, "menu_save", "&Save", Qt::CTRL | Qt::Key_S, &DaxMain::save);
    m_save_all = entry(file, "menu_save_all", "Save All", QKeySequence(), &DaxMain::save_all);
    m_save_as = entry(file, "menu_save_as", "Save &As", Qt::CTRL | Qt::Key_A, &DaxMain::save_as);
    file->addSeparator();
    entry(file, "menu_printer_setup", "Printer setup", QKeySequence(), &DaxMain::printer_setup);
    m_print = entry(file, "menu_print", "Print", QKeySequence(), &DaxMain::print);
    file->addSeparator();
    m_close_text = entry(file, "menu_close_text", "Close Text", Qt::CTRL | Qt::Key_F4, &DaxMain::close_text);
    entry(file, "menu_save_session", "Save Session in current Directory", QKeySequence(),
          &DaxMain::save_config_in_working_directory);
    entry(file, "menu_quit", "&Quit", Qt::ALT | Qt::Key_F4, &QWidget::close);

    QMenu *edit = menu("edit_menu", "&Edit");
    m_undo = entry(edit, "menu_undo", "U&ndo", Qt::CTRL | Qt::Key_Z, &DaxMain::undo);
    edit->addSeparator();
    m_mark_block = entry(edit, "menu_mark_block", "Mark &Block", Qt::ALT | Qt::Key_B, &DaxMain::block_mark_edge);
    m_mark_line = entry(edit, "menu_mark_line", "Mark &Line", Qt::ALT | Qt::Key_L, &DaxMain::block_mark_line);
    m_unmark = entry(edit, "menu_unmark", "&Unmark", Qt::ALT | Qt::Key_U, &DaxMain::block_unmark);
    m_block_copy = entry(edit, "menu_block_copy", "Block &Copy", Qt::ALT | Qt::Key_C, &DaxMain::block_copy);
    m_block_move = entry(edit, "menu_block_move", "Block &Move", Qt::ALT | Qt::Key_M, &DaxMain::block_move);
    m_block_delete = entry(edit, "menu_block_delete", "Block &Delete", Qt::ALT | Qt::Key_D, &DaxMain::block_delete);

    QMenu *search_menu = menu("search_menu", "Sea&rch");
    m_search = entry(search_menu, "menu_search", "&Search", Qt::ALT | Qt::Key_F3, &DaxMain::search);
    m_search_replace =
        entry(search_menu, "menu_search_replace", "Search/Replace", QKeySequence(), &DaxMain::search_replace);

    QMenu *options = menu("options_menu", "&Options");
    // The position in these two tables is the option's id. The states in update_options_menu() and
    // the cases in on_option_menu_id() go by the same id, so a new option needs the same position
    // in all of them.
    const char *const option_names[OptionCount] = {
        "menu_display_line_numbers", "menu_display_tabs", "menu_persistent_selection",
        "menu_stream_selection",     "menu_crosshair",    "menu_shaded_lines"};
    const char *const option_texts[OptionCount] = {"Display Line Numbers", "Display Tabs", "Peristent Selection",
                                                   "Stream Selection",     "Crosshair",    "Shaded Lines"};
    for (int id = 0; id < OptionCount; ++id) {
        // The lambda copies id, so each entry still reports its own number after the loop has
        // moved on.
        m_options[id] = options->addAction(option_texts[id], this, [this, id] { on_option_menu_id(id); });
        m_options[id]->setObjectName(option_names[id]);
        m_options[id]->setCheckable(true);
    }
    options->addSeparator();
    entry(options, "menu_global_settings", "Global Settings", QKeySequence(), &DaxMain::show_config_dialog);

    m_window_menu = menu("window_menu", "&Window");
    entry(m_window_menu, "menu_document_list", "Document List", QKeySequence(), &DaxMain::show_document_list);
    entry(m_window_menu, "menu_message_window", "Message Window", QKeySequence(), &DaxMain::show_message_window);
    m_window_menu->addSeparator();
    m_next_text = entry(m_window_menu, "menu_next_text", "Next Text", QKeySequence(), &DaxMain::text_next);
    m_previous_text = entry(m_window_menu, "menu_previous_text", "Previous Text", QKeySequence(), &DaxMain::text_prev);
    m_window_menu->addSeparator();
    // Tile and Cascade are connected straight to the MDI area, so m_workspace must exist before
    // this method runs.
    QAction *tile = m_window_menu->addAction("Tile", m_workspace, &QMdiArea::tileSubWindows);
    tile->setObjectName("menu_tile");
    QAction *cascade = m_window_menu->addAction("Cascade", m_workspace, &QMdiArea::cascadeSubWindows);
    cascade->setObjectName("menu_cascade");
    m_window_menu->addSeparator();

    bar->addSeparator();
    QMenu *help = menu("help_menu", "&Help");
    entry(help, "menu_about", "&About", Qt::CTRL | Qt::Key_H, &DaxMain::about);
    help->addSeparator();

    // States are worked out just before a menu appears, so it opens with current ones. These three
    // menus share one refresh, and opening one of them also updates the entries of the other two.
    for (QMenu *popup : {file, edit, search_menu})
        connect(popup, &QMenu::aboutToShow, this, &DaxMain::update_menu_items);
    connect(options, &QMenu::aboutToShow, this, &DaxMain::update_options_menu);
    connect(m_window_menu, &QMenu::aboutToShow, this, &DaxMain::update_window_menu);
}

void DaxMain::make_tool_bar()
{
    auto *bar = new QToolBar("Tools", this);
    bar->setObjectName("tool_bar");
    // The text serves as the action's name and as its tool tip. The status text appears in the
    // status bar while the mouse is over the button.
    auto button = [this, bar](const char *name, const QIcon &icon, const QString &text, const QString &status,
                              auto slot) {
        QAction *action = bar->addAction(icon, text, this, slot);
        action->setObjectName(name);
        action->setToolTip(text);
        action->setStatusTip(status);
        return action;
    };
    const QStyle *look = style();
    button("tool_load", look->standardIcon(QStyle::SP_DialogOpenButton), "Load", "Load new text file", &DaxMain::load);
    m_tool_save = button("tool_save", look->standardIcon(QStyle::SP_DialogSaveButton), "Save", "Save current text",
                         &DaxMain::save);
    bar->addSeparator();
    m_tool_mark_block = button("tool_mark_block", mark_icon("[", Qt::darkBlue), "Mark Block", "Mark Block edge",
                               &DaxMain::block_mark_edge);
    m_tool_mark_line = button("tool_mark_line", mark_icon("=", Qt::darkBlue), "Mark Line", "Mark Block Line",
                              &DaxMain::block_mark_line);
    m_tool_unmark =
        button("tool_unmark_block", mark_icon("x", Qt::gray), "Unmark Block", "Unark block", &DaxMain::block_unmark);
    m_tool_move = button("tool_move_block", mark_icon("M", Qt::darkGreen), "Move block",
                         "Move block to cursor position", &DaxMain::block_move);
    m_tool_copy = button("tool_copy_block", mark_icon("C", Qt::darkGreen), "Copy block",
                         "Copy block to cursor position", &DaxMain::block_copy);
    m_tool_delete = button("tool_delete_block", mark_icon("D", Qt::darkRed), "Delete block", "Delete block from text",
                           &DaxMain::block_delete);
    bar->addSeparator();
    m_tool_previous_bookmark = button("tool_previous_bookmark", look->standardIcon(QStyle::SP_ArrowUp),
                                      "Previous Bookmark", "Move to previous Bookmark", &DaxMain::bookmark_prev);
    m_tool_next_bookmark = button("tool_next_bookmark", look->standardIcon(QStyle::SP_ArrowDown), "Next Bookmark",
                                  "Move to next Bookmark", &DaxMain::bookmark_next);
    m_tool_bookmark = button("tool_bookmark", mark_icon("*", Qt::red), "Set/Clear Bookmark", "Set/Clear Bookmark",
                             &DaxMain::bookmark_toggle);
    bar->addSeparator();
    // Enabled while a typed command runs.
    m_tool_stop = bar->addAction(look->standardIcon(QStyle::SP_BrowserStop), "Stop Command");
    m_tool_stop->setObjectName("tool_stop_command");
    m_tool_stop->setStatusTip("Stop Command");
    // Nothing runs yet at this point. Later update_toolbar() sets the state from
    // m_external_running and m_diff_running, so the button stays available until both are false.
    m_tool_stop->setEnabled(false);
    connect(m_tool_stop, &QAction::triggered, this, &DaxMain::external_command_stop);
    bar->addSeparator();

    bar->addWidget(new QLabel("Type:", bar));
    m_file_type_box = new QComboBox(bar);
    m_file_type_box->setObjectName("file_type_box");
    m_file_type_box->addItems(DaxSyntaxRegistry::type_names());
    // Narrow boxes, so that the command line keeps its room in the bar.
    m_file_type_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_file_type_box->setMinimumContentsLength(7);
    bar->addWidget(m_file_type_box);
    // textActivated is emitted when the user picks an item, not when setCurrentText() is called.
    // That lets update_toolbar() show the active document's type without set_file_type() being
    // called back.
    connect(m_file_type_box, &QComboBox::textActivated, this, &DaxMain::set_file_type);
    bar->addSeparator();
    bar->addWidget(new QLabel("Mode:", bar));
    m_file_mode_box = new QComboBox(bar);
    m_file_mode_box->setObjectName("file_mode_box");
    // The items must match what file_mode_name() returns, letter for letter: update_toolbar()
    // selects by text, and a box that is not editable keeps its old item when no text matches.
    m_file_mode_box->addItems({"UNIX", "DOS", "BINARY"});
    bar->addWidget(m_file_mode_box);
    connect(m_file_mode_box, &QComboBox::textActivated, this, &DaxMain::set_file_mode);
    // The order of these calls makes the two rows: this bar, then the break, then the command bar.
    // A break added after both bars would leave them in one row.
    addToolBar(Qt::TopToolBarArea, bar);

    // The command line takes a row of its own below: in the row of the
    // buttons and boxes it would be pushed out of an 800 pixel wide window.
    addToolBarBreak(Qt::TopToolBarArea);
    auto *command_bar = new QToolBar("Command", this);
    command_bar->setObjectName("command_bar");
    command_bar->addWidget(new QLabel("CMD:", command_bar));
    m_command_line = new DaxCommandLine(command_bar, "command_line");
    // A typed command ends up in exec_command(), which the context menu also calls with texts such
    // as "git diff", so both ways share one path.
    connect(m_command_line, &DaxCommandLine::command_valid, this, &DaxMain::exec_command);
    command_bar->addWidget(m_command_line);
    addToolBar(Qt::TopToolBarArea, command_bar);
}

void DaxMain::make_status_bar()
{
    QStatusBar *status = statusBar();
    status->setObjectName("dax_status");
    auto *edge = new QLabel(status);
    edge->setFixedWidth(1);
    // A permanent widget sits at the right end and stays visible. The labels added below are
    // normal widgets, which the status bar hides while it shows a temporary message such as a
    // button's status text.
    status->addPermanentWidget(edge);
    auto label = [status](const char *name, const QString &text, int stretch) {
        auto *shown = new QLabel(text, status);
        shown->setObjectName(name);
        status->addWidget(shown, stretch);
        return shown;
    };
    // The last argument is a stretch factor. The six add up to 140, so the file name gets 60 parts
    // of 140, about 43 percent of the width, and each of the four short labels about 7 percent.
    m_file_name_label = label("file_name_label", QString(), 60);
    m_directory_label = label("working_directory_label", QString(), 40);
    m_column_label = label("column_label", "1", 10);
    m_line_label = label("line_label", "1", 10);
    m_count_label = label("line_count_label", "0", 10);
    m_insert_label = label("insert_mode_label", "INS", 10);
    // The height is fixed after the labels are in, because the size hint depends on them.
    status->setFixedHeight(status->sizeHint().height());
}

// ---- enabling

void DaxMain::update_menu_items()
{
    // m_active is null when no document is active. Each later use of it is guarded by open, so
    // with no document these entries are simply disabled.
    const bool open = m_active != nullptr;
    const bool writable = open && !m_active->read_only();
    // Save needs unsaved changes in the active document, while Save As and Save All below need no
    // more than an active document.
    m_save->setEnabled(open && m_active->modified());
    for (QAction *action : {m_save_as, m_save_all, m_print, m_close_text, m_mark_line, m_mark_block, m_search})
        action->setEnabled(open);
    m_undo->setEnabled(open && m_active->can_undo());
    // These commands change the text, so a read-only document disables them. For the block
    // commands update_toolbar() asks for a selection as well.
    for (QAction *action : {m_block_copy, m_block_move, m_block_delete, m_search_replace})
        action->setEnabled(writable);
    m_unmark->setEnabled(open && m_active->selection_type() != DaxNoBlock);
    // With fewer than two documents there is no other one to go to.
    m_next_text->setEnabled(m_documents.size() >= 2);
    m_previous_text->setEnabled(m_documents.size() >= 2);
}

void DaxMain::update_toolbar()
{
    const bool open = m_active != nullptr;
    // block implies open, so the loop over the move, copy and delete buttons may read m_active
    // once block is true.
    const bool block = open && m_active->selection_type() != DaxNoBlock;
    m_tool_save->setEnabled(open && m_active->modified());
    for (QAction *action : {m_tool_mark_block, m_tool_mark_line, m_tool_bookmark})
        action->setEnabled(open);
    m_tool_unmark->setEnabled(block);
    for (QAction *action : {m_tool_move, m_tool_copy, m_tool_delete})
        action->setEnabled(block && !m_active->read_only());
    const DaxText *text = open ? m_active->text() : nullptr;
    const int cursor = open ? m_active->cursor_line() : 0;
    m_tool_previous_bookmark->setEnabled(text && text->first_bookmark() >= 1 && text->first_bookmark() < cursor);
    m_tool_next_bookmark->setEnabled(text && text->last_bookmark() > cursor);
    m_tool_stop->setEnabled(m_external_running || m_diff_running);

    // A document without a file name disables both boxes. They then keep the text they showed
    // last, because it is replaced only for a named document.
    const bool named = open && m_active->file_name();
    m_file_type_box->setEnabled(named);
    m_file_mode_box->setEnabled(named);
    if (named) {
        m_file_type_box->setCurrentText(m_active->file_type_name());
        m_file_mode_box->setCurrentText(m_active->file_mode_name());
    }
}

void DaxMain::update_options_menu()
{
    // Without an active document every state is false, so the entries are shown unchecked as well
    // as disabled.
    const bool states[OptionCount] = {
        m_active && m_active->display_line_numbers(), m_active && m_active->display_tabs(),
        m_active && m_active->persistent_selection(), m_active && m_active->stream_selection(),
        m_active && m_active->display_crosshair(),    m_active && m_active->display_shaded_lines()};
    for (int id = 0; id < OptionCount; ++id) {
        m_options[id]->setEnabled(m_active != nullptr);
        // setChecked() does not emit triggered, so this refresh does not call on_option_menu_id()
        // again.
        m_options[id]->setChecked(states[id]);
    }
}

void DaxMain::on_option_menu_id(int id)
{
    // The id indexes m_options, so it is checked before the array is read. The document can also
    // be missing here, as the entries are brought up to date when their menu opens, not at each
    // change of document.
    if (!m_active || id < 0 || id >= OptionCount) {
        // A checkable entry inverts itself when chosen: undo that.
        update_options_menu();
        return;
    }
    // The entry's mark has been inverted by choosing it: that is the new state.
    const bool on = m_options[id]->isChecked();
    switch (id) {
    case DisplayLineNumbers:
        m_active->set_display_line_numbers(on);
        break;
    case DisplayTabs:
        m_active->set_display_tabs(on);
        break;
    case PersistentSelection:
        m_active->set_persistent_selection(on);
        break;
    case StreamSelection:
        m_active->set_stream_selection(on);
        break;
    case Crosshair:
        m_active->set_display_crosshair(on);
        break;
    case ShadedLines:
        m_active->set_display_shaded_lines(on);
        break;
    }
}

// ---- commands on the active document

void DaxMain::run_command(const char *command)
{
    // Shared by the block and bookmark slots below. Without an active document the command is
    // dropped silently, so those slots need no check of their own.
    if (m_active)
        m_active->execute_key_command(command);
}

void DaxMain::save()
{
    if (m_active)
        m_active->save_text();
}

void DaxMain::print()
{
    if (m_active)
        m_active->print_to_printer();
}

void DaxMain::close_text()
{
    // The frame around the document is closed, not the document itself. A close event can be
    // refused, so callers must not take the document to be gone afterwards, nor to be still there.
    if (QMdiSubWindow *frame = frame_of(m_active))
        frame->close();
}

int DaxMain::undo()
{
    // Here the focus decides and not just m_active, because the message window is an editor with
    // an undo of its own. If neither has the focus, nothing is undone. The result is 0 in each
    // case.
    if (m_active && m_active->hasFocus())
        m_active->execute_key_command("undo()");
    else if (m_message_window && m_message_window->hasFocus())
        m_message_window->execute_key_command("undo()");
    return 0;
}

// The block slots serve a menu entry and a tool button alike, so both run the same keymap command.
void DaxMain::block_mark_edge()
{
    run_command("block-mark()");
}

void DaxMain::block_mark_line()
{
    run_command("block-mark-line()");
}

void DaxMain::block_unmark()
{
    run_command("block-unmark()");
}

void DaxMain::block_copy()
{
    run_command("block-copy()");
}

void DaxMain::block_move()
{
    run_command("block-move()");
}

void DaxMain::block_delete()
{
    run_command("block-delete()");
}

// The three bookmark slots are reached from the tool bar; make_menus() has no entries for them.
void DaxMain::bookmark_prev()
{
    run_command("bookmark-prev()");
}

void DaxMain::bookmark_next()
{
    run_command("bookmark-next()");
}

void DaxMain::bookmark_toggle()
{
    run_command("bookmark-toggle()");
}

// ---- dialogs

void DaxMain::search()
{
    if (!m_active)
        return;
    // The dialog is made on first use and then kept, with this window as its owner. The connection
    // belongs inside this branch: made at each opening, it would add up, and one click would
    // search several times.
    if (!m_search_dialog) {
        m_search_dialog = new DaxSearchDialog(this);
        m_search_dialog->setObjectName("search_dialog");
        connect(m_search_dialog, &DaxSearchDialog::search, this, &DaxMain::search_text);
    }
    bring_up(m_search_dialog);
}

void DaxMain::search_replace()
{
    if (!m_active)
        return;
    if (!m_search_replace_dialog) {
        m_search_replace_dialog = new DaxSearchReplaceDialog(this);
        m_search_replace_dialog->setObjectName("search_replace_dialog");
        connect(m_search_replace_dialog, &DaxSearchReplaceDialog::search, this, &DaxMain::search_text);
        // A search from this dialog takes the same path as one from the plain search dialog; only
        // replacing has a slot of its own.
        connect(m_search_replace_dialog, &DaxSearchReplaceDialog::replace, this, &DaxMain::replace_text);
    }
    bring_up(m_search_replace_dialog);
}

void DaxMain::search_text(const char *text, bool backward, bool match_case, bool whole_word, bool in_selection,
                          bool regexp)
{
    // search() checked for a document when the dialog opened, but show() returns at once and the
    // document may have been closed since, so the check is repeated. replace_text() does the same.
    if (m_active)
        m_active->search_text(text, backward, match_case, whole_word, in_selection, regexp);
}

void DaxMain::replace_text(const char *text, const char *replacement, bool match_case, bool whole_word,
                           bool in_selection, bool regexp)
{
    if (m_active)
        m_active->replace_text(text, replacement, match_case, whole_word, in_selection, regexp);
}

void DaxMain::printer_setup()
{
    if (!m_printer_dialog)
        m_printer_dialog = new DaxPrintDialog(this, "printer_dialog");
    // setup() runs at each opening and not just when the dialog is made, since the dialog outlives
    // one use and the settings may have changed in between. No document is needed here, unlike for
    // the search dialogs.
    m_printer_dialog->setup(&dax_settings());
    bring_up(m_printer_dialog);
}

void DaxMain::show_config_dialog()
{
    if (!m_config_dialog) {
        m_config_dialog = new DaxConfigDialog(this);
        // Slots run in the order they were connected, so the main window reads a changed
        // configuration before the message window does.
        connect(m_config_dialog, &DaxConfigDialog::config_changed, this, &DaxMain::read_configuration);
        if (m_message_window)
            connect(m_config_dialog, &DaxConfigDialog::config_changed, m_message_window,
                    &DaxEditorIO::read_configuration);
    }
    m_config_dialog->setup(&dax_settings());
    bring_up(m_config_dialog);
}

void DaxMain::about()
{
    // __DATE__ pads a day below ten with a second blank, as in "Mmm  5 yyyy". Runs of blanks are
    // reduced to one, which gives "Mmm 5 yyyy".
    const QString built = QString(__DATE__).replace(QRegularExpression(" +"), " ");
    dax_message_box(this, "About Dax",
                    "Dax\n" + QString::asprintf("Version %d.%d", 1, 0) + "\nBuilt " + built +
                        "\n\nThe programmer's editor of vyr: scripts, descriptions and sources,\n"
                        "with syntax highlighting, block operations, search and printing.",
                    {"Ok"});
}
