// The two default keymaps: their pair and key counts, the bindings that
// matter, the reverse direction and the fallback for a missing name.

#include "editor/view/dax_keymap.h"

#include <Qt>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace dax_keys;

// Pairs counts every row of a table, while the set keeps a key once however many rows name it.
struct Counts
{
    int pairs = 0;
    std::set<uint32_t> keys;
};

// The table has no length: a row with a null command ends it. An empty command string is an
// ordinary row and does not stop the walk.
Counts count(const DaxKeyBinding *table)
{
    Counts counts;
    for (; table->command; ++table) {
        ++counts.pairs;
        counts.keys.insert(table->key);
    }
    return counts;
}

TEST(DaxKeymaps, TheDefaultTablesHaveTheirPairsAndKeys)
{
    const Counts classic = count(dax_classic_keys());
    const Counts windows = count(dax_windows_keys());
    // In Classic 139 pairs share 122 keys, so 17 rows repeat a key; in Windows it is 116 - 114 =
    // 2. Adding or removing a default binding means changing these numbers, and key_count() below
    // must agree with the distinct keys.
    EXPECT_EQ(classic.pairs, 139);
    EXPECT_EQ(classic.keys.size(), 122u);
    EXPECT_EQ(windows.pairs, 116);
    EXPECT_EQ(windows.keys.size(), 114u);
    ASSERT_NE(DaxKeymaps::find("Classic"), nullptr);
    ASSERT_NE(DaxKeymaps::find("Windows"), nullptr);
    EXPECT_EQ(DaxKeymaps::find("Classic")->key_count(), 122);
    EXPECT_EQ(DaxKeymaps::find("Windows")->key_count(), 114);
    ASSERT_EQ(DaxKeymaps::all().size(), 2u);
    EXPECT_EQ(DaxKeymaps::all()[0]->name(), "Classic");
}

TEST(DaxKeymaps, KeysGiveTheirCommandsInBothMaps)
{
    // A key code is Qt's key number with the modifier bits set above it: S is 0x53, and Ctrl adds
    // 0x40000000.
    EXPECT_EQ(DaxKeymap::key_code(Qt::Key_S, Qt::ControlModifier), 0x40000053u);
    EXPECT_EQ(DaxKeymap::key_code(Qt::Key_Home, Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier),
              uint32_t(Qt::Key_Home) | Shift | Alt | Meta);
    // For the expected commands null means that the key is not bound, and "" that it is bound to
    // an empty command. Ctrl+F in Windows is the second kind, F4 there the first.
    struct Case
    {
        int key;
        int modifiers;
        const char *classic;
        const char *windows;
    };
    const Case cases[] = {
        {Qt::Key_X, Qt::ControlModifier, "copy-to-clipboard() block-delete()", "copy-to-clipboard() block-delete()"},
        {Qt::Key_Z, Qt::ControlModifier, "undo()", "undo()"},
        {Qt::Key_Z, Qt::AltModifier, "redo()", "redo()"},
        {Qt::Key_Return, 0, "new-line()", "new-line-with-split()"},
        {Qt::Key_Return, Qt::AltModifier, "new-line-with-split()", "new-line()"},
        {Qt::Key_Backspace, 0, "delete-left()", "delete-left-with-join()"},
        {Qt::Key_F12, 0, "toggle-commandline-text()", "toggle-commandline-text()"},
        {Qt::Key_F4, 0, "save() text-quit()", nullptr},
        {Qt::Key_F10, 0, "text-next()", "text-next()"},
        {Qt::Key_F, Qt::ControlModifier, "search-down()", ""},
        {Qt::Key_Plus, Qt::ControlModifier, "cursor-extend()", nullptr},
        {Qt::Key_A, Qt::ControlModifier, "", ""},
        {Qt::Key_Backtab, Qt::ShiftModifier, "tab-back()", "tab-back()"},
        {Qt::Key_Q, 0, nullptr, nullptr},
    };
    // find() gives null for an unknown name, so these lines rely on both maps being there, which
    // the test above asserts.
    const DaxKeymap &classic = *DaxKeymaps::find("Classic");
    const DaxKeymap &windows = *DaxKeymaps::find("Windows");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const char *in_classic = classic.command_for_key(c.key, c.modifiers);
        const char *in_windows = windows.command_for_key(c.key, c.modifiers);
        EXPECT_EQ(in_classic ? std::string(in_classic) : "<none>", c.classic ? c.classic : "<none>");
        EXPECT_EQ(in_windows ? std::string(in_windows) : "<none>", c.windows ? c.windows : "<none>");
    }
    // The reverse direction: the last pair of a command wins, and the
    // "shortcut-" pairs are only found this way.
    EXPECT_EQ(classic.key_for_command("shortcut-text-next()"), uint32_t(Qt::Key_F10));
    EXPECT_EQ(classic.key_for_command("shortcut-text-prev()"), uint32_t(Qt::Key_F9));
    // Ctrl+X has a pair that begins with the same command, yet the answer is Ctrl+C, whose command
    // is this one alone.
    EXPECT_EQ(classic.key_for_command("copy-to-clipboard()"), Control | Qt::Key_C);
    // 0 is the answer for "no key", both for a command the map lacks and for null.
    EXPECT_EQ(windows.key_for_command("shortcut-text-next()"), 0u);
    EXPECT_EQ(classic.key_for_command(nullptr), 0u);
}

TEST(DaxKeymaps, AMissingNameGivesClassic)
{
    // find() reports a missing name with null; only find_or_fallback() puts Classic in its place.
    EXPECT_EQ(DaxKeymaps::find("Emacs"), nullptr);
    EXPECT_EQ(DaxKeymaps::find_or_fallback("Emacs")->name(), "Classic");
    EXPECT_EQ(DaxKeymaps::find_or_fallback("Windows")->name(), "Windows");

    // A later binding of a key hides the earlier one; a null string binds nothing.
    DaxKeymap keymap("test");
    // The order matters: F1 is bound twice so that the second binding has one to hide.
    keymap.bind(Qt::Key_F1, "undo()");
    keymap.bind(Qt::Key_F1, "redo()");
    keymap.bind(Qt::Key_F2, nullptr);
    EXPECT_STREQ(keymap.command_for_code(Qt::Key_F1), "redo()");
    EXPECT_EQ(keymap.command_for_code(Qt::Key_F2), nullptr);
    // Hiding works in one direction only. F1 now runs redo(), but the pair with undo() is still
    // there, and asking for its key still gives F1.
    EXPECT_EQ(keymap.key_for_command("undo()"), uint32_t(Qt::Key_F1));
}

} // namespace
