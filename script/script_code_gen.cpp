// Parser plumbing, handlers, functions, blocks and statements.
#include "script/script_code_gen.h"
#include "script/script_code_gen_private.h"

#include "script/pcode_machine.h"
#include "script/pcode_ops.h"
#include "script/script_compiler.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/script_tokens.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace script_code_gen;

// The scope level and function depth found here are the baseline that end_parse() returns to, so a
// parse begun while the compiler is already inside a scope or function leaves those outer levels
// as they were.
ScriptCodeGen::ScriptCodeGen(ScriptCompiler *compiler)
    : compiler_(compiler), machine_(compiler->machine), start_scope_level_(compiler->scope_level),
      start_function_depth_(compiler->function_depth)
{
}

ScriptCodeGen::~ScriptCodeGen() = default;

// A parse that ended on an error leaves its blocks, function and loop body
// open: close them, so that the compiler serves its next compilation as it
// served this one.
void ScriptCodeGen::end_parse()
{
    // Scopes go innermost first, each with its symbols. With a baseline of 0 and an error at level
    // 2, level 2 is removed, then level 1.
    while (compiler_->scope_level > start_scope_level_) {
        compiler_->symbols->remove_scope(compiler_->scope_level);
        --compiler_->scope_level;
    }
    compiler_->function_depth = start_function_depth_;
    // Only at depth 0 is there no enclosing function left; otherwise current_function and
    // frame_size still belong to the one around this parse.
    if (compiler_->function_depth == 0) {
        compiler_->current_function = nullptr;
        compiler_->frame_size = 0;
    }
    // An error inside a "for" body leaves the insert position ahead of the loop's step code.
    // Without this, the next compilation would emit into the middle of the old code.
    machine_->set_insert_position(machine_->code_length());
}

// ---------------------------------------------------------------- plumbing

int ScriptCodeGen::next_token(ScriptParseValue *value)
{
    ScriptTokenValue token;
    const int code = compiler_->next_token(&token);
    // The count stops at the limit, so it tells report_error() only whether the parse is still
    // among the first tokens, not how many were read in total.
    if (tokens_read_ < kFirstTokensOfTheFile)
        ++tokens_read_;
    if (tokens_read_ == 1)
        begins_with_unknown_word_ = code == T_IDENT;
    *value = ScriptParseValue{};
    value->int_value = token.int_value;
    value->double_value = token.double_value;
    // The parse value holds a bare pointer, so the text is copied into storage of this object,
    // where later tokens do not touch it.
    if (token.text)
        value->text = keep(token.text);
    return code;
}

// Parse values point into these strings, so texts_ must keep its elements in place while it grows:
// moving a short std::string can move its characters with it.
const char *ScriptCodeGen::keep(const char *text)
{
    texts_.emplace_back(text);
    return texts_.back().c_str();
}

void ScriptCodeGen::syntax_error(const char *message)
{
    report_error(message);
}

// The finished text is passed as an argument of "%s", never as the format itself, because it can
// quote script text that contains percent signs.
void ScriptCodeGen::report_error(const std::string &text)
{
    // A file that begins with a word no script begins with is no script (a
    // text or a password file named as one): the message names the file and
    // the line, never the words it read there.
    if (begins_with_unknown_word_ && tokens_read_ < kFirstTokensOfTheFile)
        compiler_->error("%s", "the file does not begin as a script does");
    else
        compiler_->error("%s", text.c_str());
}

std::string ScriptCodeGen::error_position() const
{
    // Long string constants are cut, and line breaks in them shown as blanks,
    // so that the message stays on one line.
    constexpr size_t kShownChars = 40;
    const std::string &text = compiler_->token_text;
    if (text.empty())
        return "at the end of the input";
    std::string shown = text.substr(0, kShownChars);
    // The cast matters where char is signed: bytes of 128 and above would compare as negative and
    // be blanked as if they were control characters.
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    // A text of exactly 40 characters is shown whole; one of 41 is shown as its first 40 and three
    // dots.
    if (text.size() > kShownChars)
        shown += "...";
    return "near `" + shown + "'";
}

// The result is always false, so that a parsing step can report and fail in one statement, "return
// error(...)".
bool ScriptCodeGen::error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = string_vprintf(format, args);
    va_end(args);
    report_error(text);
    return false;
}

void ScriptCodeGen::warning(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = string_vprintf(format, args);
    va_end(args);
    compiler_->warning("%s", text.c_str());
}

bool ScriptCodeGen::in_function() const
{
    return compiler_->function_depth > 0;
}

bool ScriptCodeGen::hides_parameter(const char *name) const
{
    return in_function() && compiler_->current_function && compiler_->current_function->find_param(name) >= 0;
}

// ---------------------------------------------------------------- emitting

int32_t ScriptCodeGen::code_position() const
{
    return machine_->code_position();
}

bool ScriptCodeGen::bounds_check() const
{
    return compiler_->bounds_check;
}

void ScriptCodeGen::emit(int opcode)
{
    machine_->emit_opcode(opcode);
}

void ScriptCodeGen::emit_with_int(int opcode, int32_t operand)
{
    machine_->emit_opcode(opcode);
    machine_->emit_int(operand);
}

void ScriptCodeGen::insert(int opcode, int32_t position)
{
    machine_->emit_opcode(opcode, position);
}

void ScriptCodeGen::push_int(int32_t value)
{
    machine_->emit_push_int(value, compiler_->optimise);
}

void ScriptCodeGen::push_double(double value)
{
    machine_->emit_push_double(value, compiler_->optimise);
}

void ScriptCodeGen::push_address(uint32_t address, bool local)
{
    machine_->emit_push_address(int32_t(address), local, compiler_->optimise);
}

void ScriptCodeGen::set_size(int32_t size)
{
    machine_->emit_set_size(size, compiler_->optimise);
}

void ScriptCodeGen::pop(int cells)
{
    machine_->emit_pop(cells, compiler_->optimise);
}

int ScriptCodeGen::optimise(bool report_bounds)
{
    return machine_->optimise(compiler_->optimise, report_bounds ? compiler_ : nullptr);
}

// The counter lives in the compiler, so labels stay distinct across generators that share it. It
// is raised before use, which keeps 0 free to mean "no label", as end_function_body() expects of
// skip_body_label_.
int ScriptCodeGen::new_label()
{
    return ++compiler_->last_label;
}

// Binds the label to the current code position. The start must be a position taken before the
// first jump to that label was emitted, which is why callers note code_position() ahead of the
// jump.
void ScriptCodeGen::resolve(int32_t start, int label)
{
    machine_->resolve_label(start, label, code_position());
}

// ---------------------------------------------------------------- handlers

bool ScriptCodeGen::announce(const char *name, const char *refusal)
{
    // Any answer but 0 is a refusal. The refusal text is used as a format and receives the name as
    // its one argument.
    if (compiler_->hook_detected(name) != 0)
        return error(refusal, name);
    return true;
}

void ScriptCodeGen::announce_variables()
{
    // Its initializers run as a handler; the host's answer is not looked at.
    compiler_->hook_detected("variables");
    // While this is set, function return types are not restricted and begin_function_body() jumps
    // around each body instead of ending the code before it. end_handler() clears it.
    in_variables_ = true;
}

void ScriptCodeGen::end_handler()
{
    emit(OP_END);
    in_variables_ = false;
}

void ScriptCodeGen::default_hook_range()
{
    compiler_->envvar_range(-10.0, 10.0);
}

void ScriptCodeGen::hook_range(const ScriptParseValue &min, const ScriptParseValue &max)
{
    compiler_->envvar_range(constant_as_double(min), constant_as_double(max));
}

bool ScriptCodeGen::default_hook_attributes()
{
    return compiler_->envvar_attributes(100, "continuous", "polling") == 0;
}

void ScriptCodeGen::hook_attributes(int rate, const char *unit, const char *type, const char *mode)
{
    // The rate is handed over in milliseconds.
    int64_t factor = 1000;
    // A missing or different unit counts as milliseconds. The product is formed in 64 bits and the
    // division drops the fraction: 5 with "s" becomes 5 * 1000000 / 1000 = 5000, and 2500 with
    // "us" becomes 2.
    if (unit && std::strcmp(unit, "us") == 0)
        factor = 1;
    else if (unit && std::strcmp(unit, "s") == 0)
        factor = 1000000;
    compiler_->envvar_attributes(int32_t(int64_t(rate) * factor / 1000), type, mode);
}

bool ScriptCodeGen::signal_attributes(const char *type)
{
    return compiler_->envvar_attributes(0, type ? type : "continuous", "event") == 0;
}

bool ScriptCodeGen::declare_io(const char *name, int input, int output, int handler, const char *refusal)
{
    if (compiler_->declare_io(name, input, output, handler) != 0)
        return error("%s", refusal);
    return true;
}

bool ScriptCodeGen::define_envvar(int type_token, const char *name, bool is_extern)
{
    const int id = compiler_->declare_envvar(type_token, name, is_extern ? 1 : 0);
    if (compiler_->symbols->find(name, compiler_->scope_level))
        return error("Symbol \"%s\" already defined", name);
    // Scripts name the variable; the environment-variable functions take its id.
    auto *constant = new ScriptConstant;
    constant->set_name(name, true);
    constant->level = compiler_->scope_level;
    constant->set_int(id);
    compiler_->symbols->insert(constant);
    return true;
}

// ---------------------------------------------------------------- functions

bool ScriptCodeGen::begin_function_declaration(const char *name)
{
    if (compiler_->scope_level > 0)
        return error("Definition of function only possible on top level.");
    // Internal declarations and those inside a variables block may return any type; elsewhere only
    // int, char, byte, double and void pass.
    const uint32_t type = decl_type_;
    if (!internal_ && !in_variables_ && type != TYPE_INT && type != TYPE_CHAR && type != TYPE_BYTE &&
        type != TYPE_DOUBLE && type != TYPE_VOID)
        return error("Type '%s' is not allowed as function return type.", script_type_name(type));
    // Starts the collection of a signature. add_parameter() and set_variadic() extend it,
    // declare_function() hands it to the compiler, and then either end_prototype() or
    // begin_function_body() follows. The reset of the count here is what keeps the parameters of
    // an earlier declaration out.
    function_name_ = name;
    compiler_->result_type = type;
    compiler_->param_count = 0;
    compiler_->variadic = false;
    return true;
}

bool ScriptCodeGen::add_parameter(const ScriptParseValue &type, const char *name, bool array)
{
    if (compiler_->param_count >= kMaxParameters)
        return error("Too many function parameter.");
    ScriptParamDecl &param = compiler_->params[compiler_->param_count++];
    param.type = type.type;
    param.struct_type = type.struct_type;
    // An array parameter is handled as a reference: the function receives an address and not a
    // copy of the elements.
    param.reference = type.reference || array;
    param.array = array;
    // The name is not copied here, and begin_function_body() reads it again for the local
    // variable, so it must stay valid until then.
    param.name = name;
    return true;
}

void ScriptCodeGen::set_variadic()
{
    compiler_->variadic = true;
}

bool ScriptCodeGen::declare_function()
{
    return compiler_->declare_function(function_name_, true) == 0;
}

void ScriptCodeGen::end_prototype()
{
    compiler_->current_function = nullptr;
}

bool ScriptCodeGen::begin_function_body()
{
    // declare_function() must have succeeded before this call: the function is used below without
    // a null check, and the parameters are read from the compiler's list of the last declaration.
    ScriptFunction *function = compiler_->current_function;
    if (in_variables_) {
        // The block's initializers run as a handler: they go around the body.
        skip_body_label_ = new_label();
        // Taken before the jump is emitted, so that end_function_body() finds the jump when it
        // resolves the label from here.
        skip_body_start_ = code_position();
        emit_with_int(OP_JMP_LABEL, skip_body_label_);
    } else if (compiler_->function_bodies++ == 0) {
        // Top-level code of a predefined header that comes before the first body ends here.
        emit(OP_END);
    }
    ++compiler_->function_depth;
    // The entry point is bound after the jump or OP_END above, so a call lands on the code that
    // copies the parameters.
    machine_->bind_script_function(int(function->index), code_position());

    // The parameters become locals one level deeper, which the body's block
    // shares; each is copied from the caller's argument cell.
    compiler_->frame_size = 0;
    largest_frame_ = 0;
    const int count = compiler_->param_count;
    const int level = compiler_->scope_level + 1;
    for (int i = 0; i < count; ++i) {
        const ScriptParamDecl &param = compiler_->params[i];
        if (compiler_->symbols->find(param.name, level))
            return error("Symbol \"%s\" already defined", param.name);
        auto *variable = new ScriptVariable;
        variable->set_name(param.name, true);
        variable->level = level;
        variable->local = 1;
        variable->type = param.type;
        variable->struct_type = param.struct_type;
        // Structures are passed by address even when the script does not declare the parameter as
        // a reference.
        variable->reference = param.reference || param.type == TYPE_STRUCT;
        if (param.array)
            variable->dim1 = 1;
        // Each parameter starts on a multiple of four: if the frame holds 5 bytes so far, the next
        // one gets address 8.
        variable->address = uint32_t(align4(compiler_->frame_size));
        compiler_->frame_size = int(variable->address) + variable->size();
        compiler_->symbols->insert(variable);

        // In a call with a count of 5, the count lies at depth 0, parameter 0 at depth 5 and
        // parameter 1 at depth 4.
        if (function->variadic) {
            // Below the extra arguments: parameter i lies at the depth of the
            // argument count (the top cell at the call) minus i.
            push_count_argument();
            push_int(i);
            emit(OP_I_SUB);
        } else {
            // Arguments are pushed from left to right, so the last one is on top: of three
            // parameters, the first lies at depth 2 and the last at depth 0.
            push_int(count - 1 - i);
        }
        emit(OP_ARG);
        push_address(variable->address, true);
        if (variable->reference) {
            if (bounds_check()) {
                // The pointer with its size bound.
                emit(OP_STORE_REF);
                // The bound is stored beside the pointer, and variable->size() was added without
                // it. Without these bytes the next local would overlap the bound.
                compiler_->frame_size += 4;
            } else {
                emit(OP_STORE_I);
            }
        } else if (param.type == TYPE_CHAR || param.type == TYPE_BYTE) {
            emit(OP_STORE_B);
        } else if (param.type == TYPE_DOUBLE) {
            emit(OP_STORE_D);
        } else {
            // int, and a string's data address
            emit(OP_STORE_I);
        }
    }
    machine_->emit_opcode(OP_FRAME);
    // The frame size is known only once the whole body is compiled, so a 0 holds its place and
    // end_function_body() patches it here.
    frame_operand_ = code_position();
    machine_->emit_int(0);
    return true;
}

// The argument count that the caller of a "..." function pushed last.
void ScriptCodeGen::push_count_argument()
{
    push_int(0);
    emit(OP_ARG);
}

void ScriptCodeGen::end_function_body()
{
    // Emitted even if the body ends in a return statement, so that control running off the end
    // still goes back to the caller.
    emit(OP_RET);
    // Blocks record their peak as they close; this check covers what is laid out directly in the
    // frame, such as the parameters.
    if (compiler_->frame_size > largest_frame_)
        largest_frame_ = compiler_->frame_size;
    machine_->patch_int(largest_frame_, frame_operand_);
    // Set only for a function inside a variables block. Resolving after OP_RET lets the
    // initializers go on behind the body; the label is then cleared, so that the next function
    // does not resolve it again.
    if (skip_body_label_) {
        resolve(skip_body_start_, skip_body_label_);
        skip_body_label_ = 0;
    }
    --compiler_->function_depth;
    compiler_->current_function = nullptr;
    compiler_->frame_size = 0;
}

// ---------------------------------------------------------------- blocks

void ScriptCodeGen::open_block()
{
    // For a function's outermost block this reaches the level at which begin_function_body()
    // entered the parameters, so close_block() removes them together with the block's own
    // variables.
    ++compiler_->scope_level;
    // The mark is a frame offset inside a function and a position in the global data outside one.
    // close_block() makes the same distinction, so the function depth must not change between the
    // two calls.
    block_marks_.push_back(in_function() ? compiler_->frame_size : machine_->data_top());
}

void ScriptCodeGen::close_block()
{
    compiler_->symbols->remove_scope(compiler_->scope_level);
    --compiler_->scope_level;
    const int32_t mark = block_marks_.back();
    block_marks_.pop_back();
    // Sibling blocks share the bytes of their variables.
    if (in_function()) {
        // The peak must be saved before the frame shrinks. With 4 bytes in use, sibling blocks of
        // 8 and 12 bytes reach 12 and 16; both start at offset 4, and the frame needs 16.
        if (compiler_->frame_size > largest_frame_)
            largest_frame_ = compiler_->frame_size;
        compiler_->frame_size = mark;
    } else {
        // Back to the data top of the block's start; the high-water mark stays.
        machine_->allocate_data(mark - machine_->data_top());
    }
}

// ---------------------------------------------------------------- statements


bool ScriptCodeGen::push_control(int kind)
{
    if (int(controls_.size()) >= kMaxControlDepth)
        return error("Nesting too deep");
    Control control;
    control.kind = kind;
    control.end_label = new_label();
    // end_label is the place behind the statement. second_label depends on the kind: the else
    // branch of an "if", the target of "continue" in "do" and "for", the default of a "switch";
    // "while" does without it.
    control.second_label = new_label();
    // Serves as the start for resolving both labels. "while" and "for" replace it with the earlier
    // position of their test.
    control.start = code_position();
    controls_.push_back(control);
    return true;
}

// Searches from the most recently opened statement outwards. The pointer refers into controls_, so
// it must not be kept across a push or pop.
ScriptCodeGen::Control *ScriptCodeGen::innermost(bool (*accept)(int kind))
{
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if (accept(it->kind))
            return &*it;
    return nullptr;
}

// Jumps test the int in the low word of a cell: a double condition is
// compared with 0.0 first.
void ScriptCodeGen::convert_condition(const ScriptParseValue &condition)
{
    // The low word alone could be zero for a double that is not: 0.5 has all its set bits in the
    // high word and would count as false.
    if (condition.type == TYPE_DOUBLE) {
        push_double(0.0);
        emit(OP_D_NE);
    }
}

bool ScriptCodeGen::begin_if(const ScriptParseValue &condition)
{
    convert_condition(condition);
    if (!push_control(T_IF))
        return false;
    emit_with_int(OP_JZ_LABEL, controls_.back().second_label);
    return true;
}

void ScriptCodeGen::begin_else()
{
    const Control &control = controls_.back();
    // This jump must come before the label is resolved: the true branch needs it to skip the else
    // branch, and a false condition has to land behind it.
    emit_with_int(OP_JMP_LABEL, control.end_label);
    resolve(control.start, control.second_label);
}

void ScriptCodeGen::end_if()
{
    const Control &control = controls_.back();
    // Without an else, the false condition still waits on second_label and lands here. With one,
    // begin_else() has already resolved it and only the jump over the else branch remains.
    resolve(control.start, control.second_label);
    resolve(control.start, control.end_label);
    controls_.pop_back();
}

bool ScriptCodeGen::begin_while(int32_t start, const ScriptParseValue &condition)
{
    convert_condition(condition);
    if (!push_control(T_WHILE))
        return false;
    Control &control = controls_.back();
    // The start is the position ahead of the condition's code, so the jump back in end_while()
    // evaluates the condition anew on each pass.
    control.start = start;
    control.loop_start = start;
    emit_with_int(OP_JZ_LABEL, control.end_label);
    return true;
}

void ScriptCodeGen::end_while()
{
    const Control &control = controls_.back();
    emit_with_int(OP_JMP, control.loop_start);
    // Resolved after the jump back is emitted, so that a false condition and "break" leave the
    // loop and do not land on that jump.
    resolve(control.start, control.end_label);
    controls_.pop_back();
}

bool ScriptCodeGen::begin_do()
{
    if (!push_control(T_DO))
        return false;
    controls_.back().loop_start = controls_.back().start;
    return true;
}

// Must be called after the body and before the condition is compiled, so that "continue" goes on
// to test the condition and does not skip it.
void ScriptCodeGen::do_condition()
{
    const Control &control = controls_.back();
    resolve(control.start, control.second_label);
}

bool ScriptCodeGen::end_do(const ScriptParseValue &condition)
{
    convert_condition(condition);
    const Control &control = controls_.back();
    emit_with_int(OP_JNZ, control.loop_start);
    resolve(control.start, control.end_label);
    controls_.pop_back();
    return true;
}

// Layout: init, test, jump out, body, step, jump to the test. The step is
// compiled before the body; the body is then inserted ahead of it.
bool ScriptCodeGen::for_condition(int32_t test, const ScriptParseValue &condition)
{
    convert_condition(condition);
    if (!push_control(T_FOR))
        return false;
    Control &control = controls_.back();
    control.start = test;
    control.loop_start = test;
    emit_with_int(OP_JZ_LABEL, control.end_label);
    // Noted behind the jump out of the loop: the step is compiled from here on, and the body is
    // later placed at this same position.
    control.step_start = code_position();
    return true;
}

void ScriptCodeGen::begin_for_body()
{
    Control &control = controls_.back();
    control.step_length = code_position() - control.step_start;
    // From here on, emitted code pushes the step along. With a step of 6 at position 40, a body of
    // 20 takes 40 to 60 and the step moves to 60.
    machine_->set_insert_position(control.step_start);
}

void ScriptCodeGen::end_for()
{
    const Control &control = controls_.back();
    // The body ends where the step begins: "continue" goes there.
    resolve(control.start, control.second_label);
    // Continues behind the step, in that example at 66. Moving by the step's length and not to the
    // end of all code matters for nested loops: the step of an outer loop still lies behind this
    // one.
    machine_->set_insert_position(code_position() + control.step_length);
    emit_with_int(OP_JMP, control.loop_start);
    resolve(control.start, control.end_label);
    controls_.pop_back();
}

bool ScriptCodeGen::begin_switch(const ScriptParseValue &value)
{
    // OP_SWITCH compares the int of the cell: a double value is converted.
    if (value.type == TYPE_DOUBLE)
        emit(OP_D2I);
    if (!push_control(T_SWITCH))
        return false;
    Control &control = controls_.back();
    machine_->emit_opcode(OP_SWITCH);
    // The table is written only after the last case is known, so end_switch() patches its position
    // into this operand.
    control.table_operand = code_position();
    machine_->emit_int(0);
    // Taken when no case matches. default_label() resolves it to the default's code; without a
    // default, end_switch() resolves it to the end of the statement.
    emit_with_int(OP_JMP_LABEL, control.second_label);
    return true;
}

// Case labels stand directly in a switch body: its switch is the innermost context.
ScriptCodeGen::Control *ScriptCodeGen::open_switch()
{
    return !controls_.empty() && controls_.back().kind == T_SWITCH ? &controls_.back() : nullptr;
}

bool ScriptCodeGen::case_label(const ScriptParseValue &value)
{
    Control *control = open_switch();
    if (!control)
        return error("'case' is not allowed outside of switch-statement.");
    // Only the value and position are noted and no code is emitted, so control runs from one case
    // into the next unless the script breaks out.
    control->cases.emplace_back(constant_as_int(value), code_position());
    return true;
}

bool ScriptCodeGen::default_label()
{
    Control *control = open_switch();
    if (!control)
        return error("'default' is not allowed outside of switch-statement.");
    if (control->default_seen)
        return error("'default' must not be defined twice in switch-statement.");
    control->default_seen = true;
    resolve(control->start, control->second_label);
    return true;
}

void ScriptCodeGen::end_switch()
{
    const Control &control = controls_.back();
    // Code that runs off the end of the body has to jump over the table that follows.
    emit_with_int(OP_JMP_LABEL, control.end_label);
    // The table lies where control never falls into it.
    machine_->patch_int(code_position(), control.table_operand);
    machine_->emit_opcode(OP_SWITCH_TABLE);
    // The table is the number of cases followed by pairs of value and code position: cases 1 and 5
    // give 2, 1, position, 5, position.
    machine_->emit_int(int32_t(control.cases.size()));
    for (const auto &entry : control.cases) {
        machine_->emit_int(entry.first);
        machine_->emit_int(entry.second);
    }
    resolve(control.start, control.end_label);
    if (!control.default_seen)
        resolve(control.start, control.second_label);
    controls_.pop_back();
}

// "break" passes through any enclosing "if" and leaves the nearest loop or switch.
static bool is_breakable(int kind)
{
    return kind != T_IF;
}

// A switch is left out, so a "continue" inside one applies to the loop around it.
static bool is_loop(int kind)
{
    return kind == T_WHILE || kind == T_DO || kind == T_FOR;
}

bool ScriptCodeGen::break_statement()
{
    const Control *control = innermost(is_breakable);
    if (!control)
        return error("'break' is not allowed outside of loops.");
    emit_with_int(OP_JMP_LABEL, control->end_label);
    return true;
}

bool ScriptCodeGen::continue_statement()
{
    const Control *control = innermost(is_loop);
    if (!control)
        return error("'continue' is not allowed outside of loops.");
    // The test of a "while" is already compiled, so its position can be used directly. In "do" and
    // "for" the target comes after the body and is not yet known, hence the label.
    if (control->kind == T_WHILE)
        emit_with_int(OP_JMP, control->loop_start);
    else
        emit_with_int(OP_JMP_LABEL, control->second_label);
    return true;
}

bool ScriptCodeGen::return_value(const ScriptParseValue &value)
{
    const ScriptFunction *function = compiler_->current_function;
    if (!in_function() || !function)
        return error("Return not allowed in startup code");
    const uint32_t result = function->result_type;
    // The value is already on the stack, so it is converted there. Integer kinds pass for one
    // another without conversion; other types must match exactly, and a void function accepts no
    // value at all.
    if (is_int_kind(result) && value.type == TYPE_DOUBLE)
        emit(OP_D2I);
    else if (result == TYPE_DOUBLE && is_int_kind(value.type))
        emit(OP_I2D);
    else if (!(is_int_kind(result) && is_int_kind(value.type)) && (result != value.type || result == TYPE_VOID))
        return error("Attempt to return type '%s' from function with return type '%s'.",
                     script_type_name(value.type), script_type_name(result));
    if (function->variadic) {
        // The result cell lies below every argument and the count.
        push_count_argument();
        push_int(2);
        emit(OP_I_ADD);
    } else {
        // Two parameters give 3. In a variadic call with a count of 5 the code above computes 7,
        // one more than the count plus one, because the count occupies a cell of its own.
        push_int(function->param_count() + 1);
    }
    emit(OP_SET_RESULT);
    emit(OP_RET);
    return true;
}

void ScriptCodeGen::return_void()
{
    // Startup and handler code has no caller to go back to, so there a plain return ends the run
    // with OP_END.
    emit(in_function() ? OP_RET : OP_END);
}
