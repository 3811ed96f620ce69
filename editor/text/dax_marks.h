#pragma once
// Marks attached to the lines of a DaxText: bookmarks, the diff viewer's
// line marks and its line colours.

class DaxText;

// What a line's mark list holds (newest first).
class DaxLineMark
{
public:
    virtual ~DaxLineMark() = default;
    virtual int kind() const = 0;

    DaxLineMark *next_on_line = nullptr;
};

// A mark that keeps its own line number, held in the text's sorted lists; its
// number moves when lines are inserted or deleted above it.
class DaxNumberedMark
{
public:
    virtual ~DaxNumberedMark() = default;
    virtual int line() const = 0;
    virtual void shift(int delta) = 0;
};

enum DaxMarkKind { DaxBookmarkKind = 1, DaxDiffColorKind = 3, DaxDiffMarkKind = 4 };

// A bookmark (kind 1) or a diff mark (kind 4): registered in its text's list
// of that kind and in the shift list; destroying it unregisters it.
class DaxListedMark : public DaxLineMark, public DaxNumberedMark
{
public:
    DaxListedMark(DaxText &text, int kind, int line);
    ~DaxListedMark() override;
    int kind() const override { return m_kind; }
    int line() const override { return m_line; }
    void shift(int delta) override { m_line += delta; }

private:
    DaxText &m_text;
    int m_kind;
    int m_line;
};

class DaxBookmark : public DaxListedMark
{
public:
    DaxBookmark(DaxText &text, int line) : DaxListedMark(text, DaxBookmarkKind, line) {}
};

class DaxDiffMark : public DaxListedMark
{
public:
    DaxDiffMark(DaxText &text, int line) : DaxListedMark(text, DaxDiffMarkKind, line) {}
};

// A line colour of the diff viewer (value 1-3); not registered anywhere.
class DaxDiffColor : public DaxLineMark
{
public:
    explicit DaxDiffColor(int value) : m_value(value) {}
    int kind() const override { return DaxDiffColorKind; }
    int value() const { return m_value; }
    void set_value(int value) { m_value = value; }

private:
    int m_value;
};
