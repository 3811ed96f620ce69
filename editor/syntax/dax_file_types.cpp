// The sixteen file types of the editor, registered in their fixed order: the
// order of the type-name list and of the file dialogs' filter text.

#include "editor/syntax/dax_syntax_registry.h"

#include <initializer_list>

namespace {

// Blank and tab separate words along with the punctuation. The underscore is not in the list, so
// std_logic holds no separator, and neither are $, # and =.
const char *const standard_separators = "\"'()/&%,;.:-+*{}[]<>|\t ";
// Differs from the standard list in four characters: @ is added, while the full stop, the colon
// and the hyphen are left out.
const char *const batch_separators = "\"'()/&%,;+*@{}[]<>|\t ";

// Goes into every type whose row has the CKeywords flag, so such a row needs to list only its
// additions. The array behind a list at namespace scope lasts as long as the program.
const std::initializer_list<const char *> c_keywords = {
    "if",     "else",   "while",  "do",       "for",      "switch",  "case",   "return",
    "break",  "continue", "goto", "struct",   "union",    "void",    "int",    "long",
    "char",   "float",  "double", "unsigned", "short",    "static",  "sizeof", "volatile",
    "register", "default", "enum", "signed",  "extern",   "typedef", "interrupt"};

// Apart from the zero, each name is one bit: a row joins them with | and register_type tests them
// one by one with &. ANSI C has 8 + 16 + 4 = 28, Batch 16 + 1 + 2 = 19. A new flag takes the next
// free power of two, 64.
enum Flags {
    CaseSensitive = 0,
    KeywordsWithoutCase = 1,   // the keyword set ignores case
    DelimitersWithoutCase = 2, // the delimiters ignore case too
    CKeywords = 4,             // the C list goes in before the own words
    CBlockComment = 8,
    Quotes = 16,     // strings in double quotes, characters in apostrophes
    TagComments = 32, // markup tags take the block comment's place
};

// One row for register_type, filled by position, so two neighbouring texts can change places
// without a compile error. The texts are literals and last as long as the program, but the array
// behind keywords is a temporary that ends with the register_type call: a FileType must not be
// stored for later.
struct FileType
{
    const char *name;
    // Separated by blanks, without dot or star. No extension stands in two rows: h belongs to
    // C/C++ and not to ANSI C.
    const char *extensions;
    // Opens with ;;, the mark between two filters of a Qt file dialog, so the entries can be
    // strung together behind a first filter. It is written apart from the extensions, so a new
    // extension that should show in the dialog goes into both texts.
    const char *filter_entry;
    // Null for a type without line comments, as in ASAP2 and HTML. register_type passes the null
    // on unchecked, so set_line_comment has to accept it.
    const char *line_comment;
    // May be null as well, and may be a whole word: Java gives import.
    const char *preprocessor;
    // Goes to the DaxSyntax constructor before any word is added. It is set by hand and not
    // counted from the list: Python gives 553 for 31 words.
    int keyword_slots;
    int flags;
    const char *separators;
    std::initializer_list<const char *> keywords;
};

// Turns one row into a DaxSyntax and hands it to the registry as the last step. Until then the
// local unique_ptr owns it, so an exception on the way frees it and the registry never gets a
// half-filled syntax.
void register_type(const FileType &type)
{
    auto syntax = std::make_unique<DaxSyntax>(type.keyword_slots);
    DaxKeywordSet &keywords = syntax->keywords();
    keywords.set_case_insensitive(type.flags & KeywordsWithoutCase);
    // Separate from the switch for the keywords: VHDL ignores case in its words alone, Batch in
    // its delimiters too. It matters for Batch because its line comment mark, rem, is made of
    // letters.
    syntax->set_case_insensitive(type.flags & DelimitersWithoutCase);
    syntax->set_line_comment(type.line_comment);
    syntax->set_preprocessor(type.preprocessor);
    if (type.flags & CBlockComment)
        syntax->set_block_comment("/*", "*", "*/");
    // Comes after the C block comment, so a row with both flags would have its tag delimiters set
    // last. HTML, the one row with this flag, does not set the other.
    if (type.flags & TagComments)
        syntax->set_block_comment("<", "*", ">");
    if (type.flags & Quotes) {
        syntax->set_string_delimiters("\"", "\"");
        syntax->set_character_delimiters("'", "'");
    }
    keywords.add_separators(type.separators);
    // The C words go in before the row's own. A word in both lists reaches add_keyword twice, as
    // if and char do for Java.
    if (type.flags & CKeywords) {
        for (const char *word : c_keywords)
            keywords.add_keyword(word);
    }
    for (const char *word : type.keywords)
        keywords.add_keyword(word);
    syntax->set_name(type.name);
    // Gives the finished syntax away: neither syntax nor the keywords reference into it may be
    // used after this line.
    DaxSyntaxRegistry::add(std::move(syntax), type.extensions, type.filter_entry);
}

} // namespace

// Each call builds new syntaxes and adds them to the registry. Nothing here checks whether a type
// was registered before, and the order of the calls is the order in which the registry receives
// the types, so a new row in the middle moves the ones behind it.
void dax_register_file_types()
{
    // 8 | 16 = 24. Twelve of the sixteen rows build on this pair; Batch, Shell and Siemens C167
    // take Quotes without the block comment, and HTML takes neither.
    const int c_like = CBlockComment | Quotes;
    // The empty list adds nothing, so the keywords of this type are exactly c_keywords.
    register_type({"ANSI C", "c xpm", ";;ANSI C Files (*.c)", "//", "#", 111, c_like | CKeywords,
                   standard_separators, {}});
    // The flag brings the C words, so only the additions are listed. They include const, which
    // c_keywords does not hold, and the Qt words slots, signals, emit and connect.
    register_type({"C/C++", "cpp cc cxx c++ h hpp", ";;C/C++ Files (*.cpp *.cc *.cxx *.c++ *.h *.hpp)", "//", "#",
                   111, c_like | CKeywords, standard_separators,
                   {"class", "public", "private", "new", "delete", "bool", "true", "false", "protected", "virtual",
                    "operator", "this", "inline", "friend", "const", "slots", "signals", "emit", "connect"}});
    // KeywordsWithoutCase lets the lower-case list serve ENTITY as well as entity. The delimiters
    // of this row hold no letters, so DelimitersWithoutCase would change nothing.
    register_type(
        {"VHDL", "vhd vhdl", ";;VHDL Files (*.vhd *.vhdl)", "--", "#", 553, c_like | KeywordsWithoutCase,
         standard_separators,
         {"abs",       "access",     "after",      "alias",     "all",       "and",       "architecture", "array",
          "assert",    "attribute",  "begin",      "block",     "body",      "buffer",    "bus",          "case",
          "component", "configuration", "constant", "disconnect", "downto",  "else",      "elsif",        "end",
          "entity",    "exit",       "file",       "for",       "function",  "generate",  "generic",      "group",
          "guarded",   "if",         "impure",     "in",        "inertial",  "inout",     "is",           "label",
          "library",   "linkage",    "literal",    "loop",      "map",       "mod",       "nand",         "new",
          "next",      "nor",        "not",        "null",      "of",        "on",        "open",         "or",
          "others",    "out",        "package",    "port",      "postponed", "procedure", "process",      "pure",
          "range",     "record",     "register",   "reject",    "rem",       "report",    "return",       "rol",
          "select",    "severity",   "shared",     "signal",    "sla",       "sll",       "sra",          "srl",
          "subtype",   "then",       "to",         "transport", "type",      "unaffected", "units",       "until",
          "use",       "variable",   "wait",       "when",      "while",     "with",      "xnor",         "xor",
          "std_logic", "std_logic_vector", "bit",  "bit_vector", "to_bit",   "to_bitvector", "to_stdulogic",
          "to_stdlogicvector"}});
    // The value names are single entries and not a pattern: $1 to $10 are listed, and $11 would
    // need an entry of its own.
    register_type({"YACC", "y", ";;YACC Files (*.y)", "//", "#", 111, c_like | CKeywords, standard_separators,
                   {"%token", "%start", "%left", "%right", "%nonassoc", "%prec", "%type", "%union", "%", "$$", "$1",
                    "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$9", "$10"}});
    // Without CKeywords the C words have to be spelled out, and only those named here count: goto
    // and unsigned are not among them. Some words, such as input and startup, stand twice, so
    // add_keyword receives them twice.
    register_type({"Vyr Signal", "sig vys", ";;Vyr Script Files (*.sig *.vys)", "//", "#", 111, c_like,
                   standard_separators,
                   {"double",    "int",        "string",      "typedef",    "struct",     "this",      "for",
                    "while",     "do",         "if",          "else",       "return",     "const",     "char",
                    "byte",      "string",     "void",        "break",      "switch",     "case",      "default",
                    "continue",  "variables",  "on",          "signal",     "init",       "start",     "startup",
                    "stop",      "input",      "output",      "group",      "input",      "output",    "startup",
                    "init",      "stopped",    "reset",       "on",         "key",        "timer",     "message",
                    "CanMessage", "CanIsoMessage", "trigger", "variables",  "envvar",     "action",    "extern",
                    "SerialChar", "SerialRing", "SerialCts",  "SerialDsr",  "SerialBreak"}});
    // The language words; the names of its library follow them in the full table.
    register_type(
        {"VINDRA R-Script", "r", ";;VINDRA R-Script (*.r)", "//", "#", 500, c_like, standard_separators,
         {"CanMessage", "CanTpMessage", "__internal", "__pragma_internal", "action", "and", "auto", "bool", "break",
          "byte", "case", "catch", "char", "class", "const", "continue", "default", "delete", "do", "double", "else",
          "enum", "envvar", "exception", "export", "extern", "false", "float", "for", "goto", "if", "init", "input",
          "int", "key", "long", "monitor", "mutex", "namespace", "new", "not", "on", "or", "output", "postfilter",
          "prefilter", "private", "protected", "public", "register", "return", "semaphore", "short", "signal",
          "signed", "sizeof", "start", "startup", "static", "stop", "stopped", "string", "struct", "switch", "this",
          "thread", "throw", "timer", "true", "try", "typedef", "union", "unsigned", "using", "va_arg", "va_end",
          "va_list", "va_start", "variables", "void", "volatile", "while", "xor"}});
    // The words are a subset of those of Vyr Signal: signal, this, extern and the Serial names,
    // for example, are left out. A word meant for both types has to be entered in both rows.
    register_type({"VINDRA Pelmora Script", "cns", ";;VINDRA Pelmora Script (*.cns)", "//", "#", 111, c_like,
                   standard_separators,
                   {"double", "int",    "string",  "typedef", "struct",    "for",      "while",  "do",     "if",
                    "else",   "return", "const",   "char",    "byte",      "string",   "void",   "break",  "switch",
                    "case",   "default", "continue", "variables", "on",    "init",     "start",  "startup", "stop",
                    "input",  "output", "group",   "input",   "output",    "startup",  "init",   "stop",   "reset",
                    "on",     "key",    "timer",   "message", "CanMessage", "trigger", "variables"}});
    // The one row with its own separators and with both case flags. There is no preprocessor mark,
    // and without CBlockComment no block comment is set.
    register_type({"Batch", "bat", ";;Batch Files (*.bat)", "rem", nullptr, 111,
                   Quotes | KeywordsWithoutCase | DelimitersWithoutCase, batch_separators,
                   {"break",    "copy",     "type",     "if",     "not",          "equ",           "neq",
                    "lss",      "leq",      "gtr",      "geq",    "exist",        "errorlevel",    "defined",
                    "cmdextversion", "md",  "mkdir",    "rd",     "rmdir",        "cd",            "chdir",
                    "del",      "dir",      "echo",     "erase",  "goto",         "exit",          "setlocal",
                    "endlocal", "enableextensions", "verify", "other", "pause",   "popd",          "pushd",
                    "path",     "shift",    "ren",      "rename", "prompt",       "move",          "set",
                    "subst",    "vol",      "start",    "color",  "assoc",        "ftype",         "call",
                    "for",      "in",       "do",       "cls"}});
    // Here # opens a line comment, where the C rows give it as the preprocessor mark, so the
    // preprocessor is null.
    register_type({"Shell", "sh", ";;Shell Scripts (*.sh)", "#", nullptr, 111, Quotes, standard_separators,
                   {"cd", "pwd", "mkdir", "true", "false", "type", "wait"}});
    // import is both the preprocessor mark and a keyword, so a change to one use leaves the other
    // in place.
    register_type({"Java", "java", ";;Java Files (*.java)", "//", "import", 111, c_like | CKeywords,
                   standard_separators,
                   {"boolean", "char",     "byte",       "float",        "void",      "short",    "double",
                    "int",     "widefp",   "long",       "strictfp",     "new",       "this",     "super",
                    "if",      "else",     "switch",     "case",         "break",     "default",  "for",
                    "continue", "do",      "while",      "return",       "throw",     "try",      "catch",
                    "finally", "synchronized", "static", "abstract",     "private",   "final",    "protected",
                    "public",  "class",    "transient",  "instanceof",   "volatile",  "throws",   "native",
                    "extends", "interface", "package",   "implements",   "import",    "const",    "goto"}});
    // The A2ML words and the description format's keywords named in the table
    // of the format's groups.
    register_type({"ASAP2", "a2l asap2 aml", ";;ASAP2 Files (*.a2l *.asap2 *.aml)", nullptr, nullptr, 553, c_like,
                   standard_separators,
                   {"/include", "/begin", "/end", "block", "char", "dump", "enum", "int", "long", "struct",
                    "taggedstruct", "taggedunion", "uchar", "uint", "ulong", "A2ML", "ABSOLUTE", "ADDR_EPK",
                    "ALIGNMENT_BYTE", "CHARACTERISTIC", "COMPU_METHOD", "MEASUREMENT", "MEMORY_SEGMENT", "MODULE",
                    "MOD_COMMON", "MOD_PAR", "RECORD_LAYOUT", "VIRTUAL_CHARACTERISTIC", "WORD"}});
    // This type has no keywords at all: its list is empty and the C list is not asked for. Quotes
    // is left out too, so an apostrophe in running text is not set up as a delimiter.
    register_type({"HTML", "htm html xml", ";;HTML Files (*.htm *.html )", nullptr, nullptr, 111, TagComments,
                   standard_separators, {}});
    // With case ignored for the words, R0 counts like r0. The registers are entered one by one, so
    // a further one needs its own entry. The C words come in through the flag, but the C block
    // comment does not: the semicolon is the only comment mark.
    register_type(
        {"Siemens C167", "a66", ";;C16x Files (*.a66)", ";", "$", 553, Quotes | KeywordsWithoutCase | CKeywords,
         standard_separators,
         {// directives
          "extern", "byte", "word", "bit", "equ", "bitword", "far", "near", "dbit", "end", "endp", "ends", "db",
          "dw", "dsb", "dsw", "public", "section", "code", "proc", "global", "ldat", "regbank", "data", "even",
          "bitaddressable", "retv", "call", "seg", "sof",
          // condition codes
          "cc_z", "cc_nz", "cc_net",
          // special function registers
          "adcic", "adcon", "addrsel1", "addrsel2", "addrsel3", "addrsel4", "buscon0", "buscon1", "buscon2",
          "buscon3", "buscon4", "cc0", "cc1", "cc2", "cc3", "cc4", "cc5", "cc6", "cc7", "cc8", "cc9", "cc10", "cc11",
          "cc12", "cc13", "cc14", "cc15", "cc16", "cc17", "cc18", "cc19", "cc20", "cc21", "cc22", "cc23", "cc24",
          "cc25", "cc26", "cc27", "cc28", "cc29", "cc30", "cc31", "dpp0", "dpp1", "dpp2", "dpp3", "psw", "sp",
          "syscon", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8",
          // general registers
          "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rl0",
          "rl1", "rl2", "rl3", "rl4", "rl5", "rl6", "rl7", "rh0", "rh1", "rh2", "rh3", "rh4", "rh5", "rh6", "rh7",
          // instruction mnemonics
          "add", "addb", "addc", "addcb", "sub", "extpsr"}});
    // Case counts here, so mixed words such as writeToLog and msTimer must be entered with their
    // exact capitals. CKeywords is not set, so the C words that apply are in the list itself.
    register_type({"CAPL", "can", ";;CAPL Files (*.can)", "//", nullptr, 553, c_like, standard_separators,
                   {// library functions
                    "abs", "atol", "beep", "canOnline", "canOffline", "write", "writeToLog",
                    // event words
                    "on", "message", "key", "preStart", "stopMeasurement", "errorActive", "errorPassive",
                    "warningLimit", "busOff", "envVar", "timer", "errorFrame",
                    // language words
                    "if", "else", "switch", "case", "default", "for", "while", "do", "continue", "break", "int",
                    "word", "dword", "char", "variables", "msTimer", "long", "this", "double", "float", "const",
                    "byte", "void", "pg"}});
    // As in Shell, # is the line comment mark and the preprocessor is null. The C words are not
    // asked for: if, for and while are keywords because this list names them.
    register_type({"Python", "py", ";;Python Files (*.py)", "#", nullptr, 553, c_like, standard_separators,
                   {"and",    "del",    "from",  "not",   "while",    "as",    "elif",   "global",
                    "or",     "with",   "assert", "else", "if",       "pass",  "yield",  "break",
                    "except", "import", "print", "class", "exec",     "in",    "raise",  "continue",
                    "finally", "is",    "return", "def",  "for",      "lambda", "try"}});
    // The mnemonics are the whole word list: without CKeywords, C words such as if and while are
    // no keywords here. The semicolon opens a line comment and is one of the standard separators
    // as well.
    register_type({"Z80 Assembler", "z80", ";;Z80 Assembler Files (*.z80)", ";", nullptr, 553, c_like,
                   standard_separators,
                   {"ld",   "push", "pop",  "add",  "adc",  "sub",  "sbc",  "and", "or",   "xor",  "cp",   "inc",
                    "dec",  "daa",  "cpl",  "neg",  "ccp",  "scp",  "ex",   "exx", "jp",   "jr",   "djnz", "call",
                    "rst",  "ret",  "reti", "retn", "rlca", "rrca", "rla",  "rra", "rlc",  "rrc",  "rl",   "rr",
                    "sla",  "sra",  "srl",  "rld",  "rrd",  "bit",  "set",  "res", "nop",  "halt", "di",   "ei",
                    "im",   "ldi",  "ldir", "ldd",  "lddr", "cpi",  "cpir", "cpd", "cpdr", "in",   "ini",  "inir",
                    "ind",  "indr", "out",  "outi", "otir", "outd", "otdr"}});
}
