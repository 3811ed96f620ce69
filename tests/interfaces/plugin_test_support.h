/*
 * Opens a plug-in library directly and reads or sets its exported globals, and stands in for the
 * program's plug-in host. TestPlugin looks symbols up through its own library handle and resets
 * the plug-in's settings on construction, so tests start alike even if the library was already
 * loaded. TestHost registers itself as the global host, so it must exist before the code under
 * test asks for a log or menu. It gives those objects away and keeps plain pointers by title,
 * which are valid only as long as the new owner keeps them.
 */
#pragma once
// The test plug-ins of tests/tools/vyr_test_plugin.c: loading them beside the
// interface (so the test reaches the plug-in's record, its settings and the
// callbacks it was handed), and a host that records log windows, menus and
// the caption in place of the main window.
#include "interfaces/plugin/vyr_plugin.h"
#include "interfaces/plugin/vyr_plugin_host.h"
#include "test_paths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plugin_test {

// The variant goes between the base name and the suffix: "_x" would give libvyr_test_plugin_x.so.
inline QString plugin_path(const char *variant = "")
{
    return vyr_test::bin_dir() + "/libvyr_test_plugin" + variant + ".so";
}

// The plug-in as the test sees it: held open by the test, so the interface
// loads the same instance and its settings survive the interface's unload.
class TestPlugin
{
public:
    explicit TestPlugin(const char *variant = "")
        : path(plugin_path(variant)), handle(dlopen(path.toLocal8Bit().constData(), RTLD_NOW))
    {
        EXPECT_NE(handle, nullptr) << dlerror();
        channel_count() = 2;
        // Ten name slots of 64 bytes each, the same stride set_name() uses: channel 1 starts at
        // byte 64.
        std::memset(names(), 0, 10 * 64);
        set_name(0, "CAN 1");
        set_name(1, "CAN 2");
        failing_names() = 0;
        *symbol<int *>("vyr_test_without_properties") = 0;
        *symbol<int *>("vyr_test_title_fill") = 0;
        clear();
    }
    ~TestPlugin()
    {
        // Gives up only the test's own reference; the library stays loaded while another dlopen
        // still holds it.
        if (handle)
            dlclose(handle);
    }
    // T is the full pointer type: int * for an exported int, a function pointer for a function.
    template <typename T> T symbol(const char *name) const { return reinterpret_cast<T>(dlsym(handle, name)); }
    int &channel_count() const { return *symbol<int *>("vyr_test_channel_count"); }
    int &failing_names() const { return *symbol<int *>("vyr_test_failing_name_mask"); }
    char *names() const { return symbol<char *>("vyr_test_channel_names"); }
    // strncpy fills the rest of the slot with zeros; a name of up to 63 characters stays
    // terminated.
    void set_name(int channel, const char *name) const { std::strncpy(names() + 64 * channel, name, 64); }
    std::string record() const
    {
        std::vector<char> buffer(1 << 16);
        symbol<int (*)(char *, int)>("vyr_test_read_record")(buffer.data(), int(buffer.size()));
        return buffer.data();
    }
    // The added newline ties the match to the end of a line, so "state=2" does not match
    // "state=21".
    bool recorded(const std::string &line) const { return record().find(line + "\n") != std::string::npos; }
    void clear() const { symbol<void (*)()>("vyr_test_clear_record")(); }
    VyrPluginContext *context() const { return symbol<VyrPluginContext *(*)()>("vyr_test_context")(); }
    // A callback as the plug-in was handed it.
    template <typename T> T callback(int number) const
    {
        return reinterpret_cast<T>(symbol<VyrCallback (*)(int)>("vyr_test_callback")(number));
    }

    // Must stay declared before handle, whose initializer reads it.
    const QString path;
    void *const handle;
};

class TestLog : public VyrPluginLog
{
public:
    void add_column(const QString &title, const QString &, int) override { columns << title; }
    void open_window() override { open = true; }
    void close_window() override { open = false; }
    void add_row(const char *const texts[8]) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList row;
        // Stops at eight texts or the first null: "1", "CAN 1", null becomes the row "1|CAN 1".
        for (int i = 0; i < 8 && texts[i]; ++i)
            row << texts[i];
        rows << row.join('|');
    }
    QStringList columns;
    bool open = false;
    std::mutex mutex;
    QStringList rows;
};

class TestMenu : public VyrPluginMenu
{
public:
    void add_item(const QString &text, int id) override { items[id] = text; }
    std::map<int, QString> items;
    // Kept so that a test can call it with an item's id, as if the user had picked that item.
    std::function<void(int)> picked;
};

class TestHost : public VyrPluginHost
{
public:
    TestHost() { set_plugin_host(this); }
    // Clears the global host whichever one is set, so only one TestHost may live at a time.
    ~TestHost() override { set_plugin_host(nullptr); }
    std::unique_ptr<VyrPluginLog> create_log(const QString &title) override
    {
        auto log = std::make_unique<TestLog>();
        logs[title] = log.get();
        return log;
    }
    std::unique_ptr<VyrPluginMenu> create_menu(const QString &title, std::function<void(int)> picked) override
    {
        auto menu = std::make_unique<TestMenu>();
        menu->picked = std::move(picked);
        // Counts repeats that the menus map hides: two menus of one title give 2 here, but only
        // the second stays reachable.
        ++menus_made[title];
        menus[title] = menu.get();
        return menu;
    }
    bool has_main_window() const override { return true; }
    QString caption() const override { return window_caption; }
    void set_caption(const QString &caption) override { window_caption = caption; }

    std::map<QString, TestLog *> logs;
    std::map<QString, TestMenu *> menus;
    std::map<QString, int> menus_made;
    QString window_caption = "vyr - demo.vyr";
};

} // namespace plugin_test
