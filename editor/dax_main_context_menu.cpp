// DaxMain: the context menus of a document and of the message window, and
// the version-control and file-attribute actions that only they offer.

#include "editor/dax_main.h"

#include "editor/dax_message_log.h"
#include "editor/text/dax_clip_text.h"
#include "editor/text/dax_text.h"
#include "editor/view/dax_dialog_cvs_commit.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_settings.h"
#include "settings/file_acts.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTextEdit>

#include <sys/stat.h>

namespace {

// Both context menus use these ids, and an id such as Copy or Load appears in both; each menu has
// its own map and its own handler, so they do not clash. The tab widths and the calculations are
// reached by adding an offset to their first id, so those two ranges must stay without gaps.
enum ContextId {
    Cut = 3001,
    Copy = 3002,
    Paste = 3003,
    Clear = 3004,
    Stop = 3005,
    Undo = 3006,
    Load = 3007,
    Goto = 3008,
    Save = 3009,
    Close = 3010,
    DiffToDisk = 3011,
    SortAscending = 3012,
    SortDescending = 3013,
    UpperCase = 3014,
    LowerCase = 3015,
    TabsToSpaces = 3016,
    SpacesToTabs = 3017,
    BoxComment = 3018,
    LineComment = 3019,
    RemoveComment = 3020,
    MakeReadOnly = 3026,
    MakeWritable = 3027,
    CvsDiffBase = 3028,
    CvsDiffHead = 3029,
    CvsLog = 3030,
    CvsUpdate = 3031,
    CvsCommit = 3032,
    FirstTabWidth = 3033, // " 1 " to " 8 ": 3033-3040
    CustomTabWidth = 3041,
    ToggleCrosshair = 3042,
    ToggleShadedLines = 3043,
    GitDiff = 3048,
    GitDiffStaged = 3049,
    GitDiffOrigin = 3050,
    GitLog = 3051,
    GitStatusShort = 3052,
    GitStatus = 3053,
    GitFetch = 3054,
    GitMerge = 3055,
    GitPull = 3056,
    GitPush = 3057,
    GitAdd = 3058,
    GitCommit = 3059,
    GitReset = 3060,
    BlockSum = 3061, // the block sums and curve fits: 3061-3066
    LastCalculation = 3066,
};

// The fixed widths take the ids from FirstTabWidth on, so 8 is the most that fits: a ninth would
// get 3033 + 8 = 3041, which is CustomTabWidth.
constexpr int kFixedTabWidths = 8;
// Custom tab widths below this have an entry of their own.
constexpr int kFirstCustomTabWidth = kFixedTabWidths + 1;

// The editor commands of the block sums and curve fits, from BlockSum on.
const char *const kCalculations[] = {"block-sum()",
                                     "block-sum-de()",
                                     "curve-fitting-linear()",
                                     "curve-fitting-exponential()",
                                     "curve-fitting-reciprocal()",
                                     "curve-fitting-quadratic()"};

// A name shown in an entry: an "&" stays an "&", not a shortcut mark.
QString entry_text(const QString &name)
{
    // "R&D.txt" becomes "R&&D.txt", which a menu shows as "R&D.txt". The copy is needed because
    // replace() changes the string it is called on.
    return QString(name).replace('&', "&&");
}

} // namespace

// Builds both menus once. After that the prepare methods look entries up by id and change their
// text and state just before a menu is shown, so an id used there must have been entered here.
void DaxMain::make_context_menus()
{
    m_document_menu = new QMenu(this);
    m_document_menu->setObjectName("document_context_menu");
    m_message_menu = new QMenu(this);
    m_message_menu->setObjectName("message_context_menu");

    // The id is stored in the action, captured for the handler and used as the key in the map. The
    // action is returned so that a caller can go on to make it checkable.
    const auto document_entry = [this](QMenu *menu, const char *text, int id) {
        QAction *action = menu->addAction(text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { on_context_menu_document_window_id(id); });
        m_document_entries.insert(id, action);
        return action;
    };
    const auto message_entry = [this](const char *text, int id) {
        QAction *action = m_message_menu->addAction(text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { on_context_menu_message_window_id(id); });
        m_message_entries.insert(id, action);
    };

    message_entry("Copy", Copy);
    message_entry("Clear", Clear);
    message_entry("Goto", Goto);
    message_entry("Load", Load);
    message_entry("Stop", Stop);
    message_entry("Close", Close);

    QMenu *menu = m_document_menu;
    document_entry(menu, "Cut", Cut);
    document_entry(menu, "Copy", Copy);
    document_entry(menu, "Paste", Paste);
    menu->addSeparator();
    document_entry(menu, "Undo", Undo);
    menu->addSeparator();
    document_entry(menu, "Load", Load);
    document_entry(menu, "Diff to disk file", DiffToDisk);
    menu->addSeparator();

    QMenu *special = menu->addMenu("Special");
    special->setObjectName("special_menu");
    document_entry(special, "Sort lines ascending", SortAscending);
    document_entry(special, "Sort lines descending", SortDescending);
    special->addSeparator();
    document_entry(special, "Selection to upper case", UpperCase);
    document_entry(special, "Selection to lower case", LowerCase);
    special->addSeparator();
    document_entry(special, "Convert tabs to spaces", TabsToSpaces);
    document_entry(special, "Convert spaces to tabs", SpacesToTabs);
    QMenu *tab_width = special->addMenu("Set tabwidth");
    tab_width->setObjectName("tab_width_menu");
    // The id follows from the width: " 4 " gets 3033 + 4 - 1 = 3036, and
    // on_context_menu_document_window_id() turns 3036 back into 4.
    for (int width = 1; width <= kFixedTabWidths; ++width)
        document_entry(tab_width, qPrintable(QString(" %1 ").arg(width)), FirstTabWidth + width - 1)
            ->setCheckable(true);
    QAction *custom = document_entry(tab_width, " N ", CustomTabWidth);
    custom->setCheckable(true);
    // Hidden until update_custom_tab_width_entry() finds a width worth showing; " N " is just a
    // placeholder for the text set there.
    custom->setVisible(false);
    special->addSeparator();
    document_entry(special, "Insert box comment", BoxComment);
    document_entry(special, "Insert line comment", LineComment);
    document_entry(special, "Remove comment", RemoveComment);
    // The offsets from BlockSum are positions in kCalculations, so these entries and that table
    // must change together, along with LastCalculation.
    document_entry(special, "Block-Sum", BlockSum);
    document_entry(special, "Block-Sum (Comma)", BlockSum + 1);
    document_entry(special, "Curve Fitting (Linear)", BlockSum + 2);
    document_entry(special, "Curve Fitting (Exponential)", BlockSum + 3);
    document_entry(special, "Curve Fitting (1/x)", BlockSum + 4);
    document_entry(special, "Curve Fitting (Quadratic)", BlockSum + 5);

    QMenu *cvs = menu->addMenu("CVS");
    cvs->setObjectName("cvs_menu");
    document_entry(cvs, "CVS diff to BASE version", CvsDiffBase);
    document_entry(cvs, "CVS diff to HEAD version", CvsDiffHead);
    document_entry(cvs, "CVS log", CvsLog);
    document_entry(cvs, "CVS update", CvsUpdate);
    document_entry(cvs, "CVS commit", CvsCommit);

    QMenu *git = menu->addMenu("GIT");
    git->setObjectName("git_menu");
    document_entry(git, "GIT diff", GitDiff);
    document_entry(git, "GIT diff --staged", GitDiffStaged);
    document_entry(git, "GIT diff origin/master", GitDiffOrigin);
    document_entry(git, "GIT log", GitLog);
    document_entry(git, "GIT add", GitAdd);
    document_entry(git, "GIT commit", GitCommit);
    document_entry(git, "GIT status (file)", GitStatus);
    document_entry(git, "GIT reset HEAD (unstage file)", GitReset);
    git->addSeparator();
    document_entry(git, "GIT fetch", GitFetch);
    document_entry(git, "GIT merge origin/master", GitMerge);
    document_entry(git, "GIT pull", GitPull);
    document_entry(git, "GIT push", GitPush);
    document_entry(git, "GIT status -s", GitStatusShort);

    QMenu *attributes = menu->addMenu("File attributes");
    attributes->setObjectName("file_attributes_menu");
    document_entry(attributes, "Make file READONLY", MakeReadOnly);
    document_entry(attributes, "Make file WRITABLE", MakeWritable);
    menu->addSeparator();

    document_entry(menu, "Crosshair", ToggleCrosshair)->setCheckable(true);
    document_entry(menu, "Shaded Lines", ToggleShadedLines)->setCheckable(true);
    menu->addSeparator();
    document_entry(menu, "Save", Save);
    document_entry(menu, "Close", Close);
}

void DaxMain::update_custom_tab_width_entry()
{
    // The entry must already exist: value() gives a null pointer for an unknown id, and the result
    // is used unchecked. So make_context_menus() has to run first.
    QAction *custom = m_document_entries.value(CustomTabWidth);
    // Widths 1 to 8 have fixed entries, so a custom width of 4 hides this one, while 12 shows it
    // as " N(12)".
    custom->setVisible(m_custom_tab_width >= kFirstCustomTabWidth);
    custom->setText(QString(" N(%1)").arg(m_custom_tab_width));
}

void DaxMain::display_context_menu_document_window(int x, int y)
{
    if (!m_active)
        return;
    prepare_document_context_menu();
    // x and y are relative to the document's widget, while popup() needs screen coordinates.
    // popup() returns at once and the choice arrives later through triggered, which is why the
    // handler checks m_active again.
    m_document_menu->popup(m_active->mapToGlobal(QPoint(x, y)));
}

void DaxMain::display_context_menu_message_window(int x, int y)
{
    if (!m_message_window)
        return;
    prepare_message_context_menu();
    m_message_menu->popup(m_message_window->mapToGlobal(QPoint(x, y)));
}

void DaxMain::prepare_document_context_menu()
{
    // m_active must not be null here; display_context_menu_document_window() checks it before
    // calling.
    DaxEditorIO *document = m_active;
    const bool read_only = document->read_only();
    const bool selection = document->selection_type() != DaxNoBlock;
    const bool modified = document->modified();
    const auto entry = [this](int id) { return m_document_entries.value(id); };

    QString name;
    int line = -1;
    // The name is taken from the line the cursor is on. The line number is not used in this menu,
    // but extract_filename_and_linenumber() needs a place to put it.
    const bool named = extract_filename_and_linenumber(document->current_line_text(), name, line);
    entry(Load)->setText(named ? "Load \"" + entry_text(name) + "\"" : QString("Load"));
    entry(Load)->setEnabled(named);

    entry(Cut)->setEnabled(selection);
    entry(Copy)->setEnabled(selection);
    const DaxClipText *block = dax_block_buffer().get();
    // There are two sources to paste from, the editor's own block buffer and the system clipboard;
    // either is enough. The buffer may be null, hence the test before its lines are counted.
    const bool something_to_paste = (block && block->line_count() > 0) || !QApplication::clipboard()->text().isEmpty();
    entry(Paste)->setEnabled(!read_only && something_to_paste);
    entry(Save)->setEnabled(document->savable());
    entry(Undo)->setEnabled(!read_only && modified);
    entry(DiffToDisk)->setEnabled(!read_only && modified);
    entry(ToggleCrosshair)->setChecked(document->display_crosshair());
    entry(ToggleShadedLines)->setChecked(document->display_shaded_lines());

    // These work without a selection, so a writable document is enough. The entries in the next
    // two loops need a selection too.
    for (int id : {SortAscending, SortDescending, TabsToSpaces, SpacesToTabs})
        entry(id)->setEnabled(!read_only);
    for (int id : {UpperCase, LowerCase, BoxComment, LineComment, RemoveComment})
        entry(id)->setEnabled(!read_only && selection);
    for (int id = BlockSum; id <= LastCalculation; ++id)
        entry(id)->setEnabled(!read_only && selection);
    // A document with unsaved changes cannot be made read-only, since its changes would then face
    // a write-protected file.
    entry(MakeReadOnly)->setEnabled(!read_only && !modified);
    entry(MakeWritable)->setEnabled(read_only);

    // A document without a text gives width 0, which matches none of the widths 1 to 8.
    const int width = document->text() ? document->text()->tab_width() : 0;
    for (int k = 1; k <= kFixedTabWidths; ++k)
        entry(FirstTabWidth + k - 1)->setChecked(width == k);
    // The test for a text keeps that 0 from matching a custom width of 0. A custom width of 4
    // marks this entry along with " 4 ", but the entry is hidden then.
    entry(CustomTabWidth)->setChecked(document->text() && width == m_custom_tab_width);
}

void DaxMain::prepare_message_context_menu()
{
    DaxEditorIO *window = m_message_window;
    const auto entry = [this](int id) { return m_message_entries.value(id); };
    entry(Copy)->setEnabled(window->selection_type() != DaxNoBlock);
    // One line is just the head line, so there is no output to clear.
    entry(Clear)->setEnabled(window->line_count() > 1);
    entry(Stop)->setEnabled(m_external_running || m_diff_running);

    QString name;
    int line = -1;
    // Line 1 is the text's head line, before the first output line.
    const bool named =
        window->cursor_line() >= 2 && extract_filename_and_linenumber(window->current_line_text(), name, line);
    entry(Load)->setText(named ? "Load \"" + entry_text(name) + "\"" : QString("Load"));
    entry(Load)->setEnabled(named);
    // A line that names a file without a line number loads it, but has no line to go to.
    const bool numbered = named && line >= 1;
    // Both values go into one arg() call. Chained calls would search the result of the first
    // again, so a file name containing "%2" would have the line number put into it.
    entry(Goto)->setText(numbered ? QString("Goto \"%1\" : %2").arg(entry_text(name), QString::number(line))
                                  : QString("Goto"));
    entry(Goto)->setEnabled(numbered);
}

void DaxMain::on_context_menu_document_window_id(int id)
{
    DaxEditorIO *document = m_active;
    if (!document)
        return;
    const bool has_file = document->file_name() != nullptr;
    // Entries that run a tool take two ways: a fixed command goes to exec_command() as text, while
    // one with a file name or a message is passed as a list of arguments, where blanks in a name
    // do no harm.
    switch (id) {
    case Cut: document->cut(); break;
    case Copy: document->copy(); break;
    case Paste: document->paste(); break;
    // The document the menu was opened on, wherever the focus went.
    case Undo: document->execute_key_command("undo()"); break;
    case Load:
    // The line is read again when the entry is chosen, so the jump follows the cursor's line at
    // that moment and not the name shown in the entry.
    case Goto: jump_to_message_line(document->current_line_text()); break;
    case Save: document->save_text(); break;
    case Close: close_text(); break;
    case DiffToDisk: exec_command("diff"); break;
    case SortAscending: document->sort_lines(true); break;
    case SortDescending: document->sort_lines(false); break;
    case UpperCase: document->convert_selection_to_upper_case(); break;
    case LowerCase: document->convert_selection_to_lower_case(); break;
    case TabsToSpaces: document->remove_tabs(); break;
    case SpacesToTabs: document->insert_tabs(); break;
    case BoxComment: document->insert_block_comment(false); break;
    case LineComment: document->insert_block_comment(true); break;
    case RemoveComment: document->remove_block_comment(); break;
    case MakeReadOnly:
    case MakeWritable:
        if (has_file)
            set_write_permission(document, id == MakeWritable);
        break;
    case CvsDiffBase: exec_command("cvs diff -rBASE"); break;
    case CvsDiffHead: exec_command("cvs diff -rHEAD"); break;
    case CvsLog:
    case CvsUpdate:
        // These need a file to work on, so without a file name the choice does nothing. The
        // program comes from the setting command_path_cvs, with "cvs" as the fallback.
        if (has_file)
            external_command_exec_arguments({configured_program("command_path_cvs", "cvs"),
                                             id == CvsLog ? "log" : "update", active_file_relative()});
        break;
    case CvsCommit:
    case GitCommit:
        if (has_file)
            commit(id == GitCommit);
        break;
    case CustomTabWidth: document->change_tabwidth(m_custom_tab_width); break;
    // The new state is the opposite of the document's own state. The entry's check mark is not
    // asked, as it has already been inverted by the click.
    case ToggleCrosshair: document->set_display_crosshair(!document->display_crosshair()); break;
    case ToggleShadedLines: document->set_display_shaded_lines(!document->display_shaded_lines()); break;
    case GitDiff: exec_command("git diff"); break;
    case GitDiffStaged: exec_command("git diff --staged"); break;
    case GitDiffOrigin: exec_command("git diff origin/master"); break;
    case GitLog:
    case GitStatus:
    case GitAdd:
    case GitReset:
        if (has_file) {
            // For a file src/a.cpp, GitLog gives "git log -- src/a.cpp" and GitReset gives "git
            // reset HEAD -- src/a.cpp".
            std::vector<std::string> arguments = {"git"};
            if (id == GitLog)
                arguments.push_back("log");
            else if (id == GitStatus)
                arguments.push_back("status");
            else if (id == GitAdd)
                arguments.push_back("add");
            else
                arguments.insert(arguments.end(), {"reset", "HEAD"});
            // "--": a name that begins with "-" is no option.
            arguments.insert(arguments.end(), {"--", active_file_relative()});
            external_command_exec_arguments(arguments);
        }
        break;
    case GitStatusShort: exec_command("git status -s"); break;
    case GitFetch: exec_command("git fetch"); break;
    case GitMerge: exec_command("git merge origin/master"); break;
    case GitPull: exec_command("git pull"); break;
    case GitPush: exec_command("git push"); break;
    default:
        // Ids without a case of their own are decoded by range. 3036 gives tab width 3036 - 3033 +
        // 1 = 4, and 3063 gives position 2 in kCalculations, "curve-fitting-linear()". Other ids
        // are ignored.
        if (id >= FirstTabWidth && id < FirstTabWidth + kFixedTabWidths)
            document->change_tabwidth(id - FirstTabWidth + 1);
        else if (id >= BlockSum && id <= LastCalculation)
            document->execute_key_command(kCalculations[id - BlockSum]);
        break;
    }
    // Crosshair and Shaded Lines are also in the Options menu, so its marks are brought into line.
    // This reads m_active afresh; the local document may be gone after Close.
    update_options_menu();
}

void DaxMain::on_context_menu_message_window_id(int id)
{
    DaxEditorIO *window = m_message_window;
    if (!window)
        return;
    switch (id) {
    case Copy: window->copy(); break;
    case Clear: window->clear(); break;
    case Stop: external_command_stop(); break;
    case Load:
    case Goto: jump_to_message_line(window->current_line_text()); break;
    case Close:
        // Close hides the message window and keeps its text. The active document, if there is one,
        // is then activated, so that the user can go on working there.
        window->hide();
        if (m_active)
            activate(m_active);
        break;
    default: break;
    }
}

// No shell: the permission bits change here, on the file the text was read
// from (never on another one swapped in under its name since), and the text
// follows the file.
void DaxMain::set_write_permission(DaxEditorIO *document, bool writable)
{
    // The document must have a file name; the menu handler checks that before calling.
    const char *name = document->file_name();
    // Computes the new mode from the old one. Read-only takes the write bit from everybody, so
    // 0664 becomes 0444. Writable gives it back to the owner alone, so 0444 becomes 0644 and the
    // group's bit is not restored.
    const auto change = [writable](mode_t mode) {
        return writable ? mode | S_IWUSR : mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    };
    QString why;
    // The stamp from reading the text goes along with the name, so that the file can be compared
    // with the one that was read. On failure the reason goes to the log and nothing in the editor
    // changes.
    if (!change_permissions(QString::fromLocal8Bit(name), document->text()->read_file_stamp(), change, &why)) {
        m_log->printf("Unable to change the attributes of %s: %s\n", name, why.toLocal8Bit().constData());
        return;
    }
    if (document->text()->write_protection_changed())
        document->update_status();
    // Both depend on read_only(), which may just have changed, so the block commands and
    // Search/Replace are enabled or disabled at once.
    update_menu_items();
    update_toolbar();
}

// The caller has checked that the active document has a file name.
void DaxMain::commit(bool git)
{
    auto *dialog = new DaxDialogCvsCommit(this, nullptr, true);
    if (git)
        dialog->setWindowTitle("GIT Commit");
    // The last accepted message is offered again, which helps when several files are committed
    // with the same text. Cancelling leaves it as it was.
    dialog->te_log_message->setPlainText(m_last_commit_message);
    if (dialog->exec() == QDialog::Accepted) {
        m_last_commit_message = dialog->te_log_message->toPlainText();
        // The message and the name are single arguments: they reach the
        // tool byte for byte, whatever quotes, "$" or lines they hold.
        const std::string message = m_last_commit_message.toLocal8Bit().toStdString();
        if (git)
            external_command_exec_arguments({"git", "commit", "-m", message, "--", active_file_relative()});
        else
            external_command_exec_arguments(
                {configured_program("command_path_cvs", "cvs"), "commit", "-m", message, active_file_relative()});
    }
    // The dialog is made anew for each commit, unlike the kept search dialogs, and is deleted here
    // whether it was accepted or cancelled.
    delete dialog;
}
