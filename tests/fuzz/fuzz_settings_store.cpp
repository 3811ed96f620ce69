// libFuzzer target of the preferences file reader: any input is read as the
// preferences file, a key that it may hold is read, the input's bytes are
// written as a text value and the file saved. A second read must give both
// back as they were. Seeds: seeds/settings_store.
#include "fuzz_input.h"

#include "app/shell/settings_store.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

// The file of the store, in a configuration folder of this process.
QString preferences_file()
{
    static const QString home = [] {
        const QString path = QString::fromStdString(fuzz_input::input_path("config"));
        QDir().mkpath(path + "/ORVANDEL");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
        return path;
    }();
    return home + "/ORVANDEL/Vyr.conf";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_input::write_input(QFile::encodeName(preferences_file()).toStdString(), data, size);
    const QString written = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QString read;
    {
        SettingsStore store("ORVANDEL", "Vyr", 1);
        store.begin_group("ConfigLRU");
        read = store.read_entry("a");
        store.write_entry("z", written);
        store.end_group();
    } // saved as it goes
    SettingsStore again("ORVANDEL", "Vyr", 1);
    again.begin_group("ConfigLRU");
    if (again.read_entry("a") != read || again.read_entry("z") != written)
        abort();
    return 0;
}
