// The ".cnp" reader on files written from the line grammar: every element
// mapping, version lines, the end line, "EnvVar:" fields and the mode flag,
// continued lines, malformed and very long lines, Shift-JIS captions made by
// iconv, and the file cut at every byte.
#include "tests/common/eventually.h"
#include "windows/panel/cnp_reader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test builds the text of a file in memory, puts it on disk and hands the path to
// read_cnp_file, so the reader's own file handling runs too. googletest makes a new fixture for
// each test, so the numbering starts again and the temporary directory goes away with its files.
class CnpReaderTest : public ::testing::Test
{
protected:
    // The file is opened without QIODevice::Text, so CR LF and Shift-JIS bytes reach the disk
    // unchanged. QFile's destructor closes the file and flushes it on return, before the reader
    // opens the path.
    QString write(const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("panel_%1.cnp").arg(++count));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // The return value 0 is expected for malformed content as well: a bad line costs its element,
    // not the whole read. A failure here does not stop the test, and the description is returned
    // as it stands.
    CnpDescription read(const QByteArray &content)
    {
        CnpDescription description;
        EXPECT_EQ(read_cnp_file(write(content), description), 0);
        return description;
    }
    // The kinds come in the order of the elements, so one comparison shows a skipped line, a
    // surplus element and a wrong order alike.
    static std::vector<QString> kinds(const CnpDescription &description)
    {
        std::vector<QString> result;
        for (const CnpElement &element : description.elements)
            result.push_back(element.item_kind());
        return result;
    }

    QTemporaryDir dir;
    // Incremented before use, so the first file is panel_1.cnp, and a test that reads several
    // files never writes over an earlier one.
    int count = 0;
};

TEST_F(CnpReaderTest, EveryMappingWithPlaceAndText)
{
    // Ten element lines give nine elements, because ElemGauge has no mapping and is dropped
    // without an error. The two ElemSlI lines differ in the fourth field after the name: 0 makes
    // the slider vertical, 1 horizontal. The "~" line ends the continued ElemPanelCtrlBN.
    const CnpDescription panel = read("1\n"
                                      "VPanel 0 400 300 0 Panel a b c d e f \"Test panel\"\n"
                                      "ElemFrame 10 20 200 100 Frame a b c d e f \"Group\"\n"
                                      "ElemST;11;21;31;41;Label;a;b;c;d;e;f;\"Text\"\n"
                                      "ElemBN 1 2 3 4 Button a b c d e f \"Push\"\n"
                                      "ElemPanelCtrlBN 1 2 3 4 Ctrl a b c d e f \"first\" \"second\"\n"
                                      "~\n"
                                      "ElemEdit 1 2 3 4 Edit a b c d e f \"edit\"\n"
                                      "ElemSwitchAndDisplay 1 2 3 4 Check a b c d e f \"check\"\n"
                                      "ElemRBT 1 2 3 4 Radio a b c d e f \"radio\"\n"
                                      "ElemSlI 1 2 3 4 Slider a b c 0 e f \"\"\n"
                                      "ElemSlI 1 2 3 4 Slider a b c 1 e f \"\"\n"
                                      "ElemGauge 1 2 3 4 Gauge a b c d e f \"unknown\"\n");
    EXPECT_EQ(panel.version, 1);
    EXPECT_TRUE(panel.has_caption);
    EXPECT_EQ(panel.caption, "Test panel");
    EXPECT_EQ(panel.panel_width, 400);
    EXPECT_EQ(panel.panel_height, 300);
    EXPECT_EQ(kinds(panel), (std::vector<QString>{"GroupBox", "TextLabel", "PushButton", "PanelButton", "LineEdit",
                                                  "CheckBox", "RadioButton", "Vertical Slider", "Horizontal Slider"}));
    const CnpElement &frame = panel.elements[0];
    // The four numbers keep the order of the line; on the VPanel line the last two, 400 and 300,
    // are the width and height checked above.
    EXPECT_EQ(std::vector<int>(frame.numbers, frame.numbers + 4), (std::vector<int>{10, 20, 200, 100}));
    EXPECT_EQ(frame.params[0], "Frame");
    EXPECT_EQ(frame.text, "Group");
    EXPECT_EQ(panel.elements[1].text, "Text") << "';' separates fields too";
    EXPECT_EQ(panel.elements[3].text, "second") << "the continued element takes its second quoted string";
    EXPECT_FALSE(panel.elements[7].has_text) << "a rest of two characters or fewer";
}

TEST_F(CnpReaderTest, VersionEndLineEnvVarAndModeFlag)
{
    // The kinds are those expected from the file, in order; an empty list means that no element
    // may be read.
    struct Case {
        const char *what;
        QByteArray file;
        std::vector<QString> kinds;
    };
    const QByteArray vpanel = "VPanel 0 400 300 0 Panel a b c d e f \"P\"\n";
    const QByteArray label = "ElemST 1 2 3 4 Label a b c d e f \"L\"\n";
    // Elements count only after a version line that is not 0, which may follow other lines. The
    // end line is recognised with blanks around the "@", and the label behind it is dropped. In
    // the last row the element's name stands alone and its numbers follow on the next line.
    const Case cases[] = {
        {"version 0", "0\n" + vpanel + label, {}},
        {"no version", vpanel + label, {}},
        {"end line", "2\n" + label + "  @ \r\n" + label, {"TextLabel"}},
        {"CR LF", "1\r\n" + vpanel + "ElemST 1 2 3 4 Label a b c d e f \"L\"\r\n\r\n", {"TextLabel"}},
        {"version after other lines", vpanel + "\n2\n" + label, {"TextLabel"}},
        {"continued element named alone", "1\nElemPanelCtrlBN\n1 2 3 4 Ctrl a b c d e f \"x\" \"L\"\n~\n" + label,
         {"PanelButton", "TextLabel"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CnpDescription panel = read(c.file);
        EXPECT_EQ(kinds(panel), c.kinds);
        EXPECT_EQ(panel.has_panel, c.file.contains("VPanel")) << "only a panel line sizes the panel";
        if (c.file.contains("VPanel")) {
            EXPECT_EQ(panel.caption, "P") << "the panel line is read whatever the version";
        }
        // For the continued element this also shows that the second quoted string "L" wins over
        // the first, "x".
        for (const CnpElement &element : panel.elements)
            EXPECT_EQ(element.text, "L");
    }

    // The first three lines move the "EnvVar:" field through the first, second and third place
    // after the name. Plain has none. The two Flag lines carry a mode flag in the first place,
    // ":1" and ":2".
    const CnpDescription panel = read("1\n"
                                      "ElemEdit 1 2 3 4 Speed EnvVar:evSpeed b c d e f \"x\"\n"
                                      "ElemEdit 1 2 3 4 Gear b EnvVar:evGear c d e f \"x\"\n"
                                      "ElemEdit 1 2 3 4 Mode b c EnvVar:evMode d e f \"x\"\n"
                                      "ElemEdit 1 2 3 4 Plain b c d e e f \"x\"\n"
                                      "ElemEdit 1 2 3 4 Flag :1 c d e e f \"x\"\n"
                                      "ElemEdit 1 2 3 4 Flag :2 c d e e f \"x\"\n");
    ASSERT_EQ(panel.elements.size(), 6u);
    const char *variables[] = {"evSpeed", "evGear", "evMode"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(panel.elements[size_t(i)].names_widget);
        EXPECT_EQ(panel.elements[size_t(i)].variable, variables[i]);
    }
    // Plain has a name field like the others, but without an "EnvVar:" field it does not name the
    // widget.
    EXPECT_FALSE(panel.elements[3].names_widget);
    EXPECT_FALSE(panel.elements[3].mode_flag());
    EXPECT_TRUE(panel.elements[4].mode_flag());
    // Both flags count as a mode flag, but of the two only ":1" resets the mode.
    EXPECT_TRUE(panel.elements[4].resets_mode());
    EXPECT_TRUE(panel.elements[5].mode_flag());
    EXPECT_FALSE(panel.elements[5].resets_mode());
}

TEST_F(CnpReaderTest, MalformedAndLongLines)
{
    // A line longer than any fixed buffer is read whole: its far end is part
    // of its caption, not an element of its own.
    QByteArray long_line = "ElemST 1 2 3 4 Long a b c d e f \"" + QByteArray(5100, 'x') +
                           "ElemBN;5;6;7;8;Tail;a;b;c;d;e;f;\"tail\"\n";
    // The second quoted string stands behind 6000 blanks on the next line. The "~" ends the
    // element even with more text after it, and the ElemST line that follows must be read as an
    // element of its own.
    QByteArray long_continued = "ElemPanelCtrlBN 1 2 3 4 Ctrl a b c d e f \"first\"\n" + QByteArray(6000, ' ') +
                                "\"far\"\n~ dropped\n";
    // The first five ElemST lines and the line of 10000 letters give no element: a name where the
    // fourth number belongs, a letter for a number, a name that starts with a digit, no name at
    // all, and a minus sign. The remaining lines give the five elements checked below.
    const CnpDescription panel = read("1\n"
                                      "ElemST 1 2 3 Label a b c d e f \"too few numbers\"\n"
                                      "ElemST 1 x 3 4 Label a b c d e f \"number\"\n"
                                      "ElemST 1 2 3 4 9Label a b c d e f \"parameter\"\n"
                                      "ElemST 1 2 3 4\n"
                                      "ElemST -1 2 3 4 Label a b c d e f \"minus\"\n" +
                                      QByteArray(10000, 'z') + "\n" + long_line + long_continued +
                                      "ElemST 1 2 3 4 <Label> a b c d e f \"angle\"\n"
                                      "ElemST 1 2 3 4 Label a b c d e f xyz\n"
                                      "ElemST 1 2 3 4 Label a b c d e f \"\n");
    ASSERT_EQ(kinds(panel), (std::vector<QString>{"TextLabel", "PanelButton", "TextLabel", "TextLabel", "TextLabel"}));
    // The long line holds three quotes, and the text is what stands between the last two. The kind
    // stays TextLabel although "ElemBN" occurs inside the line.
    EXPECT_EQ(panel.elements[0].text, "tail");
    EXPECT_EQ(panel.elements[1].text, "far");
    EXPECT_EQ(panel.elements[2].text, "angle");
    EXPECT_TRUE(panel.elements[3].has_text) << "a rest that does not end in a quote";
    EXPECT_EQ(panel.elements[3].text, "");
    EXPECT_FALSE(panel.elements[4].has_text) << "a rest of two characters or fewer";
}

TEST_F(CnpReaderTest, ShiftJisCaptionsComeBackAsTheOriginals)
{
    // Some of these characters have 0x5C, the code of a backslash, as their second byte in
    // Shift-JIS. A reader that treats bytes as characters could take it for an escape. The label
    // holds a real backslash as well.
    const QString caption = QString::fromUtf8("表示パネル");
    const QString label = QString::fromUtf8("ソフト\\表");
    QProcess iconv;
    iconv.start("iconv", {"-f", "UTF-8", "-t", "SHIFT_JIS"});
    ASSERT_TRUE(iconv.waitForStarted(vyr_test::patience_ms));
    iconv.write(("1\nVPanel 0 400 300 0 Panel a b c d e f \"" + caption + "\"\nElemST 1 2 3 4 Label a b c d e f \"" +
                 label + "\"\n")
                    .toUtf8());
    // iconv reads until the end of its input, so without closing the channel it would not finish
    // and the wait below would run out.
    iconv.closeWriteChannel();
    ASSERT_TRUE(iconv.waitForFinished(vyr_test::patience_ms));
    ASSERT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
    const QByteArray encoded = iconv.readAllStandardOutput();
    // These two checks are on the test's own input: they make sure the difficult bytes are really
    // in the file before the reader is judged.
    ASSERT_TRUE(encoded.contains("\x83\x5c")) << "ソ ends in the byte of a backslash";
    ASSERT_TRUE(encoded.contains("\x95\x5c")) << "表 too";
    const CnpDescription panel = read(encoded);
    EXPECT_EQ(panel.caption, caption);
    ASSERT_EQ(panel.elements.size(), 1u);
    EXPECT_EQ(panel.elements[0].text, label);
}

// Run under the address sanitizer: no cut of the file reads outside a line.
TEST_F(CnpReaderTest, FilesCutAtEveryByte)
{
    const QByteArray whole = "1\r\nVPanel 0 400 300 0 Panel a b c d e f \"P\"\r\n"
                             "ElemPanelCtrlBN 1 2 3 4 Ctrl EnvVar:ev b c d e f \"a\" \"b\"\r\nmore\r\n~\r\n"
                             "ElemEdit;1;2;3;4;Edit;:1;c;d;0;e;f;\"edit\"\r\n@\r\n";
    // Runs from the empty file to the whole one, so cuts also fall between CR and LF, inside a
    // quoted string and inside the continued element.
    for (int length = 0; length <= whole.size(); ++length) {
        CnpDescription panel;
        ASSERT_EQ(read_cnp_file(write(whole.left(length)), panel), 0) << length;
        // An upper bound, since the number depends on the cut; the whole file has two element
        // lines, and "more" belongs to the continued one.
        EXPECT_LE(panel.elements.size(), 2u);
    }
}

} // namespace
