#include "description/xml/xml_parser.h"

#include "description/file_bytes.h"
#include "description/xml/xml_name_table.h"
#include "settings/line_ends.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr int message_size = 300;

// The UTF-8 bytes of a code point; answers their number.
int encode_utf8(uint32_t code_point, char *out)
{
    if (code_point < 0x80) {
        out[0] = char(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = char(0xC0 | (code_point >> 6));
        out[1] = char(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = char(0xE0 | (code_point >> 12));
        out[1] = char(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = char(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (code_point >> 18));
    out[1] = char(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = char(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = char(0x80 | (code_point & 0x3F));
    return 4;
}

// The UTF-8 bytes that the entity between "&" and ";" stands for, or 0 for
// a name that is not one of the five predefined ones or a valid character
// reference.
int decode_entity(std::string_view name, char *out)
{
    static const struct {
        std::string_view name;
        char character;
    } predefined[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &entity : predefined) {
        if (name == entity.name) {
            out[0] = entity.character;
            return 1;
        }
    }
    if (name.size() < 2 || name[0] != '#')
        return 0;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8)
        return 0;
    uint32_t code_point = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        code_point = code_point * (hex ? 16 : 10) + uint32_t(digit);
    }
    if (code_point == 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return encode_utf8(code_point, out);
}

// Replaces the predefined entities and character references; anything else
// that begins with "&" stays as it is.
void decode_entities(std::string &text)
{
    size_t position = text.find('&');
    if (position == std::string::npos)
        return;
    std::string decoded(text, 0, position);
    decoded.reserve(text.size());
    // "&#x10FFFF;" is the longest reference that decodes.
    constexpr size_t longest_name = 9;
    while (position < text.size()) {
        const char c = text[position];
        if (c == '&') {
            const size_t end = text.find(';', position + 1);
            char bytes[4];
            const int length = end != std::string::npos && end - position - 1 <= longest_name
                                   ? decode_entity(std::string_view(text).substr(position + 1, end - position - 1), bytes)
                                   : 0;
            if (length > 0) {
                decoded.append(bytes, size_t(length));
                position = end + 1;
                continue;
            }
        }
        decoded.push_back(c);
        ++position;
    }
    text.swap(decoded);
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_name_char(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

} // namespace

XmlParser::XmlParser(const XmlNameTable *elements, const XmlNameTable *attributes, const char *file_name)
    : m_elements(elements), m_attributes(attributes), m_file_name(file_name ? file_name : ""),
      m_has_file_name(file_name != nullptr)
{
    m_token.reserve(1024);
}

const char *XmlParser::token_name(int token)
{
    switch (token) {
    case T_EOF:
        return "T_EOF";
    case T_IDENT:
        return "T_IDENT";
    case T_STRING:
        return "T_STRING";
    case T_TEXT:
        return "T_TEXT";
    case T_EQUAL:
        return "T_EQUAL";
    case T_TAG_START:
        return "T_TAG_START";
    case T_TAG_CLOSE_START:
        return "T_TAG_CLOSE_START";
    case T_TAG_END:
        return "T_TAG_END";
    case T_PI_START:
        return "T_PI_START";
    case T_PI_END:
        return "T_PI_END";
    case T_BRACKET_OPEN:
        return "T_BRACKET_OPEN";
    case T_BRACKET_CLOSE:
        return "T_BRACKET_CLOSE";
    case T_SLASH:
        return "T_SLASH";
    case T_UNKNOWN:
        return "T_UNKNOWN";
    default:
        return "???";
    }
}

void XmlParser::error(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    print("Error", format, arguments);
    va_end(arguments);
}

void XmlParser::warning(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    print("Warning", format, arguments);
    va_end(arguments);
}

void XmlParser::print(const char *kind, const char *format, va_list arguments) const
{
    char text[message_size + 1];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::printf("%s (%s:%d): %s\n", kind, m_file_name.c_str(), m_line, text);
}

void XmlParser::report_error(const char *format, ...)
{
    char text[message_size + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ++m_error_count;
    error("%s", text);
}

int XmlParser::read_utf16_unit()
{
    if (m_input.size() - m_position < 2) {
        m_position = m_input.size();
        return -1;
    }
    const unsigned first = m_input[m_position];
    const unsigned second = m_input[m_position + 1];
    m_position += 2;
    return m_encoding == utf16_little_endian ? int(first | second << 8) : int(first << 8 | second);
}

// One code point as UTF-8: the first byte is answered, the others wait on the
// push-back stack.
int XmlParser::read_utf16_char()
{
    for (;;) {
        const int unit = m_pending_unit >= 0 ? std::exchange(m_pending_unit, -1) : read_utf16_unit();
        if (unit < 0)
            return -1;
        // A byte-order mark inside the text, and the non-character FFFF, are dropped.
        if (unit == 0xFEFF || unit == 0xFFFF)
            continue;
        uint32_t code_point = uint32_t(unit);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const int low = unit < 0xDC00 ? read_utf16_unit() : -1;
            if (low < 0xDC00 || low > 0xDFFF) {
                report_error("Unpaired UTF-16 surrogate");
                m_pending_unit = low;
                continue;
            }
            code_point = 0x10000 + (uint32_t(unit - 0xD800) << 10) + uint32_t(low - 0xDC00);
        }
        char bytes[4];
        const int length = encode_utf8(code_point, bytes);
        for (int i = length - 1; i > 0; --i)
            m_push_back[m_push_back_count++] = (unsigned char)bytes[i];
        return (unsigned char)bytes[0];
    }
}

inline int XmlParser::read_char()
{
    if (m_push_back_count > 0)
        return m_push_back[--m_push_back_count];
    int c;
    if (m_encoding == byte_encoding) {
        // Only the real end of the input ends it: a byte FF is a character.
        if (m_position >= m_input.size())
            return -1;
        c = m_input[m_position++];
    } else {
        c = read_utf16_char();
    }
    // XML reads every line end (CR LF, CR alone) as one LF.
    if (c == '\r') {
        if (m_encoding == byte_encoding) {
            if (m_position < m_input.size() && line_ends::continues_line_end(c, m_input[m_position]))
                ++m_position;
        } else if (const int next = read_utf16_unit(); !line_ends::continues_line_end(c, next)) {
            m_pending_unit = next; // read next as any unit, its line counted then
        }
        c = '\n';
    }
    if (c == '\n')
        ++m_line;
    return c;
}

inline void XmlParser::push_back(int c)
{
    if (c >= 0)
        m_push_back[m_push_back_count++] = (unsigned char)c;
}

void XmlParser::append_lines(const char *begin, const char *end)
{
    for (;;) {
        const char *line_end = line_ends::find_line_end(begin, end);
        m_token.append(begin, line_end);
        if (line_end == end)
            return;
        m_token.push_back('\n');
        ++m_line;
        begin = line_end + line_ends::line_end_length(line_end, end);
    }
}

bool XmlParser::append_until(char stop)
{
    for (;;) {
        if (m_push_back_count == 0 && m_encoding == byte_encoding) {
            // The plain-byte case, which is nearly every file, in one scan.
            if (m_position >= m_input.size())
                return false;
            const unsigned char *begin = m_input.data() + m_position;
            const unsigned char *end = m_input.data() + m_input.size();
            const auto *found = static_cast<const unsigned char *>(std::memchr(begin, stop, size_t(end - begin)));
            const unsigned char *run_end = found ? found : end;
            append_lines(reinterpret_cast<const char *>(begin), reinterpret_cast<const char *>(run_end));
            m_position = size_t(run_end - m_input.data()) + (found ? 1 : 0);
            return found != nullptr;
        }
        const int c = read_char();
        if (c < 0)
            return false;
        if (c == stop)
            return true;
        m_token.push_back(char(c));
    }
}

int XmlParser::skip_comment()
{
    int dashes = 0;
    for (;;) {
        const int c = read_char();
        if (c < 0) {
            report_error("Unexpected EOF in comment");
            return T_ERROR;
        }
        if (c == '>' && dashes >= 2)
            return 0;
        dashes = c == '-' ? dashes + 1 : 0;
    }
}

// After "<!D": a document type declaration outside the elements, with its
// name and external identifier, is passed over; the DTD it names is never
// read. One with an internal subset ("[...]") is refused: its entity
// declarations could expand a few bytes into gigabytes or name a file or URL
// to read, and a document that uses them cannot be read without them.
int XmlParser::skip_doctype()
{
    for (const char *expected = "OCTYPE"; *expected; ++expected) {
        if (read_char() != *expected) {
            report_error("Invalid CDATA format");
            return T_ERROR;
        }
    }
    if (m_nesting > 0) {
        report_error("Document type declaration inside an element");
        return T_ERROR;
    }
    char quote = 0;
    for (;;) {
        const int c = read_char();
        if (c < 0) {
            report_error("Unexpected EOF in document type declaration");
            return T_ERROR;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = char(c);
        } else if (c == '[') {
            report_error("Document type declaration with an internal subset is not read");
            return T_ERROR;
        } else if (c == '>') {
            return 0;
        }
    }
}

int XmlParser::read_cdata()
{
    for (;;) {
        const int c = read_char();
        if (c < 0) {
            report_error("Unexpected EOF in CDATA");
            return T_ERROR;
        }
        const size_t size = m_token.size();
        if (c == '>' && size >= 2 && m_token[size - 1] == ']' && m_token[size - 2] == ']') {
            m_token.resize(size - 2);
            return T_TEXT;
        }
        m_token.push_back(char(c));
    }
}

int XmlParser::next_token()
{
    m_token.clear();
    int c;
    for (;;) {
        c = read_char();
        while (is_blank(c)) {
            m_token.push_back(char(c));
            c = read_char();
        }
        if (c < 0)
            return T_EOF;
        if (c != '<')
            break;
        c = read_char();
        if (c == '!') {
            c = read_char();
            if (c == '-') {
                if (read_char() != '-') {
                    report_error("Invalid tag format");
                    return T_ERROR;
                }
                if (skip_comment() < 0)
                    return T_ERROR;
                // Go on after the comment with the blanks collected before it.
                continue;
            }
            if (c == 'D') {
                if (skip_doctype() < 0)
                    return T_ERROR;
                continue;
            }
            // "<![" and then "CDATA[".
            for (const char *expected = "CDATA["; *expected; ++expected) {
                if (read_char() != *expected) {
                    report_error("Invalid CDATA format");
                    return T_ERROR;
                }
            }
            return read_cdata();
        }
        ++m_tag_depth;
        if (c == '?')
            return T_PI_START;
        if (c == '/')
            return T_TAG_CLOSE_START;
        push_back(c);
        return T_TAG_START;
    }

    if (m_tag_depth == 0) {
        // Character data: the blanks before it, this character and all up to
        // the next "<".
        m_token.push_back(char(c));
        if (!append_until('<')) {
            report_error("Unexpected EOF in text");
            return T_ERROR;
        }
        push_back('<');
        decode_entities(m_token);
        return T_TEXT;
    }

    m_token.clear();
    switch (c) {
    case '=':
        return T_EQUAL;
    case '[':
        return T_BRACKET_OPEN;
    case ']':
        return T_BRACKET_CLOSE;
    case '/':
        return T_SLASH;
    case '>':
        --m_tag_depth;
        return T_TAG_END;
    case '?':
        if (read_char() != '>') {
            report_error("'>' expected");
            return T_ERROR;
        }
        --m_tag_depth;
        return T_PI_END;
    case '"':
    case '\'':
        if (!append_until(char(c))) {
            report_error("Unexpected EOF in string");
            return T_ERROR;
        }
        // An attribute value reads each tab and line end written in it as a
        // space (read_char has made every line end one LF, so no CR is left);
        // a character reference such as "&#10;" keeps its character.
        std::replace_if(
            m_token.begin(), m_token.end(), [](char blank) { return blank == '\t' || blank == '\n'; }, ' ');
        decode_entities(m_token);
        return T_STRING;
    default:
        break;
    }
    if (!is_name_char(c))
        return T_UNKNOWN;
    for (;;) {
        m_token.push_back(char(c));
        c = read_char();
        if (c < 0) {
            report_error("Unexpected EOF in ident");
            return T_ERROR;
        }
        if (!is_name_char(c)) {
            push_back(c);
            return T_IDENT;
        }
    }
}

int XmlParser::parse_pi()
{
    int token = next_token();
    if (token != T_IDENT)
        return expected(token, "Name of processing instruction expected");
    // The pairs of the instruction (the encoding declaration among them) are not used.
    do {
        token = next_token();
    } while (token > 0 && token != T_PI_END);
    if (token == T_EOF) {
        // A file that ends inside an instruction is cut, not complete.
        report_error("Unexpected EOF in processing instruction");
        return T_ERROR;
    }
    return token == T_PI_END ? next_token() : token;
}

int XmlParser::expected(int token, const char *message)
{
    // A token that is an error has been reported already.
    if (token != T_ERROR)
        report_error("%s", message);
    return T_ERROR;
}

int XmlParser::xml_parse_element(const XmlRef &node)
{
    if (m_nesting >= max_nesting) {
        report_error("Tags nested too deeply");
        return T_ERROR;
    }
    ++m_nesting;
    const int token = parse_element_content(node);
    --m_nesting;
    return token;
}

int XmlParser::parse_element_content(const XmlRef &node)
{
    int token = next_token();
    if (token != T_IDENT)
        return expected(token, "Tag name expected");
    const int id = m_elements->lookup(m_token.c_str());
    std::string undefined_name;
    if (id < 0) {
        warning("Tag '%s' not defined", m_token.c_str());
        undefined_name = m_token;
    }
    node.set_tag(id);

    token = next_token();
    while (token == T_IDENT) {
        const int attribute = m_attributes->lookup(m_token.c_str());
        if (attribute < 0)
            warning("Attribute '%s' not defined\n", m_token.c_str());
        token = next_token();
        if (token != T_EQUAL)
            return expected(token, "'=' expected");
        token = next_token();
        if (token != T_STRING)
            return expected(token, "String value expected");
        if (attribute > 0)
            node.set_attribute(attribute, m_token);
        token = next_token();
    }
    const bool empty = token == T_SLASH;
    if (empty)
        token = next_token();
    if (token != T_TAG_END)
        return expected(token, "'>' expected");
    if (empty)
        return next_token();

    token = next_token();
    while (token != T_TAG_CLOSE_START) {
        if (token == T_TAG_START) {
            // Appended first, so that what a failing child read is kept.
            const XmlRef child = XmlRef::make(XmlRef::element_kind);
            node.append(child);
            token = xml_parse_element(child);
            if (token >= 0)
                continue;
        } else if (token == T_PI_START) {
            token = parse_pi();
            if (token >= 0)
                continue;
        } else if (token == T_TEXT) {
            node.append(XmlRef::make_text(m_token));
            token = next_token();
            continue;
        }
        // A failed child has reported its error; the elements around it
        // end without a message of their own each.
        return expected(token, "Tag or text expected");
    }

    token = next_token();
    if (token != T_IDENT)
        return expected(token, "Tag name expected");
    const bool same = id >= 0 ? m_elements->lookup(m_token.c_str()) == id : m_token == undefined_name;
    if (!same) {
        report_error("Name of closing tag '%s' does not match name of start tag '%s'", m_token.c_str(),
                     id >= 0 ? m_elements->name(id) : undefined_name.c_str());
        return T_ERROR;
    }
    token = next_token();
    if (token != T_TAG_END)
        return expected(token, "'>' expected");
    return next_token();
}

int XmlParser::xml_parse(const XmlRef &root)
{
    m_input.clear();
    m_position = 0;
    m_encoding = byte_encoding;
    m_pending_unit = -1;
    m_push_back_count = 0;
    m_line = 1;
    m_tag_depth = 0;
    m_nesting = 0;
    m_error_count = 0;
    if (!m_has_file_name)
        return -1;
    const int fd = open_regular_file(m_file_name.c_str());
    FILE *file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        else if (refused_as_not_regular())
            error("File '%s' is not a regular file\n", m_file_name.c_str());
        return -2;
    }
    // The whole file in one block of its size: grown chunk by chunk, the
    // buffer ends up to twice the file and is copied on the way.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && status.st_size > 0)
        m_input.reserve(size_t(status.st_size));
    unsigned char chunk[65536];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        m_input.insert(m_input.end(), chunk, chunk + count);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        m_input.clear();
        return -2;
    }
    if (m_input.size() >= 2 && m_input[0] == 0xFF && m_input[1] == 0xFE)
        m_encoding = utf16_little_endian;
    else if (m_input.size() >= 2 && m_input[0] == 0xFE && m_input[1] == 0xFF)
        m_encoding = utf16_big_endian;
    if (m_encoding != byte_encoding)
        m_position = 2;

    int token = next_token();
    do {
        if (token == T_PI_START) {
            token = parse_pi();
        } else if (token == T_TAG_START) {
            const XmlRef element = XmlRef::make(XmlRef::element_kind);
            root.append(element);
            token = xml_parse_element(element);
        } else if (token == T_ERROR) {
            // Reported already; the document is not read further.
            break;
        } else {
            if (token == T_IDENT || token == T_STRING || token == T_TEXT)
                warning("UNHANDLED: t=%d (%s) [%s]\n", token, token_name(token), m_token.c_str());
            else
                warning("UNHANDLED: t=%d (%s)\n", token, token_name(token));
            token = next_token();
        }
    } while (token > 0);
    m_input = std::vector<unsigned char>();
    return 0;
}
