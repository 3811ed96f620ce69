// The byte-code machine: instruction set, calls and frames, natives, hooks,
// limits and the checks that keep a script inside its machine.
#include "script/pcode_machine.h"
#include "script/pcode_ops.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "tests/script/pcode_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs short programs, written in the test assembler's text, on a byte-code machine and checks
// what they leave: the result, the operand stack, the data memory, the reports, the program
// counter and the cycle count. A machine derived from the tested one collects its reports, and the
// fixtures hold one such machine per test, so code, data and stack carry over between the runs of
// a test. Script functions are bound after the code is loaded, because only then do their labels
// have addresses, and before the run. A run that ends normally leaves its cells for the next one,
// while an aborted run returns to the depth it found.
class RecordingMachine : public PCodeMachine
{
public:
    std::vector<std::string> errors;
    int depth_at_last_error = -1; // the stack pointer the last report saw
    // The depth is taken here because the abort puts the stack back before run() returns. In the
    // overflow fault case this records stack_capacity, while stack_pointer() reads 0 by the time
    // the test can look.
    void report_error(const char *text) override
    {
        errors.push_back(text);
        depth_at_last_error = stack_pointer();
    }
};

class PCodeMachineTest : public testing::Test
{
protected:
    // Loads the program (instructions separated by ';') and runs it from its start.
    int run(const std::string &program, void *context = nullptr)
    {
        // A new assembler for each call lets programs reuse label names on one machine. load()
        // returns the start of this program, which is no longer 0 once the machine already holds
        // code, so the run has to use that value.
        PCodeAssembler code;
        code.lines(program);
        return machine.run(context, code.load(machine));
    }

    // Demands exactly one report and compares the whole text, newline included. The ASSERT keeps
    // errors[0] from being read on an empty list, but it only leaves this helper: the calling test
    // goes on after a failure.
    void expect_error(const std::string &text)
    {
        ASSERT_EQ(machine.errors.size(), 1u);
        EXPECT_EQ(machine.errors[0], text);
    }

    // Googletest builds a new fixture object for each test and each parameter, so no code, data or
    // stack passes from one test to another.
    RecordingMachine machine;
};

bool starts_with(const std::string &text, const std::string &prefix)
{
    // compare() cuts the count down to the length of the text, so a text shorter than the prefix
    // compares unequal instead of throwing. Tests use this where the end of a message holds an
    // address or sizes they do not want to spell out.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------
// Instruction lengths

TEST(PCodeOps, InstructionLengthsOfEveryOpcode)
{
    // The lists hold opcode numbers by total length: the opcode byte plus operands of one, two,
    // four or eight bytes. A number in none of them is expected to take one byte, and that
    // includes numbers without a name, such as 150 and 255.
    const std::vector<int> two = {18, 19, 78, 113, 140, 149};
    const std::vector<int> three = {79};
    const std::vector<int> five = {1,   4,   5,   6,   8,   11,  13,  15,  17,  26,  96,  97,  98,  99, 100,
                                   101, 115, 117, 119, 121, 123, 125, 127, 129, 130, 131, 137, 139, 143};
    const std::vector<int> nine = {2, 7, 9};
    auto in = [](const std::vector<int> &list, int op) {
        return std::find(list.begin(), list.end(), op) != list.end();
    };
    for (int op = 0; op < 256; ++op) {
        // These three are left out of the fixed lengths; instructions whose length depends on a
        // count inside them are tested after the loop.
        if (op >= 132 && op <= 134)
            continue;
        const int expected = in(two, op) ? 2 : in(three, op) ? 3 : in(five, op) ? 5 : in(nine, op) ? 9 : 1;
        // Sixteen bytes are more than the longest fixed length, 9, so no instruction can look cut
        // off here. The bytes after the opcode are zero.
        uint8_t code[16] = {uint8_t(op)};
        EXPECT_EQ(pcode_instruction_length(code, sizeof code), expected) << "opcode " << op;
    }
    // Variable lengths: 9 + n for the two initialisers, 5 + 8n for a switch table.
    const uint8_t init[] = {OP_INIT_GLOBAL, 0, 0, 0, 0, 3, 0, 0, 0};
    // The count 3 sits in bytes 5 to 8, giving 9 + 3 = 12, although the array ends after 9 bytes.
    // The length is worked out from the count alone, so a caller still has to compare it with the
    // code that is really there.
    EXPECT_EQ(pcode_instruction_length(init, sizeof init), 12);
    const uint8_t local[] = {OP_INIT_LOCAL, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pcode_instruction_length(local, sizeof local), 9);
    const uint8_t table[] = {OP_SWITCH_TABLE, 2, 0, 0, 0};
    EXPECT_EQ(pcode_instruction_length(table, sizeof table), 21);
    const uint8_t negative[] = {OP_SWITCH_TABLE, 0xFF, 0xFF, 0xFF, 0xFF};
    // A count of -1 would give 5 - 8 = -3, a step backwards through the code. The function returns
    // -1 instead, the same answer as for an instruction whose count cannot be read.
    EXPECT_EQ(pcode_instruction_length(negative, sizeof negative), -1);
    EXPECT_EQ(pcode_instruction_length(table, 3), -1); // count cut off
}

TEST(PCodeOps, NamesFollowTheNumbers)
{
    EXPECT_STREQ(pcode_op_name(1), "OP_PUSH_I");
    EXPECT_STREQ(pcode_op_name(142), "OP_SIZE_CHK_I_ADD");
    EXPECT_STREQ(pcode_op_name(149), "OP_POPN");
    // Numbers without an instruction give a null name, so a caller must test the pointer before
    // printing it. The StackHandling cases below run these same eight numbers as no-ops.
    for (int op : {0, 3, 29, 57, 94, 95, 150, 255})
        EXPECT_EQ(pcode_op_name(op), nullptr) << op;
}

// ---------------------------------------------------------------------------
// Operators

struct ValueCase {
    const char *program;
    bool is_double;
    // Holds int results as well: a double represents every 32-bit int exactly, so the cast back in
    // the test loses nothing, even for INT_MIN.
    double expected;
};

// Googletest finds this overload through the namespace of ValueCase and calls it when it describes
// a parameter, so a failure shows the program text instead of the raw bytes of the struct.
void PrintTo(const ValueCase &c, std::ostream *out)
{
    *out << c.program;
}

class PCodeValueTest : public PCodeMachineTest, public testing::WithParamInterface<ValueCase>
{
};

TEST_P(PCodeValueTest, LeavesTheResultOnTop)
{
    const ValueCase &c = GetParam();
    // The cases leave END out, so it is added here. The ASSERT stops the test before the stack is
    // read after a failed run, and the message takes errors[0] only when there is a report.
    ASSERT_EQ(run(std::string(c.program) + ";END"), 0) << (machine.errors.empty() ? "" : machine.errors[0]);
    EXPECT_TRUE(machine.errors.empty());
    // Exactly one cell proves that the operator removed its operands as well as pushing its
    // result.
    ASSERT_EQ(machine.stack_pointer(), 1);
    if (c.is_double) {
        const double v = machine.stack_double(0);
        EXPECT_DOUBLE_EQ(v, c.expected);
        // EXPECT_DOUBLE_EQ treats 0.0 and -0.0 as equal, so the sign is compared separately; the
        // case of D_SIGN on -0.0 has to give a positive zero. No case may expect a NaN, because
        // the comparison above never holds for one.
        EXPECT_EQ(std::signbit(v), std::signbit(c.expected));
    } else {
        EXPECT_EQ(machine.stack_int(0), int32_t(c.expected));
    }
}

const double nan_value = std::nan("");

// The values sit at the edges of the encodings: PUSH_B reads its byte as unsigned, PUSH_NEG_B
// negates an unsigned byte and so reaches -255, and PUSH_W covers both ends of the signed 16-bit
// range.
INSTANTIATE_TEST_SUITE_P(
    Constants, PCodeValueTest,
    testing::Values(ValueCase{"PUSH_I -123456", false, -123456}, ValueCase{"PUSH_I0", false, 0},
                    ValueCase{"PUSH_I3", false, 3}, ValueCase{"PUSH_I4", false, 4}, ValueCase{"PUSH_I8", false, 8},
                    ValueCase{"PUSH_IM1", false, -1}, ValueCase{"PUSH_B 255", false, 255},
                    ValueCase{"PUSH_NEG_B 255", false, -255}, ValueCase{"PUSH_W -32768", false, -32768},
                    ValueCase{"PUSH_W 32767", false, 32767}, ValueCase{"PUSH_D -2.5", true, -2.5},
                    ValueCase{"PUSH_D0", true, 0.0}, ValueCase{"PUSH_D1", true, 1.0}));

// The left operand is pushed first. Results wrap at 32 bits: 65536 * 65537 is 2^32 + 65536, which
// leaves 65536. Shift counts are taken modulo 32, so -16 shifted right by 33 moves one place and
// gives -8, keeping the sign. Division truncates towards zero, and the remainder takes the sign of
// the dividend. INT_MIN modulo -1 is 0, while the same division aborts in the fault cases further
// down.
INSTANTIATE_TEST_SUITE_P(
    IntOperators, PCodeValueTest,
    testing::Values(ValueCase{"PUSH_I 2;PUSH_I 3;I_ADD", false, 5},
                    ValueCase{"PUSH_I 2147483647;PUSH_I1;I_ADD", false, INT_MIN},
                    ValueCase{"PUSH_I 2;PUSH_I 5;I_SUB", false, -3},
                    ValueCase{"PUSH_I 65536;PUSH_I 65537;I_MUL", false, 65536},
                    ValueCase{"PUSH_I -7;PUSH_I2;I_DIV", false, -3}, ValueCase{"PUSH_I -7;PUSH_I2;I_MOD", false, -1},
                    ValueCase{"PUSH_I 7;PUSH_I -2;I_MOD", false, 1},
                    ValueCase{"PUSH_I -2147483648;PUSH_IM1;I_MOD", false, 0},
                    ValueCase{"PUSH_I1;PUSH_I 33;I_SHL", false, 2}, ValueCase{"PUSH_I1;PUSH_I 31;I_SHL", false, INT_MIN},
                    ValueCase{"PUSH_I -16;PUSH_I2;I_SHR", false, -4}, ValueCase{"PUSH_I -16;PUSH_I 33;I_SHR", false, -8},
                    ValueCase{"PUSH_I 12;PUSH_I 10;I_AND", false, 8}, ValueCase{"PUSH_I 12;PUSH_I 10;I_OR", false, 14},
                    ValueCase{"PUSH_I 12;PUSH_I 10;I_XOR", false, 6}, ValueCase{"PUSH_I 5;PUSH_I0;I_LAND", false, 0},
                    ValueCase{"PUSH_I 5;PUSH_IM1;I_LAND", false, 1}, ValueCase{"PUSH_I0;PUSH_I 9;I_LOR", false, 1},
                    ValueCase{"PUSH_I0;PUSH_I0;I_LOR", false, 0}, ValueCase{"PUSH_I 4;PUSH_I 4;I_EQ", false, 1},
                    ValueCase{"PUSH_I 4;PUSH_I 4;I_NE", false, 0}, ValueCase{"PUSH_IM1;PUSH_I1;I_GT", false, 0},
                    ValueCase{"PUSH_I 4;PUSH_I 4;I_GE", false, 1}, ValueCase{"PUSH_IM1;PUSH_I1;I_LT", false, 1},
                    ValueCase{"PUSH_I 5;PUSH_I 4;I_LE", false, 0}, ValueCase{"PUSH_I 7;I_NOT", false, 0},
                    ValueCase{"PUSH_I0;I_NOT", false, 1}, ValueCase{"PUSH_I0;I_COMPL", false, -1}));

// A NaN operand makes every comparison here false except D_NE, but as a truth value NaN counts as
// true: D_NOT of it gives 0. D2I truncates towards zero and gives INT_MIN for NaN and for values
// out of range such as 1e12. D_SIGN turns NaN into 0, whereas D_STEP turns it into 1. A bare
// number in a program, such as 81, is assembled as that opcode byte.
INSTANTIATE_TEST_SUITE_P(
    DoubleOperators, PCodeValueTest,
    testing::Values(ValueCase{"PUSH_D 1.5;PUSH_D 2.25;D_ADD", true, 3.75},
                    ValueCase{"PUSH_D 1.5;PUSH_D 2.25;D_SUB", true, -0.75},
                    ValueCase{"PUSH_D 1.5;PUSH_D 4;D_MUL", true, 6.0}, ValueCase{"PUSH_D 1;PUSH_D 4;D_DIV", true, 0.25},
                    ValueCase{"PUSH_D -7.5;PUSH_D 2;D_MOD", true, -1.5},
                    ValueCase{"PUSH_D 2;PUSH_D 10;D_POW", true, 1024.0}, ValueCase{"PUSH_D -2.7;D2I", false, -2},
                    ValueCase{"PUSH_D 2.7;D2I", false, 2}, ValueCase{"PUSH_D nan;D2I", false, INT_MIN},
                    ValueCase{"PUSH_D 1e12;D2I", false, INT_MIN}, ValueCase{"PUSH_I -3;I2D", true, -3.0},
                    ValueCase{"PUSH_D 1;PUSH_D 2;D_LT", false, 1}, ValueCase{"PUSH_D 2;PUSH_D 2;D_GE", false, 1},
                    ValueCase{"PUSH_D nan;PUSH_D nan;D_EQ", false, 0}, ValueCase{"PUSH_D nan;PUSH_D nan;D_NE", false, 1},
                    ValueCase{"PUSH_D nan;PUSH_D 1;D_LT", false, 0}, ValueCase{"PUSH_D nan;PUSH_D 1;D_LE", false, 0},
                    ValueCase{"PUSH_D 1;PUSH_D nan;D_GT", false, 0}, ValueCase{"PUSH_D 1;PUSH_D nan;D_GE", false, 0},
                    ValueCase{"PUSH_D nan;PUSH_D1;D_LAND", false, 1}, ValueCase{"PUSH_D0;PUSH_D nan;D_LOR", false, 1},
                    ValueCase{"PUSH_D0;PUSH_D1;D_LAND", false, 0}, ValueCase{"PUSH_D nan;D_NOT", false, 0},
                    ValueCase{"PUSH_D -0.0;D_NOT", false, 1}, ValueCase{"PUSH_D -0.0;D_SIGN", true, 0.0},
                    ValueCase{"PUSH_D -3;D_SIGN", true, -1.0}, ValueCase{"PUSH_D nan;D_SIGN", true, 0.0},
                    ValueCase{"PUSH_D nan;D_STEP", true, 1.0}, ValueCase{"PUSH_D -0.5;D_STEP", true, 0.0},
                    ValueCase{"PUSH_D -2;D_ABS", true, 2.0}, ValueCase{"PUSH_D -2;81", true, 2.0},
                    ValueCase{"PUSH_D 9;D_SQRT", true, 3.0}, ValueCase{"PUSH_D 100;D_LOG10", true, 2.0},
                    ValueCase{"PUSH_D0;D_EXP", true, 1.0}, ValueCase{"PUSH_D1;D_ATAN", true, M_PI / 4}));

// OVER copies the second cell to the top: 7 2 becomes 7 2 7, I_SUB makes that 7 -5, and I_ADD
// leaves 2. The cases that pop several cells put a 9 underneath, so one pop too many or too few
// shows in the depth or the value.
INSTANTIATE_TEST_SUITE_P(
    StackHandling, PCodeValueTest,
    testing::Values(ValueCase{"PUSH_I1;PUSH_I2;SWAP;POP", false, 2}, ValueCase{"PUSH_I 6;DUP;I_MUL", false, 36},
                    ValueCase{"PUSH_I 7;PUSH_I2;OVER;I_SUB;I_ADD", false, 2},
                    ValueCase{"PUSH_I 9;PUSH_I0;PUSH_I0;PUSH_I0;POPN 3", false, 9},
                    ValueCase{"PUSH_I 9;PUSH_I0;PUSH_I0;PUSH_I0;PUSH_I0;PUSH_I0;POP5", false, 9},
                    ValueCase{"PUSH_I 9;PUSH_I0;PUSH_I0;POP2", false, 9},
                    // no-ops, unresolved label jumps and an executed switch table are one byte each
                    ValueCase{"PUSH_I 9;3;29;57;94;95;0;150;255", false, 9}, ValueCase{"PUSH_I 9;97 0", false, 9}));

// The high word of a cell: address pushes clear it, int results leave it.
// OP_STORE_REF writes both words to memory, which makes it visible.
TEST_F(PCodeMachineTest, HighWordOfCells)
{
    struct Case {
        const char *program;
        int32_t low, high;
    };
    // SET_SIZE writes the high word of the top cell. The cases with POP rely on the next push
    // landing in the same cell, whose old high word is still there. In the last case the int 2
    // stored at address 4 is what LOAD_SIZE finds for address 0: the address stays in the low word
    // and the size goes into the high one.
    const Case cases[] = {
        {"PUSH_GADDR 100;SET_SIZE 77", 100, 77},
        {"PUSH_GADDR_B 100;SET_SIZE_B 200", 100, 200},
        {"PUSH_GADDR 0;SET_SIZE 77;POP;PUSH_I 5", 5, 77},            // int push keeps the high word
        {"PUSH_GADDR 0;SET_SIZE 77;POP;PUSH_GADDR 8", 8, 0},         // address push clears it
        {"PUSH_GADDR 16;SET_SIZE 9;PUSH_I 4;I_ADD", 20, 9},          // int result keeps it
        {"PUSH_D 1.5;D2I", 1, 0x3FF80000},                           // D2I keeps the double's upper bits
        {"PUSH_I 2;PUSH_GADDR 4;STORE_I;PUSH_GADDR 0;LOAD_SIZE", 0, 2}, // size read from address + 4
    };
    for (const Case &c : cases) {
        machine.errors.clear();
        // No data is allocated in this test; address 200 exists because a run reserves data memory
        // before its first instruction. STORE_REF takes the address from the top and the cell
        // below it, and puts the low word at 200 and the high word at 204.
        ASSERT_EQ(run(std::string(c.program) + ";PUSH_GADDR 200;STORE_REF;END"), 0) << c.program;
        EXPECT_EQ(machine.data_int(200), c.low) << c.program;
        EXPECT_EQ(machine.data_int(204), c.high) << c.program;
        // STORE_REF removes both cells, so each case starts on an empty stack.
        EXPECT_EQ(machine.stack_pointer(), 0);
    }
}

TEST_F(PCodeMachineTest, LoadsStoresAndIncrements)
{
    machine.allocate_data(100);
    // INIT_GLOBAL leaves a cell behind after writing its bytes, and the POP removes it. The B
    // instructions treat a byte as unsigned and the C ones as signed, which is why 0x80 reads as
    // -128, and why 127 plus one is stored as -128.
    ASSERT_EQ(run("INIT_GLOBAL 40 0xFF 0x7F 0x80 0;POP;"
                  "PUSH_GADDR 40;LOAD_B;PUSH_GADDR 41;LOAD_C;PUSH_GADDR 42;LOAD_C;" // 255, 127, -128
                  "PUSH_GADDR 40;PREINC_B;"                                          // 0, byte wraps
                  "PUSH_GADDR 41;POSTINC_C;"                                         // old 127, memory -128
                  "PUSH_GADDR 41;LOAD_C;"                                            // -128
                  "PUSH_D 2.5;PUSH_GADDR 48;STORE_D;PUSH_GADDR 48;PREDEC_D;"         // 1.5
                  "PUSH_GADDR 48;POSTINC_D;"                                         // 1.5, memory 2.5
                  "PUSH_I 41;PUSH_GADDR 56;STORE_I;PUSH_GADDR 56;POSTDEC_I;"         // 41, memory 40
                  "PUSH_LADDR 0;PUSH_I0;PUSH_GADDR 60;STORE_I;PUSH_GADDR 60;LOAD_I;" // frame base, 0
                  "END"),
              0);
    EXPECT_TRUE(machine.errors.empty());
    // Eleven values remain, one for each load or step whose result is kept. Depth counts from the
    // top, so the first value pushed is at depth 10.
    ASSERT_EQ(machine.stack_pointer(), 11);
    EXPECT_EQ(machine.stack_int(10), 255);
    EXPECT_EQ(machine.stack_int(9), 127);
    EXPECT_EQ(machine.stack_int(8), -128);
    EXPECT_EQ(machine.stack_int(7), 0);
    EXPECT_EQ(machine.stack_int(6), 127);
    EXPECT_EQ(machine.stack_int(5), -128);
    EXPECT_DOUBLE_EQ(machine.stack_double(4), 1.5);
    EXPECT_DOUBLE_EQ(machine.stack_double(3), 1.5);
    EXPECT_EQ(machine.stack_int(2), 41);
    // PUSH_LADDR pushes an address in the whole data memory, not an offset into the frame, so the
    // ordinary loads and stores work on locals too.
    EXPECT_EQ(machine.stack_int(1), machine.data_high_water()); // frame 0 begins above the globals
    EXPECT_EQ(machine.stack_int(0), 0);
    EXPECT_DOUBLE_EQ(machine.data_double(48), 2.5);
    EXPECT_EQ(machine.data_int(56), 40);
}

// A variable's step whose value is dropped runs as one step. It leaves the
// value in the popped cell as its instructions do, and an aborted run hands
// that cell back: the value before the step for a post-increment or
// post-decrement, after it for the others.
TEST_F(PCodeMachineTest, ADroppedStepLeavesItsValueInThePoppedCell)
{
    machine.allocate_data(16);
    const struct {
        const char *step;
        int32_t left, stored;
    } steps[] = {{"PREINC_I", 6, 6}, {"PREDEC_I", 4, 4}, {"POSTINC_I", 5, 6}, {"POSTDEC_I", 5, 4}};
    for (const char *variable : {"PUSH_GADDR 8", "PUSH_LADDR 4"}) {
        // The second form puts a jump after the dropped step, so that the step is also tried
        // together with the jump that follows it. The jump leads to the next instruction and
        // changes nothing else.
        for (const char *then : {"", "JMP @fail;"}) {
            for (const auto &c : steps) {
                // The first POP frees the cell holding 99, and the variable's address and then the
                // step's value use that same cell. The second POP drops the value and the last one
                // finds the stack empty. The abort restores the depth to 1, which brings the cell
                // back into view: for POSTINC_I it must hold 5 while memory holds 6.
                const std::string program =
                    std::string("POP;") + variable + ";" + c.step + ";POP;" + then + "fail:;POP;END";
                SCOPED_TRACE(program);
                // The letter at index 5 tells PUSH_GADDR from PUSH_LADDR. Locals of frame 0 start
                // at the high-water mark, so offset 4 has to be added to it to reach the variable
                // from outside the program.
                const int32_t address = variable[5] == 'G' ? 8 : machine.data_high_water() + 4;
                machine.set_data_int(address, 5);
                // Gives the next run a depth of 1 to return to. Without this cell the abort would
                // go back to an empty stack and the popped value could not be read.
                ASSERT_EQ(run("PUSH_I 99;END"), 0);
                machine.errors.clear();
                EXPECT_EQ(run(program), -1); // the last pop underflows
                ASSERT_EQ(machine.stack_pointer(), 1);
                EXPECT_EQ(machine.stack_int(0), c.left);
                EXPECT_EQ(machine.data_int(address), c.stored);
                // Removes the cell that the abort handed back, so the next round starts empty
                // again.
                run("POP;END");
            }
        }
    }
}

TEST_F(PCodeMachineTest, CopyMovesOverlappingBytes)
{
    // INIT_GLOBAL leaves its address, 10, on the stack, and COPY takes it as the source with 12 on
    // top as the target. The three bytes 1 2 3 overlap their target at byte 12: a plain forward
    // byte loop would read the 1 it had just written there and end with 1 2 1 2 1.
    ASSERT_EQ(run("INIT_GLOBAL 10 1 2 3 4 5;PUSH_GADDR 12;COPY 3;END"), 0);
    EXPECT_EQ(std::vector<uint8_t>(machine.data_pointer(10, 5), machine.data_pointer(10, 5) + 5),
              (std::vector<uint8_t>{1, 2, 1, 2, 3}));
}

// ---------------------------------------------------------------------------
// Control flow

TEST_F(PCodeMachineTest, Jumps)
{
    PCodeAssembler code;
    // Each 99 that would be pushed as a plain value lies behind a jump that has to be taken, so a
    // missed jump shows as an extra cell. JZ_IND takes the condition from the top and the address
    // from below it. In its second use the condition is 1, so the address 99 is dropped without
    // being used and the following JMP runs.
    code.lines("PUSH_I0;JZ @a;PUSH_I 99;a:;PUSH_I1;JZ @b;PUSH_I 7;b:;PUSH_I1;JNZ @c;PUSH_I 99;c:;"
               "PUSH_I 0;JNZ @d;PUSH_I 8;d:;PUSH_I @e;JMP_IND;PUSH_I 99;e:;"
               "PUSH_I @f;PUSH_I0;JZ_IND;PUSH_I 99;f:;PUSH_I 99;PUSH_I1;JZ_IND;JMP @g;PUSH_I 99;g:;END");
    ASSERT_EQ(machine.run(nullptr, code.load(machine)), 0);
    ASSERT_EQ(machine.stack_pointer(), 2);
    EXPECT_EQ(machine.stack_int(1), 7);
    EXPECT_EQ(machine.stack_int(0), 8);
}

TEST_F(PCodeMachineTest, SwitchTables)
{
    struct Case {
        int value;
        const char *table;
        int expected;
    };
    const Case cases[] = {
        {2, "SWITCH_TABLE 1 @one 2 @two", 2},
        {5, "SWITCH_TABLE 1 @one 2 @two", 0},   // no match: on after the switch
        {1, "SWITCH_TABLE", 0},                 // empty table
        {1, "SWITCH_TABLE 1 @two 1 @one", 2},   // equal cases: the first wins
    };
    for (const Case &c : cases) {
        // A new machine for each case keeps the stack and the code of one table away from the
        // next.
        RecordingMachine m;
        PCodeAssembler code;
        // The table stands behind the last END, so control never runs into it as an instruction;
        // SWITCH reaches it by its address. The value 0 pushed right after SWITCH marks that no
        // case matched.
        code.lines("PUSH_I " + std::to_string(c.value) + ";SWITCH @table;PUSH_I0;END;" +
                   "one:;PUSH_I1;END;two:;PUSH_I2;END;table:;" + c.table);
        ASSERT_EQ(m.run(nullptr, code.load(m)), 0) << c.table;
        EXPECT_EQ(m.stack_int(0), c.expected) << c.value << " in " << c.table;
    }
}

TEST_F(PCodeMachineTest, EndOfCodeEndsTheRun)
{
    ASSERT_EQ(run("PUSH_I 5"), 0);
    EXPECT_EQ(machine.stack_int(0), 5);
    // A start at the end of the code runs nothing but still prepares the run.
    EXPECT_EQ(machine.run(nullptr, machine.code_length()), 0);
    EXPECT_EQ(machine.stack_pointer(), 1);
    EXPECT_GE(machine.data_capacity(), machine.data_high_water() + PCodeMachine::run_data_reserve);
}

// ---------------------------------------------------------------------------
// Script functions and frames

// R(n) keeps n in a local, recurses with n - 1 until 0, optionally calls a
// native there, and returns n + 100 through its result cell.
class RecursionTest : public PCodeMachineTest
{
protected:
    // Does nothing, because only the place the call takes up among the nested calls matters.
    static int leaf(void *) { return 0; }

    // Runs R(calls - 1) from a handler: `calls` script calls in all.
    int recurse(int calls, bool native_at_the_bottom)
    {
        // These numbers are written again as literals in the program below, 1 for R and 2 for the
        // native, and have to stay the same in both places.
        const int r = 1, native = 2;
        machine.bind_native(native, &leaf);
        machine.allocate_data(16);
        machine.set_data_int(0, calls - 1);
        PCodeAssembler code;
        // A caller pushes a result cell, then the argument, then the function number, which CALL
        // removes. ARG 0 fetches the last argument, and SET_RESULT 2 reaches the result cell under
        // one argument. R stores n as its first local and claims the 4 bytes with FRAME before it
        // calls on. After the call, POP2 drops the inner argument and result, so every level
        // returns its own n + 100; the outer program pops only the argument and keeps the result.
        code.lines("PUSH_I0;LOAD_GI 0;PUSH_I 1;CALL;POP;END;"
                   "R:;PUSH_I0;ARG;PUSH_LADDR 0;STORE_I;FRAME 4;"
                   "PUSH_LADDR 0;LOAD_I;JZ @base;"
                   "PUSH_I0;PUSH_LADDR 0;LOAD_I;PUSH_I1;I_SUB;PUSH_I 1;CALL;POP2;JMP @done;"
                   "base:;" + std::string(native_at_the_bottom ? "PUSH_I 2;CALL;" : "") +
                   "done:;PUSH_LADDR 0;LOAD_I;PUSH_I 100;I_ADD;PUSH_I2;SET_RESULT;RET");
        const int32_t start = code.load(machine);
        // The address of R is known only after load(), and the run needs the binding as soon as it
        // reaches the first CALL.
        machine.bind_script_function(r, code.address("R"));
        return machine.run(nullptr, start);
    }
};

TEST_F(RecursionTest, ResultTravelsBackThroughTheFrames)
{
    ASSERT_EQ(recurse(10, false), 0);
    ASSERT_EQ(machine.stack_pointer(), 1);
    EXPECT_EQ(machine.stack_int(0), 109); // R(9) = 9 + 100
    EXPECT_TRUE(machine.errors.empty());
}

// A function that returns a variable: a local one and a global one.
TEST_F(PCodeMachineTest, AFunctionReturnsAVariableThroughItsResultCell)
{
    machine.allocate_data(8);
    machine.set_data_int(0, 42);
    PCodeAssembler code;
    // The result cell's number depends on the arguments: SET_RESULT takes 2 for the function with
    // one argument and 1 for the one without. For the same reason the caller pops an argument
    // after the first call but nothing after the second, which leaves 7 and then 42.
    code.lines("PUSH_I0;PUSH_I 7;PUSH_I 1;CALL;POP;PUSH_I0;PUSH_I 2;CALL;END;"
               "local:;PUSH_I0;ARG;PUSH_LADDR_B 0;STORE_I;FRAME 4;PUSH_LADDR_B 0;LOAD_I;PUSH_I2;SET_RESULT;RET;"
               "global:;PUSH_GADDR_B 0;LOAD_I;PUSH_I1;SET_RESULT;RET");
    const int32_t start = code.load(machine);
    machine.bind_script_function(1, code.address("local"));
    machine.bind_script_function(2, code.address("global"));
    ASSERT_EQ(machine.run(nullptr, start), 0);
    EXPECT_TRUE(machine.errors.empty());
    ASSERT_EQ(machine.stack_pointer(), 2);
    EXPECT_EQ(machine.stack_int(1), 7);
    EXPECT_EQ(machine.stack_int(0), 42);
}

TEST_F(RecursionTest, FourHundredNinetyNineCallsRun)
{
    EXPECT_EQ(recurse(499, false), 0);
    EXPECT_TRUE(machine.errors.empty());
}

TEST_F(RecursionTest, TheFiveHundredthCallAborts)
{
    // Runs R(499) down to R(0), one call more than the test above. The limit is met inside the
    // last nested call, so the empty stack checked below shows that the cells of all the levels
    // were dropped.
    EXPECT_EQ(recurse(500, false), -1);
    expect_error("Error: Too many function calls in script interpreter\n");
    EXPECT_EQ(machine.stack_pointer(), 0);
}

TEST_F(RecursionTest, ANativeCalledFromTheDeepestFrameAborts)
{
    // A native counts as a call like any other: 499 script calls and the native make 500.
    EXPECT_EQ(recurse(499, true), -1);
    expect_error("Error: Too many function calls in script interpreter\n");
    machine.errors.clear();
    // With 498 script calls the native is the 499th call and runs. The machine is the one that has
    // just aborted, so this also shows that the earlier nested calls no longer count.
    EXPECT_EQ(recurse(498, true), 0);
    EXPECT_TRUE(machine.errors.empty());
}

// What the natives below change: the address of an int operand to patch, and
// the function to bind anew.
int32_t operand_to_patch = 0;
int32_t rebound_address = 0;

int patch_operand(void *context)
{
    static_cast<PCodeMachine *>(context)->patch_int(7, operand_to_patch);
    return 0;
}

int rebind_function(void *context)
{
    // The new address takes effect at the next CALL of function 1; the number on the caller's
    // stack stays the same.
    static_cast<PCodeMachine *>(context)->bind_script_function(1, rebound_address);
    return 0;
}

TEST_F(PCodeMachineTest, AReturnAfterTheCodeChangedGoesOnInTheChangedCode)
{
    // F calls a native that changes the caller's code after the call.
    machine.bind_native(2, &patch_operand);
    PCodeAssembler code;
    // F has neither argument nor result cell, so nothing but its number is pushed for the call. By
    // the time F returns, the native has overwritten the operand of the PUSH_I at `back`.
    code.lines("PUSH_I 1;CALL;back:;PUSH_I 5;END;F:;PUSH_I 2;CALL;RET");
    const int32_t start = code.load(machine);
    machine.bind_script_function(1, code.address("F"));
    // The operand starts one byte after the opcode at the label. The address has to be set before
    // the run, because the native reads it from this variable.
    operand_to_patch = code.address("back") + 1;
    ASSERT_EQ(machine.run(&machine, start), 0);
    ASSERT_EQ(machine.stack_pointer(), 1);
    // The program was loaded with 5, so a 7 means that the caller's code was read again after the
    // return and not taken from what was there at the time of the call.
    EXPECT_EQ(machine.stack_int(0), 7);
}

TEST_F(PCodeMachineTest, ACallGoesToTheFunctionBoundAtThatTime)
{
    // Twice the same call of function 1, rebound in between from F to G.
    machine.bind_native(2, &rebind_function);
    machine.allocate_data(4);
    PCodeAssembler code;
    // The counter at address 0 sends the program round twice. The first round calls F and gets 11,
    // then the native binds function 1 to G, and the same CALL instruction gets 22 in the second
    // round. An interpreter that kept the target of a call would give 11 both times. The POP drops
    // the 0 pushed before the native's call.
    code.lines("again:;PUSH_I0;PUSH_I 1;CALL;PUSH_I0;PUSH_I 2;CALL;POP;"
               "PUSH_GADDR 0;PREINC_I;PUSH_I2;I_LT;JNZ @again;END;"
               "F:;PUSH_I 11;PUSH_I1;SET_RESULT;RET;G:;PUSH_I 22;PUSH_I1;SET_RESULT;RET");
    const int32_t start = code.load(machine);
    machine.bind_script_function(1, code.address("F"));
    rebound_address = code.address("G");
    ASSERT_EQ(machine.run(&machine, start), 0);
    ASSERT_EQ(machine.stack_pointer(), 2);
    EXPECT_EQ(machine.stack_int(1), 11);
    EXPECT_EQ(machine.stack_int(0), 22);
}

// ---------------------------------------------------------------------------
// Natives

struct NativeContext {
    // A native receives nothing but the context pointer given to run(), so the machine has to
    // travel inside the context together with the place for what the native saw.
    PCodeMachine *machine = nullptr;
    std::vector<int32_t> seen;
};

// CALL has already removed the function number, so the last argument is at depth 0 and the test
// sees 3, 2, 1. The result goes into the cell that the caller pushed before the arguments, at
// depth 3: 1000 plus the first argument, 1, is 1001. The native leaves the arguments in place, and
// the caller pops them.
int three_args(void *context)
{
    auto *c = static_cast<NativeContext *>(context);
    for (int depth = 0; depth < 3; ++depth)
        c->seen.push_back(c->machine->stack_int(depth));
    c->machine->set_stack_int(3, 1000 + c->machine->stack_int(2)); // result cell at depth k
    return 0;
}

// The count is the last thing pushed, so it is at depth 0. With n = 2 the first argument, 10, is
// at depth 2, the second, 11, at depth 1, and the result cell at depth n + 1 = 3. The caller then
// pops three cells, the count among them.
int variadic(void *context)
{
    auto *c = static_cast<NativeContext *>(context);
    const int n = c->machine->stack_int(0);
    c->seen.push_back(n);
    for (int i = 0; i < n; ++i)
        c->seen.push_back(c->machine->stack_int(n - i)); // argument i at depth n - i
    c->machine->set_stack_double(n + 1, 2.5);
    return 0;
}

TEST_F(PCodeMachineTest, NativeWithFixedArgumentsReadsThemAtTheirDepths)
{
    NativeContext context{&machine, {}};
    machine.bind_native(5, &three_args);
    ASSERT_EQ(run("PUSH_I0;PUSH_I1;PUSH_I2;PUSH_I3;PUSH_I 5;CALL;POP3;END", &context), 0);
    EXPECT_EQ(context.seen, (std::vector<int32_t>{3, 2, 1}));
    ASSERT_EQ(machine.stack_pointer(), 1);
    EXPECT_EQ(machine.stack_int(0), 1001);
}

TEST_F(PCodeMachineTest, VariadicNativeFindsTheCountOnTop)
{
    NativeContext context{&machine, {}};
    machine.bind_native(6, &variadic);
    ASSERT_EQ(run("PUSH_I0;PUSH_I 10;PUSH_I 11;PUSH_I2;PUSH_I 6;CALL;POP3;END", &context), 0);
    EXPECT_EQ(context.seen, (std::vector<int32_t>{2, 10, 11}));
    ASSERT_EQ(machine.stack_pointer(), 1);
    EXPECT_DOUBLE_EQ(machine.stack_double(0), 2.5);
}

int overwrite_low_word(void *context)
{
    static_cast<NativeContext *>(context)->machine->set_stack_int(0, 7);
    return 0;
}

TEST_F(PCodeMachineTest, SetStackIntChangesOnlyTheLowWord)
{
    NativeContext context{&machine, {}};
    machine.bind_native(1, &overwrite_low_word);
    // The upper half of 1.5 is 0x3FF80000 and its lower half is zero. The native writes 7 into the
    // lower half only, and STORE_REF brings both halves into memory where they can be compared.
    ASSERT_EQ(run("PUSH_D 1.5;PUSH_I1;CALL;PUSH_GADDR 0;STORE_REF;END", &context), 0);
    EXPECT_EQ(machine.data_int(0), 7);
    EXPECT_EQ(machine.data_int(4), 0x3FF80000);
}

TEST(PCodeMachineBinding, FunctionTableGrowsInSteps)
{
    PCodeMachine machine;
    EXPECT_EQ(machine.function_capacity(), 1500);
    ASSERT_EQ(machine.bind_script_function(1, 10), 0);
    ASSERT_EQ(machine.bind_native(1499, &three_args), 0);
    EXPECT_EQ(machine.function_capacity(), 1500);
    // Number 1499 is the last that fits into 1500 entries; 1500 is the first that needs the table
    // to grow by another 1500.
    ASSERT_EQ(machine.bind_native(1500, &variadic), 0);
    EXPECT_EQ(machine.function_capacity(), 3000);
    // Read after the growth, so that entries bound before it are shown to have survived.
    EXPECT_EQ(machine.function(1)->kind, PCodeFunction::script);
    EXPECT_EQ(machine.function(1)->code_address, 10);
    EXPECT_EQ(machine.function(1499)->entry, &three_args);
    EXPECT_EQ(machine.function(1500)->entry, &variadic);
    // A number far beyond one step still fits; a negative one is refused.
    ASSERT_EQ(machine.bind_native(7000, &variadic), 0);
    // 7500 is the first multiple of 1500 that has room for number 7000, reached from 3000 in a
    // single call.
    EXPECT_EQ(machine.function_capacity(), 7500);
    EXPECT_EQ(machine.bind_native(-1, &variadic), -1);
}

TEST(PCodeMachineBinding, NativesAreBoundByTheirDeclaredName)
{
    ScriptSymbolTable symbols;
    // Declares a symbol under a name at a nesting level. Level 0 is the only one at which binding
    // by name finds a function.
    auto declare = [&](ScriptSymbol *symbol, const char *name, int level) {
        symbol->set_name(name, false);
        symbol->level = level;
        symbols.insert(symbol);
    };
    auto *print = new ScriptFunction;
    print->index = 7;
    declare(print, "print", 0);
    auto *inner = new ScriptFunction;
    inner->index = 8;
    declare(inner, "inner", 1);
    declare(new ScriptVariable, "counter", 0);

    PCodeMachine machine;
    EXPECT_EQ(machine.bind_native_by_name(symbols, "print", &three_args), 0);
    EXPECT_EQ(machine.function(7)->kind, PCodeFunction::native);
    EXPECT_EQ(machine.function(7)->entry, &three_args);
    EXPECT_EQ(machine.bind_native_by_name(symbols, "missing", &three_args), -1);
    EXPECT_EQ(machine.bind_native_by_name(symbols, "inner", &three_args), -1); // only level 0 counts
    EXPECT_EQ(machine.bind_native_by_name(symbols, "counter", &three_args), -1); // not a function
    // The two calls differ only for a name that is not declared: this one returns 0 and binds
    // nothing, while bind_native_by_name returns -1. A name declared as something other than a
    // function is an error for both.
    EXPECT_EQ(machine.bind_native_if_declared(symbols, "missing", &three_args), 0);
    EXPECT_EQ(machine.bind_native_if_declared(symbols, "counter", &three_args), -1);
    // Looks at the whole table, so a refused call that still bound its function under some number
    // would be found. Number 8, which belongs to `inner`, must be free as well.
    for (int number = 0; number < machine.function_capacity(); ++number)
        EXPECT_EQ(machine.function(number)->bound(), number == 7) << number;
}

TEST(PCodeMachineData, AllocationGrowsTheDataMemory)
{
    PCodeMachine machine;
    EXPECT_EQ(machine.data_capacity(), 0);
    machine.allocate_data(10);
    // Memory grows with 1024 bytes to spare: 10 + 1024 = 1034.
    EXPECT_EQ(machine.data_capacity(), 1034);
    machine.align_data();
    // The top moves from 10 up to the next multiple of four, so the next allocation covers 12 to
    // 1041.
    EXPECT_EQ(machine.data_top(), 12);
    machine.allocate_data(1030);
    EXPECT_EQ(machine.data_capacity(), 2066); // max(1034 + 1024, 1042 + 1024)
    EXPECT_EQ(machine.data_high_water(), 1042);
    // The eight bytes from 1030 to 1037 cross the old end of the memory at 1034, so the value
    // comes back only if the grown memory is in one piece. The address is not a multiple of eight
    // either.
    machine.set_data_double(1030, 4.25);
    EXPECT_DOUBLE_EQ(machine.data_double(1030), 4.25);
    // A run reserves 64 KB above the globals for locals.
    machine.run(nullptr, 0);
    EXPECT_EQ(machine.data_capacity(), 2066 + 65536);
}

TEST(PCodeMachineData, TheRunReserveKeepsLargeDataMemoryInPlace)
{
    // A large global array is neither copied nor held twice when the run
    // adds its 64 KB for locals; its contents stay.
    PCodeMachine machine;
    ASSERT_EQ(machine.allocate_data(16 << 20), 0);
    machine.set_data_int((16 << 20) - 4, 77);
    const uint8_t *before = machine.data_pointer(0, 1);
    machine.run(nullptr, 0);
    // The terms are the array, the 1024 bytes the allocation adds on top of it, and the 65536
    // bytes of the run.
    EXPECT_EQ(machine.data_capacity(), (16 << 20) + 1024 + 65536);
    EXPECT_EQ(machine.data_pointer(0, 1), before);
    EXPECT_EQ(machine.data_int((16 << 20) - 4), 77);
}

TEST(PCodeMachineData, TheDataTopStaysInTheIntRange)
{
    PCodeMachine machine;
    // The top itself would still fit in an int32_t, but the memory would need 1024 bytes more than
    // that. The call fails and yet leaves the top at its new place, as the last check shows.
    EXPECT_EQ(machine.allocate_data(INT32_MAX - 100), -1); // the memory cannot grow past the int range
    EXPECT_EQ(machine.allocate_data(200), -1);             // nor can the top
    // Another 200 bytes would pass INT32_MAX, so the second call is refused without moving the
    // top.
    EXPECT_EQ(machine.data_top(), INT32_MAX - 100);
}

// ---------------------------------------------------------------------------
// Hooks

struct HookLog {
    // One line for each hook call, in the order of the calls, so that a single comparison checks
    // which hooks ran, in what order and with which values.
    std::vector<std::string> calls;
};

void notify_hook(void *c, int32_t address, int32_t operand)
{
    static_cast<HookLog *>(c)->calls.push_back("notify " + std::to_string(address) + " " + std::to_string(operand));
}
void int_store_hook(void *c, int32_t address, int32_t operand, int32_t value)
{
    static_cast<HookLog *>(c)->calls.push_back("istore " + std::to_string(address) + " " + std::to_string(operand) +
                                              " " + std::to_string(value));
}
void double_store_hook(void *c, int32_t address, int32_t operand, double value)
{
    static_cast<HookLog *>(c)->calls.push_back("dstore " + std::to_string(address) + " " + std::to_string(operand) +
                                              " " + std::to_string(value));
}
// The value returned depends on address and kind, so the cell left on the stack shows that the
// hook's answer was used. The kinds seen in the test are 0 for a load, 2 for a pre-increment and 3
// for a post-decrement, so PREINC_I_HOOK on 200 leaves 202.
int32_t int_read_hook(void *c, int32_t address, int32_t kind, int32_t operand)
{
    static_cast<HookLog *>(c)->calls.push_back("iread " + std::to_string(address) + " " + std::to_string(kind) + " " +
                                              std::to_string(operand));
    return address + kind;
}
// Works like the int version; the added half shows that the answer travels as a double. A
// pre-decrement has kind 1, so address 400 gives 401.5.
double double_read_hook(void *c, int32_t address, int32_t kind, int32_t operand)
{
    static_cast<HookLog *>(c)->calls.push_back("dread " + std::to_string(address) + " " + std::to_string(kind) + " " +
                                              std::to_string(operand));
    return address + kind + 0.5;
}

TEST_F(PCodeMachineTest, HookedInstructionsCallTheHooks)
{
    HookLog log;
    // The fields are filled by position. The log comes first and is handed to each hook as its
    // context.
    machine.set_hooks(PCodeHooks{&log, notify_hook, int_store_hook, double_store_hook, int_read_hook,
                                 double_read_hook});
    ASSERT_EQ(run("LOAD_GI_HOOK 100 7;PUSH_GADDR 200;PREINC_I_HOOK 8;PUSH_GADDR 300;POSTDEC_I_HOOK 9;"
                  "PUSH_GADDR 400;PREDEC_D_HOOK 10;PUSH_GADDR 500;NOTIFY_HOOK 11;"
                  "PUSH_I 42;PUSH_GADDR 600;STORE_I_HOOK 12;PUSH_D 1.5;PUSH_GADDR 700;STORE_D_HOOK 13;END"),
              0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"iread 100 0 7", "iread 200 2 8", "iread 300 3 9",
                                                   "dread 400 1 10", "notify 500 11", "istore 600 12 42",
                                                   "dstore 700 13 1.500000"}));
    // Only the four reads leave a cell. NOTIFY_HOOK removes its address, and the hooked stores
    // remove both address and value.
    ASSERT_EQ(machine.stack_pointer(), 4);
    EXPECT_EQ(machine.stack_int(3), 100);
    EXPECT_EQ(machine.stack_int(2), 202);
    EXPECT_EQ(machine.stack_int(1), 303);
    EXPECT_DOUBLE_EQ(machine.stack_double(0), 401.5);
}

TEST_F(PCodeMachineTest, MissingHooksPopTheAddressOnly)
{
    // Without hooks LOAD_GI_HOOK pushes nothing, as it has no address on the stack to remove, and
    // the other instructions drop their address. A store therefore leaves its value behind, unlike
    // a store with a hook, and the 5 is the only cell at the end.
    ASSERT_EQ(run("LOAD_GI_HOOK 100 7;PUSH_I 5;PUSH_GADDR 200;LOAD_I_HOOK 8;"
                  "PUSH_GADDR 300;LOAD_D_HOOK 9;PUSH_GADDR 500;NOTIFY_HOOK 11;"
                  "PUSH_GADDR 600;STORE_I_HOOK 12;END"),
              0);
    ASSERT_EQ(machine.stack_pointer(), 1); // the store left its value
    EXPECT_EQ(machine.stack_int(0), 5);
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(PCodeMachineTest, The250000thInstructionRunsAndTheNextAborts)
{
    std::vector<uint8_t> noops(249999, 3);
    noops.push_back(OP_END);
    machine.append_code(noops.data(), int32_t(noops.size()));
    EXPECT_EQ(machine.run(nullptr, 0), 0);
    EXPECT_EQ(machine.cycle_counter(), 250000u);
    EXPECT_TRUE(machine.errors.empty());
    // The count starts again with each run: added to the 250000 of the run before, this one would
    // abort at once.
    EXPECT_EQ(machine.run(nullptr, 1), 0); // one instruction fewer

    RecordingMachine longer;
    std::vector<uint8_t> more(250000, 3);
    more.push_back(OP_END);
    longer.append_code(more.data(), int32_t(more.size()));
    EXPECT_EQ(longer.run(nullptr, 0), -1);
    ASSERT_EQ(longer.errors.size(), 1u);
    EXPECT_EQ(longer.errors[0], "Error: Too many cylces in script interpreter - aborted execution.\n");
    // After a run the program counter is one past the opcode of the last instruction fetched, so
    // subtracting 1 gives that instruction's address. The other tests use the same rule to find
    // where a run stopped.
    EXPECT_EQ(longer.program_counter() - 1, 250000); // the END that did not run
}

TEST_F(PCodeMachineTest, CycleLimitAllBitsSetMeansNoLimit)
{
    machine.set_cycle_limit(PCodeMachine::no_cycle_limit);
    // 300000 rounds of a four-instruction loop.
    ASSERT_EQ(run("PUSH_I 300000;PUSH_GADDR 0;STORE_I;loop:;PUSH_GADDR 0;PREDEC_I;JNZ @loop;END"), 0);
    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(machine.data_int(0), 0);
}

// The interpreter runs common sequences of instructions as one step; the
// limit still falls on the exact instruction. Each limit gets a fresh machine,
// so that the sequence is met whole.
TEST(PCodeMachineCycles, TheLimitFallsOnTheExactInstructionOfASequence)
{
    // A variable compared with a constant and a conditional jump; then END.
    const std::string program = "PUSH_GADDR_B 0;LOAD_I;PUSH_I 5;I_LT;JZ @end;end:;END";
    // The start of each instruction: the byte-sized address push takes two bytes, LOAD_I one,
    // PUSH_I five, I_LT one and JZ five, which puts END at 14. The code is loaded into an empty
    // machine, so it starts at address 0.
    const int32_t addresses[] = {0, 2, 3, 8, 9, 14};
    for (uint32_t limit = 0; limit < 6; ++limit) {
        RecordingMachine machine;
        machine.allocate_data(8);
        machine.set_cycle_limit(limit);
        PCodeAssembler code;
        code.lines(program);
        EXPECT_EQ(machine.run(nullptr, code.load(machine)), -1) << limit;
        ASSERT_EQ(machine.errors.size(), 1u) << limit;
        EXPECT_EQ(machine.errors[0], "Error: Too many cylces in script interpreter - aborted execution.\n");
        // A limit of n lets n instructions run and stops at the one with index n. With a limit of
        // 2 the first two pass and the run stops at address 3, the constant push. The counter also
        // counts the refused instruction, hence limit + 1.
        EXPECT_EQ(machine.program_counter() - 1, addresses[limit]) << limit;
        EXPECT_EQ(machine.cycle_counter(), limit + 1);
    }
    RecordingMachine enough;
    enough.allocate_data(8);
    // Six is the number of instructions in the program, END included, so this is the smallest
    // limit that lets it finish.
    enough.set_cycle_limit(6);
    PCodeAssembler code;
    code.lines(program);
    EXPECT_EQ(enough.run(nullptr, code.load(enough)), 0);
    EXPECT_EQ(enough.cycle_counter(), 6u);
}

// A sequence cut by the limit runs instruction by instruction from then on;
// a later run on the same machine still runs it whole and counts it right.
TEST(PCodeMachineCycles, ASequenceCutByTheLimitRunsWholeInALaterRun)
{
    RecordingMachine machine;
    machine.allocate_data(8);
    machine.set_data_int(0, 3);
    PCodeAssembler code;
    code.lines("loop:;PUSH_GADDR_B 0;LOAD_I;PUSH_I 0;I_GT;JZ @end;PUSH_GADDR_B 0;PREDEC_I;POP;JMP @loop;end:;END");
    const int32_t start = code.load(machine);
    machine.set_cycle_limit(2);
    EXPECT_EQ(machine.run(nullptr, start), -1);
    EXPECT_EQ(machine.program_counter() - 1, start + 3); // the constant push
    machine.errors.clear();
    machine.set_cycle_limit(1000);
    ASSERT_EQ(machine.run(nullptr, start), 0);
    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(machine.data_int(0), 0);
    // Each of the three rounds takes five instructions for the test and four for the step and the
    // jump. The last test adds five more and END one: 33. The cut run stopped before the
    // decrement, so the variable still held 3.
    EXPECT_EQ(machine.cycle_counter(), 3u * 9u + 6u);
}

// A loop whose step comes last: from its second round on, the step, its jump
// and the test at the top run as one step. The limit still falls on the
// exact instruction in every round.
TEST(PCodeMachineCycles, TheLimitFallsOnTheExactInstructionOfALoopsStepAndTest)
{
    const std::string program =
        "loop:;PUSH_GADDR_B 0;LOAD_I;PUSH_I 3;I_LT;JZ @end;PUSH_GADDR_B 0;POSTINC_I;POP;JMP @loop;end:;END";
    // Addresses of the five instructions of the test, the four of the step with its jump, and END.
    // They follow from the lengths: the test is 14 bytes long, and the step adds 2 + 1 + 1 + 5 to
    // reach 23.
    const int32_t test[] = {0, 2, 3, 8, 9}, step[] = {14, 16, 17, 18}, end = 23;
    std::vector<int32_t> trace; // code addresses in the order they run
    for (int round = 0; round < 3; ++round) {
        trace.insert(trace.end(), std::begin(test), std::end(test));
        trace.insert(trace.end(), std::begin(step), std::end(step));
    }
    // The fourth test finds the variable at 3 and jumps to the end, so it is followed by END and
    // not by a step. The trace has 33 entries, one for each limit to try.
    trace.insert(trace.end(), std::begin(test), std::end(test));
    trace.push_back(end);
    for (uint32_t limit = 0; limit < trace.size(); ++limit) {
        RecordingMachine machine;
        machine.allocate_data(8);
        machine.set_cycle_limit(limit);
        PCodeAssembler code;
        code.lines(program);
        EXPECT_EQ(machine.run(nullptr, code.load(machine)), -1) << limit;
        ASSERT_EQ(machine.errors.size(), 1u) << limit;
        EXPECT_EQ(machine.program_counter() - 1, trace[limit]) << limit;
        EXPECT_EQ(machine.cycle_counter(), limit + 1) << limit;
        // The step of each round is its seventh instruction.
        EXPECT_EQ(machine.data_int(0), int32_t(limit / 9 + (limit % 9 >= 7 ? 1 : 0))) << limit;
    }
}

// The test at the top is cut by the limit when the loop is entered, after a
// run that joined it with the step: the step no longer runs with it.
TEST(PCodeMachineCycles, ALoopsStepRunsAloneOnceItsTestIsCut)
{
    RecordingMachine machine;
    machine.allocate_data(8);
    PCodeAssembler code;
    code.lines("loop:;PUSH_GADDR_B 0;LOAD_I;PUSH_I 3;I_LT;JZ @end;PUSH_GADDR_B 0;PREINC_I;POP;JMP @loop;end:;END");
    const int32_t start = code.load(machine);
    // Runs the loop in full first, so that the step has been joined with the test before the limit
    // cuts that test.
    ASSERT_EQ(machine.run(nullptr, start), 0);
    EXPECT_EQ(machine.data_int(0), 3);
    EXPECT_EQ(machine.cycle_counter(), 3u * 9u + 6u);

    machine.set_data_int(0, 0);
    machine.set_cycle_limit(2);
    EXPECT_EQ(machine.run(nullptr, start), -1);
    EXPECT_EQ(machine.program_counter() - 1, start + 3);

    machine.errors.clear();
    machine.set_data_int(0, 0);
    machine.set_cycle_limit(1000);
    ASSERT_EQ(machine.run(nullptr, start), 0);
    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(machine.data_int(0), 3);
    // The same count as in the first run: how instructions are grouped may differ between the two,
    // but what is counted may not.
    EXPECT_EQ(machine.cycle_counter(), 3u * 9u + 6u);
}

TEST_F(PCodeMachineTest, FailuresInsideSequencesAreReportedAtTheirInstruction)
{
    const struct {
        const char *program;
        const char *message;
        // Given from the start of the case's own program, since the programs are loaded into the
        // same machine one after another. In the third case three pushes of five bytes and the
        // SWAP come before the STORE_I, which makes 16.
        int32_t address; // of the failing instruction
    } cases[] = {
        {"PUSH_LADDR -2147483647;LOAD_I;END", "Error: Access to data address", 5},
        {"PUSH_GADDR 0;LOAD_I;I_ADD;PUSH_GADDR 0;STORE_I;END", "Error: Stack underflow", 6},
        {"PUSH_I 1;PUSH_I -4;PUSH_I 9;SWAP;STORE_I;END", "Error: Access to data address -4", 16},
        {"loop:;PUSH_GADDR_B 0;LOAD_I;JMP @loop", "Error: Stack overflow", 0},
        {"PUSH_I 7777;CALL;END", "Error: Call of undefined function 7777", 5},
    };
    machine.allocate_data(8);
    for (const auto &c : cases) {
        machine.errors.clear();
        PCodeAssembler code;
        code.lines(c.program);
        const int32_t start = code.load(machine);
        // Each case relies on the abort before it having restored the empty stack: in the second
        // one I_ADD underflows only because the loaded variable is the single cell.
        EXPECT_EQ(machine.run(nullptr, start), -1) << c.program;
        ASSERT_EQ(machine.errors.size(), 1u) << c.program;
        EXPECT_TRUE(starts_with(machine.errors[0], c.message)) << machine.errors[0];
        EXPECT_EQ(machine.program_counter() - 1, start + c.address) << c.program;
    }
}

TEST_F(PCodeMachineTest, AJumpIntoTheMiddleOfASequenceRunsFromThere)
{
    machine.allocate_data(16);
    machine.set_data_int(4, 44);
    machine.set_data_int(8, 88);
    PCodeAssembler code;
    // The first run enters at LOAD_I with 8 on the stack and loads 88, without passing the address
    // push above it. The second run starts at that push and goes through both, loading 44. Neither
    // way in may affect the other.
    code.lines("PUSH_I 8;JMP @mid;start:;PUSH_GADDR 4;mid:;LOAD_I;END");
    const int32_t begin = code.load(machine);
    ASSERT_EQ(machine.run(nullptr, begin), 0);
    ASSERT_EQ(machine.run(nullptr, code.address("start")), 0);
    ASSERT_EQ(machine.stack_pointer(), 2);
    EXPECT_EQ(machine.stack_int(1), 88);
    EXPECT_EQ(machine.stack_int(0), 44);
}

TEST_F(PCodeMachineTest, AJumpIntoTheOperandOfAnInstructionRunsItsBytesAsCode)
{
    // The operand 0x19000025 holds OP_PUSH_I1, two no-ops and OP_END.
    PCodeAssembler code;
    code.lines("PUSH_I @x;PUSH_I1;I_ADD;JMP_IND;x:;PUSH_I 419430437;END");
    code.load(machine);
    // Runs the push in the ordinary way first. The second run then computes the address x + 1 and
    // enters the same bytes at the operand, where the lowest byte comes first and is the opcode
    // that pushes 1.
    ASSERT_EQ(machine.run(nullptr, code.address("x")), 0);
    ASSERT_EQ(machine.run(nullptr, 0), 0);
    ASSERT_EQ(machine.stack_pointer(), 2);
    EXPECT_EQ(machine.stack_int(1), 419430437);
    EXPECT_EQ(machine.stack_int(0), 1);
    EXPECT_EQ(machine.program_counter(), code.address("x") + 5); // after the OP_END of the operand
}

TEST_F(PCodeMachineTest, ChangedCodeRunsAsChanged)
{
    PCodeAssembler code;
    code.lines("PUSH_I 5;END");
    const int32_t start = code.load(machine);
    ASSERT_EQ(machine.run(nullptr, start), 0);
    // Writes 7 over the operand, one byte after the opcode. The instruction has already run once
    // with 5, so the second run must not use anything kept from the first.
    machine.patch_int(7, start + 1);
    ASSERT_EQ(machine.run(nullptr, start), 0);
    EXPECT_EQ(machine.stack_int(1), 5);
    EXPECT_EQ(machine.stack_int(0), 7);
}

int append_push(void *context)
{
    auto *machine = static_cast<PCodeMachine *>(context);
    const uint8_t push[] = {OP_PUSH_B, 42};
    machine->append_code(push, sizeof push);
    return 0;
}

TEST_F(PCodeMachineTest, CodeThatANativeAppendsRunsInTheSameRun)
{
    machine.bind_native(1, &append_push);
    // The program has no END on purpose: after the CALL control goes on into the two bytes that
    // the native has just appended, and the run ends at the new end of the code. The 0 pushed
    // first stays below the 42.
    ASSERT_EQ(run("PUSH_I0;PUSH_I1;CALL", &machine), 0);
    ASSERT_EQ(machine.stack_pointer(), 2);
    EXPECT_EQ(machine.stack_int(0), 42);
}

TEST_F(PCodeMachineTest, ArrayBoundsAreReportedAndTheRunContinues)
{
    // An 8-byte array at 16: index 7 is inside, 10 and -1 are outside and become 0.
    ASSERT_EQ(run("PUSH_GADDR 16;SET_SIZE_B 8;PUSH_I 7;SIZE_CHK_I_ADD;"
                  "PUSH_GADDR 16;SET_SIZE_B 8;PUSH_I 10;SIZE_CHK_I_ADD;"
                  "PUSH_GADDR 16;SET_SIZE_B 8;PUSH_IM1;SIZE_CHK_I_ADD;PUSH_I 3;END"),
              0);
    // Both bad indices are reported and yet the run returned 0, unlike the faults below, which
    // abort. The final 3 on the stack shows that the instructions after the last report still ran.
    ASSERT_EQ(machine.errors.size(), 2u);
    EXPECT_EQ(machine.errors[0], "OP_SIZE_CHK_I_ADD: Array bounds violated\n");
    EXPECT_EQ(machine.errors[1], "OP_SIZE_CHK_I_ADD: Array bounds violated\n");
    ASSERT_EQ(machine.stack_pointer(), 4);
    EXPECT_EQ(machine.stack_int(3), 23);
    EXPECT_EQ(machine.stack_int(2), 16);
    EXPECT_EQ(machine.stack_int(1), 16);
    EXPECT_EQ(machine.stack_int(0), 3);
}

// ---------------------------------------------------------------------------
// Mended faults: every one aborts the run with a message and leaves the stack
// where the run found it.

struct FaultCase {
    const char *program;
    const char *message; // the start of the report
    int depth = -1;      // the stack depth the report sees, where the case checks it
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.program;
}

class PCodeFaultTest : public PCodeMachineTest, public testing::WithParamInterface<FaultCase>
{
};

TEST_P(PCodeFaultTest, AbortsWithAMessage)
{
    const FaultCase &c = GetParam();
    // The order matters: with 64 bytes allocated and the run's reserve added, the capacity is 64 +
    // 1024 + 65536 = 66624, and the real run below does not change it. Were it still to grow, the
    // addresses put in for CAP would lie inside the memory.
    machine.allocate_data(64);
    machine.run(nullptr, machine.code_length()); // settles the data memory at its run size
    const int32_t capacity = machine.data_capacity();
    std::string program = c.program;
    // Each CAP becomes the first address past the end. A case that subtracts 7 from it stores a
    // double at 66617 to 66624, with just the last byte outside.
    for (size_t at; (at = program.find("CAP")) != std::string::npos;)
        program.replace(at, 3, std::to_string(capacity));
    // The two values in front give the cases a known depth, so POP3 underflows by one cell. The 99
    // and END must not be reached, or the run would return 0.
    EXPECT_EQ(run("PUSH_I 1;PUSH_I 2;" + program + ";PUSH_I 99;END"), -1);
    ASSERT_EQ(machine.errors.size(), 1u);
    EXPECT_TRUE(starts_with(machine.errors[0], c.message)) << machine.errors[0];
    EXPECT_EQ(machine.errors[0].back(), '\n');
    if (c.depth >= 0) {
        EXPECT_EQ(machine.depth_at_last_error, c.depth);
    }
    // The two values pushed in front are gone too: an abort goes back to the depth before the run,
    // not to that before the failing instruction.
    EXPECT_EQ(machine.stack_pointer(), 0);
}

// Accesses are tried below zero, at the end and across the end of the memory. LOAD_SIZE reads four
// bytes above its address, so -8 makes it read at -4. Code address 0 holds the PUSH_I put in front
// of each case, which is why SWITCH finds no table there. ARG and SET_RESULT are given numbers
// that fall off either side of the cells in use.
INSTANTIATE_TEST_SUITE_P(
    Mended, PCodeFaultTest,
    testing::Values(
        FaultCase{"PUSH_I 5;PUSH_I0;I_DIV", "Error: Integer division by zero"},
        FaultCase{"PUSH_I 5;PUSH_I0;I_MOD", "Error: Integer modulo by zero"},
        FaultCase{"PUSH_I -2147483648;PUSH_IM1;I_DIV", "Error: Integer overflow in division -2147483648 / -1"},
        FaultCase{"LOAD_GI CAP", "Error: Access to data address"},
        FaultCase{"LOAD_GI -4", "Error: Access to data address -4 (4 bytes)"},
        FaultCase{"PUSH_I 1;PUSH_I CAP;PUSH_I 2;I_SUB;STORE_I", "Error: Access to data address"},
        FaultCase{"PUSH_D 1;PUSH_I CAP;PUSH_I 7;I_SUB;STORE_D", "Error: Access to data address"},
        FaultCase{"PUSH_I -1;LOAD_B", "Error: Access to data address -1 (1 bytes)"},
        FaultCase{"PUSH_I0;PUSH_I -1;STORE_REF", "Error: Access to data address"},
        FaultCase{"PUSH_I -1;PREINC_I", "Error: Access to data address"},
        FaultCase{"PUSH_I -8;LOAD_SIZE", "Error: Access to data address"},
        FaultCase{"PUSH_I 0;PUSH_I CAP;COPY 1", "Error: Access to data address"},
        FaultCase{"PUSH_I 0;PUSH_I 0;COPY -1", "Error: Access to data address"},
        FaultCase{"LOAD_LI -2147483647", "Error: Access to data address"},
        FaultCase{"INIT_GLOBAL CAP 1", "Error: Access to data address"},
        FaultCase{"POP3", "Error: Stack underflow in script interpreter"},
        FaultCase{"POPN 200", "Error: Stack underflow in script interpreter"},
        FaultCase{"POP2;I_ADD", "Error: Stack underflow in script interpreter"},
        FaultCase{"loop:;PUSH_I0;JMP @loop", "Error: Stack overflow in script interpreter",
                  PCodeMachine::stack_capacity},
        FaultCase{"PUSH_I 7777;CALL", "Error: Call of undefined function 7777"},
        FaultCase{"PUSH_IM1;CALL", "Error: Call of undefined function -1"},
        FaultCase{"PUSH_I 4;CALL", "Error: Call of undefined function 4"},
        FaultCase{"RET", "Error: Return without a call in script interpreter"},
        FaultCase{"JMP -5", "Error: Jump to invalid code address -5"},
        FaultCase{"PUSH_IM1;JMP_IND", "Error: Jump to invalid code address -1"},
        FaultCase{"PUSH_I0;SWITCH 0", "Error: No switch table at code address 0"},
        FaultCase{"PUSH_I0;SWITCH -3", "Error: No switch table at code address -3"},
        FaultCase{"PUSH_I 5;ARG", "Error: Argument 5 outside the operand stack"},
        FaultCase{"PUSH_I -9;ARG", "Error: Argument -9 outside the operand stack"},
        FaultCase{"PUSH_I 1;PUSH_I -5;SET_RESULT", "Error: Result cell -5 outside the operand stack"}));

TEST_F(PCodeMachineTest, TruncatedInstructionAborts)
{
    // The PUSH_I at address 1 needs four operand bytes and has two. The value pushed before it is
    // dropped again by the abort.
    const uint8_t code[] = {OP_PUSH_I1, OP_PUSH_I, 1, 2};
    machine.append_code(code, sizeof code);
    EXPECT_EQ(machine.run(nullptr, 0), -1);
    expect_error("Error: Instruction at code address 1 runs past the end of the code\n");
    EXPECT_EQ(machine.stack_pointer(), 0);
}

TEST_F(PCodeMachineTest, InvalidStartAddressAborts)
{
    EXPECT_EQ(machine.run(nullptr, -1), -1);
    expect_error("Error: Invalid start address -1\n");
}

TEST_F(PCodeMachineTest, RepeatedAbortsDoNotWalkOffTheStack)
{
    PCodeAssembler code;
    code.lines("PUSH_I 1;PUSH_I 2;PUSH_I 3;PUSH_I0;I_DIV;END");
    const int32_t start = code.load(machine);
    for (int k = 0; k < 2000; ++k)
        ASSERT_EQ(machine.run(nullptr, start), -1);
    EXPECT_EQ(machine.stack_pointer(), 0);
    EXPECT_EQ(machine.errors.size(), 2000u);
    // If an abort left cells behind, 1 and 2 would stay each time and 2000 runs would pile up 4000
    // of them. The last report must still be the division, not an overflow.
    EXPECT_EQ(machine.errors.back(), "Error: Integer division by zero\n");
}

int bad_data_access(void *context)
{
    auto *c = static_cast<NativeContext *>(context);
    // A failed access reports, returns 0 and lets the native go on, so a native cannot tell the
    // fault from a stored zero. The second access asks for two bytes starting at the last one and
    // gets a null pointer.
    c->seen.push_back(c->machine->data_int(-4));
    c->seen.push_back(c->machine->data_pointer(c->machine->data_capacity() - 1, 2) == nullptr);
    return 0;
}

int bad_stack_depth(void *context)
{
    auto *c = static_cast<NativeContext *>(context);
    // Valid depths run from 0 to stack_pointer() - 1, so this asks for the cell just below the
    // bottom.
    c->seen.push_back(c->machine->stack_int(c->machine->stack_pointer()));
    return 0;
}

TEST_F(PCodeMachineTest, NativeAccessFaultsAbortTheRun)
{
    NativeContext context{&machine, {}};
    machine.bind_native(1, &bad_data_access);
    machine.bind_native(2, &bad_stack_depth);
    // Both natives return 0, so it is the fault noted by the machine, not the native's result,
    // that makes the run fail after the call.
    EXPECT_EQ(run("PUSH_I 5;PUSH_I1;CALL;PUSH_I 6;END", &context), -1);
    EXPECT_EQ(context.seen, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(machine.errors.size(), 2u);
    EXPECT_TRUE(starts_with(machine.errors[0], "Error: Access to data address -4 (4 bytes)"));
    EXPECT_EQ(machine.stack_pointer(), 0);

    machine.errors.clear();
    context.seen.clear();
    EXPECT_EQ(run("PUSH_I 5;PUSH_I2;CALL;END", &context), -1);
    EXPECT_EQ(context.seen, (std::vector<int32_t>{0}));
    // CALL has removed the function number, which leaves the 5 as the only cell in use.
    expect_error("Error: Stack depth 1 outside the 1 cells in use\n");
}

TEST_F(PCodeMachineTest, AccessFaultsOutsideARunReadZero)
{
    EXPECT_EQ(machine.data_int(0), 0); // no data memory yet
    EXPECT_EQ(machine.stack_int(0), 0);
    machine.set_data_int(0, 5);
    // One report for each of the three accesses; the write is refused as well, since there is no
    // memory to hold it.
    EXPECT_EQ(machine.errors.size(), 3u);
    EXPECT_EQ(machine.run(nullptr, 0), 0); // an earlier fault does not abort a later run
}

} // namespace
