// The diff output parsers: the format's own cases as one table, then real
// output of GNU diff (normal, ed script, unified) and git diff over real
// file pairs with a table of edits, each parsed set applied to the first file
// of the pair and compared with the second, line for line (and GNU patch
// applying the same output as the check of the pair itself).

#include "editor/tools/dax_diff_set.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"
#include "tests/editor/text_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace dax_test;

// A hunk as "Type start delete [line|line]".
std::string describe(const DaxDiffHunk &hunk)
{
    // An insert reads "Insert 3 0 [x|y]": the start is the line the new text goes behind, and the
    // delete count is 0.
    std::string text = std::string(hunk.type_name()) + " " + std::to_string(hunk.start) + " " +
        std::to_string(hunk.delete_count) + " [";
    // The bar stands only between lines, so a hunk without lines and a hunk with one empty line
    // both end in "[]". The case "a marker without its blank" expects the second of these.
    for (size_t i = 0; i < hunk.lines.size(); ++i)
        text += (i ? "|" : "") + hunk.lines[i];
    return text + "]";
}

// Joins the hunks in the set's own order with "; ". A set without hunks gives the empty string,
// which is what the cases with rejected input expect.
std::string describe(const DaxDiffSet &set)
{
    std::string text;
    for (const DaxDiffHunk &hunk : set.hunks())
        text += (text.empty() ? "" : "; ") + describe(hunk);
    return text;
}

// Feeds each case line by line to a fresh set, then compares the last return value, the result of
// finish() and the hunks as text. A new case needs only a row in the table.
TEST(DaxDiffSet, TheFormatsOwnCases)
{
    struct Case
    {
        const char *name;
        // unified picks the parser class. reversed asks for hunks that turn the second file into
        // the first.
        bool unified, reversed;
        std::vector<const char *> lines;
        // The expected describe() text of the whole set, taken after finish().
        std::string hunks;
        int last_result = 0; // of the last line
        int finish_result = 0;
    };
    const Case cases[] = {
        {"append", false, false, {"3a4,5", "> x", "> y"}, "Insert 3 0 [x|y]"},
        {"append reversed", false, true, {"3a4,5", "> x", "> y"}, "Delete 4 2 []"},
        {"change", false, false, {"5,7c5,6", "< a", "< b", "< c", "---", "> d", "> e"}, "Modify 5 3 [d|e]"},
        {"change reversed", false, true, {"5,7c5,6", "< a", "< b", "< c", "---", "> d", "> e"}, "Modify 5 2 [a|b|c]"},
        {"delete", false, false, {"4d3", "< gone"}, "Delete 4 1 []"},
        {"delete reversed", false, true, {"4d3", "< gone"}, "Insert 3 0 [gone]"},
        {"a marker without its blank", false, false, {"1c1", "<", "---", ">"}, "Modify 1 1 []"},
        {"append at the top", false, false, {"0a1,2", "> a", "> b"}, "Insert 0 0 [a|b]"},
        {"two hunks", false, false, {"2d1", "< x", "4a4", "> y"}, "Delete 2 1 []; Insert 4 0 [y]"},
        {"ed append at the top", false, false, {"0a", "x", "."}, "Insert 0 0 [x]"},
        {"ed script", false, false, {"12c", "one", "two", ".", "8d"}, "Modify 12 1 [one|two]; Delete 8 1 []"},
        {"ed text without its end", false, false, {"3a", "x"}, "", 0, -1},
        {"mode change", false, false, {"1a2", "> x", "5d"}, "Insert 1 0 [x]", -2},
        {"text line with nothing pending", false, false, {"> x"}, "", -9},
        {"unknown action", false, false, {"3x4"}, "", -1},
        {"range backwards", false, false, {"7,5d4"}, "", -3},
        {"range without its last line", false, false, {"1,c1"}, "", -3},
        {"number too large", false, false, {"99999999999d1"}, "", -3},
        {"unified reversed delete", true, true, {"@@ -9,2 +10,3 @@", " c", "+new", " d"}, "Delete 11 1 []"},
        {"unified reversed insert", true, true, {"@@ -9,3 +10,2 @@", " c", "-old", " d"}, "Insert 10 0 [old]"},
        {"unified change at the end", true, false, {"@@ -1,1 +1,2 @@", " a", "+b"}, "Modify 2 0 [b]"},
        {"unified header without its range", true, true, {"@@ -3 @@", "+x", " y"}, ""},
        // The second hunk counts in the first file, after a hunk that added a line.
        {"unified positions of the first file",
         true,
         false,
         {"--- a", "+++ b", "@@ -1,3 +1,4 @@", " a", "+new", " b", " c", "@@ -10,2 +11,2 @@", " j", "-k", "+K"},
         "Insert 1 0 [new]; Modify 11 1 [K]"},
        // Text lines that look like file headers, inside a hunk.
        {"unified text like headers", true, false, {"@@ -1,2 +1,2 @@", "--- x", "+++ y", " z"}, "Modify 1 1 [++ y]"},
        {"unified into an empty file", true, false, {"@@ -0,0 +1,2 @@", "+a", "+b"}, "Modify 1 0 [a|b]"},
        {"unified lines deleted together", true, false, {"@@ -1,4 +1,2 @@", " a", "-b", "-c", " d"}, "Delete 2 2 []"},
        {"unified remark on the last line",
         true,
         false,
         {"@@ -2,2 +2,2 @@", " a", "-b", "\\ No newline at end of file", "+c", "\\ No newline at end of file"},
         "Modify 3 1 [c]"},
    };
    for (const Case &c : cases) {
        // The base class reads both normal output and ed scripts, so only the unified cases need
        // the derived one.
        std::unique_ptr<DaxDiffSet> set =
            c.unified ? std::make_unique<DaxDiffSetGit>(c.reversed) : std::make_unique<DaxDiffSet>(c.reversed);
        int result = 0;
        // Each call overwrites the result, so an error in an earlier line of a case does not show
        // here, only what the last line returned.
        for (const char *line : c.lines)
            result = set->parse_line(line);
        EXPECT_EQ(result, c.last_result) << c.name;
        // finish() comes before describe(): it tells the set that no more lines follow. Ed text
        // still waiting for its "." is then an error, -1, and gives no hunk.
        EXPECT_EQ(set->finish(), c.finish_result) << c.name;
        EXPECT_EQ(describe(*set), c.hunks) << c.name;
        // A null line is answered with -1 whatever the set went through before, even after
        // finish().
        EXPECT_EQ(set->parse_line(nullptr), -1) << c.name;
    }
}

TEST(DaxDiffSet, NamesAndTitles)
{
    DaxDiffSetHg set(true);
    EXPECT_TRUE(set.reversed());
    EXPECT_EQ(set.left_file(), nullptr);
    set.set_left_file("a.c");
    set.set_right_title("a.c (tip)");
    EXPECT_STREQ(set.left_file(), "a.c");
    EXPECT_STREQ(set.right_title(), "a.c (tip)");
    // Null takes a name away again, and the getter is back at null, not at an empty string.
    set.set_left_file(nullptr);
    EXPECT_EQ(set.left_file(), nullptr);
    EXPECT_TRUE(set.is_empty());
}

// ---- real output over real files

struct Pair
{
    std::string first, second; // file contents
};

using Lines = std::vector<std::string>;

// Puts end behind each line; last_end false leaves it off the last one. {"a", "b"} with "\n" gives
// "a\nb\n" or "a\nb", and no lines give an empty file either way.
std::string join(const Lines &lines, const char *end, bool last_end = true)
{
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        if (i + 1 < lines.size() || last_end)
            bytes += end;
    }
    return bytes;
}

// One way to make a file pair from a source's lines. make returns both contents, so an edit also
// decides the line ends and which side is the changed one.
struct Edit
{
    const char *name;
    std::function<Pair(const Lines &)> make;
};

// Takes the lines by value: the change works on a copy, and the caller's lines can still be joined
// as the unchanged file.
Lines edited(Lines lines, const std::function<void(Lines &)> &change)
{
    change(lines);
    return lines;
}

const std::vector<Edit> &edits()
{
    static const std::vector<Edit> table = {
        {"insert at the top",
         [](const Lines &l) {
             return Pair{join(l, "\n"),
                         join(edited(l,
                                     [](Lines &e) {
                                         // The empty line in the middle checks that an inserted
                                         // line without text is kept.
                                         e.insert(e.begin(), {"top 1", "", "top 3"});
                                     }),
                              "\n")};
         }},
        {"insert at the end",
         [](const Lines &l) {
             return Pair{join(l, "\n"), join(edited(l, [](Lines &e) { e.insert(e.end(), {"end 1", "end 2"}); }), "\n")};
         }},
        {"delete",
         [](const Lines &l) {
             return Pair{join(l, "\n"),
                         join(edited(l,
                                     [](Lines &e) {
                                         // Removes five lines from one third down. The source
                                         // needs at least 7 lines, or the end of the range would
                                         // lie behind the last line: with 7 it is 2 + 5 = 7.
                                         e.erase(e.begin() + long(e.size() / 3), e.begin() + long(e.size() / 3) + 5);
                                     }),
                              "\n")};
         }},
        {"change the longest line and its neighbours",
         [](const Lines &l) {
             return Pair{join(l, "\n"),
                         join(edited(l,
                                     [](Lines &e) {
                                         // The comparison is strict, so of several equally long
                                         // lines the first is taken.
                                         size_t longest = 0;
                                         for (size_t i = 0; i < e.size(); ++i)
                                             if (e[i].size() > e[longest].size())
                                                 longest = i;
                                         e[longest] += " changed";
                                         // This comes after the change above because the insert
                                         // moves the longest line down by one; the index would
                                         // then mean the new line.
                                         e.insert(e.begin() + long(longest), "before the longest");
                                     }),
                              "\n")};
         }},
        {"many hunks that change the line count",
         [](const Lines &l) {
             return Pair{join(l, "\n"),
                         join(edited(l,
                                     [](Lines &e) {
                                         // Builds the second file with dropped, added and changed
                                         // lines spread over it, so that line numbers of the two
                                         // files drift apart. Index 5 is dropped and two lines
                                         // follow index 7: from there the second file is one line
                                         // ahead. A parser that took a position from the wrong
                                         // file would put later hunks in the wrong place.
                                         Lines out;
                                         for (size_t i = 0; i < e.size(); ++i) {
                                             if (i % 37 == 5)
                                                 continue;
                                             out.push_back(e[i]);
                                             if (i % 53 == 7)
                                                 out.insert(out.end(), {"added\t" + std::to_string(i), "twice"});
                                             // Changes whatever was added last. That is usually
                                             // the source's line, but at index 802, where 802 % 53
                                             // is 7 and 802 % 61 is 9, it is the added "twice".
                                             if (i % 61 == 9)
                                                 out.back() = "changed " + out.back();
                                         }
                                         e = out;
                                     }),
                              "\n")};
         }},
        {"no line end at the end",
         [](const Lines &l) {
             // Only the second file lacks its last line end, so diff adds its remark about the
             // missing newline, which must not become a text line.
             return Pair{join(l, "\n"), join(edited(l, [](Lines &e) { e.back() += " last"; }), "\n", false)};
         }},
        {"to an empty file",
         [](const Lines &l) {
             return Pair{join(l, "\n"), ""};
         }},
        {"from an empty file",
         [](const Lines &l) {
             return Pair{"", join(l, "\n")};
         }},
        {"CR LF",
         [](const Lines &l) {
             // diff splits at the line feed, so the carriage return stays at the end of each text
             // line in its output.
             return Pair{join(l, "\r\n"),
                         join(edited(l,
                                     [](Lines &e) {
                                         e.erase(e.begin() + 2);
                                         // The middle is counted after the erase above, which
                                         // itself needs at least three lines.
                                         e.insert(e.begin() + long(e.size() / 2), "middle");
                                     }),
                              "\r\n")};
         }},
    };
    return table;
}

struct ProcessRun
{
    // The exit code, or -1 when the program crashed or was killed.
    int code;
    std::string output;
};

ProcessRun run(const QString &folder, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.waitForFinished(vyr_test::patience_ms);
    // Standard output only: a program's warnings on standard error do not get into the text to be
    // parsed.
    const QByteArray output = process.readAllStandardOutput();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            std::string(output.constData(), size_t(output.size()))};
}

void write(const QString &path, const std::string &bytes)
{
    QFile file(path);
    // WriteOnly empties an existing file, which matters as each edit writes to the same names.
    // Without the Text flag the bytes, CR LF included, go out as they are.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
}

// The set parsed from the output, applied to a text read from the file.
std::string applied(DaxDiffSet &set, const std::string &output, const QString &file)
{
    // The results of the single lines are not looked at; a line parsed wrongly shows in the text
    // that comes out.
    for (const std::string &line : split_lines(output))
        set.parse_line(line.c_str());
    set.finish();
    DaxText text;
    text.read_file(QFile::encodeName(file).constData());
    int skipped = 0;
    // The callback gets each hunk that could not be applied. Counting them makes such a hunk fail
    // the test by itself, besides the comparison of the contents.
    set.apply_to(text, [&](const DaxDiffHunk &) { ++skipped; });
    EXPECT_EQ(skipped, 0);
    return contents(text);
}

// The expected text takes the same way through DaxText as the one the hunks are applied to, so
// whatever reading does to a file is done to both sides of the comparison.
std::string as_read(const QString &file)
{
    DaxText text;
    text.read_file(QFile::encodeName(file).constData());
    return contents(text);
}

TEST(DaxDiffSet, RealOutputAppliedGivesTheOtherFile)
{
    DaxSyntaxRegistry::build();
    std::vector<QString> sources = {vyr_test::source_dir() + "/editor/text/dax_text.cpp"};
    const QString data = vyr_test::configured_testdata_dir() + "/dbc/opendbc/opendbc/dbc/";
    if (QFile::exists(data + "vw_mqb.dbc")) {
        sources.push_back(data + "vw_mqb.dbc");
        sources.push_back(data + "acura_ilx_2016_nidec.dbc");
    } else {
        std::printf("test data folder absent: only the project's own source is compared\n");
    }
    QTemporaryDir folder;
    const QString dir = folder.path();
    // A repository for git diff of a changed working file.
    ASSERT_EQ(run(dir, "git", {"init", "-q", "."}).code, 0);
    // These options have to stand before the git command, hence git + {...} below. The name and
    // address let commit work on a machine without a git identity, and autocrlf off keeps git from
    // converting the CR LF pair.
    const QStringList git = {"-c", "user.name=t", "-c", "user.email=t@t", "-c", "core.autocrlf=false"};
    for (const QString &source : sources) {
        const Lines lines = split_lines(read_file(source));
        for (const Edit &edit : edits()) {
            SCOPED_TRACE(source.toStdString() + ": " + edit.name);
            const Pair pair = edit.make(lines);
            write(dir + "/first", pair.first);
            write(dir + "/second", pair.second);
            const std::string first = as_read(dir + "/first"), second = as_read(dir + "/second");

            // The pair and its output are sound: GNU patch turns the first into the second.
            const ProcessRun normal = run(dir, "diff", {"first", "second"});
            // diff ends with 1 when the files differ, 0 when they are equal and 2 on trouble, so
            // this also proves that the edit changed something.
            ASSERT_EQ(normal.code, 1);
            write(dir + "/normal.diff", normal.output);
            // With -o the result goes to a file of its own; "first" must stay unchanged for the
            // sets applied to it below.
            ASSERT_EQ(run(dir, "patch", {"-s", "-o", "patched", "first", "normal.diff"}).code, 0);
            ASSERT_EQ(as_read(dir + "/patched"), second);

            DaxDiffSet forward(false);
            EXPECT_EQ(applied(forward, normal.output, dir + "/first"), second) << "normal";
            DaxDiffSet backward(true);
            EXPECT_EQ(applied(backward, normal.output, dir + "/second"), first) << "normal, reversed";
            DaxDiffSet ed(false);
            // An ed script does not hold the deleted text, so it is tested forward only. Its
            // commands run from the file's end to its start, so an applied hunk does not shift the
            // lines of those still to come.
            EXPECT_EQ(applied(ed, run(dir, "diff", {"-e", "first", "second"}).output, dir + "/first"), second)
                << "ed script";
            // The constructor was not told the format: the set recognised it from the lines.
            EXPECT_EQ(ed.diff_type(), DaxDiffSet::Sed);
            DaxDiffSetHg unified(false);
            EXPECT_EQ(applied(unified, run(dir, "diff", {"-u", "first", "second"}).output, dir + "/first"), second)
                << "unified";

            // git diff of the working file, reversed, gives back what HEAD holds.
            write(dir + "/tracked", pair.first);
            ASSERT_EQ(run(dir, "git", git + QStringList{"add", "tracked"}).code, 0);
            // Many edits leave the first file as it was in the round before, so there may be
            // nothing new to commit; without --allow-empty git would then end with an error.
            ASSERT_EQ(run(dir, "git", git + QStringList{"commit", "-q", "-m", "x", "--allow-empty"}).code, 0);
            // Written after the commit, so that HEAD holds the first file and the working folder
            // the second.
            write(dir + "/tracked", pair.second);
            const ProcessRun git_diff = run(dir, "git", git + QStringList{"diff", "--no-color", "tracked"});
            const ProcessRun head = run(dir, "git", git + QStringList{"show", "HEAD:tracked"});
            write(dir + "/head", head.output);
            DaxDiffSetGit from_git(true);
            EXPECT_EQ(applied(from_git, git_diff.output, dir + "/tracked"), as_read(dir + "/head")) << "git";
        }
    }
}

// Between a Latin-1 and a UTF-8 file the hunks carry each file's own bytes:
// applied, every line is the other file's line in that file's encoding (a
// line converted to the text's encoding would no longer be the other file).
TEST(DaxDiffSet, HunksBetweenALatin1AndAUtf8FileKeepEachLinesBytes)
{
    QTemporaryDir folder;
    const QString dir = folder.path();
    // The literal is split because a hex escape takes all hex digits that follow: the b and e of
    // "ber" would become part of \xFC.
    const std::string latin1 = "caf\xE9\nsame\n\xFC"
                               "ber\n";
    const std::string utf8 = "caf\xC3\xA9\nsame\n\xE4\xB8\xAD\n";
    write(dir + "/latin1", latin1);
    write(dir + "/utf8", utf8);
    const ProcessRun normal = run(dir, "diff", {"latin1", "utf8"});
    ASSERT_EQ(normal.code, 1);
    DaxDiffSet forward(false);
    EXPECT_EQ(applied(forward, normal.output, dir + "/latin1"), utf8);
    DaxDiffSet backward(true);
    EXPECT_EQ(applied(backward, normal.output, dir + "/utf8"), latin1);
}

} // namespace
