#pragma once
// The context menu of the windows that look into one interface chosen in a
// combo box (entry 0 is none): "Properties" (idle only), "Attach to" or
// "Detach from Workspace", the interfaces to choose from (idle only) and
// "Pause" when the window has a pause button.
#include <functional>

class QComboBox;
class QPoint;
class VyrDataWindow;

void exec_interface_window_menu(VyrDataWindow *window, const char *object_name, QComboBox *interfaces,
                                const std::function<void(int index)> &choose, const QPoint &position);
