// The security-access library of the calibration masters: the test libraries
// of tests/tools loaded from bin/, their log lines in the owner's message
// window and the start-up test's calls as the library recorded them.
#include "core/seed_key_library.h"
#include "tests/common/test_paths.h"
#include "tests/common/vyr_test_shell.h"
#include "tests/core/signal_if_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Takes the bare library name and adds the directory, the "lib" prefix and the ".so" suffix:
// "vyr_test_seedkey" becomes libvyr_test_seedkey.so under bin_dir().
QString library(const char *name)
{
    return vyr_test::bin_dir() + "/lib" + name + ".so";
}

class SeedKeyLibraryTest : public ::testing::Test
{
protected:
    // The texts of the message window's lines, in order.
    std::vector<std::string> lines() const
    {
        // Copies only the text of each line. Tests compare the whole vector, so a missing, extra
        // or reordered line fails them.
        std::vector<std::string> texts;
        for (const vyr_test::VyrTestShell::Line &line : shell.lines)
            texts.push_back(line.text);
        return texts;
    }
    std::string prefix() const { return owner.name() + ": "; }

    // Must stay declared before `owner`, which is built with the address of its notification;
    // members are destroyed in reverse order, so the shell also outlives the owner.
    vyr_test::VyrTestShell shell;
    vyr_test::TestInterface owner{nullptr, &shell.notification};
};

TEST_F(SeedKeyLibraryTest, KeyOfTheFullLibraryWithItsThreeLogLines)
{
    SeedKeyLibrary keys(&owner, library("vyr_test_seedkey"));
    EXPECT_TRUE(keys.is_loaded());
    EXPECT_EQ(keys.alternative_entry(), nullptr);
    const uint8_t seed[4] = {0x78, 0x56, 0x34, 0x12};
    uint8_t key[4] = {};
    // Starts at a value the library would not give here, so the 4 below proves that the call wrote
    // it.
    uint16_t key_length = 99;
    EXPECT_EQ(keys.compute_key(seed, 4, key, 4, &key_length), 0);
    EXPECT_EQ(key_length, 4);
    // Each expected byte is the seed byte XOR 0x5a, e.g. 0x78 gives 0x22 and 0x56 gives 0x0c.
    EXPECT_EQ(std::vector<uint8_t>(key, key + 4), (std::vector<uint8_t>{0x22, 0x0c, 0x6e, 0x48}));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{prefix() + "Seed: 78 56 34 12\n", prefix() + "Key:  22 0c 6e 48\n",
                                        prefix() + "Result: 0\n"}));

    // The library's own result passes unchanged: a buffer below the seed gives 2.
    shell.lines.clear();
    // Only the stated buffer size shrinks, to 3 for a seed of 4. The length still holds 4 from the
    // call before, so the 0 checked next was written by this one.
    EXPECT_EQ(keys.compute_key(seed, 4, key, 3, &key_length), 2);
    EXPECT_EQ(key_length, 0);
    EXPECT_TRUE(shell.has_line(prefix() + "Result: 2\n"));
}

// Covers two ways to have no key function: a library that loads but lacks it, and a file that does
// not exist. Both count as not loaded; only the first offers an alternative entry.
TEST_F(SeedKeyLibraryTest, LibrariesWithoutAUsableEntry)
{
    QTemporaryDir dir;
    // A new temporary directory is empty, so this path cannot exist.
    const QString missing = dir.filePath("missing.so");
    struct Case
    {
        QString path;
        std::string error;
        bool has_alternative;
    };
    const Case cases[] = {
        {library("vyr_test_seedkey_without_key"), "Diag: Unable to resolve function 'ASAP1A_CCP_ComputeKeyFromSeed'\n",
         true},
        {missing, "Diag: Unable to load DLL '" + missing.toStdString() + "'\n", false},
    };
    for (const Case &c : cases) {
        // Has to come before the constructor, which is what logs the load error.
        shell.lines.clear();
        SeedKeyLibrary keys(&owner, c.path);
        EXPECT_FALSE(keys.is_loaded());
        EXPECT_EQ(keys.alternative_entry() != nullptr, c.has_alternative);
        EXPECT_EQ(lines(), std::vector<std::string>{"Error in " + prefix() + c.error});
        const uint8_t seed[4] = {1, 2, 3, 4};
        uint8_t key[4] = {};
        uint16_t key_length = 77;
        // Without the entry the call ends with -1 and leaves the length alone, unlike a library
        // that refuses the key itself, which gave 2 and set the length to 0.
        EXPECT_EQ(keys.compute_key(seed, 4, key, 4, &key_length), -1);
        EXPECT_EQ(key_length, 77) << "the key length stays untouched";
        EXPECT_EQ(shell.lines.size(), 1u) << "no seed or key lines without the entry";
    }
}

// A library without an owner reports to nobody: loading one that lacks the
// entry, or none at all, and asking a key are silent.
TEST_F(SeedKeyLibraryTest, WithoutAnOwnerNothingIsReported)
{
    QTemporaryDir dir;
    for (const QString &path : {library("vyr_test_seedkey_without_key"), dir.filePath("missing.so")}) {
        SeedKeyLibrary keys(nullptr, path);
        EXPECT_FALSE(keys.is_loaded());
    }
    // A working library this time, so that the silence also covers the seed, key and result lines
    // and the start-up test.
    SeedKeyLibrary keys(nullptr, library("vyr_test_seedkey"));
    const uint8_t seed[4] = {0x78, 0x56, 0x34, 0x12};
    uint8_t key[4] = {};
    uint16_t key_length = 0;
    EXPECT_EQ(keys.compute_key(seed, 4, key, 4, &key_length), 0);
    EXPECT_EQ(key_length, 4);
    EXPECT_EQ(keys.compute_key(seed, 4, key, 4, nullptr), 0); // the length is not asked for
    keys.start_up_test();
    EXPECT_TRUE(shell.lines.empty());
}

// An empty key still succeeds: the length goes from 5 to 0 and the key line keeps the two blanks
// after its colon.
TEST_F(SeedKeyLibraryTest, KeyOfNoBytesEndsTheKeyLineAfterItsBlanks)
{
    SeedKeyLibrary keys(&owner, library("vyr_test_seedkey_empty_key"));
    ASSERT_TRUE(keys.is_loaded());
    const uint8_t seed[2] = {0xab, 0x01};
    uint8_t key[4] = {};
    uint16_t key_length = 5;
    EXPECT_EQ(keys.compute_key(seed, 2, key, 4, &key_length), 0);
    EXPECT_EQ(key_length, 0);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{prefix() + "Seed: ab 01\n", prefix() + "Key:  \n", prefix() + "Result: 0\n"}));
}

// A library that claims a longer key than the buffer holds is shown up to the
// buffer's end, and its claim is passed on.
TEST_F(SeedKeyLibraryTest, AKeyLongerThanItsBufferIsShownToTheBuffersEnd)
{
    SeedKeyLibrary keys(&owner, library("vyr_test_seedkey_long_key"));
    ASSERT_TRUE(keys.is_loaded());
    const uint8_t seed[2] = {0xab, 0x01};
    uint8_t key[4] = {};
    uint16_t key_length = 0;
    EXPECT_EQ(keys.compute_key(seed, 2, key, 4, &key_length), 0);
    // The length is the library's claim of 14, not the 4 bytes the buffer holds, so a caller must
    // bound its reads by its own buffer size.
    EXPECT_EQ(key_length, 14);
    EXPECT_EQ(lines(), (std::vector<std::string>{prefix() + "Seed: ab 01\n", prefix() + "Key:  00 01 02 03\n",
                                                 prefix() + "Result: 0\n"}));
}

// Each seed is the start of 0x12345678 laid out low byte first: two bytes give 78 56, four give 78
// 56 34 12.
TEST_F(SeedKeyLibraryTest, StartUpTestAsksFiveKeysOfTheNumberLowByteFirst)
{
    SeedKeyLibrary keys(&owner, library("vyr_test_seedkey"));
    // A second handle on the same file. The loader keeps one image per process, so this one sees
    // the calls made through `keys`.
    QLibrary recorder(library("vyr_test_seedkey"));
    using Calls = uint32_t (*)(uint32_t, uint32_t *, uint32_t *);
    auto calls = reinterpret_cast<Calls>(recorder.resolve("seedkey_test_calls"));
    ASSERT_NE(calls, nullptr);
    uint32_t seed_length = 0, key_size = 0;
    // The return value is the number of calls recorded so far; the index only selects the call
    // whose sizes are filled in. Earlier tests in the same process may have added calls, so the
    // new ones are counted from here.
    const uint32_t before = calls(0, &seed_length, &key_size);

    keys.start_up_test();

    ASSERT_EQ(calls(0, &seed_length, &key_size), before + 5);
    std::vector<std::pair<uint32_t, uint32_t>> made;
    for (uint32_t i = before; i < before + 5; ++i) {
        calls(i, &seed_length, &key_size);
        made.emplace_back(seed_length, key_size);
    }
    // Seed lengths run 4, then 1 to 4, while the key buffer is offered as 100 bytes each time.
    EXPECT_EQ(made, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 100}, {1, 100}, {2, 100}, {3, 100}, {4, 100}}));
    // clang-format off
    const std::vector<std::string> expected = {
        prefix() + "Test Seed&Key\n",
        prefix() + "Seed: 78 56 34 12\n", prefix() + "Key:  22 0c 6e 48\n", prefix() + "Result: 0\n",
        prefix() + "Seed: 78\n",          prefix() + "Key:  22\n",          prefix() + "Result: 0\n",
        prefix() + "Seed: 78 56\n",       prefix() + "Key:  22 0c\n",       prefix() + "Result: 0\n",
        prefix() + "Seed: 78 56 34\n",    prefix() + "Key:  22 0c 6e\n",    prefix() + "Result: 0\n",
        prefix() + "Seed: 78 56 34 12\n", prefix() + "Key:  22 0c 6e 48\n", prefix() + "Result: 0\n",
    };
    // clang-format on
    EXPECT_EQ(lines(), expected);
}

} // namespace
