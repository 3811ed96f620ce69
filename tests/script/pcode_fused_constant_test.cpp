// Steps the machine runs as one that take a constant operand.
//
// Modulo by a constant runs as one step with the constant, and with the
// variable it divides (alone or added into a second variable). Each form
// must give what OP_I_MOD gives alone, the divisor -1 of INT32_MIN included,
// and a constant 0 must still stop the run with the division's report.
//
// "x += k" and "x -= k" run as one step; they wrap as the instructions do.
//
// An array element's address (the array's address, an index variable times
// the element size, added) runs as one step for each kind of array and index.
#include "script/pcode_machine.h"
#include "tests/script/pcode_assembler.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

class ConstantRecordingMachine : public PCodeMachine
{
public:
    std::vector<std::string> errors;
    void report_error(const char *text) override { errors.push_back(text); }
};

// Runs the program with 64 bytes of globals, so that frame 0's locals lie
// after them and a local address differs from the global one of its offset.
int run_program(ConstantRecordingMachine &machine, const std::string &program)
{
    machine.allocate_data(64);
    PCodeAssembler code;
    code.lines(program + ";END");
    return machine.run(nullptr, code.load(machine));
}

struct ModuloCase
{
    int32_t dividend, divisor, remainder;
};

const ModuloCase modulo_cases[] = {
    {7, 3, 1},
    {-7, 3, -1},
    {7, -3, 1},
    {-7, -3, -1},
    {0, 5, 0},
    {5, 1, 0},
    {INT_MIN, -1, 0},
    {INT_MAX, -1, 0},
    {INT_MIN, 3, -2},
    {INT_MIN, INT_MIN, 0},
    {INT_MAX, INT_MIN, INT_MAX},
    {-1, INT_MIN, -1},
    {1000001, 1000, 1},
};

// The forms of a modulo by a constant, with where each leaves its result:
// "{a}" and "{b}" stand for the dividend and divisor. A form that adds into
// a variable starts that variable at 100.
struct ModuloForm
{
    const char *name;
    const char *program;
    bool added_into; // the remainder plus 100 in the variable at 8, else the remainder on top
};

const ModuloForm modulo_forms[] = {
    {"constant", "PUSH_I {a};PUSH_I {b};I_MOD", false},
    {"global", "PUSH_I {a};PUSH_GADDR 0;STORE_I;PUSH_GADDR 0;LOAD_I;PUSH_I {b};I_MOD", false},
    {"local", "PUSH_I {a};PUSH_LADDR 0;STORE_I;PUSH_LADDR_B 0;LOAD_I;PUSH_I {b};I_MOD", false},
    {"global into",
     "PUSH_I {a};PUSH_GADDR 0;STORE_I;PUSH_I 100;PUSH_GADDR 8;STORE_I;"
     "PUSH_GADDR 0;LOAD_I;PUSH_I {b};I_MOD;PUSH_GADDR 8;LOAD_I;I_ADD;PUSH_GADDR 8;STORE_I",
     true},
    {"local into",
     "PUSH_I {a};PUSH_LADDR 0;STORE_I;PUSH_I 100;PUSH_LADDR 8;STORE_I;"
     "PUSH_LADDR 0;LOAD_I;PUSH_I {b};I_MOD;PUSH_LADDR 8;LOAD_I;I_ADD;PUSH_LADDR 8;STORE_I;"
     "PUSH_LADDR 8;LOAD_I",
     true},
};

std::string with_constant_operands(std::string program, int32_t a, int32_t b)
{
    program.replace(program.find("{a}"), 3, std::to_string(a));
    program.replace(program.find("{b}"), 3, std::to_string(b));
    return program;
}

TEST(PCodeFusedModulo, EachFormGivesTheRemainderOfTheInstructionAlone)
{
    for (const ModuloForm &form : modulo_forms) {
        for (const ModuloCase &c : modulo_cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + std::to_string(c.dividend) + " % " +
                         std::to_string(c.divisor));
            ConstantRecordingMachine machine;
            ASSERT_EQ(run_program(machine, with_constant_operands(form.program, c.dividend, c.divisor)), 0)
                << machine.errors.front();
            EXPECT_TRUE(machine.errors.empty());
            const bool local = std::string(form.name).rfind("local", 0) == 0;
            // The machine's addition wraps around, as 32-bit integers do.
            const int32_t added = int32_t(uint32_t(c.remainder) + 100u);
            if (!form.added_into) {
                ASSERT_EQ(machine.stack_pointer(), 1);
                EXPECT_EQ(machine.stack_int(0), c.remainder);
            } else if (local) {
                ASSERT_EQ(machine.stack_pointer(), 1); // the local variable read back
                EXPECT_EQ(machine.stack_int(0), added);
            } else {
                EXPECT_EQ(machine.stack_pointer(), 0);
                EXPECT_EQ(machine.data_int(8), added);
            }
        }
    }
}

TEST(PCodeFusedModulo, AConstantZeroStillStopsTheRun)
{
    for (const ModuloForm &form : modulo_forms) {
        SCOPED_TRACE(form.name);
        ConstantRecordingMachine machine;
        EXPECT_NE(run_program(machine, with_constant_operands(form.program, 7, 0) + ";PUSH_I 1"), 0);
        ASSERT_EQ(machine.errors.size(), 1u);
        EXPECT_EQ(machine.errors[0], "Error: Integer modulo by zero\n");
    }
}

struct CompoundCase
{
    const char *name;
    const char *program; // "{a}": the variable's value, "{b}": the constant
    int32_t value, constant, result;
};

TEST(PCodeFusedConstant, AConstantAddedToOrTakenFromAVariable)
{
    const char *const global_add = "PUSH_I {a};PUSH_GADDR 0;STORE_I;"
                                   "PUSH_I {b};PUSH_GADDR 0;LOAD_I;I_ADD;PUSH_GADDR 0;STORE_I;PUSH_GADDR 0;LOAD_I";
    const char *const global_sub = "PUSH_I {a};PUSH_GADDR 0;STORE_I;"
                                   "PUSH_I {b};PUSH_GADDR 0;LOAD_I;SWAP;I_SUB;PUSH_GADDR 0;STORE_I;PUSH_GADDR 0;LOAD_I";
    const char *const local_add = "PUSH_I {a};PUSH_LADDR 4;STORE_I;"
                                  "PUSH_I {b};PUSH_LADDR 4;LOAD_I;I_ADD;PUSH_LADDR_B 4;STORE_I;PUSH_LADDR 4;LOAD_I";
    const char *const local_sub =
        "PUSH_I {a};PUSH_LADDR 4;STORE_I;"
        "PUSH_I {b};PUSH_LADDR_B 4;LOAD_I;SWAP;I_SUB;PUSH_LADDR 4;STORE_I;PUSH_LADDR 4;LOAD_I";
    const CompoundCase cases[] = {
        {"global +=", global_add, 40, 2, 42},
        {"global +=", global_add, INT_MAX, 1, INT_MIN},
        {"global -=", global_sub, 40, 2, 38},
        {"global -=", global_sub, INT_MIN, 1, INT_MAX},
        {"global -=", global_sub, 0, INT_MIN, INT_MIN},
        {"global -=", global_sub, -5, -7, 2},
        {"local +=", local_add, -3, 3, 0},
        {"local +=", local_add, INT_MIN, -1, INT_MAX},
        {"local -=", local_sub, 10, 1, 9},
        {"local -=", local_sub, INT_MAX, -1, INT_MIN},
    };
    for (const CompoundCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + ", " + std::to_string(c.constant));
        ConstantRecordingMachine machine;
        ASSERT_EQ(run_program(machine, with_constant_operands(c.program, c.value, c.constant)), 0)
            << machine.errors.front();
        ASSERT_EQ(machine.stack_pointer(), 1);
        EXPECT_EQ(machine.stack_int(0), c.result);
    }
}

TEST(PCodeFusedConstant, AnArrayElementIsFoundByItsIndex)
{
    // The index 3 in the variable at 8; 77 goes to element 3 of the 4-byte
    // elements from 16 on, and is read back from there.
    const char *const programs[] = {
        "PUSH_I 3;PUSH_GADDR 8;STORE_I;PUSH_I 77;PUSH_GADDR 16;PUSH_GADDR 8;LOAD_I;PUSH_I4;I_MUL;I_ADD;STORE_I;"
        "PUSH_GADDR 28;LOAD_I",
        "PUSH_I 3;PUSH_LADDR 8;STORE_I;PUSH_I 77;PUSH_GADDR 16;PUSH_LADDR 8;LOAD_I;PUSH_I4;I_MUL;I_ADD;STORE_I;"
        "PUSH_GADDR 28;LOAD_I",
        "PUSH_I 3;PUSH_GADDR 8;STORE_I;PUSH_I 77;PUSH_LADDR 16;PUSH_GADDR 8;LOAD_I;PUSH_I4;I_MUL;I_ADD;STORE_I;"
        "PUSH_LADDR 28;LOAD_I",
        "PUSH_I 3;PUSH_LADDR 8;STORE_I;PUSH_I 77;PUSH_LADDR_B 16;PUSH_LADDR_B 8;LOAD_I;PUSH_I4;I_MUL;I_ADD;STORE_I;"
        "PUSH_LADDR 28;LOAD_I",
    };
    for (const char *program : programs) {
        SCOPED_TRACE(program);
        ConstantRecordingMachine machine;
        ASSERT_EQ(run_program(machine, std::string(program)), 0) << machine.errors.front();
        ASSERT_EQ(machine.stack_pointer(), 1);
        EXPECT_EQ(machine.stack_int(0), 77);
    }
}

} // namespace
