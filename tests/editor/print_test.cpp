// Printing a text to PDF files, read back with the poppler tools: pages,
// header and footer, the line-number column, cut and wrapped lines, fonts
// by class, margins; and the printer settings dialog.

#include "editor/view/dax_file_names.h"
#include "editor/view/dax_print_dialog.h"
#include "editor_window_support.h"
#include "tests/common/eventually.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

namespace {

struct Word
{
    QString text;
    double x_min, x_max, y_min;
};

class PrintTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        ASSERT_TRUE(folder.isValid());
        dax_settings().clear();
    }
    void TearDown() override { dax_settings().clear(); }

    QtbConfigGroup &printer_group() { return *dax_settings().get_or_add_group("printer"); }

    // Prints the window's text to a PDF file on A4 paper, margins measured from the paper's edge.
    QString print(DaxEditorIO &window, const QString &name = "out.pdf")
    {
        const QString pdf = folder.filePath(name);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        window.print_to(printer);
        return pdf;
    }
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(vyr_test::patience_ms);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    static QString text_of(const QString &pdf) { return run("pdftotext", {"-layout", pdf, "-"}); }
    static int pages_of(const QString &pdf)
    {
        const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(run("pdfinfo", {pdf}));
        return pages.hasMatch() ? pages.captured(1).toInt() : -1;
    }
    // The words of the first page with their boxes, in points.
    static std::vector<Word> words_of(const QString &pdf)
    {
        const QString html = run("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
        static const QRegularExpression word(
            "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
        std::vector<Word> words;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            words.push_back(
                {m.captured(4), m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(2).toDouble()});
        }
        return words;
    }
    static const Word *find_word(const std::vector<Word> &words, const QString &text)
    {
        for (const Word &word : words) {
            if (word.text == text)
                return &word;
        }
        return nullptr;
    }
    // A file of the lines, opened in a window.
    std::unique_ptr<dax_test::EditorWindow> window_on(const std::string &bytes, const char *name = "lines.c")
    {
        const QString path = folder.filePath(name);
        dax_test::write_bytes(path, bytes);
        return std::make_unique<dax_test::EditorWindow>(path.toLocal8Bit().constData(), name);
    }

    QTemporaryDir folder;
};

// The left margin of 20 mm in points, as the settings count it.
constexpr double left_margin_points = 20 * 100 / 35;

TEST_F(PrintTest, ASourceOfSeveralPagesHasItsHeadersFootersAndNumbers)
{
    dax_test::EditorWindow editor("editor/view/dax_editor_io.cpp", "dax_editor_io.cpp");
    const QString pdf = print(editor.window);
    const QString text = text_of(pdf);
    const int pages = pages_of(pdf);
    ASSERT_GT(pages, 5);
    const QStringList page_texts = text.split('\f', Qt::SkipEmptyParts);
    ASSERT_EQ(page_texts.size(), pages);
    // The rows of a page: the number of the last line on the first page.
    int rows = 0;
    for (const QString &row : page_texts[0].split('\n')) {
        const QRegularExpressionMatch number = QRegularExpression("^\\s*(\\d+) ").match(row);
        if (number.hasMatch())
            rows = number.captured(1).toInt();
    }
    ASSERT_GT(rows, 40);
    const int lines = int(editor.lines.size());
    EXPECT_EQ(pages, (lines + rows - 1) / rows);
    for (int page = 1; page <= pages; ++page) {
        const QString &page_text = page_texts[page - 1];
        EXPECT_TRUE(page_text.contains(QString("Page %1").arg(page))) << page;
        EXPECT_TRUE(page_text.contains("File: " + editor.path)) << page;
        EXPECT_TRUE(page_text.contains(QString::fromLocal8Bit(current_user_name()))) << page;
    }
    // A row begins with its line's number (alone when the line is empty).
    const auto numbered_row = [](int line) {
        return QRegularExpression(QString("^\\s*%1( |$)").arg(line), QRegularExpression::MultilineOption);
    };
    EXPECT_TRUE(page_texts[1].contains(numbered_row(rows + 1)));
    EXPECT_TRUE(page_texts.last().contains(numbered_row(lines)));

    // Keywords bold and comments italic: the highlighting's fonts are in the file.
    const QString fonts = run("pdffonts", {pdf});
    EXPECT_TRUE(fonts.contains("Bold")) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains("Italic") || fonts.contains("Oblique")) << fonts.toStdString();
    printer_group().write_bool("syntax_hl", false);
    printer_group().write_bool("print_page_header", false);
    const QString plain = print(editor.window, "plain.pdf");
    const QString plain_fonts = run("pdffonts", {plain});
    EXPECT_FALSE(plain_fonts.contains("Bold")) << plain_fonts.toStdString();
    EXPECT_FALSE(text_of(plain).contains("Page 1"));

    if (qEnvironmentVariableIsSet("DAX_TEST_PICTURES"))
        run("pdftoppm",
            {"-png", "-r", "70", "-f", "2", "-l", "2", "-singlefile", pdf,
             QString::fromLocal8Bit(qgetenv("DAX_TEST_PICTURES")) + "/printed_page"});
}

TEST_F(PrintTest, TheLineNumberColumnCountsTheStartLine)
{
    // 8 lines (9 with the start line) give one digit and a blank, 9 lines two digits.
    double text_start[2] = {};
    for (int lines : {8, 9}) {
        std::string bytes;
        for (int i = 0; i < lines; ++i)
            bytes += "word" + std::to_string(i) + "\n";
        auto editor = window_on(bytes);
        const std::vector<Word> words = words_of(print(editor->window));
        const Word *first = find_word(words, "word0");
        ASSERT_NE(first, nullptr);
        text_start[lines - 8] = first->x_min;
        // The number ends one character before the text.
        const Word *number = find_word(words, "1");
        ASSERT_NE(number, nullptr);
        EXPECT_NEAR(first->x_min - number->x_max, number->x_max - number->x_min, 0.5);
    }
    const double character = text_start[1] - text_start[0];
    EXPECT_GT(character, 4);
    EXPECT_NEAR(text_start[0] - left_margin_points, 2 * character, 0.5);
}

TEST_F(PrintTest, LongLinesAreCutOrWrappedAtTheirIndentation)
{
    const std::string long_line = "        " + std::string(150, 'a') + " tail_end";
    auto editor = window_on("short\n" + long_line + "\nlast\n");

    // Cut: one row, ending in "...".
    printer_group().write_bool("print_page_header", false);
    const QString cut = text_of(print(editor->window, "cut.pdf"));
    EXPECT_TRUE(cut.contains("a...")) << cut.toStdString();
    EXPECT_FALSE(cut.contains("tail_end"));

    // Wrapped: the rest goes on in the next rows, 8 characters in.
    printer_group().write_bool("wrap_long_lines", true);
    const QString wrapped_pdf = print(editor->window, "wrapped.pdf");
    EXPECT_TRUE(text_of(wrapped_pdf).contains("tail_end"));
    const std::vector<Word> words = words_of(wrapped_pdf);
    const Word *start = find_word(words, "short");
    std::vector<const Word *> rows;
    for (const Word &word : words) {
        if (word.text.startsWith("aaaa"))
            rows.push_back(&word);
    }
    ASSERT_NE(start, nullptr);
    ASSERT_GE(rows.size(), 2u);
    const double character = (start->x_max - start->x_min) / 5;
    EXPECT_NEAR(rows[0]->x_min - start->x_min, 8 * character, 0.5);
    EXPECT_NEAR(rows[1]->x_min - start->x_min, 8 * character, 0.5);

    // Without indenting the continuation starts at the text column.
    printer_group().write_bool("indent_wrapped_lines", false);
    const std::vector<Word> flush = words_of(print(editor->window, "flush.pdf"));
    std::vector<const Word *> flush_rows;
    for (const Word &word : flush) {
        if (word.text.startsWith("aaaa"))
            flush_rows.push_back(&word);
    }
    ASSERT_GE(flush_rows.size(), 2u);
    EXPECT_NEAR(flush_rows[1]->x_min, find_word(flush, "short")->x_min, 0.5);
}

// A UTF-8 line prints its characters, cut whole before "..."; a Latin-1
// line prints one character per byte, as the window shows both.
TEST_F(PrintTest, Utf8LinesPrintTheirCharacters)
{
    const std::string long_line = "\xC3\xBC" + [] {
        std::string umlauts;
        for (int i = 0; i < 150; ++i)
            umlauts += "\xC3\xBC";
        return umlauts;
    }() + " tail_end";
    auto editor = window_on("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA6\n\xE9t\xE9\n" + long_line + "\n", "lines.txt");
    printer_group().write_bool("print_page_header", false);
    const QString text = text_of(print(editor->window));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA6"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\xC3\xA9t\xC3\xA9"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\xC3\xBC..."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0xFFFD))) << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromUtf8("\xC3\x83"))) << text.toStdString(); // no "Ã" of bytes shown as Latin-1
}

TEST_F(PrintTest, MarginsThatLeaveLittleRoomStillPrintAndEnd)
{
    std::string bytes;
    for (int i = 1; i <= 30; ++i)
        bytes += "row" + std::to_string(i) + "\n";
    auto editor = window_on(bytes);

    // Four rows fit: the configured margins stay, the user name ends at the right one.
    printer_group().write_int("bottom_margin", 262);
    const QString four_rows = print(editor->window, "four.pdf");
    EXPECT_EQ(pages_of(four_rows), 30 / 4 + 1);
    const auto words = words_of(four_rows);
    const Word *user = find_word(words, QString::fromLocal8Bit(current_user_name()));
    ASSERT_NE(user, nullptr);
    const double paper_width = QPageSize(QPageSize::A4).size(QPageSize::Point).width();
    EXPECT_NEAR(user->x_max, paper_width - 20 * 100 / 35, 1.0);

    // Left and right margins wider than the page: every row takes a byte.
    printer_group().write_int("bottom_margin", 15);
    printer_group().write_int("left_margin", 150);
    printer_group().write_int("right_margin", 100);
    printer_group().write_bool("wrap_long_lines", true);
    const QString narrow = print(editor->window, "narrow.pdf");
    const int pages = pages_of(narrow);
    EXPECT_GT(pages, 0);
    EXPECT_LE(pages, int(bytes.size()));
}

TEST_F(PrintTest, AnEmptyTextPrintsNothing)
{
    auto editor = window_on("");
    ASSERT_EQ(editor->text().line_count(), 1);
    const QString pdf = print(editor->window);
    EXPECT_FALSE(text_of(pdf).contains("Page"));
}

TEST_F(PrintTest, ThePrinterDialogShowsWhatPrintingUsesAndStoresItsFields)
{
    DaxPrintDialog dialog(nullptr, "printer_dialog");
    dialog.show();
    auto *wrap = dialog.findChild<QCheckBox *>("wrap_long_lines");
    auto *indent = dialog.findChild<QCheckBox *>("indent_wrapped_lines");
    auto *at_blanks = dialog.findChild<QCheckBox *>("try_line_break_at_whitespace");
    auto *left = dialog.findChild<QLineEdit *>("left_margin");

    // Apply before a store was set up writes nothing.
    QTest::mouseClick(dialog.findChild<QPushButton *>("apply"), Qt::LeftButton);
    EXPECT_EQ(dax_settings().get_group("printer"), nullptr);

    // The defaults of printing: line numbers on, wrapping off.
    dialog.setup(&dax_settings());
    EXPECT_TRUE(dialog.findChild<QCheckBox *>("line_numbers")->isChecked());
    EXPECT_TRUE(dialog.findChild<QCheckBox *>("page_headers")->isChecked());
    EXPECT_FALSE(dialog.findChild<QCheckBox *>("bookmarks")->isChecked());
    EXPECT_FALSE(wrap->isChecked());
    EXPECT_EQ(left->text(), "20");
    EXPECT_EQ(dialog.findChild<QLineEdit *>("top_margin")->text(), "15");
    EXPECT_FALSE(indent->isEnabled());
    EXPECT_FALSE(at_blanks->isEnabled());
    wrap->click();
    EXPECT_TRUE(indent->isEnabled());
    EXPECT_TRUE(at_blanks->isEnabled());

    // Apply keeps the dialog open; OK with "abc" in a margin stores 0 and closes.
    dialog.findChild<QLineEdit *>("right_margin")->setText("25");
    QTest::mouseClick(dialog.findChild<QPushButton *>("apply"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    QtbConfigGroup &stored = printer_group();
    EXPECT_EQ(stored.read_int("right_margin", -1), 25);
    EXPECT_TRUE(stored.read_bool("wrap_long_lines", false));
    EXPECT_TRUE(stored.read_bool("print_line_numbers", false));
    left->setText("abc");
    QTest::mouseClick(dialog.findChild<QPushButton *>("ok"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stored.read_int("left_margin", -1), 0);

    // Cancel stores nothing.
    dialog.setup(&dax_settings());
    dialog.show();
    left->setText("44");
    QTest::mouseClick(dialog.findChild<QPushButton *>("cancel"), Qt::LeftButton);
    EXPECT_EQ(stored.read_int("left_margin", -1), 0);
    EXPECT_EQ(left->text(), "44");

    if (qEnvironmentVariableIsSet("DAX_TEST_PICTURES")) {
        dialog.setup(&dax_settings());
        dialog.show();
        dialog.grab().save(QString::fromLocal8Bit(qgetenv("DAX_TEST_PICTURES")) + "/printer_dialog.png");
    }
}

} // namespace
