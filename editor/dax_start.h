#pragma once
// What dax needs before its main window: the user's home folder and the
// settings file; and the hook through which tests and benchmarks see the
// program's first painted window.

#include <QString>

class DaxMain;

// $HOME when it names a folder, else empty.
QString dax_home_directory();
// "dax.ini" of the current folder when it exists (absolute path), else the
// one in the home folder; a file that settings_file_trusted() refuses is
// passed over (an empty path where the home folder's is refused too), with
// the words for the message log in `skipped`.
QString dax_settings_path(const QString &home, QString *skipped);

// DAX_TEST_REPORT=<file>: at the main window's first paint, writes what it
// shows into <file> (one "key value" a line: geometry, documents with
// cursor, tab width and window state, the active one, the title, the side windows), its
// picture into <file>.png when DAX_TEST_PICTURE is set, then closes the
// window. <file> may be a FIFO that a benchmark waits on. Without the
// variable the program behaves as ever.
void report_main_window_when_asked(DaxMain *main_window);
