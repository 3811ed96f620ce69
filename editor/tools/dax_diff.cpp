/*
 * Builds the comparison window and carries a set of hunks into its two panes. The hunks come from
 * a command started by diff_exec, whose output diff_output parses until diff_terminated closes the
 * set, or ready-made through set_diffset. Both ways load the panes first, turn the right text into
 * the changed one when there is no right file, and then run build_diff_info, which must come last
 * because it puts in the filler lines and locks the texts. m_diff_set points to the set in work
 * only during that time. Toolbar, menu and key commands go to m_current, the pane activated last.
 */
#include "editor/tools/dax_diff.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor/tools/dax_diff_set.h"
#include "editor/tools/pipe_command.h"
#include "editor/tools/pipe_shell.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_keymap.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_search_dialogs.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The line colours of the texts, as the legend shows them.
constexpr int kInsertedColour = 1;
constexpr int kDeletedColour = 2;
constexpr int kModifiedColour = 3;

// File line n is text line n + 1 (line 1 is the begin-of-file line).
int text_line(int file_line)
{
    return file_line + 1;
}

// Runs the text's building steps without undo records.
class BuildingText
{
public:
    // Lifts the read-only state as well, since an earlier comparison may have left it set. The
    // destructor resumes only the undo log; build_diff_info makes the texts read-only again when
    // all hunks are in.
    explicit BuildingText(DaxText &text) : m_text(text)
    {
        m_text.undo_log().set_suspended(true);
        m_text.set_read_only(false);
    }
    ~BuildingText() { m_text.undo_log().set_suspended(false); }
    DaxText *operator->() { return &m_text; }
    // File lines without the begin-of-file line, counting the fillers put in so far.
    int lines() const { return m_text.line_count() - 1; }

private:
    DaxText &m_text;
};

QLabel *legend_label(const QString &text, QColor colour, const char *name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    // Without this the label would not paint the Window colour set in its palette below.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
    label->setFixedSize(label->sizeHint());
    return label;
}

} // namespace

// The order matters: make_half creates the panes and the status bar part creates the column and
// line labels before connect_pane uses them, and the type box and all actions must exist before
// display_filename and update_toolbar touch them.
DaxDiff::DaxDiff(QWidget *parent) : QMainWindow(parent), m_working_directory(QDir::current())
{
    // The window must therefore be created with new; closing it ends in the destructor, which also
    // ends a running command.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    QtbConfigGroup *global = dax_settings().get_group("global");
    m_keymap = DaxKeymaps::find_or_fallback(global ? global->read_string("keymap", "Windows") : QString("Windows"));

    QMenu *file_menu = menuBar()->addMenu("&File");
    file_menu->setObjectName("file_menu");
    file_menu->addAction("&Load", this, &DaxDiff::load, QKeySequence("Ctrl+L"))->setObjectName("load_item");
    file_menu->addSeparator();
    file_menu->addAction("&Close", this, &QWidget::close, QKeySequence("Alt+F4"))->setObjectName("close_item");
    QMenu *edit_menu = menuBar()->addMenu("&Edit");
    edit_menu->setObjectName("edit_menu");
    m_mark_block_item = edit_menu->addAction("Mark &Block", this, &DaxDiff::block_mark_edge, QKeySequence("Alt+B"));
    m_mark_block_item->setObjectName("mark_block_item");
    m_mark_line_item = edit_menu->addAction("Mark &Line", this, &DaxDiff::block_mark_line, QKeySequence("Alt+L"));
    m_mark_line_item->setObjectName("mark_line_item");
    QMenu *search_menu = menuBar()->addMenu("Sea&rch");
    search_menu->setObjectName("search_menu");
    m_search_item = search_menu->addAction("&Search", this, &DaxDiff::search, QKeySequence("Alt+F3"));
    m_search_item->setObjectName("search_item");
    for (QMenu *menu : {file_menu, edit_menu, search_menu})
        connect(menu, &QMenu::aboutToShow, this, &DaxDiff::update_menu_items);

    QToolBar *tools = addToolBar("tool_bar");
    tools->setObjectName("tool_bar");
    QStyle *look = style();
    m_load_tool = tools->addAction(look->standardIcon(QStyle::SP_DialogOpenButton), "Load", this, &DaxDiff::load);
    m_load_tool->setObjectName("load_tool");
    m_load_tool->setToolTip("Load new text file");
    // The slot type is why the mark and step commands return an int: each must fit this one member
    // pointer type.
    auto add = [&](const char *name, QStyle::StandardPixmap icon, const QString &tip, const QString &text,
                   int (DaxDiff::*slot)()) {
        QAction *action = tools->addAction(look->standardIcon(icon), text, this, slot);
        action->setObjectName(name);
        action->setToolTip(tip);
        return action;
    };
    m_mark_block_tool = add("mark_block_tool", QStyle::SP_FileDialogDetailedView, "Mark Block edge", "Mark Block",
                            &DaxDiff::block_mark_edge);
    m_mark_line_tool =
        add("mark_line_tool", QStyle::SP_FileDialogListView, "Mark Block Line", "Mark Line", &DaxDiff::block_mark_line);
    m_unmark_tool =
        add("unmark_tool", QStyle::SP_DialogResetButton, "Unark block", "Unmark Block", &DaxDiff::block_unmark);
    m_bookmark_prev_tool = add("bookmark_prev_tool", QStyle::SP_MediaSeekBackward, "Move to previous Bookmark",
                               "Previous Bookmark", &DaxDiff::bookmark_prev);
    m_bookmark_next_tool = add("bookmark_next_tool", QStyle::SP_MediaSeekForward, "Move to next Bookmark",
                               "Next Bookmark", &DaxDiff::bookmark_next);
    m_bookmark_toggle_tool = add("bookmark_toggle_tool", QStyle::SP_DialogApplyButton, "Set/Clear Bookmark",
                                 "Set/Clear Bookmark", &DaxDiff::bookmark_toggle);
    m_diffmark_prev_tool = add("diffmark_prev_tool", QStyle::SP_ArrowUp, "Move to previous Diffmark",
                               "Previous Diffmark", &DaxDiff::diffmark_prev);
    m_diffmark_next_tool = add("diffmark_next_tool", QStyle::SP_ArrowDown, "Move to next Diffmark", "Next Diffmark",
                               &DaxDiff::diffmark_next);
    tools->addSeparator();
    tools->addWidget(new QLabel("Type:"));
    m_file_type_box = new QComboBox;
    m_file_type_box->setObjectName("file_type_box");
    m_file_type_box->addItems(DaxSyntaxRegistry::type_names());
    tools->addWidget(m_file_type_box);
    tools->addSeparator();
    auto *stretch = new QLabel;
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tools->addWidget(stretch);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName("diff_splitter");
    splitter->addWidget(make_half(m_left_title, m_left, "left_title", "left_pane", "Linke Seite XXXXXXXXXXXXX"));
    splitter->addWidget(make_half(m_right_title, m_right, "right_title", "right_pane", "Rechte Seite"));
    // Two halves of the same width.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({1000, 1000});
    setCentralWidget(splitter);
    // textActivated comes only from a choice by the user, so the setCurrentIndex call in
    // update_toolbar does not set the file type of both panes.
    connect(m_file_type_box, &QComboBox::textActivated, this, [this](const QString &name) {
        m_left->set_file_type(name);
        m_right->set_file_type(name);
    });

    QStatusBar *status = statusBar();
    status->setObjectName("diff_status");
    auto *gap = new QLabel;
    gap->setFixedWidth(1);
    // Permanent, so that the panes' messages do not hide the legend.
    status->addPermanentWidget(gap);
    status->addPermanentWidget(legend_label(" Modified ", QColor(220, 220, 220), "legend_modified"));
    status->addPermanentWidget(legend_label(" Deleted ", QColor(255, 255, 180), "legend_deleted"));
    status->addPermanentWidget(legend_label(" Inserted ", QColor(255, 205, 205), "legend_inserted"));
    m_column_label = new QLabel;
    m_column_label->setObjectName("column_label");
    m_line_label = new QLabel;
    m_line_label->setObjectName("line_label");
    status->addPermanentWidget(m_column_label);
    status->addPermanentWidget(m_line_label);

    // Linked in both directions. A scroll bar reports only a changed value, so the echo from the
    // other pane ends once both stand at the same place.
    connect_pane(m_left, m_right);
    connect_pane(m_right, m_left);
    // The panes hold filler lines and applied hunks, read-only by this
    // window's will: no comparison with their files on disk.
    m_left->set_check_on_focus(false);
    m_right->set_check_on_focus(false);
    display_filename(nullptr, false);
    resize(1000, 700);
    // Read after resize, so a stored geometry wins; without the group the 1000 by 700 size stays.
    // write_config stores under the same group and key.
    if (QtbConfigGroup *defaults = dax_settings().get_group("DiffDefaults"))
        setGeometry(defaults->read_rect("geometry", geometry()));
    update_toolbar();
}

// Members are destroyed in reverse order of declaration, so m_output_lines and the slots' window
// part would be gone before m_shell. Ending the shell here, with its signals cut first, keeps late
// output from reaching them.
DaxDiff::~DaxDiff()
{
    // The command ends with its shell; its output is no longer wanted.
    if (m_shell)
        disconnect(m_shell.get(), nullptr, this, nullptr);
    m_shell.reset();
}

// Creates one side and hands its label and pane back through the reference parameters. The layout
// makes them children of the returned widget, which the splitter then owns.
QWidget *DaxDiff::make_half(QLabel *&title, DaxEditorIO *&pane, const char *title_name, const char *pane_name,
                            const QString &title_text)
{
    auto *half = new QWidget;
    auto *column = new QVBoxLayout(half);
    column->setContentsMargins(0, 0, 0, 0);
    title = new QLabel(title_text);
    title->setObjectName(title_name);
    auto *line = new QFrame;
    line->setFrameStyle(QFrame::HLine | QFrame::Raised);
    line->setMinimumHeight(2);
    pane = new DaxEditorIO;
    pane->setObjectName(pane_name);
    column->addWidget(title);
    column->addWidget(line);
    // The stretch of 10 against 0 for title and rule gives the pane all the extra height.
    column->addWidget(pane, 10);
    return half;
}

// Called once for each pane. The column and line labels are shared, so they show the position of
// whichever pane reported last.
void DaxDiff::connect_pane(DaxEditorIO *pane, DaxEditorIO *other)
{
    connect(pane, &DaxEditorIO::filename_changed, this, &DaxDiff::display_filename);
    connect(pane, &DaxEditorIO::cursor_x_pos_changed, m_column_label, QOverload<int>::of(&QLabel::setNum));
    connect(pane, &DaxEditorIO::cursor_y_pos_changed, m_line_label, QOverload<int>::of(&QLabel::setNum));
    connect(pane, &DaxEditorIO::message_display, statusBar(), &QStatusBar::showMessage);
    connect(pane, &DaxEditorIO::message_clear, statusBar(), &QStatusBar::clearMessage);
    connect(pane, &DaxEditorIO::window_activated, this, &DaxDiff::window_activated);
    connect(pane, &DaxEditorIO::selection_type_changed, this, &DaxDiff::update_toolbar);
    connect(pane, &DaxEditorIO::cursor_y_pos_changed, this, &DaxDiff::update_toolbar);
    // The scroll bars are found by object name; these names must match those given inside the
    // pane, or the two sides stop scrolling together.
    connect(pane->findChild<QScrollBar *>("dax_hscroll"), &QScrollBar::valueChanged, other, &DaxEditorIO::hscroll_set);
    connect(pane->findChild<QScrollBar *>("dax_vscroll"), &QScrollBar::valueChanged, other, &DaxEditorIO::vscroll_set);
}

// An absolute name passes through unchanged, a relative one is taken from m_working_directory, not
// from the directory of the process.
QByteArray DaxDiff::resolved(const char *name) const
{
    return QFile::encodeName(m_working_directory.filePath(QFile::decodeName(name)));
}

// The first load lets the pane open a text; later ones refill the text it has, which must be
// unlocked first because a shown comparison leaves it read-only.
void DaxDiff::load_into(DaxEditorIO *pane, const char *name)
{
    if (!pane->text()) {
        pane->open_text(name);
    } else {
        DaxText &text = *pane->text();
        text.set_read_only(false);
        text.clear();
        text.read_file(name);
    }
    pane->set_cursor_line(1);
}

// ---- running a diff command

int DaxDiff::diff_exec(const char *command, const char *left, const char *right)
{
    // A refused call returns 0 just as a started one does; running() tells whether a command is at
    // work.
    if (!left || !command || !*command || m_running)
        return 0;
    const QByteArray left_path = resolved(left);
    load_into(m_left, left_path.constData());
    // The temporary array from resolved lives until load_into returns, so the pointer is good for
    // this call only.
    load_into(m_right, right ? resolved(right).constData() : left_path.constData());
    // Remembered for diff_terminated: the right pane now holds a second copy of the left file and
    // becomes the changed text only once all hunks are known.
    m_apply_to_right = right == nullptr;
    m_left_title->setText(QString::fromLocal8Bit(left));
    // Without a right file the title is the left name with a mark: "a.txt" and "a.txt'".
    m_right_title->setText(right ? QString::fromLocal8Bit(right) : QString::fromLocal8Bit(left) + "'");
    return run_command(command);
}

int DaxDiff::run_command(const char *command)
{
    auto *child = new PipeCommand(command, true);
    child->set_working_directory(QFile::encodeName(m_working_directory.absolutePath()).toStdString());
    m_shell = std::make_unique<PipeShell>(child, true);
    // Drops what an earlier command may have left, so that it does not run into the first line of
    // this one.
    m_output_lines.clear();
    m_command_set = std::make_unique<DaxDiffSet>(false);
    // A plain pointer into m_command_set, which owns the set; diff_terminated clears the pointer
    // before it frees the set.
    m_diff_set = m_command_set.get();
    connect(m_shell.get(), &PipeShell::command_terminated, this, &DaxDiff::diff_terminated);
    connect(m_shell.get(), &PipeShell::data_received, this, &DaxDiff::diff_output);
    // Started only after both signals are connected, so that neither early output nor a quick end
    // is missed.
    m_shell->start();
    m_running = true;
    update_toolbar();
    return 0;
}

void DaxDiff::diff_output(const char *chunk)
{
    // No set is being filled once diff_terminated has run; later output is dropped.
    if (!m_diff_set || !chunk)
        return;
    m_output_lines.take(chunk, [this](const char *line) { m_diff_set->parse_line(line); });
}

void DaxDiff::diff_stop()
{
    // Only asks the shell to stop. m_running and the set stay as they are until command_terminated
    // brings diff_terminated.
    if (m_shell)
        m_shell->stop();
}

void DaxDiff::diff_terminated()
{
    m_shell.reset();
    m_running = false;
    if (m_diff_set) {
        // The order is fixed: the last output goes to the parser, then the set is closed, then the
        // hunks change the right text, and only then are both texts aligned. build_diff_info
        // expects the inserted lines to be in the right text already.
        m_output_lines.finish([this](const char *line) { m_diff_set->parse_line(line); });
        m_diff_set->finish();
        m_diff_set->dump();
        if (m_apply_to_right)
            apply_diff_to_right_text();
        build_diff_info();
    }
    m_diff_set = nullptr;
    m_command_set.reset();
    update_toolbar();
}

// ---- a finished comparison

int DaxDiff::set_diffset(DaxDiffSet *set)
{
    if (!set || !set->left_file())
        return -1;
    // Borrowed for this call, because apply_diff_to_right_text and build_diff_info read the set
    // from the member. It is cleared below, so no pointer to the caller's set remains.
    m_diff_set = set;
    load_into(m_left, set->left_file());
    if (set->file_type())
        m_left->set_file_type(set->file_type());
    m_left->text()->set_read_only(false);
    if (set->left_title())
        m_left->set_display_name(set->left_title());

    // With one file both panes start from the left text and the hunks make the right one. The
    // names are used as the set gives them, not through resolved as in diff_exec.
    load_into(m_right, set->right_file() ? set->right_file() : set->left_file());
    if (!set->right_file())
        apply_diff_to_right_text();
    m_right->text()->set_read_only(false);
    if (set->right_title())
        m_right->set_display_name(set->right_title());
    if (set->file_type())
        m_right->set_file_type(set->file_type());
    build_diff_info();

    // The set's title wins, then the file name; with neither the label is empty.
    auto title = [](const char *title, const char *file) {
        return QString::fromLocal8Bit(title ? title : file ? file : "");
    };
    m_left_title->setText(title(set->left_title(), set->left_file()));
    m_right_title->setText(title(set->right_title(), set->right_file()));
    m_diff_set = nullptr;
    return 0;
}

void DaxDiff::skip_hunk(const DaxDiffHunk &hunk, const char *where)
{
    emit message_logged(QString("DaxDiff: %1 hunk at line %2 (delete %3, insert %4) lies beyond the %5 and is skipped")
                            .arg(hunk.type_name())
                            .arg(hunk.start)
                            .arg(hunk.delete_count)
                            .arg(hunk.insert_count())
                            .arg(where));
}

void DaxDiff::apply_diff_to_right_text()
{
    if (!m_diff_set || !m_right->text())
        return;
    // The text stays writable afterwards; build_diff_info locks it.
    m_right->text()->set_read_only(false);
    m_diff_set->apply_to(*m_right->text(), [this](const DaxDiffHunk &hunk) { skip_hunk(hunk, "text"); });
}

// left_at and right_at are file lines counted with the fillers already in. Each case checks its
// ranges before it changes a line or a fill count, so after false the later hunks still land in
// the right places.
bool DaxDiff::mark_hunk(const DaxDiffHunk &hunk, int left_at, int right_at, int &left_fill, int &right_fill)
{
    BuildingText left(*m_left->text());
    BuildingText right(*m_right->text());
    // For a reversed set the colours for deleted and inserted lines change places; modified lines
    // keep theirs.
    const bool reversed = m_diff_set->reversed();
    const int deleted = hunk.delete_count, inserted = hunk.insert_count();
    // count empty filler lines after a file line.
    auto fill = [](BuildingText &text, int after, int count, int &filled) {
        // With after at 0 this is the begin-of-file line, so the fillers come before the first
        // file line.
        text->cursor_line(text_line(after));
        text->insert_lines(count, "", true);
        filled += count;
    };
    // count lines coloured from a file line, the first with a diff mark.
    auto colour = [](BuildingText &text, int first, int count, int value) {
        // Must follow fill for the same hunk, since count takes in the filler lines.
        text->cursor_line(text_line(first));
        text->set_diff_color(count, value);
        text->set_diff_mark(text_line(first));
    };
    switch (hunk.type) {
    case DaxDiffHunk::Delete: {
        // right_at may be one past the last line, for lines deleted at the end of the file.
        // Subtracting from the line count avoids a sum of left_at and deleted that could overflow.
        if (left_at < 1 || deleted > left.lines() - left_at + 1 || right_at < 1 || right_at > right.lines() + 1)
            return false;
        const int value = reversed ? kInsertedColour : kDeletedColour;
        fill(right, right_at - 1, deleted, right_fill);
        colour(right, right_at, deleted, value);
        colour(left, left_at, deleted, value);
        return true;
    }
    case DaxDiffHunk::Insert: {
        if (left_at < 0 || left_at > left.lines() || right_at < 0 || inserted > right.lines() - right_at)
            return false;
        const int value = reversed ? kDeletedColour : kInsertedColour;
        fill(left, left_at, inserted, left_fill);
        colour(left, left_at + 1, inserted, value);
        colour(right, right_at + 1, inserted, value);
        return true;
    }
    case DaxDiffHunk::Modify: {
        if (left_at < 1 || deleted > left.lines() - left_at + 1 || right_at < 1 ||
            inserted > right.lines() - right_at + 1)
            return false;
        if (inserted > deleted)
            fill(left, left_at + deleted - 1, inserted - deleted, left_fill);
        else if (deleted > inserted)
            fill(right, right_at + inserted - 1, deleted - inserted, right_fill);
        const int count = std::max(inserted, deleted);
        colour(left, left_at, count, kModifiedColour);
        colour(right, right_at, count, kModifiedColour);
        return true;
    }
    default:
        return false;
    }
}

void DaxDiff::build_diff_info()
{
    if (!m_diff_set || !m_left->text() || !m_right->text())
        return;
    const std::vector<DaxDiffHunk> &hunks = m_diff_set->hunks();
    // A hunk beyond the left text (output about another file) has no place
    // here and moves nothing.
    const int left_lines = m_left->text()->line_count() - 1;
    // left_lines was read before any filler went in, because hunk.start counts the lines of the
    // plain file.
    auto fits_left = [left_lines](const DaxDiffHunk &hunk) {
        if (hunk.type == DaxDiffHunk::Insert)
            return hunk.start >= 0 && hunk.start <= left_lines;
        return hunk.start >= 1 && hunk.delete_count <= left_lines - hunk.start + 1;
    };
    // In file order (an ed script lists its changes from the end): a hunk's
    // right place is its left one moved by what the hunks above it changed in
    // the line count, and both move by the filler lines put in above them.
    // Marks are then only ever added below the others, which keeps their
    // sorted lists cheap to grow.
    const bool ed_script = m_diff_set->diff_type() == DaxDiffSet::Sed;
    const size_t count = hunks.size();
    long long offset = 0;
    int left_fill = 0, right_fill = 0;
    for (size_t visited = 0; visited < count; ++visited) {
        const DaxDiffHunk &hunk = hunks[ed_script ? count - 1 - visited : visited];
        const long long right_at = hunk.start + offset + right_fill;
        // Tested in this order: the hunk must fit the plain left text, then right_at must fit an
        // int with room for the small sums in mark_hunk, and only then may mark_hunk change the
        // texts.
        if (!fits_left(hunk) || right_at < INT_MIN / 2 || right_at > INT_MAX / 2 ||
            !mark_hunk(hunk, hunk.start + left_fill, int(right_at), left_fill, right_fill)) {
            skip_hunk(hunk, "texts");
            continue;
        }
        // Reached only for hunks that were placed; a skipped one must not shift those after it.
        offset += hunk.insert_count() - hunk.delete_count;
    }
    for (DaxEditorIO *pane : {m_left, m_right}) {
        DaxText &text = *pane->text();
        // Fillers and applied hunks are not the user's edits, so the texts count as unmodified.
        // The cursor goes back to the top because marking left it at the last hunk.
        text.clear_modified();
        text.set_read_only(true);
        pane->set_cursor_line(1);
        pane->update();
    }
}

// ---- commands of the current pane

void DaxDiff::load()
{
    if (!m_current)
        return;
    const QString name = QFileDialog::getOpenFileName(this, "Load", m_working_directory.absolutePath());
    if (name.isEmpty())
        return;
    QFile file(name);
    // Opened only to see whether it can be read, so that a failure is reported before the pane
    // gives up its present text.
    if (!file.open(QIODevice::ReadOnly)) {
        dax_message_box(this, "Error", "Unable to open file `" + name + "` for reading !", {"OK"});
        return;
    }
    file.close();
    load_file(QFile::encodeName(name).constData());
}

void DaxDiff::load_file(const char *name)
{
    if (!name || !m_current)
        return;
    // Fills just the current pane and places no hunks or fillers.
    load_into(m_current, name);
    m_current->text()->set_read_only(true);
    update_toolbar();
}

void DaxDiff::write_config()
{
    dax_settings().get_or_add_group("DiffDefaults")->write_rect("geometry", geometry());
}

void DaxDiff::search()
{
    if (!m_current)
        return;
    if (!m_search_dialog) {
        m_search_dialog = new DaxSearchDialog(this);
        m_search_dialog->setObjectName("search_dialog");
        connect(m_search_dialog, &DaxSearchDialog::search, m_current, &DaxEditorIO::search_text);
    }
    // show alone would leave a dialog that is already open behind other windows.
    m_search_dialog->show();
    m_search_dialog->raise();
    m_search_dialog->activateWindow();
}

// The way of all mark and step slots into the current pane. The toolbar is refreshed afterwards
// because a command may move the cursor or change marks, on which its buttons depend.
int DaxDiff::run_pane_command(const char *command)
{
    if (m_current)
        m_current->execute_key_command(command);
    update_toolbar();
    return 0;
}

int DaxDiff::block_mark_edge()
{
    return run_pane_command("block-mark()");
}

int DaxDiff::block_mark_line()
{
    return run_pane_command("block-mark-line()");
}

int DaxDiff::block_unmark()
{
    return run_pane_command("block-unmark()");
}

int DaxDiff::diffmark_next()
{
    return run_pane_command("diffmark-next()");
}

int DaxDiff::diffmark_prev()
{
    return run_pane_command("diffmark-prev()");
}

int DaxDiff::bookmark_next()
{
    return run_pane_command("bookmark-next()");
}

int DaxDiff::bookmark_prev()
{
    return run_pane_command("bookmark-prev()");
}

int DaxDiff::bookmark_toggle()
{
    return run_pane_command("bookmark-toggle()");
}

// ---- state

void DaxDiff::display_filename(const char *name, bool)
{
    // A null and an empty name both count as no text. The flag of the signal is not used, but the
    // parameter is needed to match it.
    const bool named = name && *name;
    const QString caption = QString("DaxDiff, ") + (named ? QString::fromLocal8Bit(name) : QString("<No Text>"));
    setWindowTitle(caption);
    setWindowIconText(caption);
    m_file_type_box->setEnabled(named);
}

// Runs before a menu opens and also from update_toolbar: a disabled action ignores its shortcut,
// so Alt+B must be enabled without a menu having been opened.
void DaxDiff::update_menu_items()
{
    const bool pane = m_current != nullptr;
    m_mark_block_item->setEnabled(pane);
    m_mark_line_item->setEnabled(pane);
    m_search_item->setEnabled(pane);
}

void DaxDiff::update_toolbar()
{
    DaxText *text = m_current ? m_current->text() : nullptr;
    const bool named = text && text->file_name();
    const int line = text ? text->cursor_line() : 0;
    m_mark_block_tool->setEnabled(named);
    m_mark_line_tool->setEnabled(named);
    m_bookmark_toggle_tool->setEnabled(named);
    m_unmark_tool->setEnabled(text && text->block_kind() != DaxNoBlock);
    m_bookmark_prev_tool->setEnabled(text && text->first_bookmark() >= 1 && text->first_bookmark() < line);
    m_bookmark_next_tool->setEnabled(text && text->last_bookmark() > line);
    m_diffmark_prev_tool->setEnabled(text && text->first_diff_mark() >= 1 && text->first_diff_mark() < line);
    m_diffmark_next_tool->setEnabled(text && text->last_diff_mark() > line);
    m_file_type_box->setEnabled(named);
    if (m_current) {
        const int index = m_file_type_box->findText(m_current->file_type_name());
        // A type that is not in the list gives -1, and the box keeps what it shows.
        if (index >= 0)
            m_file_type_box->setCurrentIndex(index);
    }
    update_menu_items();
}

void DaxDiff::window_activated(DaxEditorIO *pane)
{
    // The only place that sets the current pane; before the first activation it is null and the
    // pane commands do nothing.
    m_current = pane;
    update_toolbar();
}

void DaxDiff::keyPressEvent(QKeyEvent *event)
{
    if (!m_current) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    // The keymap is asked first, so a key bound to a command does not also type its character.
    const char *command = m_keymap ? m_keymap->command_for_key(event->key(), int(event->modifiers())) : nullptr;
    // Typed text is 8-bit, as in the panes.
    const QString text = event->text();
    // Text of more than one unit counts as 0 and goes to the base class, as do control characters.
    // U+00E9 becomes the single byte 0xE9, while U+20AC is above 255 and is not typed.
    const ushort code = text.size() == 1 ? text[0].unicode() : 0;
    const char typed[2] = {char(code), 0};
    if (command)
        m_current->execute_key_command(command);
    else if (code >= 32 && code != 127 && code <= 255)
        m_current->execute_key_command(typed);
    else
        QMainWindow::keyPressEvent(event);
}

void DaxDiff::closeEvent(QCloseEvent *event)
{
    // Saved before the base class handles the close, while the window still has its place on
    // screen.
    write_config();
    QMainWindow::closeEvent(event);
}
