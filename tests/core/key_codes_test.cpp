/*
 * Checks the translation between key texts such as "CTRL+F5" and integer codes, in which a
 * modifier value is added to the code of a key from a fixed table. Texts and codes are converted
 * in both directions, with 0 or an empty text for what has no translation, and the table itself is
 * compared row by row.
 */
#include "core/key_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(KeyCodes, KeyTextsGiveModifierPlusKeyCode)
{
    const struct {
        const char *text;
        int code;
    } cases[] = {
        {"Ctrl+F5", 0x400000 + 0x1034},
        {"ctrl-a", 0}, // key names are upper case
        {"+A", 0x41},
        {"F13", 0},
        {"SHIFT A", 0x200000 + 0x41},
        {"alt-SPACE", 0x800000 + 0x20},
        {"Alt+9", 0x800000 + 0x39},
        {"RETURN", 0x1004},
        {"F12", 0x103B},
        {"CTRL", 0}, // a modifier without a key
        {"", 0},
    };
    // Modifiers match in either case and may be followed by '+', '-' or a blank. "Ctrl+F5" gives
    // 0x400000 + 0x1034 = 0x401034, while a lower-case key name gives 0.
    for (const auto &c : cases)
        EXPECT_EQ(key_text_to_code(c.text), c.code) << c.text;
}

TEST(KeyCodes, KeyCodesGiveTheirTexts)
{
    const struct
    {
        int code;
        const char *text;
    } cases[] = {
        {0x800000 + 0x20, "ALT+SPACE"},
        {0x400000 + 0x1034, "CTRL+F5"},
        {0x200000 + 0x5A, "SHIFT+Z"},
        {0x1004, "RETURN"},
        {0x600000 + 0x41, "A"}, // no single modifier
        {0x1005, ""},           // no key of the table
        {0x400000, ""},
    };
    // 0x600000 combines the shift and ctrl values, so no modifier is written and only "A" remains.
    for (const auto &c : cases)
        EXPECT_EQ(key_code_to_text(c.code), c.text) << std::hex << c.code;
}

TEST(KeyCodes, EveryKeyOfTheTableTakesItsTextBack)
{
    ASSERT_EQ(key_table_size(), 50);
    for (int row = 0; row < key_table_size(); ++row)
        for (int modifier : {0, key_modifier_shift, key_modifier_ctrl, key_modifier_alt}) {
            // 50 rows with four modifier choices make 200 round trips, so two keys with the same
            // name or code would show up here.
            const int code = key_table_code(row) + modifier;
            EXPECT_EQ(key_text_to_code(key_code_to_text(code)), code) << key_table_name(row);
        }
    // The std::string makes this compare characters; two plain char pointers would compare
    // addresses.
    EXPECT_EQ(key_code_to_name(0x41), std::string("A"));
    EXPECT_EQ(key_code_to_name(0x1005), nullptr);
    EXPECT_STREQ(key_table_name(0), "SPACE");
    EXPECT_EQ(key_table_code(0), 0x20);
    EXPECT_STREQ(key_table_name(key_table_size() - 1), "F12");
    EXPECT_EQ(key_table_code(key_table_size() - 1), 0x103B);
    for (int outside : {-1, key_table_size()}) {
        EXPECT_EQ(key_table_name(outside), nullptr) << outside;
        EXPECT_EQ(key_table_code(outside), 0) << outside;
    }
}

// The table in its order: SPACE and RETURN, the letters and digits under
// their character codes, then F1 to F12 from 0x1030 on.
TEST(KeyCodes, TheTableHoldsEachKeyOnceUnderItsCode)
{
    std::vector<std::pair<std::string, int>> expected = {{"SPACE", 0x20}, {"RETURN", 0x1004}};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        expected.emplace_back(std::string(1, letter), letter);
    for (char digit = '0'; digit <= '9'; ++digit)
        expected.emplace_back(std::string(1, digit), digit);
    // F1 has 0x1030, so the number is reduced by one: F12 gets 0x1030 + 11 = 0x103B.
    for (int number = 1; number <= 12; ++number)
        expected.emplace_back("F" + std::to_string(number), 0x1030 + number - 1);
    std::vector<std::pair<std::string, int>> table;
    for (int row = 0; row < key_table_size(); ++row)
        table.emplace_back(key_table_name(row), key_table_code(row));
    EXPECT_EQ(table, expected);
}
