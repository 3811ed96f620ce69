#include "editor/dax_main.h"

#include "editor/view/dax_file_names.h"
#include "editor/dax_message_log.h"
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_clip_text.h"
#include "editor/text/dax_text.h"
#include "editor/text/dax_utf8.h"
#include "editor/tools/dax_diff_set.h"
#include "editor/tools/pipe_shell.h"
#include "editor/view/dax_command_line.h"
#include "editor/view/dax_config_dialog.h"
#include "editor/view/dax_document_list.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_keymap.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_print_dialog.h"
#include "editor/view/dax_search_dialogs.h"
#include "editor/view/dax_settings.h"
#include "settings/debug_trace.h"
#include "settings/file_stamp.h"
#include "settings/qtb_config.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QKeyEvent>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int &created_main_windows()
{
    static int count = 0;
    return count;
}

// The group for reading: a missing one reads as empty, so every key takes its default.
QtbConfigGroup &read_group(const char *name)
{
    static QtbConfigGroup empty;
    QtbConfigGroup *group = dax_settings().get_group(name);
    return group ? *group : empty;
}

QtbConfigGroup &write_group(const char *name)
{
    return *dax_settings().get_or_add_group(name);
}

const QRect default_geometry(50, 50, 800, 800);

QString document_group_name(int n)
{
    return QString::asprintf("document_%d", n);
}

QString name_of(const DaxEditorIO *document)
{
    const char *name = document->file_name();
    return name ? QString::fromLocal8Bit(name) : QString();
}

bool has_wildcard(const QString &name)
{
    return name.contains('*') || name.contains('?') || name.contains('[') || name.contains(']');
}

QSize desktop_size()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

QIcon two_colour_icon()
{
    QPixmap icon(32, 32);
    icon.fill(Qt::white);
    QPainter painter(&icon);
    painter.setPen(QPen(Qt::darkBlue, 3));
    painter.drawRect(5, 4, 21, 24);
    painter.drawLine(10, 11, 21, 11);
    painter.drawLine(10, 17, 21, 17);
    painter.drawLine(10, 23, 17, 23);
    return QIcon(icon);
}

QIcon document_icon()
{
    QPixmap icon(12, 16);
    icon.fill(Qt::white);
    QPainter painter(&icon);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 11, 15);
    painter.fillRect(8, 1, 3, 3, Qt::gray);
    const QColor lines[] = {Qt::darkBlue, Qt::darkGreen, Qt::darkRed, Qt::blue};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(2, 5 + 2 * i, 7 - i, 1, lines[i]);
    return QIcon(icon);
}

// The key of a keymap code as a key sequence of the toolkit.
QKeySequence key_sequence(uint32_t code)
{
    int key = int(code & 0x01ffffff);
    if (code & dax_keys::Shift)
        key |= Qt::SHIFT;
    if (code & dax_keys::Control)
        key |= Qt::CTRL;
    if (code & dax_keys::Alt)
        key |= Qt::ALT;
    if (code & dax_keys::Meta)
        key |= Qt::META;
    return QKeySequence(key);
}

// Whether a save under the name can succeed, tried without touching the
// file: an existing file must be writable (where its folder takes no new
// file it is written in place), a new one needs a folder that takes it.
bool can_write(const QString &name)
{
    const QByteArray file = QFile::encodeName(name);
    if (QFileInfo::exists(name))
        return access(file.constData(), W_OK) == 0;
    const QByteArray folder = QFile::encodeName(QFileInfo(name).absolutePath());
    return access(folder.constData(), W_OK | X_OK) == 0;
}

} // namespace

// A maximised document keeps its own title bar: without it the workspace
// would merge the document's name into the main window's caption and its
// buttons into the menu bar.
class DocumentFrameStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *answer) const override
    {
        if (hint == SH_Workspace_FillSpaceOnMaximize)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

DaxMain::DaxMain(QWidget *parent) : QMainWindow(parent), m_working_directory(QDir::current())
{
    ++created_main_windows();
    setObjectName("DaxMain");
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    m_log = new QtMessageLog(512);
    DaxSyntaxRegistry::build();
    setWindowIcon(two_colour_icon());
    setWindowIconText("Dax");

    m_vertical_splitter = new QSplitter(Qt::Vertical, this);
    m_vertical_splitter->setObjectName("vertical_splitter");
    m_horizontal_splitter = new QSplitter(Qt::Horizontal, m_vertical_splitter);
    m_horizontal_splitter->setObjectName("horizontal_splitter");
    m_workspace = new QMdiArea(m_horizontal_splitter);
    m_workspace->setObjectName("workspace");
    m_frame_style = new DocumentFrameStyle;
    m_frame_style->setParent(this);
    m_horizontal_splitter->setStretchFactor(0, 1);
    m_vertical_splitter->setStretchFactor(0, 1);
    setCentralWidget(m_vertical_splitter);
    make_menus();
    make_context_menus();
    make_tool_bar();
    make_status_bar();

    QtbConfigGroup &defaults = read_group("defaults");
    if (defaults.read_bool("document_window_visible", true))
        show_document_list();
    if (defaults.read_bool("message_window_visible", true))
        show_message_window();

    connect(this, &DaxMain::text_count_changed, this, &DaxMain::update_document_list);
    connect(this, &DaxMain::text_count_changed, this, &DaxMain::update_window_menu);
    connect(this, &DaxMain::text_count_changed, this, &DaxMain::update_window_title);
    connect(this, &DaxMain::text_count_changed, this, &DaxMain::update_menu_items);
    connect(this, &DaxMain::text_count_changed, this, &DaxMain::update_toolbar);
    update_window_menu();
    update_window_title();
    update_menu_items();
    update_toolbar();

    setGeometry(clamp_to_desktop(defaults.read_rect("geometry", default_geometry), desktop_size()));
    read_configuration();
    connect(this, &DaxMain::working_directory_changed, m_directory_label, &QLabel::setText);
    emit working_directory_changed(m_working_directory.absolutePath());

    m_activation_timer.setSingleShot(true);
    m_activation_timer.setInterval(50);
    connect(&m_activation_timer, &QTimer::timeout, this, &DaxMain::activate_scheduled);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &DaxMain::clipboard_changed);
}

DaxMain::~DaxMain()
{
    // The documents report their end to this window: silence them first.
    for (DaxEditorIO *document : m_documents) {
        disconnect(document, nullptr, this, nullptr);
        delete frame_of(document);
    }
    m_documents.clear();
    // A command still running is ended without reporting to this window.
    if (m_shell) {
        disconnect(m_shell, nullptr, this, nullptr);
        delete m_shell;
    }
    if (m_message_window)
        disconnect(m_log, nullptr, m_message_window, nullptr);
    delete m_log;
}

int DaxMain::main_window_count()
{
    return created_main_windows();
}

QRect DaxMain::clamp_to_desktop(const QRect &rect, const QSize &desktop)
{
    QRect placed = rect;
    if (placed.x() + placed.width() > desktop.width())
        placed.moveLeft(desktop.width() - 20 - placed.width());
    if (placed.y() + placed.height() > desktop.height())
        placed.moveTop(desktop.height() - 20 - placed.height());
    if (placed.x() < 0)
        placed.moveLeft(20);
    if (placed.y() < 0)
        placed.moveTop(20);
    return placed;
}

void DaxMain::read_configuration()
{
    for (DaxEditorIO *document : m_documents)
        document->read_configuration();
    // The key that toggles the command line is the keymap's, and follows it.
    for (QShortcut *shortcut : findChildren<QShortcut *>(QString(), Qt::FindDirectChildrenOnly))
        delete shortcut;
    const DaxKeymap *keymap = DaxKeymaps::find_or_fallback(read_group("global").read_string("keymap", "Windows"));
    m_command_line_keys = {QKeySequence(Qt::Key_Escape)};
    if (const uint32_t code = keymap ? keymap->key_for_command("toggle-commandline-text()") : 0)
        m_command_line_keys.append(key_sequence(code));
    for (const QKeySequence &key : m_command_line_keys)
        connect(new QShortcut(key, this), &QShortcut::activated, this, &DaxMain::toggle_text_command_line);
    bind_keymap_keys();
}

void DaxMain::bind_keymap_keys()
{
    const DaxKeymap *keymap = DaxKeymaps::find_or_fallback(read_group("global").read_string("keymap", "Windows"));
    const auto key_of = [keymap](const char *command) {
        const uint32_t code = keymap ? keymap->key_for_command(command) : 0;
        return code ? key_sequence(code) : QKeySequence();
    };
    m_next_text->setShortcut(key_of("shortcut-text-next()"));
    m_previous_text->setShortcut(key_of("shortcut-text-prev()"));
}

QMdiSubWindow *DaxMain::frame_of(const DaxEditorIO *document) const
{
    return document ? qobject_cast<QMdiSubWindow *>(document->parentWidget()) : nullptr;
}

void DaxMain::set_working_directory(const QString &path)
{
    m_working_directory = QDir(path);
    QDir::setCurrent(m_working_directory.absolutePath());
    emit working_directory_changed(m_working_directory.absolutePath());
}

void DaxMain::open_arguments(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        restore_workspace_state();
        return;
    }
    for (const QString &argument : arguments) {
        if (argument.size() >= 2 && argument[0] == '+' && argument[1].isDigit())
            jump_to_line(argument.mid(1).toUInt());
        else
            load_files(argument.toLocal8Bit().constData(), false);
    }
}

void DaxMain::jump_to_line(unsigned int line)
{
    if (line != 0 && m_active)
        m_active->jump_to_line(int(line));
}

// ---- opening documents

DaxEditorIO *DaxMain::load_file(const QString &name)
{
    return load_file(name, false, 8);
}

DaxEditorIO *DaxMain::load_file(const QString &name, bool placed)
{
    return load_file(name, placed, 8);
}

DaxEditorIO *DaxMain::load_file(const QString &name, bool placed, int tab_width)
{
    if (name.isEmpty())
        return nullptr;
    // File names differ by case on this file system: only the same name is the same file.
    for (DaxEditorIO *document : m_documents) {
        if (name_of(document) == name) {
            activate(document);
            return document;
        }
    }
    if (has_wildcard(name))
        return nullptr;
    const QFileInfo file(name);
    if (file.exists() && !file.isReadable()) {
        dax_message_box(this, "Error", "Unable to read file `" + name + "`!", {"Ok"});
        return nullptr;
    }
    if (!file.exists() && dax_message_box(this, "Warning", "Open new file `" + name + "` ?", {"YES", "NO"}) != 0)
        return nullptr;
    // A named pipe or a device is read while the window answers its user,
    // which may take its time: from the event loop, where no caller's window
    // can go while the read waits. Its document comes when the read ends.
    struct stat facts
    {};
    const bool stream = ::stat(QFile::encodeName(name).constData(), &facts) == 0 &&
        (S_ISFIFO(facts.st_mode) || S_ISCHR(facts.st_mode));
    if (stream) {
        if (!m_streams_read.contains(name))
            QTimer::singleShot(0, this, [=] { open_document(name, placed, tab_width, true); });
        return nullptr;
    }
    return open_document(name, placed, tab_width, false);
}

DaxEditorIO *DaxMain::open_document(const QString &name, bool placed, int tab_width, bool stream)
{
    if (m_streams_read.contains(name))
        return nullptr;
    auto *document = new DaxEditorIO;
    document->setObjectName("document");
    connect_document(document);
    QtbConfigGroup &global = read_group("global");
    document->set_display_shaded_lines(global.read_bool("display_shaded_lines", false));
    document->set_display_crosshair(global.read_bool("display_crosshair", false));
    document->set_display_line_numbers(global.read_bool("display_line_numbers", false));
    document->set_display_tabs(global.read_bool("display_tabs", true));
    document->set_persistent_selection(global.read_bool("persistent_selection", false));
    document->set_stream_selection(global.read_bool("stream_selection", true));

    // The document joins the window once its text is read: while a pipe is
    // waited for, the user works on in the others, and a close of the
    // window gives the read up first. A pipe or a device given up on (no
    // program wrote it, or one writes without end) opens no document: its
    // message says why.
    const auto answer = [this] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return !m_close_after_reads;
    };
    if (stream)
        m_streams_read.append(name);
    const int read = document->open_text(name.toLocal8Bit().constData(), tab_width,
                                         stream ? std::function<bool()>(answer) : std::function<bool()>());
    if (stream) {
        m_streams_read.removeOne(name);
        if (m_close_after_reads && m_streams_read.isEmpty()) {
            m_close_after_reads = false;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }
    if (read == DaxText::kStreamGivenUp) {
        delete document;
        return nullptr;
    }
    QMdiSubWindow *frame = m_workspace->addSubWindow(document);
    frame->setStyle(m_frame_style);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    m_documents.append(document);
    m_active = document;
    frame->setWindowIcon(document_icon());
    document->setWindowTitle(name);
    if (!placed) {
        frame->resize(width() * 2 / 3, height() * 2 / 3);
        if (global.read_bool("open_document_windows_maximized", true))
            frame->showMaximized();
        if (QString(document->file_mode_name()).compare("BINARY", Qt::CaseInsensitive) == 0)
            dax_message_box(this, "Warning",
                            "File `" + name +
                                "` contains NULL bytes or lines in mixed DOS/UNIX mode.\nFile mode is set to BINARY. "
                                "File can NOT be SAVED unless you have changed the file mode !",
                            {"Ok"});
    }
    frame->show();
    activate(document);
    document->update_status();
    emit text_count_changed();
    return document;
}

void DaxMain::connect_document(DaxEditorIO *document)
{
    connect(document, &DaxEditorIO::filename_changed, this, &DaxMain::update_window_title);
    connect(document, &DaxEditorIO::filename_changed, this, &DaxMain::update_document_list);
    connect(document, &DaxEditorIO::insert_mode_changed, m_insert_label, &QLabel::setText);
    connect(document, &DaxEditorIO::cursor_x_pos_changed, m_column_label,
            [this](int column) { m_column_label->setNum(column); });
    connect(document, &DaxEditorIO::cursor_y_pos_changed, m_line_label,
            [this](int line) { m_line_label->setNum(line); });
    connect(document, &DaxEditorIO::cursor_y_pos_changed, this, &DaxMain::update_toolbar);
    connect(document, &DaxEditorIO::selection_type_changed, this, &DaxMain::update_toolbar);
    connect(document, &DaxEditorIO::selection_type_changed, this, &DaxMain::update_menu_items);
    connect(document, &DaxEditorIO::text_status_changed, this, &DaxMain::update_menu_items);
    connect(document, &DaxEditorIO::text_status_changed, this, &DaxMain::update_toolbar);
    connect(document, &DaxEditorIO::line_count_changed, m_count_label,
            [this](int count) { m_count_label->setNum(count); });
    connect(document, &DaxEditorIO::window_activated, this, &DaxMain::window_activated);
    connect(document, &DaxEditorIO::save_as_requested, this, [this, document] {
        activate(document);
        save_as();
    });
    connect(document, &DaxEditorIO::window_closed, this, &DaxMain::window_closed);
    connect(document, &DaxEditorIO::text_status_changed, this, &DaxMain::document_list_set_active_item);
    connect(document, &DaxEditorIO::text_status_changed, this, &DaxMain::update_window_menu);
    connect(document, &DaxEditorIO::goto_next_text, this, &DaxMain::text_next);
    connect(document, &DaxEditorIO::goto_prev_text, this, &DaxMain::text_prev);
    connect(document, &DaxEditorIO::message_display, statusBar(), &QStatusBar::showMessage);
    connect(document, &DaxEditorIO::message_clear, statusBar(), &QStatusBar::clearMessage);
    connect(document, &DaxEditorIO::double_click_on_cursor_line, this, &DaxMain::handle_double_click);
    connect(document, &DaxEditorIO::right_button_clicked, this, &DaxMain::display_context_menu_document_window);
}

void DaxMain::load_files(const char *name)
{
    load_files(name, false);
}

// keep_base chooses the base folder of a name with a drive; Linux names have none.
void DaxMain::load_files(const char *name, bool)
{
    const QString given = QString::fromLocal8Bit(name ? name : "");
    if (given.isEmpty())
        return;
    const QFileInfo parts(given);
    const QString filter = parts.fileName();
    const QDir folder(m_working_directory.absoluteFilePath(parts.path()));
    QStringList paths;
    if (has_wildcard(filter)) {
        const QFileInfoList matches = folder.entryInfoList(
            {filter}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::CaseSensitive, QDir::Name);
        for (const QFileInfo &match : matches)
            paths.append(match.absoluteFilePath());
    } else {
        paths.append(QDir::cleanPath(folder.absoluteFilePath(filter)));
    }
    for (QString path : paths) {
        const QFileInfo entry(path);
        if (entry.isSymLink()) {
            const QString target = entry.canonicalFilePath();
            path = target.isEmpty() ? entry.symLinkTarget() : target;
        }
        if (QFileInfo(path).isDir())
            continue;
        // A further pass only when the last one changed the name.
        for (int pass = 0; pass < 2; ++pass) {
            std::string normal = path.toLocal8Bit().toStdString();
            if (path.contains(".lnk") || path.contains(".LNK")) {
                debug_trace(".lnk-file [%s] detected\n", normal.c_str());
                std::string target;
                if (resolve_shortcut(this, normal, target)) {
                    normal = target;
                    debug_trace("resolve_shortcut: [%s]\n", normal.c_str());
                }
            }
            if (normal.find('~') != std::string::npos) {
                debug_trace("short pathname [%s] detected\n", normal.c_str());
                normal = get_long_path_name(normal);
                debug_trace("get_long_path_name: [%s]\n", normal.c_str());
            }
            const QString normalised = QString::fromLocal8Bit(normal.c_str());
            if (normalised == path)
                break;
            path = normalised;
        }
        if (path == dax_settings().file_name())
            dax_message_box(this, "Warning",
                            "File '" + path + "' is the Dax config file.\n Please do not edit with Dax !!!", {"Ok"});
        load_file(path);
    }
}

void DaxMain::load()
{
    const QStringList names = QFileDialog::getOpenFileNames(this, "Load", m_working_directory.absolutePath(),
                                                            DaxSyntaxRegistry::filter_text());
    for (const QString &name : names) {
        if (!name.isEmpty())
            load_file(name);
    }
}

void DaxMain::new_text()
{
    load_file("unknown.txt");
}

// ---- saving

void DaxMain::save_all()
{
    // The modified texts only: the others stay as they are on disc, with their times.
    for (DaxEditorIO *document : m_documents) {
        if (document->modified())
            document->save_text();
    }
}

void DaxMain::save_as()
{
    if (!m_active)
        return;
    const QString name =
        QFileDialog::getSaveFileName(this, "Save As", m_working_directory.absolutePath(),
                                     DaxSyntaxRegistry::filter_text(), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!name.isEmpty())
        save_as_file(name);
}

int DaxMain::save_as_file(const QString &name)
{
    if (!m_active)
        return -1;
    if (QFileInfo::exists(name)) {
        // A link there is named, as the save's own question names it.
        const FileStamp none, seen = FileStamp::of(name);
        const QString question = dax_overwrite_question(name, none.link_put_since(seen), none.writes_through_link(seen));
        if (dax_message_box(this, "Warning", question, {"YES", "NO"}) != 0)
            return -1;
    }
    // Tested without opening it for writing, which would empty the file
    // when the save then fails.
    if (!can_write(name)) {
        dax_message_box(this, "Error", "Unable to open file `" + name + "` for writing !", {"Ok"});
        return -1;
    }
    const int result = m_active->save_text_as(name.toLocal8Bit().constData());
    update_document_list();
    update_window_title();
    return result;
}

void DaxMain::set_file_type(const QString &type)
{
    if (m_active)
        m_active->set_file_type(type);
    update_toolbar();
}

void DaxMain::set_file_mode(const QString &mode)
{
    if (m_active)
        m_active->set_file_mode(mode);
    update_toolbar();
}

// ---- the active document and the order of the documents

void DaxMain::activate(DaxEditorIO *document)
{
    m_active = document;
    m_to_activate = document;
    m_activation_timer.start();
    update_toolbar();
    update_menu_items();
}

void DaxMain::activate_scheduled()
{
    DaxEditorIO *document = m_to_activate;
    m_to_activate = nullptr;
    if (!document || !m_documents.contains(document))
        return;
    if (QMdiSubWindow *frame = frame_of(document)) {
        m_workspace->setActiveSubWindow(frame);
        frame->raise();
    }
    document->setFocus();
}

void DaxMain::window_activated(DaxEditorIO *window)
{
    if (!m_documents.contains(window))
        return;
    m_active = window;
    update_toolbar();
    update_menu_items();
    update_window_title();
    document_list_set_active_item();
}

void DaxMain::window_closed(DaxEditorIO *window)
{
    const int place = int(m_documents.indexOf(window));
    if (place >= 0)
        m_documents.removeAt(place);
    if (m_active == window)
        m_active = m_documents.isEmpty() ? nullptr : m_documents.value(place > 0 ? place - 1 : 0);
    emit text_count_changed();
}

void DaxMain::text_next()
{
    if (m_documents.isEmpty())
        return;
    const int place = int(m_documents.indexOf(m_active));
    activate(m_documents[(place + 1) % m_documents.size()]);
    document_list_set_active_item();
}

void DaxMain::text_prev()
{
    if (m_documents.isEmpty())
        return;
    const int place = int(m_documents.indexOf(m_active));
    activate(m_documents[place <= 0 ? m_documents.size() - 1 : place - 1]);
    document_list_set_active_item();
}

void DaxMain::select_text(const QString &name)
{
    for (DaxEditorIO *document : m_documents) {
        if (name_of(document) == name) {
            activate(document);
            return;
        }
    }
}

void DaxMain::text_up()
{
    const int place = int(m_documents.indexOf(m_active));
    if (place > 0) {
        m_documents.move(place, place - 1);
        update_document_list();
    }
}

void DaxMain::text_down()
{
    const int place = int(m_documents.indexOf(m_active));
    if (place >= 0 && place + 1 < m_documents.size()) {
        m_documents.move(place, place + 1);
        update_document_list();
    }
}

void DaxMain::on_menu_id(int id)
{
    const int place = id - FirstDocumentId;
    if (place >= 0 && place < ListedDocuments && place < m_documents.size())
        activate(m_documents[place]);
}

void DaxMain::update_window_menu()
{
    for (QAction *action : m_window_menu->actions()) {
        if (action->data().toInt() >= FirstDocumentId)
            delete action;
    }
    for (int i = 0; i < m_documents.size(); ++i) {
        if (i == ListedDocuments) {
            QAction *more = m_window_menu->addAction("...", this, &DaxMain::show_document_list);
            more->setData(FirstDocumentId + ListedDocuments);
            break;
        }
        const DaxEditorIO *document = m_documents[i];
        const int id = FirstDocumentId + i;
        QAction *entry = m_window_menu->addAction(name_of(document) + (document->modified() ? " *" : ""), this,
                                                  [this, id] { on_menu_id(id); });
        entry->setData(id);
    }
}

void DaxMain::update_window_title()
{
    QString name = "<No Text>";
    if (m_active && m_active->file_name()) {
        name = name_of(m_active);
        if (m_active->modified())
            name = "* " + name + " *";
    }
    const QString caption = QString("Dax%1, %2").arg(main_window_count()).arg(name);
    setWindowTitle(caption);
    setWindowIconText(caption);
    m_file_name_label->setText(name);
    if (m_active)
        m_active->setWindowTitle(name);
}

// ---- the document list and the message window

void DaxMain::update_document_list()
{
    if (!m_document_list)
        return;
    m_document_list->clear();
    for (const DaxEditorIO *document : m_documents) {
        if (document->file_name())
            m_document_list->add_item(name_of(document), document->file_type_name(), 0, 0, document->modified());
    }
    document_list_set_active_item();
}

void DaxMain::document_list_set_active_item()
{
    if (!m_document_list || !m_active || !m_active->file_name())
        return;
    const QString name = name_of(m_active);
    m_document_list->set_active_item(name);
    m_document_list->update_item_modified(name, m_active->modified());
    m_document_list->update_item_type(name, m_active->file_type_name());
}

void DaxMain::show_document_list()
{
    if (!m_document_list) {
        m_document_list = new DaxDocumentList(m_horizontal_splitter, "document_list");
        m_horizontal_splitter->insertWidget(0, m_document_list);
        m_horizontal_splitter->setStretchFactor(0, 0);
        m_horizontal_splitter->setStretchFactor(1, 1);
        connect(m_document_list, &DaxDocumentList::item_selected, this, &DaxMain::select_text);
        connect(m_document_list, &DaxDocumentList::text_up, this, &DaxMain::text_up);
        connect(m_document_list, &DaxDocumentList::text_down, this, &DaxMain::text_down);
        m_horizontal_splitter->setSizes({read_group("defaults").read_int("document_window_width", 120), 100});
    } else {
        m_document_list->raise();
    }
    m_document_list->show();
    update_document_list();
}

void DaxMain::show_message_window()
{
    if (m_message_window) {
        m_message_window->setVisible(m_message_window->isHidden());
        return;
    }
    m_message_window = new DaxEditorIO(m_vertical_splitter);
    m_message_window->setObjectName("message_window");
    m_message_window->open_text(nullptr);
    m_message_window->set_display_name("Program Output");
    m_message_window->disable_undo();
    m_message_window->set_write_lock(true);
    m_vertical_splitter->addWidget(m_message_window);
    m_vertical_splitter->setStretchFactor(1, 0);
    connect(m_log, &QtMessageLog::display_line, m_message_window, &DaxEditorIO::append_line);
    connect(m_log, &QtMessageLog::clear_display, m_message_window, &DaxEditorIO::clear);
    connect(m_message_window, &DaxEditorIO::double_click_on_cursor_line, this, &DaxMain::handle_double_click);
    connect(m_message_window, &DaxEditorIO::right_button_clicked, this, &DaxMain::display_context_menu_message_window);
    const int message_height = read_group("defaults").read_int("message_window_height", 180);
    m_vertical_splitter->setSizes({std::max(1, height() - message_height), message_height});
    m_message_window->show();
}

void DaxMain::keyPressEvent(QKeyEvent *event)
{
    if (m_command_line_keys.contains(QKeySequence(event->key() | int(event->modifiers())))) {
        toggle_text_command_line();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void DaxMain::toggle_text_command_line()
{
    const bool line_shown = m_command_line->isVisible();
    // The window's focus widget, also while the window is not active.
    if (m_active && focusWidget() == m_active && line_shown)
        m_command_line->setFocus();
    else if (m_active)
        m_active->setFocus();
    else if (line_shown)
        m_command_line->setFocus();
}

void DaxMain::clipboard_changed()
{
    // The change that the copy of a block makes keeps the block, with its
    // kind and shape, for the paste; text from elsewhere is pasted as it is.
    if (!dax_clipboard_holds_block())
        dax_block_buffer().reset();
}

// ---- drag and drop

void DaxMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void DaxMain::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                load_file(url.toLocalFile());
        }
    } else if (data->hasText() && m_active) {
        m_active->insert_characters(data->text());
    }
    event->acceptProposedAction();
}

// ---- workspace state

void DaxMain::restore_workspace_state()
{
    set_working_directory(read_group("defaults").read_string_utf8("working_directory", QDir::currentPath()));
    QtbConfigGroup &global = read_group("global");
    const bool childs_maximized = global.read_bool("childs_maximized", false);
    setGeometry(clamp_to_desktop(global.read_rect("geometry", default_geometry), desktop_size()));
    const int count = global.read_int("document_count", 0);
    write_group("global").write_int("document_count", 0);
    for (int n = 0; n < count; ++n) {
        QtbConfigGroup *group = dax_settings().get_group(document_group_name(n).toLatin1().constData());
        // A file gone since the last close is left out, without the new-file question.
        const QString name = group ? group->read_string_utf8("filename", QString()) : QString();
        if (!QFileInfo::exists(name))
            continue;
        DaxEditorIO *document = load_file(name, true, group->read_int("tabwidth", 8));
        if (!document)
            continue;
        QMdiSubWindow *frame = frame_of(document);
        const QRect placed = group->read_rect("geometry", QRect());
        if (placed.isValid()) {
            frame->resize(placed.size());
            frame->move(placed.topLeft());
        }
        if (group->read_bool("minimized", false))
            frame->showMinimized();
        const std::vector<int32_t> bookmarks = group->read_int_list("bookmarks", {});
        if (!bookmarks.empty())
            document->set_bookmarks(bookmarks);
        document->set_cursor_line(group->read_int("cursor_y_pos", 1));
        document->set_cursor_column(group->read_int("cursor_x_pos", 1));
    }
    if (childs_maximized) {
        QTimer::singleShot(0, this, [this] {
            if (QMdiSubWindow *frame = frame_of(m_active))
                frame->showMaximized();
        });
    }
}

bool DaxMain::ask_to_save_modified()
{
    QList<DaxEditorIO *> asked;
    for (DaxEditorIO *document : m_documents) {
        if (!document->modified())
            continue;
        if (QMdiSubWindow *frame = frame_of(document)) {
            m_workspace->setActiveSubWindow(frame);
            frame->raise();
        }
        document->setFocus();
        const int answer = document->ask(DaxEditorIO::SaveBeforeClosing, document->file_name());
        bool go_on = answer == DaxEditorIO::No || (answer == DaxEditorIO::Yes && document->save_text() == 0);
        if (answer == DaxEditorIO::No) {
            document->set_close_without_asking(true);
            asked.append(document);
        }
        if (!go_on) {
            // The next close asks about every one of them again.
            for (DaxEditorIO *refused : asked)
                refused->set_close_without_asking(false);
            return false;
        }
    }
    return true;
}

void DaxMain::write_workspace_state()
{
    write_group("global").write_int("document_count", int(m_documents.size()));
    bool any_maximized = false;
    for (int n = 0; !m_documents.isEmpty(); ++n) {
        DaxEditorIO *document = m_documents.first();
        QMdiSubWindow *frame = frame_of(document);
        QtbConfigGroup &group = write_group(document_group_name(n).toLatin1().constData());
        const bool minimized = frame && frame->isMinimized();
        any_maximized = any_maximized || (frame && frame->isMaximized());
        group.write_bool("minimized", minimized);
        if (frame && (minimized || any_maximized))
            frame->showNormal();
        if (frame)
            group.write_rect("geometry", frame->geometry());
        group.write_string_utf8("filename", name_of(document));
        const std::vector<int32_t> bookmarks = document->bookmarks();
        if (!bookmarks.empty())
            group.write_int_list("bookmarks", bookmarks);
        group.write_int("cursor_x_pos", document->cursor_column());
        group.write_int("cursor_y_pos", document->cursor_line());
        group.write_int("tabwidth", document->text() ? document->text()->tab_width() : 8);
        if (frame ? !frame->close() : !document->close())
            break;
        // Its window goes later, perhaps after this one: it reports to no one.
        disconnect(document, nullptr, this, nullptr);
        m_documents.removeFirst();
    }
    QtbConfigGroup &global = write_group("global");
    global.write_rect("geometry", geometry());
    global.write_bool("childs_maximized", any_maximized);
    QtbConfigGroup &defaults = write_group("defaults");
    defaults.write_rect("geometry", geometry());
    defaults.write_string_utf8("working_directory", m_working_directory.absolutePath());
    defaults.write_bool("document_window_visible", m_document_list && !m_document_list->isHidden());
    if (m_document_list)
        defaults.write_int("document_window_width", m_document_list->width());
    defaults.write_bool("message_window_visible", m_message_window && !m_message_window->isHidden());
    if (m_message_window)
        defaults.write_int("message_window_height", m_message_window->height());
}

void DaxMain::closeEvent(QCloseEvent *event)
{
    // A read of a pipe that waits holds this window on the call stack: it is
    // given up first, and the window closes after it.
    if (!m_streams_read.isEmpty()) {
        m_close_after_reads = true;
        event->ignore();
        return;
    }
    if (!ask_to_save_modified()) {
        event->ignore();
        return;
    }
    write_workspace_state();
    for (QDialog *dialog : std::initializer_list<QDialog *>{m_search_dialog, m_search_replace_dialog, m_printer_dialog,
                                                            m_config_dialog}) {
        if (dialog)
            dialog->close();
    }
    event->accept();
}
