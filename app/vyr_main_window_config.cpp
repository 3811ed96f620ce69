// The main window's side of the configuration file: the questions around
// save, save as, load, new and reopen, the window's own part of the file
// (its geometry and layout, the message window, the data windows), and the
// close check. The file itself is the configuration object's.
#include "app/vyr_main_window_config.h"

#include "app/shell/vyr_app_state.h"
#include "app/shell/vyr_measurement.h"
#include "app/vyr_main.h"
#include "app/vyr_main_widgets.h"
#include "app/vyr_shell_dialogs.h"
#include "settings/qtb_config.h"
#include "core/vyr_question.h"
#include "core/vyr_recent_list.h"
#include "windows/base/vyr_data_window.h"
#include "windows/packet/vyr_rt_log.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStackedWidget>

#include <algorithm>

namespace {

// Written without its dot: config_filter and save_configuration_as each put the dot in front
// themselves.
constexpr const char *extension = "vyr";
// Used when the file holds no "geometry" entry; like a stored rectangle it still goes through
// fitted_to_screen.
const QRect built_in_geometry(50, 50, 750, 550);

QString config_filter()
{
    return VyrMain::tr("Config files (*.%1);;All files (*)").arg(QLatin1String(extension));
}

} // namespace

// Sizes come down before positions move, since a rectangle longer than the area could not have
// both edges inside. In an area of 1000 by 800 at (0, 0), a 300 by 200 rectangle at (900, 700) has
// its right edge at 1199 and its bottom at 899; they move to 999 and 799, which puts it at (700,
// 600).
QRect fit_into(QRect rect, const QRect &area)
{
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    // After the shrinking, a move to the right or bottom edge cannot push the other side out, so
    // these two checks act on rectangles that began left of or above the area.
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

namespace {

// Null as long as no area has been set; available_screen_area then asks the screen.
QRect screen_area_set;

} // namespace

QRect available_screen_area()
{
    if (!screen_area_set.isNull())
        return screen_area_set;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the answer is a null rectangle, which fitted_to_screen takes as no
    // limit.
    return screen ? screen->availableGeometry() : QRect();
}

void set_available_screen_area(const QRect &area)
{
    screen_area_set = area;
}

// Grows the geometry by the window frame, fits that outer rectangle and takes the frame off again.
// With margins of 30 at the top and 4 elsewhere, 750 by 550 at (50, 50) becomes 758 by 584 at (46,
// 20); on a 1024 by 600 screen its bottom moves from 603 to 599, and the geometry returned is 750
// by 550 at (50, 46).
QRect VyrMain::fitted_to_screen(const QRect &geometry) const
{
    const QRect area = available_screen_area();
    if (area.isEmpty())
        return geometry;
    // The window manager's frame (title bar, borders) lies around the
    // geometry and has to fit as well.
    const QRect frame = frameGeometry();
    const QRect inner = this->geometry();
    // The margins are those of the window as it stands now, which is why read_window_settings
    // calls showNormal before it asks for the fitted geometry.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    const QRect fitted =
        fit_into(geometry.adjusted(-margins.left(), -margins.top(), margins.right(), margins.bottom()), area);
    return fitted.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
}

// The argument is added to the present size of a window's parent, so that a caller can fit against
// a size the parent has yet to take; configuration_loaded passes zero.
void VyrMain::fit_data_windows(QSize grown_by)
{
    for (VyrDataWindow *window = first_window(); window; window = window->next_window()) {
        QMdiSubWindow *sub = window->sub_window();
        // Detached, maximised and minimised windows are left alone, as their geometry is not a
        // normal placement inside the workspace.
        if (!sub || !sub->parentWidget() || window->detached() || window->maximized() || window->minimized())
            continue;
        // A subwindow's geometry is relative to its parent, so the area starts at (0, 0) wherever
        // the parent lies.
        const QSize area = sub->parentWidget()->size() + grown_by;
        const QRect fitted = fit_into(sub->geometry(), QRect(QPoint(0, 0), area));
        if (fitted != sub->geometry())
            sub->setGeometry(fitted);
    }
}

// True when the present configuration may be given up: it is unmodified, the answer was No, or the
// answer was YES and the save succeeded. A failed or refused save counts as a stop, so the edits
// stay in memory.
bool VyrMain::may_replace(const QString &question)
{
    if (!m_configuration->modified())
        return true;
    // The values are the positions of the buttons in the list below; Cancel, at position 2,
    // matches neither and gives false.
    enum { answer_yes, answer_no };
    // "Cancel", the answer when nobody answers, stops it.
    const int answer = vyr_ask_question(this, tr("Warning"), question, {tr("YES"), tr("No"), tr("Cancel")});
    return answer == answer_no || (answer == answer_yes && save_configuration());
}

// Run after may_replace and before new contents go in. On false a window has refused to close and
// the callers leave the configuration as it is, though the measurement has been stopped by then.
bool VyrMain::clear_for_replacement()
{
    m_measurement->stop();
    if (!close_all_windows())
        return false;
    // Lets events still pending after the closing run, for about 100 ms at the longest, before the
    // caller builds new windows.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    return true;
}

void VyrMain::show_configuration_state()
{
    m_label_working_directory->setText(QDir::toNativeSeparators(working_directory().absolutePath()));
    m_label_config_file->setText(get_configuration_filename());
    show_state();
}

void VyrMain::configuration_changed()
{
    m_configuration->mark_changed();
}

void VyrMain::change_working_directory(const QDir &directory)
{
    m_configuration->change_working_directory(directory);
}

// --- Save ----------------------------------------------------------------------------------

bool VyrMain::save_configuration()
{
    // Another program's save is not overwritten unasked (No, the default,
    // keeps its bytes and this configuration changed). Where no one can
    // answer (service mode) the answer is No and the message window says so.
    if (m_configuration->file_changed_on_disk()) {
        // A link put in the file's place is named: a YES replaces it.
        const QString name = get_configuration_filename();
        // Empty when no link has taken the file's place; this picks between the two wordings
        // below.
        const QString link = m_configuration->link_put_since_read();
        const QString question =
            link.isEmpty()
            ? tr("Configuration file '%1' has changed on disk since it was read. Overwrite?").arg(name)
            : tr("Configuration file '%1' has changed on disk since it was read (is now a link to '%2'). Overwrite?")
                  .arg(name, link);
        // The answer is a button's position, so anything but 0 (YES) leaves the file alone.
        if (vyr_ask_question(this, tr("Warning"), question, {tr("YES"), tr("No")}) != 0) {
            log_message_warning(
                tr("Configuration file '%1' was not saved: another program changed it on disk.").arg(name) +
                QLatin1Char('\n'));
            return false;
        }
    }
    // Has to follow the question: a No returns above, before the state of the file on disk is
    // accepted.
    m_configuration->accept_file_on_disk();
    if (m_configuration->save_loses_read_errors() &&
        vyr_ask_question(this, tr("Warning"),
                         tr("The configuration file '%1' had errors when it was loaded; what could not be read "
                            "(see the message window) is lost when it is saved.\nDo you want to replace it ?")
                             .arg(get_configuration_filename()),
                         {tr("Replace"), tr("Cancel")}) != 0)
        return false;
    if (m_configuration->save())
        return true;
    // There is one button, so the answer is not looked at. The false returned below makes
    // may_replace stop a load, a new configuration or a close.
    vyr_ask_question(this, tr("Warning"),
                     tr("I couldn't write the configuration file '%1':\n%2\n"
                        "Use \"Save As...\" on the File menu to save it somewhere else.")
                         .arg(get_configuration_filename(), m_configuration->write_error()),
                     {tr("OK")});
    return false;
}

void VyrMain::write_window_settings(QtbConfigGroup &defaults, QtbConfig &config)
{
    // Brings m_normal_geometry up to date before it is stored. Whether the window is maximised is
    // stored apart, so that reading can set the normal geometry first and maximise afterwards.
    refresh_normal_geometry();
    defaults.write_rect("geometry", m_normal_geometry);
    defaults.write_bool("is_maximized", m_is_maximized);
    defaults.write_bool("is_minimized", m_is_minimized);
    // Without a current workspace the two sizes are left out, and read_window_settings falls back
    // to 0 for them.
    if (m_current_workspace) {
        defaults.write_int("workspace_width", m_current_workspace->width());
        defaults.write_int("workspace_height", m_current_workspace->height());
    }
    // The state is binary, so it is stored as base64 text, which read_window_settings decodes
    // before restoreState.
    const QString layout = QString::fromLatin1(saveState().toBase64());
    defaults.write_string("main_window_settings", layout);
    defaults.write_string_utf8("main_window_settings_utf8", layout);
    m_message_window->write_configuration(&config);
}

void VyrMain::write_data_windows(QtbConfig &config)
{
    // The first pass finds the windows beneath the workspace stack, the second the detached ones
    // through the window list. A detached window must therefore not be a descendant of the stack,
    // or it would be written twice.
    for (VyrDataWindow *window : m_workspace_stack->findChildren<VyrDataWindow *>())
        window->write_configuration(&config);
    for (VyrDataWindow *window = first_window(); window; window = window->next_window())
        if (window->detached())
            window->write_configuration(&config);
}

bool VyrMain::save_configuration_as()
{
    VyrFileRequest request;
    request.save = true;
    request.caption = tr("Save Config File As");
    request.start_name = get_configuration_filename();
    request.filter = config_filter();
    request.object_name = tr("SaveFileAs");
    QString name = vyr_ask_file_name(this, request);
    if (name.isNull())
        return false;
    // Compared in lower case: "plant" becomes "plant.vyr" and "plant.txt" becomes "plant.txt.vyr",
    // while "PLANT.VYR" stays. It comes before the overwrite question, so that the question names
    // the file that will be written.
    if (!name.toLower().endsWith(QLatin1Char('.') + QLatin1String(extension)))
        name += QLatin1Char('.') + QLatin1String(extension);
    if (QFile(name).open(QIODevice::ReadOnly) &&
        vyr_ask_question(this, tr("Warning"), tr("File '%1' already exists.\nDo you want to overwrite it ?").arg(name),
                         {tr("OK"), tr("Cancel")}) != 0)
        return false;
    // The name has to be set first because save_configuration writes to the configuration's own
    // name. The new name and directory stay in place when the save fails, so the state is shown in
    // either case.
    m_configuration->set_file_name(name);
    change_working_directory(QFileInfo(name).absoluteDir());
    const bool saved = save_configuration();
    // The recent list takes names in the local 8-bit encoding; build_reopen_menu and
    // load_configuration decode them the same way.
    if (saved)
        config_lru().add(name.toLocal8Bit().constData());
    show_configuration_state();
    return saved;
}

bool VyrMain::query_save_configuration()
{
    return may_replace(tr("Configuration has changed!\nDo you want to save ?"));
}

// --- Load ----------------------------------------------------------------------------------

int VyrMain::load_configuration(QtbConfig *config)
{
    return m_configuration->apply(config);
}

void VyrMain::read_window_settings(QtbConfigGroup &defaults, QtbConfig &config)
{
    showNormal();
    const QRect geometry = fitted_to_screen(defaults.read_rect("geometry", built_in_geometry));
    m_wanted_workspace_width = defaults.read_int("workspace_width", 0);
    m_wanted_workspace_height = defaults.read_int("workspace_height", 0);
    // Files of older versions carry the flag under a misspelt key.
    const bool maximized = defaults.read_int("is_maximized", defaults.read_int("is_maximixed", 0)) != 0;
    // Set before maximising, so that the window has this geometry to go back to when it is
    // restored.
    setGeometry(geometry);
    if (maximized)
        showMaximized();
    // The tool bar has to exist before restoreState, which finds tool bars and docks by their
    // object names.
    build_toolbar();

    const QString layout = defaults.read_string("main_window_settings", QString());
    if (!layout.isNull())
        restoreState(QByteArray::fromBase64(layout.toLatin1()));
    m_message_window->read_configuration(&config);
}

bool VyrMain::make_data_window(const QString &class_key, QtbConfigGroup *group)
{
    return create_data_window(class_key, group) != nullptr;
}

void VyrMain::configuration_loaded()
{
    workspace_selected(m_workspace_tab_bar->currentIndex());
    show_configuration_state();
    // A load soon after another replaces the timer of the first, so that one at most is running; 0
    // stands for none.
    if (m_workspace_size_timer)
        killTimer(m_workspace_size_timer);
    m_workspace_size_timer = 0;
    if (!m_is_maximized && !m_is_minimized)
        m_workspace_size_timer = startTimer(100);
    // The data windows fit into the workspace once the window has its size:
    // after the timer, or now when it is maximised or minimised.
    if (!m_workspace_size_timer) {
        // No timer will follow here, so the layout is made current at once and the windows are
        // fitted to up-to-date workspace sizes.
        layout()->activate();
        fit_data_windows(QSize(0, 0));
    }
}

void VyrMain::load_configuration()
{
    // The cast picks the overload that takes a file name: a bare nullptr would fit the QtbConfig
    // pointer just as well and be ambiguous.
    load_configuration(static_cast<const char *>(nullptr));
}

void VyrMain::load_configuration(const char *file)
{
    if (!may_replace(tr("Configuration has changed!\nDo you want to save before loading new configuration ?")))
        return;
    // A null pointer asks for the file dialog; an empty string does not and goes on to the open
    // test.
    QString name = file ? QString::fromLocal8Bit(file) : QString();
    if (name.isNull()) {
        VyrFileRequest request;
        request.caption = tr("Select Configuration File");
        request.start_name = get_configuration_filename();
        request.filter = config_filter();
        request.object_name = QStringLiteral("vyr_main_open_file");
        name = vyr_ask_file_name(this, request);
        if (name.isNull())
            return;
    }
    // Tested before anything is closed, so that a file that cannot be opened leaves the present
    // windows and configuration in place.
    if (!QFile(name).open(QIODevice::ReadOnly)) {
        const QString text = tr("Unable to open file '%1' for reading !").arg(name);
        if (under_remote_control())
            log_message_error(text + QLatin1Char('\n'));
        else
            vyr_ask_question(this, tr("Error"), text, {tr("OK")});
        return;
    }
    if (clear_for_replacement())
        m_configuration->load_file(name);
}

void VyrMain::reopen_config(int index)
{
    load_configuration(config_lru().at(index));
}

void VyrMain::new_configuration()
{
    // The order matters: the question comes first, and a refusal there skips the closing of the
    // windows.
    if (!may_replace(tr("Configuration has changed!\nDo you want to save before creating an empty configuration ?")) ||
        !clear_for_replacement())
        return;
    m_configuration->clear_to_new();
    open_default_windows();
    // Comes after the default windows, so that opening them does not leave the new configuration
    // marked as changed.
    m_configuration->set_modified(false);
    show_configuration_state();
}

// --- Close check ---------------------------------------------------------------------------

void VyrMain::close_without_questions()
{
    // Has to be set before close(), whose closeEvent reads it and then skips the windows' vetoes,
    // the remote control check and the save question.
    m_closing_without_questions = true;
    close();
}

void VyrMain::closeEvent(QCloseEvent *event)
{
    // Happens before the checks, so the measurement stays stopped even when the close is then
    // refused.
    m_measurement->stop();
    if (m_closing_without_questions) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The first window that refuses ends the close; the ones after it are not asked.
    for (VyrDataWindow *window = first_window(); window; window = window->next_window())
        if (!window->query_close()) {
            event->ignore();
            return;
        }
    // Checked ahead of the save question, so that nobody is asked to save for a close that will
    // not take place.
    if (under_remote_control()) {
        log_message_error(tr("Application is under remote control - close not possible") + QLatin1Char('\n'));
        event->ignore();
        return;
    }
    if (!query_save_configuration()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
