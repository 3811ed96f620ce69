#include "driver/driver_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> drained(DriverLog &log)
{
    std::vector<std::string> lines;
    std::string line;
    while (log.next(&line) && lines.size() < 100)
        lines.push_back(line);
    return lines;
}

// A line is cut to its 80 characters wherever it lies in the ring: also in
// the last slot, and in one whose neighbour holds a line already.
TEST(DriverLogTest, ALongLineKeepsItsFirstEightyCharactersInEverySlot)
{
    const std::string long_line(100, 'x');
    const std::string kept(80, 'x');
    DriverLog log;
    // The ring starts two slots on, so that it wraps round its end.
    log.add("a");
    log.add("b");
    ASSERT_EQ(drained(log).size(), 2u);
    for (int i = 0; i < DriverLog::kLines; ++i)
        log.add("%s%d", long_line.c_str(), i);
    const std::vector<std::string> lines = drained(log);
    ASSERT_EQ(lines.size(), size_t(DriverLog::kLines));
    for (const std::string &line : lines)
        EXPECT_EQ(line, kept);
}

// Lines come out in the order they went in, round the ring's end, and a
// read of an empty log finds none.
TEST(DriverLogTest, LinesComeOutInTheirOrderAcrossTheEndOfTheRing)
{
    DriverLog log;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i)
            log.add("line %d.%d", round, i);
        const std::vector<std::string> lines = drained(log);
        ASSERT_EQ(lines.size(), 20u);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(lines[size_t(i)], "line " + std::to_string(round) + "." + std::to_string(i));
    }
    std::string line = "untouched";
    EXPECT_FALSE(log.next(&line));
    EXPECT_EQ(line, "untouched");
}

} // namespace
