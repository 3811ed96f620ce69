// The rows of the window-type registry, in their fixed order.
#include "windows/base/data_window_type_info.h"
#include "windows/diag/vyr_diag_window.h"
#include "windows/diag/vyr_memory_window.h"
#include "windows/packet/vyr_packet_trace.h"
#include "windows/panel/vyr_panel.h"
#include "windows/replay/vyr_can_replay.h"
#include "windows/scope/vyr_scope.h"
#include "windows/send/vyr_can_send.h"
#include "windows/statistics/vyr_bus_statistic.h"
#include "windows/trace/vyr_trace.h"
#include "windows/tune/vyr_tune.h"

namespace {

// Bars of a chart.
const char *const statistics_xpm[] = {"16 16 3 1",         "  c None",          ". c #000000",       "b c #0000C0",
                                      "                ", "             bb ", "             bb ", "          bb bb ",
                                      "          bb bb ", "          bb bb ", "    bb    bb bb ", "    bb    bb bb ",
                                      "    bb bb bb bb ", "    bb bb bb bb ", " bb bb bb bb bb ", " bb bb bb bb bb ",
                                      " bb bb bb bb bb ", " bb bb bb bb bb ", "................", "                "};

// A play sign before lines of a file.
const char *const replay_xpm[] = {"16 16 3 1",         "  c None",          ". c #000000",       "g c #008000",
                                  "                ", " g       ...... ", " gg      .    . ", " ggg     . .. . ",
                                  " gggg    .    . ", " ggggg   . .. . ", " gggg    .    . ", " ggg     . .. . ",
                                  " gg      .    . ", " g       . .. . ", "         .    . ", "         . .. . ",
                                  "         .    . ", "         ...... ", "                ", "                "};

// Lines of a message list under a title bar.
const char *const trace_xpm[] = {"16 16 4 1",        "  c None",         ". c #000000",      "b c #0000C0",
                                 "w c #FFFFFF",      "................", ".bbbbbbbbbbbbbb.", ".bbbbbbbbbbbbbb.",
                                 "................", ".wwwwwwwwwwwwww.", ".w..w......w..w.", ".wwwwwwwwwwwwww.",
                                 ".w..w.....ww..w.", ".wwwwwwwwwwwwww.", ".w..w.......w.w.", ".wwwwwwwwwwwwww.",
                                 ".w..w....w...ww.", ".wwwwwwwwwwwwww.", ".w..w......w..w.", ".wwwwwwwwwwwwww.",
                                 "................"};

// A frame with an arrow leaving it.
const char *const send_xpm[] = {"16 16 4 1",        "  c None",         ". c #000000",      "g c #008000",
                                "w c #FFFFFF",      "                ", " ........       ", " .wwwwww.       ",
                                " .w....w.   g   ", " .wwwwww.   gg  ", " .w...ww.gggggg ", " .wwwwww.ggggggg",
                                " .w....w.gggggg ", " .wwwwww.   gg  ", " .w..www.   g   ", " .wwwwww.       ",
                                " ........       ", "                ", "                ", "                ",
                                "                "};

// Objects at namespace scope in one source file are constructed in the order of their definitions,
// so the sequence here fixes the order of the rows, and moving a definition moves its row. The
// names are local to this file: other code can reach a row only through what its constructor does
// with the object. The number (28 here) is no position: the first five rows carry 28, 26, 27, 25
// and 21.
const DataWindowTypeInfo statistics_window("Statistics", "Statistics", "CAN Bus Statistics Window",
                                           "Display information about received and transmitted CAN messages", 28,
                                           statistics_xpm, DataWindowTypeInfo::CanWindow, &VyrBusStatistic::create);
// The icon is an XPM image. Its header "16 16 4 1" announces 16 by 16 pixels, four colours and one
// character per pixel, so the array holds 1 + 4 + 16 = 21 strings. A colour added to the drawing
// needs both its own line and a higher count in the header, or that line is read as pixels.
const DataWindowTypeInfo send_window("CanSend", "CanSend", "CAN Send Window", "Send CAN Messages", 26, send_xpm,
                                     DataWindowTypeInfo::CanWindow, &VyrCanSend::create);
// Only the address of create is passed on this line, so defining the row does not itself call for
// a window. The class must be declared before this point, which is why each window type has its
// header included at the top.
const DataWindowTypeInfo replay_window("CanReplay", "CanReplay", "CAN Replay Window", "Replay CAN Log Files", 27,
                                       replay_xpm, DataWindowTypeInfo::CanWindow, &VyrCanReplay::create);
// The icon arrays hold nothing but addresses of string literals, so they are ready before any row
// is constructed and last until the program ends. A row can therefore keep the bare pointer
// without copying the image.
const DataWindowTypeInfo trace_window("Trace", "Trace", "CAN Trace Window", "View CAN Messages", 25, trace_xpm,
                                      DataWindowTypeInfo::CanWindow, &VyrTrace::create);
// A wave on a screen.
const char *const scope_xpm[] = {"16 16 3 1",        "  c None",         ". c #000000",      "g c #00C000",
                                 "                ", "................", "................", "................",
                                 "...gg...........", "..g..g.......g..", ".g....g.....g...", ".g.....g...g....",
                                 "........g.g.....", ".........g......", "................", "................",
                                 "................", "................", "                ", "                "};
// An icon array may stand between two rows, as the one for this row does, without changing the row
// order. It only has to be declared before the row that names it.
const DataWindowTypeInfo scope_window("Scope", "Scope", "Scope Window", "Watch Signals in graphic format", 21,
                                      scope_xpm, DataWindowTypeInfo::CanWindow, &VyrScope::create);

// A tuning knob with its pointer.
const char *const tune_xpm[] = {"16 16 4 1",        "  c None",         ". c #000000",      "g c #C0C0C0",
                                "r c #FF0000",      "                ", "     ......     ", "   ..gggggg..   ",
                                "  .ggggggggrr.  ", "  .gggggggrrg.  ", " .gggggggrrggg. ", " .ggggggrrgggg. ",
                                " .gggggrrggggg. ", " .ggggg.gggggg. ", " .gggggggggggg. ", "  .gggggggggg.  ",
                                "  .gggggggggg.  ", "   ..gggggg..   ", "     ......     ", "                ",
                                "                "};

// A packet: a header bar over lines.
const char *const packet_trace_xpm[] = {
    "16 16 4 1",        "  c None",         ". c #000000",      "b c #0000C0",      "w c #FFFFFF",
    "                ", " .............. ", " .bbbbbbbbbbbb. ", " .bbbbbbbbbbbb. ", " .wwwwwwwwwwww. ",
    " .w........www. ", " .wwwwwwwwwwww. ", " .w......wwwww. ", " .wwwwwwwwwwww. ", " .w.........ww. ",
    " .wwwwwwwwwwww. ", " .w.....wwwwww. ", " .wwwwwwwwwwww. ", " .............. ", "                ",
    "                "};

// Every icon argument is a plain pointer to strings, whatever the picture shows, so the compiler
// does not notice when two rows have their icons swapped. The array directly above belongs to a
// later row, not to this one.
const DataWindowTypeInfo tune_window("Tune", "Tune", "Tune Window", "Watch Signals and modify them", 17, tune_xpm,
                                     DataWindowTypeInfo::CanWindow, &VyrTune::create);
// The first two strings differ in case here, "panel" and "Panel", while the rows above repeat one
// spelling. An exact comparison tells them apart, so neither can stand in for the other. The icon
// comes in through an included header.
const DataWindowTypeInfo panel_window("panel", "Panel", "Panel Window", "Create your own windows", 18, panel_xpm,
                                      DataWindowTypeInfo::CanWindow, &VyrPanel::create);
// This row has the lowest number, 16, yet stands eighth. The numbers taken in this table are 16 to
// 18, 20, 21, 25 to 28 and 35.
const DataWindowTypeInfo packet_trace_window("PacketTrace", "PacketTrace", "Packet Trace Window", "View CAN HLP Messages",
                                             16, packet_trace_xpm, DataWindowTypeInfo::CanWindow,
                                             &VyrPacketTrace::create);

// An ECU: a chip with its pins and a lit cell.
const char *const diag_xpm[] = {
    "16 16 7 1",        "  c None",         ". c #000000",      "d c #404040",      "g c #C0C0C0",
    "l c #00C000",      "y c #FFFF00",      "r c #C00000",      "                ", "    g g g g     ",
    "   ..........   ", "  g.dddddddd.g  ", "   .dllddyyd.   ", "  g.dllddyyd.g  ", "   .dddddddd.   ",
    "  g.ddddrrdd.g  ", "   .ddddrrdd.   ", "  g.dddddddd.g  ", "   .dddddddd.   ", "  g.dddddddd.g  ",
    "   ..........   ", "    g g g g     ", "                ", "                "};
// This row and the next pass 0 where the others pass CanWindow, so code that tests for that flag
// leaves both out. With seven colours the icon array has 1 + 7 + 16 = 24 strings.
const DataWindowTypeInfo diag_window("DiagWindow", "Diag", "Display ECUs services and memory contents",
                                     "Display services, memory contents and process values of ECU", 20, diag_xpm,
                                     0, &VyrDiagWindow::create);
// The icon is a static member of the window class, so a change to the picture is made there and
// not in this table. A row defined after this one would come last in its place.
const DataWindowTypeInfo memory_window("MemoryWindow", "Memory", "Display memory contents", "Display memory contents",
                                       35, VyrMemoryWindow::icon_xpm, 0, &VyrMemoryWindow::create);

} // namespace
