// The XML parser: its name table and nodes, the cases of its tokenizer and
// element reader with their messages, and the trees it builds from the shared
// ODX and FIBEX files, which must equal Python's xml.etree reading of them
// (also from UTF-16 copies).
#include "description/xml/xml_name_table.h"
#include "description/xml/xml_parser.h"

#include "tests/common/test_support.h"
#include "tests/description/python_peer.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Keeps every message as "E<line>: text" or "W<line>: text".
class RecordingParser : public XmlParser
{
public:
    using XmlParser::XmlParser;
    std::vector<std::string> messages;

protected:
    void error(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record('E', format, arguments);
        va_end(arguments);
    }
    void warning(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record('W', format, arguments);
        va_end(arguments);
    }

private:
    void record(char kind, const char *format, va_list arguments)
    {
        char text[400];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages.push_back(kind + std::to_string(line()) + ": " + text);
    }
};

// Both tables hold the names given, with ids from 1.
struct Names {
    explicit Names(const std::vector<std::string> &elements = {"a", "b", "c"},
                   const std::vector<std::string> &attributes = {"x", "y"})
        : elements(int(elements.size()) + 1), attributes(int(attributes.size()) + 1)
    {
        this->elements.add("", 0); // id 0 stays out of use
        this->attributes.add("", 0);
        for (const std::string &name : elements)
            this->elements.add(name.c_str());
        for (const std::string &name : attributes)
            this->attributes.add(name.c_str());
    }
    XmlNameTable elements;
    XmlNameTable attributes;
};

// The tree in the form xml_tree_dump.py prints: adjacent texts joined, texts
// of blanks only left out, attributes sorted.
QJsonObject dump(const XmlRef &element, const Names &names)
{
    QJsonArray attributes;
    std::vector<std::pair<QString, QString>> pairs;
    for (int i = 0; i < element.attribute_count(); ++i) {
        XmlRef value;
        const int id = element.attribute_at(i, value);
        pairs.emplace_back(QString::fromUtf8(names.attributes.name(id)), QString::fromUtf8(value.text()));
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto &pair : pairs)
        attributes.append(QJsonArray{pair.first, pair.second});
    QJsonArray content;
    QString run;
    auto flush = [&] {
        if (!run.trimmed().isEmpty())
            content.append(run);
        run.clear();
    };
    XmlChildIterator children(element);
    for (XmlRef child = children.first(); children.valid(); child = children.next()) {
        if (child.is_text()) {
            run += QString::fromUtf8(child.text());
        } else {
            flush();
            content.append(dump(child, names));
        }
    }
    flush();
    const char *tag = names.elements.name(element.tag());
    return QJsonObject{{"tag", tag ? QString::fromUtf8(tag) : QString("#%1").arg(element.tag())},
                       {"attrs", attributes},
                       {"content", content}};
}

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

class XmlParserTest : public ::testing::Test
{
protected:
    std::string write(const QByteArray &bytes, const char *name = "input.xml")
    {
        const std::string path = dir.filePath(name).toStdString();
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Parses the bytes; the root's children are the top-level elements.
    XmlRef parse(const QByteArray &bytes, std::vector<std::string> *messages = nullptr, const Names &names = Names())
    {
        RecordingParser parser(&names.elements, &names.attributes, write(bytes).c_str());
        const XmlRef root = XmlRef::make(XmlRef::element_kind);
        EXPECT_EQ(parser.xml_parse(root), 0);
        if (messages)
            *messages = parser.messages;
        return root;
    }
    std::string parse_to_json(const QByteArray &bytes, std::vector<std::string> *messages = nullptr)
    {
        Names names;
        const XmlRef root = parse(bytes, messages, names);
        std::string json;
        XmlChildIterator top(root);
        for (XmlRef element = top.first(); top.valid(); element = top.next())
            json += compact(dump(element, names));
        return json;
    }

    QTemporaryDir dir;
};

TEST(XmlNameTableTest, IdsAreGivenAndLookedUp)
{
    XmlNameTable table(3);
    EXPECT_EQ(table.capacity(), 10); // raised to the minimum
    EXPECT_EQ(table.add("alpha", 4), 4);
    EXPECT_EQ(table.add("beta"), 0); // the lowest free id
    EXPECT_EQ(table.add("gamma"), 1);
    EXPECT_EQ(table.add("delta", 4), -1); // taken
    EXPECT_EQ(table.add("delta", 0), -1); // taken: id 0 is an id like others, not "the lowest free one"
    EXPECT_EQ(table.add("delta", 10), -1); // beyond the capacity
    EXPECT_EQ(table.add("alpha", 7), 7); // a second id for the same name
    EXPECT_EQ(table.lookup("alpha"), 4); // the first one wins
    EXPECT_EQ(table.lookup("gamma"), 1);
    EXPECT_EQ(table.lookup("Alpha"), -1);
    EXPECT_STREQ(table.name(7), "alpha");
    EXPECT_STREQ(table.name(0), "beta");
    EXPECT_EQ(table.name(9), nullptr);
    for (int i = 0; i < 6; ++i)
        table.add(("n" + std::to_string(i)).c_str());
    EXPECT_EQ(table.add("full"), -1);
    // Signed characters and the rotation: "\xff" adds -1.
    EXPECT_EQ(XmlNameTable::hash("\xff"), 0xFFFFFFFFu);
    EXPECT_EQ(XmlNameTable::hash("ab"), (uint32_t('a') << 1) + 'b');
    EXPECT_EQ(XmlNameTable::hash("\x80" "a"), 0xFFFFFF01u + 'a'); // the top bit comes round alone
}

TEST(XmlElementTest, NodesCountConvertAndHoldChildren)
{
    const XmlRef null;
    EXPECT_EQ(null.tag(), -1);
    EXPECT_EQ(null.kind(), XmlRef::null_kind);
    EXPECT_EQ(null.to_int(), 0);
    EXPECT_EQ(null.text(), nullptr);
    EXPECT_TRUE(null.child_by_tag(1).is_null());

    XmlRef element = XmlRef::make(XmlRef::element_kind);
    XmlRef text = XmlRef::make_text(" -42abc");
    EXPECT_EQ(text.to_int(), -42);
    EXPECT_TRUE(text.equals(" -42abc"));
    EXPECT_FALSE(XmlRef::make(XmlRef::int_kind).equals("1"));
    EXPECT_TRUE(XmlRef::make(XmlRef::int_kind).equals("0"));
    EXPECT_TRUE(XmlRef::make(XmlRef::double_kind).equals("0.0"));
    EXPECT_STREQ(XmlRef::make_text(nullptr).text(), "");
    EXPECT_EQ(XmlRef::make_text("99999999999").to_int(), INT32_MAX); // saturated, not cut
    EXPECT_FALSE(XmlRef::make(XmlRef::element_kind).equals("")) << "an element equals no text";
    // Every node has a serial of its own; a copy of a handle shows its node's.
    const XmlRef first = XmlRef::make(XmlRef::element_kind), second = XmlRef::make(XmlRef::element_kind);
    EXPECT_NE(first.serial(), second.serial());
    EXPECT_EQ(XmlRef(first).serial(), first.serial());

    element.append(text);
    EXPECT_EQ(text.ref_count(), 2);
    XmlRef child = XmlRef::make(XmlRef::element_kind);
    child.set_tag(7);
    element.append(child);
    element.append(XmlRef()); // nothing
    EXPECT_EQ(element.child_count(), 2);
    EXPECT_EQ(element.child_by_tag(7).tag(), 7);
    EXPECT_TRUE(element.child_by_tag(8).is_null());

    text.append(XmlRef::make_text("def")); // a text takes a text's characters
    EXPECT_STREQ(text.text(), " -42abcdef");
    child.append(XmlRef::make_text("inner"));
    text.append(child); // and nothing else, not even an element with children
    EXPECT_EQ(child.ref_count(), 2);
    EXPECT_STREQ(text.text(), " -42abcdef");
    XmlRef number = XmlRef::make(XmlRef::int_kind);
    number.append(XmlRef::make_text("5")); // a number takes no text
    EXPECT_EQ(number.to_int(), 0);

    XmlRef reference = XmlRef::make(XmlRef::reference_kind);
    reference.append(child);
    reference.append(text); // replaces the node before
    EXPECT_EQ(child.ref_count(), 2);

    element.set_attribute(3, "one");
    element.set_attribute(5, "two");
    element.set_attribute(3, "three"); // replaced in its place
    XmlRef value;
    EXPECT_EQ(element.attribute_at(0, value), 3);
    EXPECT_STREQ(value.text(), "three");
    EXPECT_STREQ(element.attribute(5).text(), "two");
    EXPECT_TRUE(element.attribute(4).is_null());
    for (int beyond : {-1, 2}) {
        EXPECT_EQ(element.attribute_at(beyond, value), -1) << beyond;
        EXPECT_TRUE(value.is_null()) << beyond;
    }

    // Released children go with their last handle; the attributes stay.
    element.release_children();
    EXPECT_EQ(element.child_count(), 0);
    EXPECT_EQ(child.ref_count(), 1);
    EXPECT_STREQ(element.attribute(5).text(), "two");
    text.release_children(); // no element: nothing
    EXPECT_STREQ(text.text(), " -42abcdef");

    XmlChildIterator none(text);
    EXPECT_TRUE(none.first().is_null());
    EXPECT_FALSE(none.valid());

    element = XmlRef(); // the last handle of the element frees it, and its hold on the children
    EXPECT_EQ(child.ref_count(), 1);
}

// The tokenizer's and the element reader's cases: the tree (as JSON) and every
// message with its line.
TEST_F(XmlParserTest, CasesGiveTheirTreeAndMessages)
{
    struct Case {
        const char *name;
        QByteArray input;
        std::string tree;
        std::vector<std::string> messages;
    };
    const auto e = [](const std::string &tag, const std::string &content = "", const std::string &attrs = "") {
        return "{\"attrs\":[" + attrs + "],\"content\":[" + content + "],\"tag\":\"" + tag + "\"}";
    };
    const Case cases[] = {
        {"empty file", "", "", {"W1: UNHANDLED: t=0 (T_EOF)\n"}},
        {"blanks only", " \n\t\r\n", "", {"W3: UNHANDLED: t=0 (T_EOF)\n"}},
        {"declaration, comment and empty element", "<?xml version=\"1.0\"?>\n<!-- note -- -->\n<a/>", e("a"), {}},
        {"document type declaration, passed over", "<!DOCTYPE a>\n<a>t</a>", e("a", "\"t\""), {}},
        {"document type declaration naming a DTD that is not read",
         "<?xml version='1.0'?><!DOCTYPE ODX PUBLIC \"-//x//y>\" 'odx.dtd'>\n<a>t</a>", e("a", "\"t\""), {}},
        {"entity declarations are refused, never expanded",
         "<!DOCTYPE a [\n<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;\">]>\n<a>&l2;</a>", "",
         {"E1: Document type declaration with an internal subset is not read"}},
        {"external entity refused, nothing fetched", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
         "", {"E1: Document type declaration with an internal subset is not read"}},
        {"document type declaration inside an element", "<a><!DOCTYPE a></a>", e("a"),
         {"E1: Document type declaration inside an element"}},
        {"other declaration: the document is not read further", "<!ELEMENT a ANY><a/>", "",
         {"E1: Invalid CDATA format"}},
        {"text, CDATA, text", "<a>x <![CDATA[<y> & ]]]> z</a>", e("a", "\"x <y> & ] z\""), {}},
        {"mismatched end tag", "<a>\n<b></c>\n</a>", e("a", e("b")),
         {"E2: Name of closing tag 'c' does not match name of start tag 'b'"}},
        {"undefined attribute", "<a x='1' z=\"2\" y=\"3\"/>", e("a", "", "[\"x\",\"1\"],[\"y\",\"3\"]"),
         {"W1: Attribute 'z' not defined\n"}},
        {"undefined tag", "<a><q>t</q></a>", e("a", e("#-1", "\"t\"")), {"W1: Tag 'q' not defined"}},
        {"every kind of name byte", "<a><q0-9._:Z>t</q0-9._:Z></a>", e("a", e("#-1", "\"t\"")),
         {"W1: Tag 'q0-9._:Z' not defined"}},
        {"error line in a multi-line tag", "<a>\n<b\n x\n =\n>", e("a", e("b")),
         {"E5: String value expected"}},
        {"entities and references", "<a x=\"&lt;&quot;&#x41;\">&amp;&#176;&#x1F600;&nbsp;&#xD800;&#0;&amp</a>",
         e("a", "\"&\xC2\xB0\xF0\x9F\x98\x80&nbsp;&#xD800;&#0;&amp\"", "[\"x\",\"<\\\"A\"]"), {}},
        {"references of eight decimal digits decode; a letter past f is no hex digit", "<a>&#00000065;&#x4g;</a>",
         e("a", "\"A&#x4g;\""), {}},
        {"a comment does not end at its own opening dashes", "<a><!--->--></a>", e("a"), {}},
        {"a NUL byte ends a name, not the file", QByteArray("<a\0/>", 5), e("a"), {"E1: '>' expected"}},
        {"an apostrophe by its entity", "<a x='&apos;'>it&apos;s</a>", e("a", "\"it's\"", "[\"x\",\"'\"]"), {}},
        {"no element after the root's end", "<a/>\ntrailing", e("a"), {"E2: Unexpected EOF in text"}},
        {"text runs split by a comment stay in order", "<a>1<!--c-->2<b/>3</a>", e("a", "\"12\"," + e("b") + ",\"3\""),
         {}},
        {"processing instruction in an element", "<a><?pi k='v'?>t</a>", e("a", "\"t\""), {}},
        {"processing instruction without a name", "<?\?>", "", {"E1: Name of processing instruction expected"}},
        {"two top-level elements", "<a/><b/>", e("a") + e("b"), {}},
        {"an end tag before the root is passed over token by token", "</a !><b/>", e("b"),
         {"W1: UNHANDLED: t=1005 (T_TAG_CLOSE_START)\n", "W1: UNHANDLED: t=1000 (T_IDENT) [a]\n",
          "W1: UNHANDLED: t=1013 (T_UNKNOWN)\n", "W1: UNHANDLED: t=1006 (T_TAG_END)\n"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> messages;
        const std::string tree = parse_to_json(test.input, &messages);
        EXPECT_EQ(tree, test.tree);
        EXPECT_EQ(messages, test.messages);
    }
}

// Without a reporter of its own the parser prints its messages, each with
// its kind, file and line.
TEST_F(XmlParserTest, MessagesWithoutAReporterGoToStandardOutput)
{
    const Names names;
    const std::string path = write("<a>\n<b></c>");
    XmlParser parser(&names.elements, &names.attributes, path.c_str());
    testing::internal::CaptureStdout();
    parser.xml_parse(XmlRef::make(XmlRef::element_kind));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
              "Error (" + path + ":2): Name of closing tag 'c' does not match name of start tag 'b'\n");
}

// A Latin-1 "\xFF" is a character and does not end the file; a first byte FE
// without FF is a character too, and the byte after it is kept.
TEST_F(XmlParserTest, BytesFfAndFeAreCharacters)
{
    std::vector<std::string> messages;
    XmlRef root = parse("<a>\xFF</a><b/>", &messages);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(root.child_count(), 2);
    EXPECT_STREQ(root.child_by_tag(1).child_by_tag(0).text(), "\xFF");

    root = parse("\xFE<a/>", &messages);
    EXPECT_EQ(messages, std::vector<std::string>{"W1: UNHANDLED: t=1002 (T_TEXT) [\xFE]\n"});
    EXPECT_EQ(root.child_count(), 1);
    EXPECT_EQ(root.child_by_tag(1).tag(), 1);

    // A file of the one byte FE: no byte after it is looked at for a mark.
    root = parse(QByteArray("\xFE", 1), &messages);
    EXPECT_EQ(messages, std::vector<std::string>{"E1: Unexpected EOF in text"});
    EXPECT_EQ(root.child_count(), 0);
}

// The XML files of the shared test data: the ODX files (those of the PDX
// archive unpacked into `into`) and the FIBEX files.
QStringList shared_xml_files(const QString &into, QString &why)
{
    const QString data = QString::fromStdString(vyr_test::testdata_dir());
    if (!vyr_test::unpack_somersault_pdx(data, into, why))
        return {};
    QStringList files;
    for (const QString &folder : {into, data + "/odx", data + "/fibex"}) {
        QDirIterator it(folder, {"*.odx*", "*.xml"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// Every element and attribute name of a reference tree, for the tables.
void collect_names(const QJsonObject &element, std::vector<std::string> &tags, std::vector<std::string> &attributes)
{
    tags.push_back(element["tag"].toString().toStdString());
    for (const QJsonValue &pair : element["attrs"].toArray())
        attributes.push_back(pair.toArray()[0].toString().toStdString());
    for (const QJsonValue &item : element["content"].toArray())
        if (item.isObject())
            collect_names(item.toObject(), tags, attributes);
}

void unique(std::vector<std::string> &names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}


QByteArray utf16_with_mark(const QByteArray &utf8, bool big_endian)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes = big_endian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(big_endian ? high : low).append(big_endian ? low : high);
    }
    return bytes;
}

TEST_F(XmlParserTest, SharedFilesGiveTheTreeOfXmlEtree)
{
    VYR_REQUIRE_TESTDATA();
    QString why;
    const QStringList files = shared_xml_files(dir.filePath("pdx"), why);
    if (files.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QByteArray output;
    if (!vyr_test::run_python(QStringList{vyr_test::source_dir() + "/tests/description/xml_tree_dump.py"} + files, output, why))
        GTEST_SKIP() << why.toStdString();
    const QJsonObject reference = QJsonDocument::fromJson(output).object();
    ASSERT_GE(files.size(), 23);

    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject expected = reference[file].toObject();
        ASSERT_FALSE(expected.isEmpty());
        std::vector<std::string> tags, attributes;
        collect_names(expected, tags, attributes);
        unique(tags);
        unique(attributes);
        const Names names(tags, attributes);

        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray utf8 = in.readAll();
        for (const QByteArray &bytes : {utf8, utf16_with_mark(utf8, false), utf16_with_mark(utf8, true)}) {
            std::vector<std::string> messages;
            const XmlRef root = parse(bytes, &messages, names);
            EXPECT_EQ(messages, std::vector<std::string>{});
            ASSERT_EQ(root.child_count(), 1);
            const std::string got = compact(
                dump(root.child_by_tag(names.elements.lookup(expected["tag"].toString().toUtf8())), names));
            const std::string want = compact(expected);
            if (got != want) {
                size_t at = 0;
                while (at < got.size() && at < want.size() && got[at] == want[at])
                    ++at;
                const size_t from = at > 80 ? at - 80 : 0;
                ADD_FAILURE() << "trees differ at " << at << ":\n  ours:   " << got.substr(from, 200)
                              << "\n  etree:  " << want.substr(from, 200);
            }
        }
    }
}

// Hostile input ends in errors with their lines, never in a crash or a
// silently shortened tree.
TEST_F(XmlParserTest, CutFilesReportTheLineWhereTheyEnd)
{
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!-- a comment -->\n"
                                "<a x=\"1\"\n   y='two'>\n"
                                "  <b>text &amp; more</b>\n"
                                "  <![CDATA[raw <text>]]>\n"
                                "  <?pi data?>\n"
                                "  <c/>\n"
                                "</a>\n";
    // Cuts inside the root element (a file cut before it is merely empty).
    const int begin = document.indexOf("<a") + 1;
    const int end = document.lastIndexOf("</a>") + 3;
    for (int step = 0; step < 20; ++step) {
        const int cut = begin + step * (end - begin) / 19;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const QByteArray part = document.left(cut);
        std::vector<std::string> messages;
        parse(part, &messages);
        const std::string last_line = "E" + std::to_string(part.count('\n') + 1) + ": ";
        int errors = 0;
        for (const std::string &message : messages) {
            if (message[0] == 'E') {
                ++errors;
                EXPECT_EQ(message.substr(0, last_line.size()), last_line) << message;
            }
        }
        EXPECT_GE(errors, 1);
    }
}

TEST_F(XmlParserTest, HostileInputGivesErrors)
{
    const struct {
        const char *name;
        QByteArray input;
        const char *first_error;
    } cases[] = {
        {"unterminated comment", "<a>\n<!-- no end -- >\n", "E3: Unexpected EOF in comment"},
        {"unterminated CDATA", "<a>\n<![CDATA[ no end ]]\n", "E3: Unexpected EOF in CDATA"},
        {"unterminated string", "<a x=\"no end\n/>\n", "E3: Unexpected EOF in string"},
        {"unterminated name", "<a\nbc", "E2: Unexpected EOF in ident"},
        {"unterminated instruction", "<?xml version='1.0'", "E1: Unexpected EOF in processing instruction"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> messages;
        parse(test.input, &messages);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], test.first_error);
    }

    // 100,000 nested elements stop at the limit instead of overflowing the stack.
    std::vector<std::string> messages;
    const int depth = 100000;
    const XmlRef root = parse(QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth), &messages);
    // One message, not one per enclosing element.
    EXPECT_EQ(messages, std::vector<std::string>{"E1: Tags nested too deeply"});
    int kept = 0;
    for (XmlRef element = root.child_by_tag(1); !element.is_null(); element = element.child_by_tag(1))
        ++kept;
    EXPECT_EQ(kept, XmlParser::max_nesting);

    // The limit itself is no error: a document nested 1000 deep is read whole.
    parse(QByteArray("<a>").repeated(1000) + QByteArray("</a>").repeated(1000), &messages);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A surrogate without its partner is dropped with an error on its line; the
// characters around it are kept.
// XML reads CR LF and a lone CR as one LF: in texts, in values and in the
// line numbers of its messages, in bytes and in UTF-16 alike.
// An attribute value reads a tab and a line end written in it as a space,
// each line end (CR LF among them) as one; a character reference keeps its
// character. xml.etree reads the file alike.
TEST_F(XmlParserTest, AttributeValuesReadBlanksAsSpacesAndReferencesAsTheirCharacters)
{
    const QByteArray bytes = "<a x=\"1\t2\n3\r\n4\r5  6\" y='&#9;&#10;&#13;&#x20;z\t'>t\tu\r\nv<b x=\"\n\"/></a>";
    std::vector<std::string> messages;
    const std::string ours = parse_to_json(bytes, &messages);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_EQ(ours, compact(QJsonObject{
                        {"tag", "a"},
                        {"attrs", QJsonArray{QJsonArray{"x", "1 2 3 4 5  6"}, QJsonArray{"y", "\t\n\r z "}}},
                        {"content", QJsonArray{"t\tu\nv", QJsonObject{{"tag", "b"},
                                                                      // One pair: a QJsonArray of one QJsonArray
                                                                      // alone is a copy of it to clang.
                                                                      {"attrs", QJsonArray{QJsonValue(QJsonArray{"x", " "})}},
                                                                      {"content", QJsonArray{}}}}}}));
    QByteArray output;
    QString why;
    const QString file = QString::fromStdString(write(bytes, "blanks.xml"));
    if (!vyr_test::run_python({vyr_test::source_dir() + "/tests/description/xml_tree_dump.py", file}, output, why))
        GTEST_SKIP() << why.toStdString();
    EXPECT_EQ(ours, compact(QJsonDocument::fromJson(output).object()[file].toObject()));
}

TEST_F(XmlParserTest, EveryLineEndReadsAsOneLineFeed)
{
    const std::string text = "<a x=\"1\n2\">t\n\nu\n\n<q>v\nw</q>\n</a>\n<b\n\n=";
    std::vector<std::string> lf_messages;
    const std::string lf_tree = parse_to_json(QByteArray::fromStdString(text), &lf_messages);
    ASSERT_EQ(lf_messages.size(), 2u) << "a tag not defined and a value missing, each with its line";
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string form;
        for (const char c : text)
            form += c == '\n' ? end : std::string(1, c);
        QByteArray utf16("\xFF\xFE", 2);
        for (const char c : form)
            utf16.append(c).append('\0');
        for (const QByteArray &bytes : {QByteArray::fromStdString(form), utf16}) {
            SCOPED_TRACE(std::to_string(int(end.back())) + (bytes.startsWith("\xFF") ? " UTF-16" : " bytes"));
            std::vector<std::string> messages;
            EXPECT_EQ(parse_to_json(bytes, &messages), lf_tree);
            EXPECT_EQ(messages, lf_messages);
        }
    }
}

TEST_F(XmlParserTest, LoneSurrogatesAreErrors)
{
    const auto utf16le = [](const std::u16string &text) {
        QByteArray bytes("\xFF\xFE", 2);
        for (const char16_t unit : text)
            bytes.append(char(unit & 0xFF)).append(char(unit >> 8));
        return bytes;
    };
    std::vector<std::string> messages;
    XmlRef root = parse(utf16le(u"<a>x\n\xD800y\n\xDC00z\xD83D\xDE00</a>"), &messages);
    EXPECT_EQ(messages, (std::vector<std::string>{"E2: Unpaired UTF-16 surrogate", "E3: Unpaired UTF-16 surrogate"}));
    EXPECT_STREQ(root.child_by_tag(1).child_by_tag(0).text(), "x\ny\nz\xF0\x9F\x98\x80");

    // Two low surrogates are two errors, no pair; the non-character FFFF is dropped.
    root = parse(utf16le(u"<a>p\xDC00\xDC00q\xFFFFr</a>"), &messages);
    EXPECT_EQ(messages, (std::vector<std::string>{"E1: Unpaired UTF-16 surrogate", "E1: Unpaired UTF-16 surrogate"}));
    EXPECT_STREQ(root.child_by_tag(1).child_by_tag(0).text(), "pqr");

    // A high surrogate at the very end.
    root = parse(utf16le(u"<a/>\xD800"), &messages);
    EXPECT_EQ(messages, std::vector<std::string>{"E1: Unpaired UTF-16 surrogate"});
    EXPECT_EQ(root.child_count(), 1);
}

} // namespace
