// dax, the programmer's editor: one main window over the files named on the
// command line, or over the documents open at the last close.
#include "editor/dax_main.h"
#include "editor/dax_message_log.h"
#include "editor/dax_start.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    const QString home = dax_home_directory();
    if (home.isEmpty()) {
        std::fputs("No home dir availablle\n", stdout);
        return 1;
    }
    QtbConfig &settings = dax_settings();
    QString skipped;
    settings.set_file_name(dax_settings_path(home, &skipped));
    // Read from the file judged as it is read: one swapped in since the
    // choice is passed over too.
    QString refused;
    if (settings.read_trusted(&refused) < 0)
        skipped += (skipped.isEmpty() ? QString() : QStringLiteral("\n")) + refused;

    QApplication application(argc, argv);
    QApplication::setStyle("Windows");
    auto *main_window = new DaxMain;
    main_window->show();
    if (!skipped.isEmpty())
        main_window->message_log()->printf("%s\n", skipped.toLocal8Bit().constData());
    main_window->activateWindow(); // the keyboard at once, also where no window manager gives it
    main_window->open_arguments(application.arguments().mid(1));
    report_main_window_when_asked(main_window);
    const int result = application.exec();
    // Only over the file that was read: one another program put under its
    // name meanwhile is left as it is.
    settings.write(true);
    return result;
}
