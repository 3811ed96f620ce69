// DaxMain: the command language of the command line, the comparisons it
// starts (diff, and the diffs of cvs, hg and git), the typed commands that
// run through the shell with their output in the message window, and the
// settings saved into the working directory.

#include "editor/dax_main.h"

#include "editor/dax_message_log.h"
#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_text.h"
#include "editor/tools/dax_diff.h"
#include "editor/tools/dax_diff_set.h"
#include "editor/tools/pipe_command.h"
#include "editor/tools/pipe_shell.h"
#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_file_names.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_settings.h"
#include "settings/debug_trace.h"
#include "settings/file_acts.h"
#include "settings/file_stamp.h"
#include "settings/link_rule.h"
#include "settings/open_for_writing.h"
#include "settings/qtb_config.h"

#include <QPointer>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// More words than this: the last one takes the rest of the line.
constexpr int kMaxWords = 50;
constexpr int kOutputRingSize = 10240;
constexpr int kContinuationIndent = 4;
// The line width used when the message window is missing or has 40 columns or fewer.
constexpr int kOutputWidth = 100;
constexpr int kCheckAgainMs = 2000;

// Splits at blanks only, and a run of blanks counts as one break; a tab or a quote is an ordinary
// character. Once 49 words are found, the rest of the line goes unsplit into the 50th. A leading
// blank would make the first word empty, so exec_command strips the line before it calls this.
std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (int(words.size()) == kMaxWords - 1) {
            words.push_back(line.substr(at));
            break;
        }
        const size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = line.find_first_not_of(' ', end);
        if (at == std::string::npos)
            break;
    }
    return words;
}

// The delimiters a search pattern may be enclosed in.
constexpr const char *kDelimiters = "|/\\$";

// "/" begins a search; so do "s" (search) and "c" (change) followed by a
// blank or a delimiter.
bool is_search(const std::string &line)
{
    // Reads line[0] without a test, so the line must not be empty; exec_command returns earlier
    // for such a line.
    if (line[0] == '/')
        return true;
    // The second character keeps ordinary commands apart from searches: "s/name/" and "c
    // |old|new|" are searches, while "cd src" and "cls" are not, because a letter follows the
    // first one.
    return std::strchr("sScC", line[0]) && line.size() > 1 && (line[1] == ' ' || std::strchr(kDelimiters, line[1]));
}

// One field up to the delimiter: "\" + delimiter stands for the delimiter,
// "\\" for one backslash, any other backslash stays.
std::string read_field(const std::string &line, size_t &at, char delimiter)
{
    // Starts at "at" and leaves it just past the closing delimiter, so that the next call reads
    // the next field. With "/" as the delimiter, "a\/b/w" gives "a/b" and leaves "at" on the "w".
    // Without a closing delimiter the field runs to the end of the line.
    std::string field;
    while (at < line.size() && line[at] != delimiter) {
        // Only the backslash is skipped here; the character after it is then added below without
        // being tested as a delimiter. A backslash that ends the line has nothing to escape and is
        // kept.
        if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == delimiter || line[at + 1] == '\\'))
            ++at;
        field += line[at++];
    }
    if (at < line.size())
        ++at; // the closing delimiter
    return field;
}

struct Search
{
    std::string pattern;
    bool backwards = false, case_sensitive = true, whole_words = false, mark_all = false, regexp = false;
};

// Takes a line that is_search accepted. For "c/old/new/w-" the pattern is "old", "new" is read and
// dropped, and the letters behind it set whole_words and backwards.
Search parse_search(const std::string &line)
{
    Search search;
    // In the "/" form the first character is itself the delimiter, so it must not be skipped; the
    // "s" and "c" forms start behind their letter.
    size_t at = line[0] == '/' ? 0 : 1;
    const bool change = line[0] == 'c' || line[0] == 'C';
    // A line with nothing but the letter would give npos; the minimum turns that into the end of
    // the line, and the pattern stays empty.
    at = std::min(line.find_first_not_of(' ', at), line.size());
    char delimiter = '/';
    if (at < line.size()) {
        if (std::strchr(kDelimiters, line[at]))
            delimiter = line[at];
        ++at; // any other character is taken for the delimiter "/"
    }
    search.pattern = read_field(line, at, delimiter);
    if (change)
        read_field(line, at, delimiter); // the replacement takes no part in the search
    // The options may come in any order and either case, and unknown characters are passed over.
    // Note that "c" here turns case sensitivity off.
    for (; at < line.size(); ++at) {
        switch (line[at]) {
        case 'm': case 'M': search.mark_all = true; break;
        case '-': case 'r': case 'R': search.backwards = true; break;
        case 'c': case 'C': search.case_sensitive = false; break;
        case 'w': case 'W': search.whole_words = true; break;
        case 'e': case 'E': search.regexp = true; break;
        default: break;
        }
    }
    return search;
}

// Joins with single blanks and adds no quotes, so a name with blanks can no longer be told from
// two names. Use the result for display and keep the list for running the command.
std::string joined(const std::vector<std::string> &arguments)
{
    std::string text;
    for (const std::string &argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

} // namespace

// The order of the tests decides what a line means: searches first, then the built-in commands,
// and whatever is left goes to external_command_exec. Several built-in commands also require an
// argument or an active editor; when that is absent, the line falls through to the later tests.
// The result is 0 on every path.
int DaxMain::exec_command(const char *given)
{
    if (!given)
        return 0;
    while (*given == ' ' || *given == '\t')
        ++given;
    std::string line = given;
    // For a line of blanks the search gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased and the test below ends the call.
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty())
        return 0;

    // Tested before the line is split, because the blanks inside a pattern belong to it. A search
    // without an active editor ends here too and does not reach the shell.
    if (is_search(line)) {
        if (m_active) {
            const Search search = parse_search(line);
            // The window takes the pattern as UTF-8; the command line hands it over in the locale's bytes.
            const QByteArray pattern = QString::fromLocal8Bit(search.pattern.c_str()).toUtf8();
            m_active->search_text(pattern.constData(), search.backwards, search.case_sensitive,
                                  search.whole_words, search.mark_all, search.regexp);
            activate(m_active);
        }
        return 0;
    }

    const std::vector<std::string> words = split_words(line);
    const std::string &word = words[0];
    const bool argument = words.size() >= 2;
    // A drive names no folder here: the working directory stays.
    if (word.size() == 2 && word[1] == ':')
        return 0;
    if (word == "cd" && argument) {
        // A relative name is resolved against the current working directory, an absolute one is
        // taken as it is. A folder that does not exist leaves the working directory unchanged,
        // without a message.
        const QDir entered(m_working_directory.absoluteFilePath(QString::fromLocal8Bit(words[1].c_str())));
        if (entered.exists())
            set_working_directory(QDir::cleanPath(entered.absolutePath()));
        return 0;
    }
    if (word == "e" && argument) {
        for (size_t i = 1; i < words.size(); ++i)
            load_files(words[i].c_str(), true);
        return 0;
    }
    if (word == "name" && m_active && argument) {
        m_active->change_name(words[1].c_str());
        return 0;
    }
    if (word == "tw" && m_active && argument) {
        m_custom_tab_width = std::atoi(words[1].c_str());
        update_custom_tab_width_entry();
        return 0;
    }
    if (std::isdigit(static_cast<unsigned char>(word[0])) && m_active) {
        const int number = std::atoi(word.c_str());
        if (number > 0) {
            activate(m_active);
            m_active->jump_to_line(number);
        }
        return 0;
    }
    if (word == "cls" || word == "clear") {
        if (m_message_window)
            m_message_window->clear();
        return 0;
    }
    if (word == "diff" && words.size() == 1 && m_active) {
        diff_current_text();
        return 0;
    }
    // With one name, the active editor's file is the left side and the typed name the right. If
    // there is no such file, the empty string makes diff_two_files return at once. Words after the
    // second name are ignored.
    if (word == "diff" && argument) {
        if (words.size() == 2)
            diff_two_files(m_active && m_active->file_name() ? m_active->file_name() : "", words[1],
                           m_active ? m_active->file_type_name() : nullptr);
        else
            diff_two_files(words[1], words[2], nullptr);
        return 0;
    }
    // The last argument is the index of the first word behind the command: 1 for "hgdiff -r5", 2
    // for "hg diff -r5".
    if (word == "cvsdiff" || word == "hgdiff") {
        version_control_diff(word == "hgdiff", words, 1);
        return 0;
    }
    if ((word == "cvs" || word == "hg") && argument && words[1] == "diff") {
        version_control_diff(word == "hg", words, 2);
        return 0;
    }
    if (word == "gitdiff" || word == "git-diff" || (word == "git" && argument && words[1] == "diff")) {
        git_diff(words);
        return 0;
    }
    // A typed make or grep runs the program the settings name for it.
    if (word == "make" || word == "grep") {
        const std::string program =
            configured_program(word == "make" ? "command_path_make" : "command_path_grep", word.c_str());
        // The line begins with this word, so the first match is at position 0 and only the command
        // name is replaced; the arguments keep their typed form.
        line.replace(line.find(word), word.size(), program);
    }
    return external_command_exec(line.c_str());
}

// Returns the name of an empty, closed file that now exists, or an empty string after logging the
// failure. The callers store the name in m_temporary_file, and diff_command_terminated removes the
// file.
QString DaxMain::make_temporary_file()
{
    // Made new under a name no file holds, so no other process can take the name between.
    QString name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QDir(QDir::tempPath()).absoluteFilePath("dax" + QString::number(QRandomGenerator::global()->generate(), 36));
        // The file is created with mode 0600, so only its owner can read the text saved into it.
        const int descriptor = open_for_writing(name, WriteOpen::CreateNew, nullptr, 0600);
        if (descriptor >= 0) {
            ::close(descriptor);
            return name;
        }
        // Only a name already in use is worth another random one; any other error would come
        // again, so the loop ends.
        if (errno != EEXIST)
            break;
    }
    m_log->printf("Unable to create a temporary file %s\n", name.toLocal8Bit().constData());
    return QString();
}

// Compares the file on disk, on the left, with the editor's text, on the right. m_active is used
// without a test, so the caller must make sure that an editor is active.
void DaxMain::diff_current_text()
{
    // This test has to come before any member is set: a comparison still running uses m_diff_set
    // and m_temporary_file, and replacing the name would leave its file behind.
    if (!command_may_start() || !m_active->file_name())
        return;
    m_temporary_file = make_temporary_file();
    if (m_temporary_file.isEmpty())
        return;
    const QByteArray name = m_temporary_file.toLocal8Bit();
    m_log->printf("Saving current text to %s\n", name.constData());
    m_active->text()->write_file(name.constData());
    const std::string file = m_active->file_name();
    m_diff_set = std::make_unique<DaxDiffSet>(false);
    m_diff_set->set_right_file(name.constData());
    m_diff_set->set_right_title((file + " (Editor text)").c_str());
    m_diff_set->set_left_file(file.c_str());
    m_diff_set->set_left_title((file + " (Disk file)").c_str());
    m_diff_set->set_file_type(m_active->file_type_name());
    m_log->printf("exec diff %s %s\n", file.c_str(), name.constData());
    // The order of the two names must match the sides set above: diff describes how to get from
    // its first file to its second, so the left file comes first.
    start_diff({configured_program("command_path_diff", "diff"), file, name.toStdString()},
               &DaxMain::diff_command_output, &DaxMain::diff_command_terminated);
}

// Returns silently when either name is empty. file_type may be null, which is what exec_command
// passes when both names were typed.
void DaxMain::diff_two_files(const std::string &first, const std::string &second, const char *file_type)
{
    if (first.empty() || second.empty() || !command_may_start())
        return;
    m_diff_set = std::make_unique<DaxDiffSet>(false);
    m_diff_set->set_left_file(first.c_str());
    m_diff_set->set_right_file(second.c_str());
    m_diff_set->set_file_type(file_type);
    debug_trace("diff_exec (diff %s %s,%s,%s)\n", first.c_str(), second.c_str(), first.c_str(), second.c_str());
    start_diff({configured_program("command_path_diff", "diff"), first, second}, &DaxMain::diff_command_output,
               &DaxMain::diff_command_terminated);
}

// The file compared is the active editor's, whatever names were typed. One extra word is passed
// on, and only as the third of exactly three, as in "git diff --staged".
void DaxMain::git_diff(const std::vector<std::string> &words)
{
    if (!command_may_start())
        return;
    std::vector<std::string> arguments = {"git", "diff"};
    if (words.size() == 3 && (words[2] == "--staged" || words[2] == "origin/master"))
        arguments.push_back(words[2]);
    if (!m_active || !m_active->file_name()) {
        m_log->printf("Invalid GIT command\n");
        return;
    }
    arguments.push_back(active_file_relative());
    m_log->printf("%s\n", joined(arguments).c_str());
    m_diff_set = std::make_unique<DaxDiffSetGit>(true);
    m_diff_set->set_left_file(arguments.back().c_str());
    m_diff_set->set_file_type(m_active->file_type_name());
    start_diff(arguments, &DaxMain::diff_command_output, &DaxMain::diff_command_terminated);
}

// With no revision or one, a single diff command supplies everything. With two, the first revision
// is fetched into a temporary file to serve as the left side, and the diff between both revisions
// runs after that. Options are passed on in their typed order, and only the first file name
// counts.
void DaxMain::version_control_diff(bool mercurial, const std::vector<std::string> &words, size_t first_argument)
{
    if (!command_may_start())
        return;
    const std::string program = mercurial ? "hg" : configured_program("command_path_cvs", "cvs");
    std::vector<std::string> arguments = {program, "diff"};
    std::vector<std::string> revisions;
    std::string file, file_type;
    for (size_t i = first_argument; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word.compare(0, 2, "-r") == 0) {
            // "-r" and its value as two words make one revision.
            revisions.push_back(word == "-r" && i + 1 < words.size() ? word + words[++i] : word);
            arguments.push_back(revisions.back());
        } else if (word[0] == '-') {
            arguments.push_back(word);
        } else if (file.empty()) {
            file = word;
        }
    }
    // The active editor stands in only when no name was typed, and then its file type is taken as
    // well. For a typed name the type is looked up below by the extension and may stay empty.
    if (file.empty() && m_active && m_active->file_name()) {
        file = active_file_relative();
        file_type = m_active->file_type_name();
    }
    if (file.empty() || revisions.size() > 2) {
        m_log->printf("Invalid %s command\n", mercurial ? "HG" : "CVS");
        return;
    }
    if (file_type.empty()) {
        const QString extension = QFileInfo(QString::fromLocal8Bit(file.c_str())).suffix();
        if (const DaxSyntax *syntax = DaxSyntaxRegistry::find_by_extension(extension.toUtf8().constData()))
            file_type = syntax->name();
    }
    arguments.push_back(file);
    const std::string command = joined(arguments);

    if (revisions.size() == 2) {
        // Created only after the command has been checked, so a refused command leaves no file
        // behind.
        m_temporary_file = make_temporary_file();
        if (m_temporary_file.isEmpty())
            return;
        const QByteArray temporary = m_temporary_file.toLocal8Bit();
        m_log->printf("Retrieving %s %s -> %s\n", file.c_str(), revisions[0].c_str(), temporary.constData());
        // "hg cat" prints a revision; "hg update" cannot.
        const std::vector<std::string> retrieval = mercurial
            ? std::vector<std::string>{"hg", "cat", revisions[0], file}
            : std::vector<std::string>{program, "update", "-p", revisions[0], file};
        m_log->printf("Running %s > %s\n", joined(retrieval).c_str(), temporary.constData());
        if (mercurial)
            m_diff_set = std::make_unique<DaxDiffSetHg>(false);
        else
            m_diff_set = std::make_unique<DaxDiffSet>(false);
        m_diff_set->set_left_file(temporary.constData());
        m_diff_set->set_follow_up_command(command.c_str());
        m_diff_set->set_file_type(file_type.empty() ? nullptr : file_type.c_str());
        // The second step runs from this list, which still holds both revisions; the joined text
        // in the diff set is only logged by cvs_retrieve_command_terminated.
        m_follow_up_arguments = arguments;
        m_log->printf("%s\n", command.c_str());
        // There is no output handler because the output goes straight into the temporary file,
        // where it becomes the text of the left side.
        start_diff(retrieval, nullptr, &DaxMain::cvs_retrieve_command_terminated, m_temporary_file);
        return;
    }
    m_log->printf("%s\n", command.c_str());
    if (mercurial)
        m_diff_set = std::make_unique<DaxDiffSetHg>(true);
    else
        m_diff_set = std::make_unique<DaxDiffSet>(true);
    m_diff_set->set_left_file(file.c_str());
    m_diff_set->set_file_type(file_type.empty() ? nullptr : file_type.c_str());
    start_diff(arguments, &DaxMain::diff_command_output, &DaxMain::diff_command_terminated);
}

// Needs an active editor with a file name; both callers test for that first.
std::string DaxMain::active_file_relative() const
{
    QFileInfo file(QString::fromLocal8Bit(m_active->file_name()));
    make_path_relative(file, QDir::current());
    return file.filePath().toLocal8Bit().toStdString();
}

// An argument list: names with blanks or shell characters stay single names.
void DaxMain::start_diff(const std::vector<std::string> &arguments, void (DaxMain::*output)(const char *),
                         int (DaxMain::*terminated)(), const QString &output_file)
{
    // From here on the pipe is reached through the shell alone. The terminated handlers delete
    // m_shell, so it must be free when this is called: command_may_start or
    // cvs_retrieve_command_terminated sees to that.
    auto *pipe = new PipeCommand(arguments, true);
    pipe->set_working_directory(m_working_directory.absolutePath().toLocal8Bit().toStdString());
    if (!output_file.isEmpty())
        pipe->set_output_file(output_file.toLocal8Bit().toStdString());
    m_shell = new PipeShell(pipe, true);
    // external_command_stop sets this flag for ordinary commands too; without the reset, an
    // earlier stop would make the end of a retrieval look like a stop by the user.
    m_stop_requested = false;
    connect(m_shell, &PipeShell::command_terminated, this, terminated);
    // Drops any unfinished line of the previous command, which would otherwise be joined to the
    // first line of this one.
    m_diff_lines.clear();
    if (output)
        connect(m_shell, &PipeShell::data_received, this, output);
    // Stays set between the retrieval and the diff that follows it, so that no other command can
    // start between the two steps.
    m_diff_running = true;
    m_shell->start();
    update_toolbar();
}

void DaxMain::diff_command_output(const char *chunk)
{
    take_diff_output(chunk, false);
}

void DaxMain::cvs_diff_rr_command_output(const char *chunk)
{
    take_diff_output(chunk, true);
}

void DaxMain::take_diff_output(const char *chunk, bool two_revisions)
{
    if (!m_diff_set)
        return;
    // Kept in a member because take_diff_line is also called from diff_command_terminated for the
    // last line, where it is not known which output handler was connected.
    m_diff_of_two_revisions = two_revisions;
    m_diff_lines.take(chunk, [this](const char *line) { take_diff_line(line); });
}

// Receives one whole line. A result of 0 from parse_line means that the diff set has used the
// line; other lines are searched for titles and then logged.
void DaxMain::take_diff_line(const char *line)
{
    static const char kRcsFile[] = "RCS file: ";
    static const char kRetrieving[] = "retrieving ";
    const bool two_revisions = m_diff_of_two_revisions;
    if (m_diff_set->parse_line(line) == 0)
        return;
    // cvs names the repository file and the revisions it compares.
    if (const char *rcs = std::strstr(line, kRcsFile)) {
        const char *path = rcs + std::strlen(kRcsFile);
        m_diff_set->set_right_title(path);
        if (two_revisions)
            m_diff_set->set_left_title(path);
    } else if (const char *retrieving = std::strstr(line, "retrieving revision")) {
        // The offset skips only "retrieving ", so the word "revision" stays: "retrieving revision
        // 1.4" adds " revision 1.4" to the title.
        const std::string revision = std::string(" ") + (retrieving + std::strlen(kRetrieving));
        auto append = [&](const char *title, void (DaxDiffSet::*set_title)(const char *)) {
            (m_diff_set.get()->*set_title)((std::string(title) + revision).c_str());
        };
        // With two revisions, the word "revision" in a title shows that the side already has its
        // number. The first such line therefore goes to the left title, the second to the right,
        // and further ones change neither.
        const char *left = m_diff_set->left_title(), *right = m_diff_set->right_title();
        if (!two_revisions) {
            if (right)
                append(right, &DaxDiffSet::set_right_title);
        } else if (left && !std::strstr(left, "revision")) {
            // The first revision is the retrieved one, the left pane's.
            append(left, &DaxDiffSet::set_left_title);
        } else if (right && !std::strstr(right, "revision")) {
            append(right, &DaxDiffSet::set_right_title);
        }
    }
    // What is no diff line reaches the user: the tool's own messages.
    m_log->output_line(line);
}

int DaxMain::cvs_retrieve_command_terminated()
{
    m_log->printf("retrieve command terminated (%d).\n", m_shell ? m_shell->exit_code() : -1);
    if (m_stop_requested) {
        // Stopped by the user: the comparison ends here, and its temporary file goes.
        m_diff_set.reset();
        // Without a diff set this shows neither a window nor a message box; it deletes the shell,
        // clears the running flag and removes the temporary file.
        return diff_command_terminated();
    }
    // The shell of the first step must go before start_diff stores the new one in m_shell, or its
    // pointer would be lost.
    delete m_shell;
    m_shell = nullptr;
    m_log->printf("Running %s\n", m_diff_set ? m_diff_set->follow_up_command() : "");
    start_diff(m_follow_up_arguments, &DaxMain::cvs_diff_rr_command_output, &DaxMain::diff_command_terminated);
    return 0;
}

// The common end of every comparison, also of one stopped during the retrieval. It turns the
// collected lines into a DaxDiff window, or a message if there are no differences, and resets the
// state so that the next command may start.
int DaxMain::diff_command_terminated()
{
    m_log->printf("diff command terminated (%d).\n", m_shell ? m_shell->exit_code() : -1);
    delete m_shell;
    m_shell = nullptr;
    m_diff_running = false;
    if (m_diff_set) // a last line without a line end is a line too
        m_diff_lines.finish([this](const char *line) { take_diff_line(line); });
    std::unique_ptr<DaxDiffSet> set = std::move(m_diff_set);
    if (set) {
        set->finish();
        if (set->is_empty()) {
            dax_message_box(this, "Info", "No differences found !", {"OK"});
        } else {
            auto *window = new DaxDiff;
            window->set_working_directory(m_working_directory);
            connect(window, &DaxDiff::message_logged, this,
                    [this](const QString &text) { m_log->printf("%s\n", text.toLocal8Bit().constData()); });
            window->show();
            window->set_diffset(set.get());
        }
    }
    // Removed only after the window has been given the diff set, because the set may name this
    // file as one of its sides.
    if (!m_temporary_file.isEmpty()) {
        m_log->printf("removing temporary file %s.\n", m_temporary_file.toLocal8Bit().constData());
        remove_name(m_temporary_file);
        m_temporary_file.clear();
    }
    update_toolbar();
    return 0;
}

// Ordinary commands and comparisons share the single m_shell, so only one of them may run at a
// time. Call this before changing any member that belongs to a running command.
bool DaxMain::command_may_start()
{
    if (!m_external_running && !m_diff_running)
        return true;
    dax_message_box(this, "Error", "There is already a external command in execution", {"OK"});
    return false;
}

int DaxMain::external_command_exec(const char *command)
{
    if (command && *command)
        start_external(std::make_unique<PipeCommand>(command, true), command);
    return 0;
}

void DaxMain::external_command_exec_arguments(const std::vector<std::string> &arguments)
{
    start_external(std::make_unique<PipeCommand>(arguments, true), joined(arguments));
}

void DaxMain::start_external(std::unique_ptr<PipeCommand> pipe, const std::string &heading)
{
    // A refused command needs no cleanup: the unique_ptr destroys the pipe on return.
    if (!command_may_start())
        return;
    // Hidden by the user, not merely unseen with a hidden main window.
    if (!m_message_window || m_message_window->isHidden())
        show_message_window();
    m_log->printf("\n%s:\n", heading.c_str());
    pipe->set_working_directory(m_working_directory.absolutePath().toLocal8Bit().toStdString());
    m_shell = new PipeShell(pipe.release(), true);
    m_output = std::make_unique<OutputRing>(kOutputRingSize, kContinuationIndent);
    connect(m_shell, &PipeShell::command_terminated, this, &DaxMain::external_command_terminated);
    connect(m_shell, &PipeShell::data_received, this, &DaxMain::external_command_output);
    m_external_running = true;
    m_shell->start();
    update_toolbar();
}

void DaxMain::external_command_output(const char *chunk)
{
    if (!m_output)
        return;
    m_output->put(chunk, int(std::strlen(chunk)));
    // Measured anew for each chunk, so the wrapping follows a resized window. A window of 80
    // columns gives lines of 75; one of 40, or none at all, gives 100.
    const int columns = m_message_window ? m_message_window->columns() : 0;
    const int width = columns > 40 ? columns - 5 : kOutputWidth;
    char line[1025];
    while (m_output->get_line(line, sizeof line, width) >= 0)
        m_log->output_line(line);
}

void DaxMain::external_command_stop()
{
    if (!m_shell)
        return;
    // Set before stop(), so that cvs_retrieve_command_terminated finds it even if it is called
    // from within stop(). Deleting the shell is left to the terminated handlers.
    m_stop_requested = true;
    m_shell->stop();
}

void DaxMain::external_command_terminated()
{
    m_log->printf("done(%d).\n", m_shell ? m_shell->exit_code() : -1);
    delete m_shell;
    m_shell = nullptr;
    m_output.reset();
    m_external_running = false;
    // The command may have rewritten the open file, and may finish writing it a little later.
    if (m_active) {
        m_active->check_file_on_disk();
        // The editor is the context object of the timer, so Qt drops the call if the editor is
        // destroyed within the two seconds. The check goes to this editor even if another has
        // become active by then.
        QTimer::singleShot(kCheckAgainMs, m_active, &DaxEditorIO::check_file_on_disk);
    }
    update_toolbar();
}

// dax reads a dax.ini only where no other user could have written it
// (settings_file_trusted): the session is written only where it will be read
// back, and left for its owner alone to change.
void DaxMain::save_config_in_working_directory()
{
    const QString file = m_working_directory.absoluteFilePath("dax.ini");
    const auto refuse = [&](const QString &why) {
        m_log->printf("Unable to write %s: %s\n", file.toLocal8Bit().constData(), why.toLocal8Bit().constData());
    };
    QString why;
    struct stat folder
    {};
    if (::stat(QFile::encodeName(m_working_directory.absolutePath()).constData(), &folder) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    // The folder matters as well as the file: whoever may write the folder can replace the file,
    // whatever the file's own mode is.
    if (!only_user_may_write(folder, true))
        return refuse(QStringLiteral("another user may write its folder, and dax reads no dax.ini there"));
    if (!settings_file_trusted(file, &why))
        return refuse(why);
    SaveCheck check;
    FileStamp saved;
    // write_file reaches the stamp through this pointer, and change_permissions below is given the
    // same stamp, so "saved" must outlive both calls.
    check.saved = &saved;
    if (dax_settings().write_file(file, check) < 0)
        return refuse(dax_settings().write_error());
    // A new file takes the mode the umask leaves, which may let the group
    // write it: dax would not read it back.
    const auto owner_alone_writes = [](mode_t mode) { return mode & ~mode_t(S_IWGRP | S_IWOTH); };
    // Clears the write bits of group and others and keeps the rest: 0664 becomes 0644. The second
    // settings_file_trusted call tests the result, since the first one ran before the file was
    // written. A failure here is only logged; the written file stays.
    if (!change_permissions(file, saved, owner_alone_writes, &why) || !settings_file_trusted(file, &why))
        refuse(why);
}
