#pragma once
// The editor's keymaps: key codes to command strings and back, the registry
// of keymaps by name with its fallback, and the two tables built at start-up,
// "Classic" and "Windows".
//
// A key code is the toolkit's key number plus one bit per modifier held.
// A command string is one or more "name(argument)" commands separated by
// blanks; a string shorter than two characters is typed text.

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace dax_keys {
constexpr uint32_t Shift = 0x20000000;
constexpr uint32_t Control = 0x40000000;
constexpr uint32_t Alt = 0x10000000;
constexpr uint32_t Meta = 0x80000000;
} // namespace dax_keys

struct DaxKeyBinding
{
    uint32_t key;
    const char *command; // null ends a table
};

class DaxKeymap
{
public:
    explicit DaxKeymap(const QString &name) : m_name(name) {}

    const QString &name() const { return m_name; }
    // A later binding of the same key (or command) hides the earlier one:
    // in both directions the last entry of a table wins. A null string is ignored.
    void bind(uint32_t key, const char *command);
    void load(const DaxKeyBinding *table);

    // The key number and the toolkit's modifier state (Qt::KeyboardModifiers).
    static uint32_t key_code(int key, int modifiers);
    // Null when the key has no binding.
    const char *command_for_key(int key, int modifiers) const;
    const char *command_for_code(uint32_t code) const;
    // 0 when no key runs the command.
    uint32_t key_for_command(const char *command) const;
    int key_count() const { return m_commands.size(); }

private:
    QString m_name;
    QHash<uint32_t, QByteArray> m_commands;
    QHash<QByteArray, uint32_t> m_keys;
};

// The process-wide keymaps, in registration order.
class DaxKeymaps
{
public:
    static void add(std::unique_ptr<DaxKeymap> keymap);
    // Null when no keymap has that name.
    static const DaxKeymap *find(const QString &name);
    // The keymap of that name, else the fallback ("Classic").
    static const DaxKeymap *find_or_fallback(const QString &name);
    static const std::vector<std::unique_ptr<DaxKeymap>> &all();
};

// The default tables, each ended by a pair with a null string.
const DaxKeyBinding *dax_classic_keys();
const DaxKeyBinding *dax_windows_keys();
