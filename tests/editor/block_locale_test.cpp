// Block sums and fits under a decimal-comma numeric locale, as the GUI
// toolkit installs one from the environment: numbers still read and print
// with a decimal point. A program of its own, since it changes the process
// locale; when the machine has no such locale, one is compiled with
// localedef into a temporary folder.

#include "recording_view.h"
#include "tests/editor/text_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

bool use_decimal_comma_locale()
{
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0)
            return true;
    }
    return false;
}

bool compile_decimal_comma_locale(const QTemporaryDir &folder)
{
    const int status =
        QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", folder.filePath("de_DE.UTF-8")});
    if (status != 0)
        return false;
    setenv("LOCPATH", folder.path().toLocal8Bit().constData(), 1);
    return use_decimal_comma_locale();
}

std::string result_of(const std::vector<std::string> &lines, void (*operation)(DaxText &))
{
    DaxText text;
    RecordingView view(60, 10);
    text.attach_display(&view);
    std::vector<std::string> with_cursor_line = lines;
    with_cursor_line.push_back("");
    dax_test::fill(text, with_cursor_line);
    text.set_block(1, 2, 1, int(lines.size()));
    text.set_block_kind(DaxLineBlock);
    text.cursor_line(int(lines.size()) + 2);
    text.cursor_column(1);
    operation(text);
    return text.current_text();
}

TEST(DaxBlockLocale, NumbersKeepTheirDecimalPointUnderADecimalCommaLocale)
{
    QTemporaryDir folder;
    if (!use_decimal_comma_locale() && !compile_decimal_comma_locale(folder))
        GTEST_SKIP() << "no decimal-comma locale, and localedef could not make one";
    // The locale is in force: the C library's own reading stops at the point.
    ASSERT_EQ(std::atof("2.5"), 2.0);

    EXPECT_EQ(result_of({"1", "2.5", "abc"}, [](DaxText &t) { t.sum_block(false); }), "3.500000");
    EXPECT_EQ(result_of({"1.234,5", "0,5"}, [](DaxText &t) { t.sum_block(true); }), "1235.000000");
    EXPECT_EQ(result_of({"1 2.5", "2 4.5"}, [](DaxText &t) { t.fit_curve(DaxFitLinear); }),
              "f(x) = 0.500000 + 2.000000 * x");
    EXPECT_EQ(result_of({"0 5", "1 10", "2 19", "3 32"}, [](DaxText &t) { t.fit_curve(DaxFitQuadratic); }),
              "f(x) = 2.000000 * x^2 + 3.000000 * x + 5.000000");
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace
