#pragma once
// The program's own small XML reader: reads one file into a tree of counted
// nodes (xml_element.h) whose element and attribute names are replaced by the
// ids of two name tables the caller fills beforehand. It does not validate;
// it skips comments and processing instructions, decodes the predefined
// entities and numeric character references in texts and attribute values,
// and reads UTF-16 files with a byte-order mark as UTF-8.
#include "description/xml/xml_element.h"

#include <cstdarg>
#include <string>
#include <vector>

class XmlNameTable;

class XmlParser
{
public:
    enum Token {
        T_ERROR = -1,
        T_EOF = 0,
        T_IDENT = 1000,
        T_STRING = 1001,
        T_TEXT = 1002,
        T_EQUAL = 1003,
        T_TAG_START = 1004,
        T_TAG_CLOSE_START = 1005,
        T_TAG_END = 1006,
        T_PI_START = 1008,
        T_PI_END = 1009,
        T_BRACKET_OPEN = 1010,
        T_BRACKET_CLOSE = 1011,
        T_SLASH = 1012,
        T_UNKNOWN = 1013,
    };
    // Elements nested deeper than this are an error, not a deeper stack.
    static constexpr int max_nesting = 1000;

    // The tables are borrowed and must outlive the parser; the name is copied.
    XmlParser(const XmlNameTable *elements, const XmlNameTable *attributes, const char *file_name);
    virtual ~XmlParser() = default;
    XmlParser(const XmlParser &) = delete;
    XmlParser &operator=(const XmlParser &) = delete;

    // Reads the file and appends every top-level element to `root` (an
    // element node). 0 once the file was opened, also after errors, which
    // error() reports and error_count() counts; -1 without a file name, -2
    // when the file cannot be read.
    int xml_parse(const XmlRef &root);
    // The errors of the last xml_parse.
    int error_count() const { return m_error_count; }

    const char *file_name() const { return m_has_file_name ? m_file_name.c_str() : nullptr; }
    int line() const { return m_line; }
    // "T_IDENT", ...; "???" for a code without a name.
    static const char *token_name(int token);

protected:
    // Print "Error (file:line): text" and "Warning (file:line): text" to
    // standard output; a subclass may send them elsewhere.
    virtual void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    virtual void warning(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    enum Encoding { byte_encoding, utf16_little_endian, utf16_big_endian };

    // Counts the error and hands it to error().
    void report_error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void print(const char *kind, const char *format, va_list arguments) const;

    int read_char();
    void push_back(int c);
    // Appends the characters up to `stop` to the token and consumes `stop`;
    // false when the input ends first.
    bool append_until(char stop);
    // Appends the text [begin, end) to the token, each line end as one LF.
    void append_lines(const char *begin, const char *end);
    int read_utf16_unit();
    int read_utf16_char();
    int next_token();
    int read_cdata();
    int skip_comment();
    int skip_doctype();
    int parse_pi();
    // Reports the message unless the token is an error reported already; -1.
    int expected(int token, const char *message);
    int xml_parse_element(const XmlRef &node);
    int parse_element_content(const XmlRef &node);

    const XmlNameTable *m_elements;
    const XmlNameTable *m_attributes;
    std::string m_file_name;
    bool m_has_file_name;

    std::vector<unsigned char> m_input;
    size_t m_position = 0;
    Encoding m_encoding = byte_encoding;
    // A UTF-16 unit read ahead after a high surrogate that had no partner.
    int m_pending_unit = -1;
    unsigned char m_push_back[16];
    int m_push_back_count = 0;
    int m_line = 1;
    int m_tag_depth = 0;
    int m_nesting = 0;
    int m_error_count = 0;
    std::string m_token;
};
