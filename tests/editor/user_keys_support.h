#pragma once
// Keys pressed and text typed in an editor window as a user does it, on a
// file of given bytes, and the bytes a save writes.

#include "tests/editor/editor_window_support.h"

#include <QKeyEvent>

#include <string>
#include <vector>

namespace dax_test {

// A key with its modifiers, or text typed (UTF-8: a key event per character).
struct UserKey
{
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *typed;
};

inline UserKey key_press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {key, modifiers, nullptr};
}

inline UserKey typed_text(const char *utf8)
{
    return {0, Qt::NoModifier, utf8};
}

inline void press_keys(DaxEditorIO &window, const std::vector<UserKey> &keys)
{
    for (const UserKey &k : keys) {
        if (!k.typed) {
            QTest::keyClick(&window, Qt::Key(k.key), k.modifiers);
            continue;
        }
        for (const uint code : QString::fromUtf8(k.typed).toUcs4()) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&code, 1));
            QApplication::sendEvent(&window, &event);
        }
    }
}

// The keys the tests press, by what they do in the Windows keymap (a
// namespace of their own: the unnamed namespaces of other test files in the
// same compiler run have names of theirs).
namespace keys {
const UserKey right_arrow = key_press(Qt::Key_Right), left_arrow = key_press(Qt::Key_Left),
              down = key_press(Qt::Key_Down), up = key_press(Qt::Key_Up), home = key_press(Qt::Key_Home),
              end = key_press(Qt::Key_End), tab = key_press(Qt::Key_Tab), del = key_press(Qt::Key_Delete),
              backspace = key_press(Qt::Key_Backspace), insert = key_press(Qt::Key_Insert),
              shift_right = key_press(Qt::Key_Right, Qt::ShiftModifier),
              shift_left = key_press(Qt::Key_Left, Qt::ShiftModifier),
              shift_down = key_press(Qt::Key_Down, Qt::ShiftModifier),
              shift_end = key_press(Qt::Key_End, Qt::ShiftModifier), copy = key_press(Qt::Key_C, Qt::ControlModifier),
              cut = key_press(Qt::Key_X, Qt::ControlModifier), paste = key_press(Qt::Key_V, Qt::ControlModifier),
              block_copy = key_press(Qt::Key_C, Qt::AltModifier), block_move = key_press(Qt::Key_M, Qt::AltModifier),
              mark_line = key_press(Qt::Key_L, Qt::AltModifier), undo = key_press(Qt::Key_Z, Qt::ControlModifier),
              redo = key_press(Qt::Key_Z, Qt::AltModifier);
} // namespace keys

// A window in the Windows keymap on a file of these bytes (named name), insert
// mode on, the cursor on file line 1, column 1.
struct BytesEditor : EditorWindow
{
    explicit BytesEditor(const std::string &bytes, const char *name = "edited.txt") : EditorWindow(source(bytes), name)
    {
        text().set_insert_mode(true);
        place(1, 1);
    }
    static const char *source(const std::string &bytes)
    {
        set_global("keymap", "Windows");
        return bytes_source(bytes);
    }
    // The bytes a save would write now; the undo log stays.
    std::string written_bytes()
    {
        const QString written = folder.filePath("written.txt");
        if (text().write_file(written.toLocal8Bit().constData()) != 0)
            return "(not written)";
        return read_file(written);
    }
};

} // namespace dax_test
