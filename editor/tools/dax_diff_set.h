#pragma once
// DaxDiffSet: the hunks of one comparison, parsed line by line from the
// output of diff (the normal format and ed scripts) or, in DaxDiffSetUnified,
// from the unified format of hg diff and git diff. It also carries the file
// names and titles the diff window shows, the file type and a follow-up
// command. Without reversed the hunks turn the first file of the diff into
// the second; with reversed they turn the second back into the first.

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct DaxDiffHunk
{
    enum Type { Delete = 2, Insert = 3, Modify = 4 };

    int type;
    // 1-based: the first line removed (Delete, Modify) or the line after
    // which the lines go (Insert; 0 puts them at the top).
    int start;
    int delete_count;
    std::vector<std::string> lines; // the lines put in, in order

    DaxDiffHunk(int type_, int start_, int delete_count_) : type(type_), start(start_), delete_count(delete_count_) {}
    int insert_count() const { return int(lines.size()); }
    bool is_delete() const { return type == Delete; }
    void append_line(const char *line)
    {
        if (line)
            lines.emplace_back(line);
    }
    // A Modify without lines becomes a Delete, then one that deletes nothing an Insert.
    void normalise();
    const char *type_name() const;
};

class DaxText;

class DaxDiffSet
{
public:
    enum DiffType { Unknown = 0, Normal = 1, Sed = 2 };

    explicit DaxDiffSet(bool reversed);
    virtual ~DaxDiffSet() = default;
    DaxDiffSet(const DaxDiffSet &) = delete;
    DaxDiffSet &operator=(const DaxDiffSet &) = delete;

    // One line of output without its line end: 0, or a negative error (the
    // line is then skipped and the reason goes to the debug trace).
    virtual int parse_line(const char *line);
    // Completes the last hunk once the output has ended: -1 when an ed-script
    // text has no closing "." (that hunk is left out), else 0.
    int finish();
    bool is_empty() const { return m_hunks.empty(); }
    // Every hunk with its lines, to the debug trace.
    void dump() const;
    // Applies the hunks to the text, without undo records. A hunk that lies
    // beyond the text is handed to skipped and left out.
    void apply_to(DaxText &text, const std::function<void(const DaxDiffHunk &)> &skipped) const;

    int diff_type() const { return m_diff_type; }
    bool reversed() const { return m_reversed; }
    const std::vector<DaxDiffHunk> &hunks() const { return m_hunks; }

    // A null text clears the value; the getters answer null for no value.
    void set_left_title(const char *text) { assign(m_left_title, text); }
    void set_right_title(const char *text) { assign(m_right_title, text); }
    void set_left_file(const char *text) { assign(m_left_file, text); }
    void set_right_file(const char *text) { assign(m_right_file, text); }
    void set_follow_up_command(const char *text) { assign(m_follow_up_command, text); }
    void set_file_type(const char *text) { assign(m_file_type, text); }
    const char *left_title() const { return value(m_left_title); }
    const char *right_title() const { return value(m_right_title); }
    const char *left_file() const { return value(m_left_file); }
    const char *right_file() const { return value(m_right_file); }
    const char *follow_up_command() const { return value(m_follow_up_command); }
    const char *file_type() const { return value(m_file_type); }

protected:
    void add_hunk(DaxDiffHunk hunk) { m_hunks.push_back(std::move(hunk)); }

    int m_diff_type = Unknown;
    std::optional<DaxDiffHunk> m_pending; // the hunk still collecting lines
    bool m_pending_closed = false;
    bool m_reversed;

private:
    struct Text
    {
        std::string text;
        bool set = false;
    };
    static void assign(Text &field, const char *text)
    {
        field.set = text != nullptr;
        field.text = text ? text : "";
    }
    static const char *value(const Text &field) { return field.set ? field.text.c_str() : nullptr; }
    int parse_text_line(const char *line);
    int parse_command(const char *line);

    std::vector<DaxDiffHunk> m_hunks;
    Text m_left_title, m_right_title, m_left_file, m_right_file, m_follow_up_command, m_file_type;
};

// The unified format ("@@ -a,b +c,d @@" headers, then ' ', '-' and '+' lines).
class DaxDiffSetUnified : public DaxDiffSet
{
public:
    explicit DaxDiffSetUnified(bool reversed);
    int parse_line(const char *line) override;

private:
    // Reads the range after the marker ('-' or '+') of a "@@" line: the
    // number of the first line that follows, -1 when there is none.
    static int first_line_of(const char *header, char marker, int &count);
    // Appends the pending hunk as the lines before this one left it.
    void complete_pending();

    int m_line_counter = -1; // number of the next line on the counted side
    int m_previous_kind = 0;
    // Lines of the current hunk still to come on each side; outside a hunk
    // "---" and "+++" are file headers, inside they are text lines.
    int m_old_left = 0, m_new_left = 0;
};

// The two version-control tools' outputs, read alike.
class DaxDiffSetHg : public DaxDiffSetUnified
{
public:
    using DaxDiffSetUnified::DaxDiffSetUnified;
};

class DaxDiffSetGit : public DaxDiffSetUnified
{
public:
    using DaxDiffSetUnified::DaxDiffSetUnified;
};
