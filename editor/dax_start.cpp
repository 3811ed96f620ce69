/*
 * Chooses the home folder and the settings file before the main window exists, and can later write
 * down what that window shows. main() stops when the home folder comes back empty, and otherwise
 * uses it to find the settings file. The report hangs on the main window: an event filter notices
 * the first paint, a timer lets that paint finish, then the files are written and the window
 * closes.
 */
#include "editor/dax_start.h"

#include "editor/dax_main.h"
#include "editor/view/dax_document_list.h"
#include "editor/text/dax_text.h"
#include "editor/view/dax_editor_io.h"
#include "settings/qtb_config.h"
#include "settings/save_file.h"

#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QTimer>

QString dax_home_directory()
{
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    return !home.isEmpty() && QFileInfo(home).isDir() ? home : QString();
}

// The first accepted file wins: once the current folder's is taken, the home folder's is not
// judged and adds no refusal. With the first refused and the second accepted, the home path comes
// back and skipped holds one reason; with both refused, the path is empty and skipped holds two.
QString dax_settings_path(const QString &home, QString *skipped)
{
    QStringList why;
    const auto trusted = [&why](const QString &path) {
        QString refusal;
        if (settings_file_trusted(path, &refusal))
            return true;
        why << refusal;
        return false;
    };
    const QFileInfo here("dax.ini");
    QString path;
    // exists() follows links and answers false for a dangling one; isSymLink() has such a link
    // judged too, instead of passed over without a word.
    if (here.exists() || here.isSymLink()) {
        if (trusted(here.absoluteFilePath()))
            path = here.absoluteFilePath();
    }
    if (path.isEmpty() && trusted(QDir(home).filePath("dax.ini")))
        path = QDir(home).filePath("dax.ini");
    *skipped = why.join('\n');
    return path;
}

namespace {

class FirstPaintReport : public QObject
{
public:
    FirstPaintReport(DaxMain *main_window, const QString &file) : QObject(main_window), m_file(file)
    {
        main_window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the window handles the event, so the report waits for the event
        // loop. With this as the timer's context, the call is dropped if the object dies first.
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [this, watched] { report(static_cast<DaxMain *>(watched)); });
        }
        // True here would keep the paint from the window.
        return false;
    }

private:
    void report(DaxMain *main_window)
    {
        QString text;
        const QRect shape = main_window->geometry();
        text += QString("geometry %1 %2 %3 %4\n").arg(shape.x()).arg(shape.y()).arg(shape.width()).arg(shape.height());
        text += "title " + main_window->windowTitle() + "\n";
        text += QString("documents %1\n").arg(main_window->documents().size());
        for (const DaxEditorIO *document : main_window->documents()) {
            // File line n is the text's line n + 1.
            text += QString("document %1 line %2 column %3 tab %4 minimized %5 maximized %6 type %7\n")
                        .arg(QString::fromLocal8Bit(document->file_name()))
                        .arg(document->cursor_line() - 1)
                        .arg(document->cursor_column())
                        .arg(document->text() ? document->text()->tab_width() : 8)
                        .arg(main_window->frame_of(document)->isMinimized() ? 1 : 0)
                        .arg(main_window->frame_of(document)->isMaximized() ? 1 : 0)
                        .arg(document->file_type_name());
        }
        if (const DaxEditorIO *active = main_window->active_document())
            text += "active " + QString::fromLocal8Bit(active->file_name()) + "\n";
        text += QString("message_window %1\n").arg(main_window->message_window() ? 1 : 0);
        text += QString("document_list %1\n").arg(main_window->document_list() ? 1 : 0);
        // Saved before the report, so whoever waits for the report finds the picture already
        // written.
        if (qEnvironmentVariableIsSet("DAX_TEST_PICTURE")) {
            QByteArray picture;
            QBuffer buffer(&picture);
            main_window->grab().save(&buffer, "PNG");
            save_file(m_file + ".png", picture.toStdString());
        }
        save_file(m_file, text.toUtf8().toStdString());
        main_window->close();
    }

    QString m_file;
    bool m_painted = false;
};

} // namespace

void report_main_window_when_asked(DaxMain *main_window)
{
    const QString file = QString::fromLocal8Bit(qgetenv("DAX_TEST_REPORT"));
    if (!file.isEmpty())
        new FirstPaintReport(main_window, file);
}
