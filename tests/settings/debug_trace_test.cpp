#include "settings/debug_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// What debug_trace writes to stderr while the switch is `on`.
template <typename Trace>
std::string traced_while(bool on, Trace trace)
{
    const bool was_on = debug_trace_enabled();
    set_debug_trace_enabled(on);
    testing::internal::CaptureStderr();
    trace();
    const std::string written = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(was_on);
    return written;
}

TEST(DebugTraceTest, TheSwitchStartsFromTheEnvironment)
{
    // The switch is read once per program: each value is looked at by a
    // program started anew (a death test of the threadsafe style runs one).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char *value; // null: not set
        bool on;
    };
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value)
            setenv("VYR_DEBUG", c.value, 1);
        else
            unsetenv("VYR_DEBUG");
        EXPECT_EXIT(std::_Exit(debug_trace_enabled() ? 1 : 0), testing::ExitedWithCode(c.on ? 1 : 0), "");
    }
    unsetenv("VYR_DEBUG");
}

// A trace is written only while the switch is on, as one line ending in a
// line end, whether its text brought one or not.
TEST(DebugTraceTest, ALineIsWrittenOnlyWhileTheSwitchIsOn)
{
    const auto number = [] { debug_trace("Class::method: %d of %s", 7, "nine"); };
    const auto line = [] { debug_trace("ends here\n"); };
    EXPECT_EQ(traced_while(true, number), "Class::method: 7 of nine\n");
    EXPECT_EQ(traced_while(true, line), "ends here\n");
    EXPECT_EQ(traced_while(true, [] { debug_trace("%s", ""); }), "\n");
    EXPECT_EQ(traced_while(false, number), "");
    EXPECT_EQ(traced_while(false, line), "");

    const bool was_on = debug_trace_enabled();
    set_debug_trace_enabled(true);
    EXPECT_TRUE(debug_trace_enabled());
    set_debug_trace_enabled(false);
    EXPECT_FALSE(debug_trace_enabled());
    set_debug_trace_enabled(was_on);
}

} // namespace
