/*
 * Checks how a system record is built from the kernel name, release, machine and os-release text.
 * Literal inputs keep the parsing cases independent of the host, while the last case compares the
 * process-wide record with what uname() reports on the running machine.
 */
#include "core/vyr_os_version.h"

#include <gtest/gtest.h>
#include <tuple>
#include <sys/utsname.h>

namespace {

TEST(VyrOsVersion, NamesDistributionAndKernel)
{
    const VyrOsVersion v = VyrOsVersion::from_system(
        "Linux", "6.1.0-18-amd64", "x86_64",
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12\"\n");
    EXPECT_EQ(v.kind, 0u);
    EXPECT_TRUE(v.nt_family);
    EXPECT_EQ(v.text, "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64");
    EXPECT_EQ(v.major, 6u);
    EXPECT_EQ(v.minor, 1u);
    EXPECT_EQ(v.build, 0u);

    // Without PRETTY_NAME the text joins NAME and VERSION, giving "Some OS 3". With an empty
    // os-release text the distribution and its comma both drop out.
    const VyrOsVersion named = VyrOsVersion::from_system("Linux", "5.15", "aarch64", "NAME='Some OS'\nVERSION=3\n");
    EXPECT_EQ(named.text, "Some OS 3, Linux 5.15 aarch64");
    EXPECT_EQ(named.build, 0u);
    EXPECT_EQ(VyrOsVersion::from_system("Linux", "4.19.3", "x86_64", "").text, "Linux 4.19.3 x86_64");
}

TEST(VyrOsVersion, ReleaseNumbersStopAtTheThirdOrAtAnythingElse)
{
    // Besides the limit of three numbers, parsing ends where a number is missing: "5.15-3" gives
    // build 0, not 3, and "5..3" does not skip the empty part to reach the 3.
    const struct
    {
        const char *release;
        uint32_t major, minor, build;
    } cases[] = {
        {"4.19.3.7-foo", 4, 19, 3}, {"5.15-3", 5, 15, 0}, {"5..3", 5, 0, 0}, {".5", 0, 0, 0},
    };
    for (const auto &c : cases) {
        const VyrOsVersion v = VyrOsVersion::from_system("Linux", c.release, "x86_64", "");
        EXPECT_EQ(std::make_tuple(v.major, v.minor, v.build), std::make_tuple(c.major, c.minor, c.build)) << c.release;
    }
}

TEST(VyrOsVersion, OsReleaseValuesAreUnquotedAndUnescaped)
{
    // An empty PRETTY_NAME counts as absent, so NAME takes over. A lone quote has no partner to be
    // stripped with and stays in the text.
    const struct
    {
        const char *os_release;
        const char *distribution;
    } cases[] = {
        {"  PRETTY_NAME=\"Indented OS\"\n", "Indented OS"},
        {"PRETTY_NAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
        {"PRETTY_NAME=\"\"\nNAME=Fallback\n", "Fallback"},
        {"PRETTY_NAME=\"\n", "\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VyrOsVersion::from_system("Linux", "6.1", "x86_64", c.os_release).text,
                  std::string(c.distribution) + ", Linux 6.1 x86_64")
            << c.os_release;
}

TEST(VyrOsVersion, TheProcessRecordComesFromThisSystem)
{
    utsname names;
    ASSERT_EQ(uname(&names), 0);
    const VyrOsVersion &v = vyr_os_version();
    EXPECT_TRUE(v.nt_family);
    EXPECT_EQ(v.kind, 0u);
    EXPECT_NE(v.text.find(names.release), std::string::npos);
}

} // namespace
