/*
 * Keeps the key bindings of the editor as two built-in tables and turns them into keymaps that can
 * be asked both ways, which command a key runs and which key runs a command. A table goes through
 * load() into bind(), which fills one map for each direction; in both, a later binding replaces an
 * earlier one, so the order of table entries decides the answers. The finished keymaps live in one
 * registry, built on first access, and lookups by name go through it. Keys are single integers, a
 * Qt key joined with modifier bits, composed the same way in the tables and in key_code().
 */
#include "editor/view/dax_keymap.h"

#include <Qt>

namespace {

using namespace dax_keys;

// One-letter names keep the tables readable. They must be the same bits that key_code() sets, or
// no table entry with a modifier would match a pressed key.
constexpr uint32_t C = Control;
constexpr uint32_t A = Alt;
constexpr uint32_t S = Shift;

// The pairs both tables share, grouped as the keyboard is.
#define DAX_SHARED_KEYS                                                                                              \
    {C | Qt::Key_A, ""}, {C | Qt::Key_B, ""}, {C | Qt::Key_C, "copy-to-clipboard()"}, {C | Qt::Key_D, ""},            \
        {C | Qt::Key_E, "load-text-at-cursor()"}, {C | Qt::Key_G, ""}, {C | Qt::Key_H, "insert-tabs()"},              \
        {C | Qt::Key_I, ""}, {C | Qt::Key_J, ""}, {C | Qt::Key_K, ""}, {C | Qt::Key_L, ""}, {C | Qt::Key_N, ""},       \
        {C | Qt::Key_O, "block-fill()"}, {C | Qt::Key_P, "search-up()"}, {C | Qt::Key_Q, ""},                         \
        {C | Qt::Key_R, "macro-record()"}, {C | Qt::Key_S, "save()"}, {C | Qt::Key_T, "macro-play()"},                \
        {C | Qt::Key_U, "block-unmark-global()"}, {C | Qt::Key_V, "paste-from-clipboard()"},                          \
        {C | Qt::Key_W, "search-cursor-text()"}, {C | Qt::Key_X, "copy-to-clipboard() block-delete()"},               \
        {C | Qt::Key_Y, ""}, {C | Qt::Key_Z, "undo()"},                                                               \
                                                                                                                      \
        {A | Qt::Key_B, "block-mark()"}, {A | Qt::Key_C, "block-copy()"}, {A | Qt::Key_D, "block-delete()"},         \
        {A | Qt::Key_E, "load-text-at-cursor()"}, {A | Qt::Key_G, ""}, {A | Qt::Key_I, ""},                          \
        {A | Qt::Key_J, "line-join()"}, {A | Qt::Key_K, ""}, {A | Qt::Key_L, "block-mark-line()"},                    \
        {A | Qt::Key_M, "block-move()"}, {A | Qt::Key_N, ""}, {A | Qt::Key_O, "block-fill()"}, {A | Qt::Key_P, ""},   \
        {A | Qt::Key_Q, ""}, {A | Qt::Key_R, "macro-record()"}, {A | Qt::Key_S, "line-split()"},                      \
        {A | Qt::Key_T, "macro-play()"}, {A | Qt::Key_U, "block-unmark()"}, {A | Qt::Key_V, "block-mark-mode()"},     \
        {A | Qt::Key_W, "search-cursor-text()"}, {A | Qt::Key_X, "block-shift-right()"},                              \
        {A | Qt::Key_Y, "block-shift-left()"}, {A | Qt::Key_Z, "redo()"},                                             \
                                                                                                                      \
        {Qt::Key_Left, "cursor-left()"}, {Qt::Key_Right, "cursor-right()"}, {Qt::Key_Up, "cursor-up()"},              \
        {Qt::Key_Down, "cursor-down()"}, {S | Qt::Key_Left, "sft-cursor-left()"},                                     \
        {S | Qt::Key_Right, "sft-cursor-right()"}, {S | Qt::Key_Up, "sft-cursor-up()"},                               \
        {S | Qt::Key_Down, "sft-cursor-down()"}, {C | Qt::Key_Left, "move-win-left()"},                               \
        {C | Qt::Key_Right, "move-win-right()"}, {A | Qt::Key_Left, "block-shift-left()"},                            \
        {A | Qt::Key_Right, "block-shift-right()"}, {C | Qt::Key_Up, "cursor-shrink()"},                              \
        {C | Qt::Key_Down, "cursor-extend()"},                                                                        \
                                                                                                                      \
        {Qt::Key_Home, "cursor-beg-line()"}, {Qt::Key_End, "cursor-end-line()"},                                      \
        {S | Qt::Key_Home, "sft-cursor-beg-line()"}, {S | Qt::Key_End, "sft-cursor-end-line()"},                      \
        {C | Qt::Key_Home, "cursor-beg-block()"}, {C | Qt::Key_End, "cursor-end-block()"},                            \
        {Qt::Key_PageUp, "page-up()"}, {Qt::Key_PageDown, "page-down()"}, {S | Qt::Key_PageUp, "page-up-half()"},     \
        {S | Qt::Key_PageDown, "page-down-half()"},                                                                   \
                                                                                                                      \
        {Qt::Key_Tab, "tab()"}, {S | Qt::Key_Tab, "tab-back()"}, {S | Qt::Key_Backtab, "tab-back()"},                 \
        {C | Qt::Key_Backspace, "delete-line()"}, {A | Qt::Key_Backspace, "line-join()"},                             \
        {Qt::Key_Delete, "delete()"}, {C | Qt::Key_Delete, "delete-eol()"}, {A | Qt::Key_Delete, "line-join()"},      \
        {S | Qt::Key_Delete, "copy-to-clipboard() block-delete()"}, {Qt::Key_Insert, "toggle-insert-mode()"},         \
        {C | Qt::Key_Insert, "copy-to-clipboard()"}, {S | Qt::Key_Insert, "paste-from-clipboard()"},                  \
                                                                                                                      \
        {S | Qt::Key_Return, "new-line-no-ins()"}, {C | Qt::Key_Return, "line-dup()"},                                \
        {C | Qt::Key_Enter, "line-dup()"}, {Qt::Key_Escape, "cancel()"},                                              \
                                                                                                                      \
        {Qt::Key_F1, "bookmark-toggle()"}, {S | Qt::Key_F1, "cursor-bot-eot()"}, {Qt::Key_F2, "save()"},              \
        {S | Qt::Key_F2, "save-no-tabs()"}, {C | Qt::Key_F4, "text-quit()"}, {Qt::Key_F5, "bookmark-toggle()"},       \
        {S | Qt::Key_F5, "block-lower()"}, {A | Qt::Key_F5, "redo()"}, {Qt::Key_F6, "bookmark-prev()"},               \
        {S | Qt::Key_F6, "block-upper()"}, {Qt::Key_F7, "bookmark-next()"}, {S | Qt::Key_F7, "block-calc()"},         \
        {Qt::Key_F8, "delete-line()"}, {S | Qt::Key_F8, "block-sum()"}, {Qt::Key_F9, "text-prev()"},                  \
        {Qt::Key_F10, "text-next()"}, {S | Qt::Key_F10, "text-prev()"}, {Qt::Key_F11, "line-dup()"},                  \
        {Qt::Key_F12, "toggle-commandline-text()"},                                                                   \
                                                                                                                      \
        /* Repeated last so that the reverse direction, which labels the main  */                                     \
        /* window's accelerators, gives these keys for their commands.         */                                     \
        {C | Qt::Key_C, "copy-to-clipboard()"}, {C | Qt::Key_V, "paste-from-clipboard()"}

// Order matters here. F2 is first bound to "shortcut-save()" and later to "save()": pressing F2
// gives "save()", while asking for the key of "shortcut-save()" still gives F2, because rebinding
// a key leaves the reverse entry of its old command in place. The repeats at the end work the
// other way round: "save()" is bound to Ctrl+S, then F2, then Ctrl+S again, so its reported key is
// Ctrl+S.
const DaxKeyBinding classic_keys[] = {
    // Only for the reverse direction: the main window asks which key runs
    // these; the real bindings of the same keys below hide them going forward.
    {Qt::Key_F10, "shortcut-text-next()"},
    {Qt::Key_F9, "shortcut-text-prev()"},
    {Qt::Key_F2, "shortcut-save()"},
    {Qt::Key_F3, "shortcut-text-quit()"},
    {C | Qt::Key_Z, "shortcut-undo()"},
    {A | Qt::Key_Z, "shortcut-redo()"},
    {C | Qt::Key_C, "shortcut-copy()"},
    {C | Qt::Key_X, "shortcut-cut()"},
    {C | Qt::Key_V, "shortcut-paste()"},
    {C | Qt::Key_F, "shortcut-search-down()"},
    {C | Qt::Key_P, "shortcut-search-up()"},
    {Qt::Key_F1, "shortcut-bookmark-toggle()"},

    DAX_SHARED_KEYS,
    {C | Qt::Key_F, "search-down()"},
    {C | Qt::Key_M, "block-move()"},
    {A | Qt::Key_A, "select-word()"},
    {A | Qt::Key_F, "search-up()"},
    {A | Qt::Key_H, "remove-tabs()"},
    {C | Qt::Key_Plus, "cursor-extend()"},
    {C | Qt::Key_Minus, "cursor-shrink()"},
    {C | Qt::Key_Asterisk, "cursor-toggle-extended-mode()"},
    {A | Qt::Key_Down, "cursor-full-length()"},
    {A | Qt::Key_PageUp, "block-mark-up()"},
    {A | Qt::Key_PageDown, "block-mark-down()"},
    {Qt::Key_Backspace, "delete-left()"},
    {Qt::Key_Return, "new-line()"},
    {A | Qt::Key_Return, "new-line-with-split()"},
    {Qt::Key_F3, "text-quit()"},
    {Qt::Key_F4, "save() text-quit()"},
    {C | Qt::Key_S, "save()"},
    {Qt::Key_F1, "bookmark-toggle()"},
    {A | Qt::Key_Z, "redo()"},
    {0, nullptr},
};

// The empty strings are bindings too: Ctrl+F is found here and yields "", whereas F3, which has no
// entry in this table, yields null. With no closing repeats for "save()", the key reported for it
// is F2, the last one bound in the shared part. The "shortcut-" commands have no entries, so
// key_for_command() gives 0 for them.
const DaxKeyBinding windows_keys[] = {
    DAX_SHARED_KEYS,
    {C | Qt::Key_F, ""},
    {C | Qt::Key_M, ""},
    {A | Qt::Key_A, ""},
    {A | Qt::Key_F, ""},
    {A | Qt::Key_H, ""},
    {Qt::Key_Backspace, "delete-left-with-join()"},
    {Qt::Key_Return, "new-line-with-split()"},
    {A | Qt::Key_Return, "new-line()"},
    {0, nullptr},
};

#undef DAX_SHARED_KEYS

// The vector owns the keymaps; the hash and the fallback only point at them. Each keymap is a
// separate heap object, so these pointers hold when the vector grows or the whole registry is
// moved.
struct Registry
{
    std::vector<std::unique_ptr<DaxKeymap>> keymaps;
    QHash<QString, const DaxKeymap *> by_name;
    const DaxKeymap *fallback = nullptr;
};

std::unique_ptr<DaxKeymap> make_keymap(const char *name, const DaxKeyBinding *table)
{
    auto keymap = std::make_unique<DaxKeymap>(QString::fromLatin1(name));
    keymap->load(table);
    return keymap;
}

// The hash entry has to come first, since the keymap pointer is null once it is moved into the
// vector. A second keymap of the same name takes over the lookup, but the earlier one stays owned,
// so pointers already handed out remain valid.
void enter(Registry &keymaps, std::unique_ptr<DaxKeymap> keymap)
{
    keymaps.by_name.insert(keymap->name(), keymap.get());
    keymaps.keymaps.push_back(std::move(keymap));
}

// Built on first use, before any editor window asks: "Classic" first, which
// is also the fallback, then "Windows".
Registry &registry()
{
    static Registry keymaps = [] {
        Registry built;
        enter(built, make_keymap("Classic", classic_keys));
        // Taken while Classic is the last entry; after the next enter() the same expression would
        // give Windows.
        built.fallback = built.keymaps.back().get();
        enter(built, make_keymap("Windows", windows_keys));
        return built;
    }();
    return keymaps;
}

} // namespace

// A null command binds nothing, while an empty one is stored like any other. The key's previous
// command is replaced in the forward map only.
void DaxKeymap::bind(uint32_t key, const char *command)
{
    if (!command)
        return;
    m_commands.insert(key, QByteArray(command));
    m_keys.insert(QByteArray(command), key);
}

// The end mark is the null command, not the key 0, so a table must close with such an entry; empty
// commands do not stop the loop.
void DaxKeymap::load(const DaxKeyBinding *table)
{
    for (; table->command; ++table)
        bind(table->key, table->command);
}

// Modifiers other than these four are dropped, so a key pressed with Qt's keypad modifier gives
// the same code as without it. Key_S with ControlModifier becomes Control | Key_S, the form the
// tables use.
uint32_t DaxKeymap::key_code(int key, int modifiers)
{
    uint32_t code = uint32_t(key);
    if (modifiers & Qt::ShiftModifier)
        code |= Shift;
    if (modifiers & Qt::ControlModifier)
        code |= Control;
    if (modifiers & Qt::AltModifier)
        code |= Alt;
    if (modifiers & Qt::MetaModifier)
        code |= Meta;
    return code;
}

const char *DaxKeymap::command_for_key(int key, int modifiers) const
{
    return command_for_code(key_code(key, modifiers));
}

// Null means the key is not bound, "" that it is bound to no command; callers can tell the two
// apart. The text belongs to this keymap and should not be kept across a rebinding of the key.
const char *DaxKeymap::command_for_code(uint32_t code) const
{
    const auto found = m_commands.constFind(code);
    return found == m_commands.constEnd() ? nullptr : found->constData();
}

// The whole string is compared, so in Classic "save() text-quit()" gives F4 and "text-quit()"
// alone gives F3. A null or unknown command gives 0.
uint32_t DaxKeymap::key_for_command(const char *command) const
{
    return command ? m_keys.value(QByteArray(command), 0) : 0;
}

// The call to registry() enters the built-in keymaps first, so an added one comes after them. It
// must not be null, because its name is read on entry.
void DaxKeymaps::add(std::unique_ptr<DaxKeymap> keymap)
{
    enter(registry(), std::move(keymap));
}

// Names match exactly, with case: "classic" finds nothing.
const DaxKeymap *DaxKeymaps::find(const QString &name)
{
    return registry().by_name.value(name, nullptr);
}

// The fallback is the built-in Classic, even if another keymap was added under that name.
const DaxKeymap *DaxKeymaps::find_or_fallback(const QString &name)
{
    const DaxKeymap *keymap = find(name);
    return keymap ? keymap : registry().fallback;
}

// This is the live list in order of entry; add() may reallocate it, so iterators do not survive an
// add, though the keymaps themselves stay where they are.
const std::vector<std::unique_ptr<DaxKeymap>> &DaxKeymaps::all()
{
    return registry().keymaps;
}

// The raw table, repeated keys and closing null entry included; for a repeated key the last entry
// is the one a loaded keymap uses.
const DaxKeyBinding *dax_classic_keys()
{
    return classic_keys;
}

const DaxKeyBinding *dax_windows_keys()
{
    return windows_keys;
}
