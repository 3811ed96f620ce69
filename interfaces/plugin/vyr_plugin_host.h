#pragma once
// What a plug-in reaches of the main window, which lies above the interfaces:
// its log windows, its menu bar and its caption. The program installs a host
// at start-up; without one (no main window) log windows, menus and the
// caption are not offered.
#include <QString>

#include <functional>
#include <memory>

// A log window with columns of its own, shown as a page of the message window.
class VyrPluginLog
{
public:
    virtual ~VyrPluginLog() = default;
    virtual void add_column(const QString &title, const QString &tool_tip, int width) = 0;
    // From any thread.
    virtual void open_window() = 0;
    virtual void close_window() = 0;
    // Up to eight texts, from any thread.
    virtual void add_row(const char *const texts[8]) = 0;
};

// A popup of the menu bar; deleting it takes it out.
class VyrPluginMenu
{
public:
    virtual ~VyrPluginMenu() = default;
    virtual void add_item(const QString &text, int id) = 0;
};

class VyrPluginHost
{
public:
    virtual ~VyrPluginHost() = default;
    virtual std::unique_ptr<VyrPluginLog> create_log(const QString &title) = 0;
    // Null without a menu bar. picked runs on the GUI thread with the item's id.
    virtual std::unique_ptr<VyrPluginMenu> create_menu(const QString &title, std::function<void(int)> picked) = 0;
    // False without a main window.
    virtual bool has_main_window() const = 0;
    virtual QString caption() const = 0;
    virtual void set_caption(const QString &caption) = 0;
};

// Null until the program installs one.
VyrPluginHost *plugin_host();
void set_plugin_host(VyrPluginHost *host);
