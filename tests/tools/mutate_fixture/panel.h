#pragma once
// Two buttons of the fixture, each bound to its handler (clamp.cpp).
struct Panel
{
    int presses = 0;
    int releases = 0;
    void press() { ++presses; }
    void release() { ++releases; }
};
using Handler = void (Panel::*)();
extern Handler bindings[2];

void bind_buttons();
