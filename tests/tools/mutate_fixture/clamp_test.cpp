// Pins clamp_to away from its edges, repeat and the first button; leaves the
// edges, is_last and the second button unchecked.
#include "panel.h"

#include <string>

int clamp_to(int value, int low, int high);
std::string repeat(const std::string &text, int count);

int main()
{
    if (clamp_to(-5, 0, 9) != 0 || clamp_to(3, 0, 9) != 3 || clamp_to(12, 0, 9) != 9)
        return 1;
    if (repeat("ab", 2) != "abab")
        return 1;
    bind_buttons();
    Panel panel;
    (panel.*bindings[0])();
    return panel.presses == 1 ? 0 : 1;
}
