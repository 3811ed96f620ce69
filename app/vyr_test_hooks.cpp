/*
 * Lets the environment drive two points of the program that otherwise wait for a person: a
 * dialog's answer, and a look at the main window once it is up. Both functions read their variable
 * on each call and do nothing when it is unset. Otherwise they only queue a timer, so the work
 * runs later from the event loop, when the widgets can be shown and filled. The report then reads
 * the live widgets, writes its three files one after another and closes the window last.
 */
#include "app/vyr_test_hooks.h"

#include "app/vyr_dialog_disclaimer.h"
#include "app/vyr_main.h"
#include "app/vyr_main_widgets.h"
#include "windows/base/vyr_data_window.h"
#include "windows/packet/vyr_packet_display.h"
#include "windows/packet/vyr_rt_log.h"
#include "settings/save_file.h"

#include <QDockWidget>
#include <QBuffer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

namespace {

// Time for the message window to show the rows set-up logged, unless
// VYR_TEST_REPORT_DELAY_MS asks for longer.
constexpr int default_report_delay_ms = 500;

} // namespace

void answer_disclaimer_when_asked(VyrDialogDisclaimer *dialog)
{
    const QByteArray answer = qgetenv("VYR_TEST_DISCLAIMER");
    // An unset variable or any other word gives a null button, and the dialog then waits for its
    // user as usual.
    QPushButton *button = answer == "accept" ? dialog->pb_accept : answer == "decline" ? dialog->pb_decline : nullptr;
    // The click is queued rather than made here, so it arrives once an event loop runs, when the
    // dialog can already react to it.
    if (button)
        QTimer::singleShot(0, button, &QPushButton::click);
}

void report_main_window_when_asked(VyrMain *main_window)
{
    const QString report = QString::fromLocal8Bit(qgetenv("VYR_TEST_REPORT"));
    if (report.isEmpty())
        return;
    // Gives 0 when the variable is unset or no number, so the larger of the two below is 500; a
    // value of 200 also waits 500 ms, one of 2000 waits 2000.
    const int delay_ms = qEnvironmentVariableIntValue("VYR_TEST_REPORT_DELAY_MS");
    // The main window is the timer's context object: if it is destroyed first, the lambda never
    // runs on a dead pointer.
    QTimer::singleShot(std::max(delay_ms, default_report_delay_ms), main_window, [main_window, report] {
        {
            QString text;
            QTextStream out(&text);
            for (int i = 0; i < main_window->workspace_tab_bar()->count(); ++i)
                out << "tab: " << main_window->workspace_tab_bar()->tabText(i) << '\n';
            out << "dock: " << main_window->message_dock()->windowTitle() << '\n';
            out << "dock area: "
                << (main_window->dockWidgetArea(main_window->message_dock()) == Qt::BottomDockWidgetArea ? "bottom"
                                                                                                         : "other")
                << '\n';
            out << "message tab: " << main_window->message_tabs()->tabText(0) << '\n';
            for (VyrDataWindow *window = first_window(); window; window = window->next_window())
                out << "window: " << QString::fromStdString(window->class_key()) << " \"" << window->caption()
                    << "\"\n";
            out.flush();
            save_file(report, text.toUtf8().toStdString());
        }
        {
            // The message text of each row: the last cell of its exported line.
            main_window->message_window()->display()->update();
            QString text;
            QTextStream out(&text);
            for (const QString &line :
                 main_window->message_window()->display()->export_text(false).split('\n', Qt::SkipEmptyParts))
                out << line.split('\t').last() << '\n';
            out.flush();
            save_file(report + QLatin1String(".rows"), text.toUtf8().toStdString());
        }
        QByteArray picture;
        QBuffer buffer(&picture);
        main_window->grab().save(&buffer, "PNG");
        save_file(report + QLatin1String(".png"), picture.toStdString());
        // Closing comes last because everything above reads the open window.
        main_window->close();
    });
}
