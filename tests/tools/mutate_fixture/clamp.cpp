// The fixture of tools/mutate.py's own test: a small unit whose test
// (clamp_test.cpp) pins some of its behaviours and not others.
#include "panel.h"

#include <string>

// The value held to the range low .. high.
int clamp_to(int value, int low, int high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// The text repeated count times.
std::string repeat(const std::string &text, int count)
{
    std::string out;
    for (int n = 0; n != count; ++n)
        out += text; // "<" in a comment is no code
    return out;
}

// The arguments of this call cannot trade places: that mutant does not compile.
std::string framed(const std::string &text, int times)
{
    return "<" + repeat(text, times) + ">";
}

bool is_last(int index, int size)
{
    return !(index + 1 < size);
}

Handler bindings[2];

void connect(int button, Handler handler)
{
    bindings[button] = handler;
}

void bind_buttons()
{
    connect(0, &Panel::press);
    connect(1, &Panel::release);
}
