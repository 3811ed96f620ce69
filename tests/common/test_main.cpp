#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

// CTest reports a test program that exits with this code as skipped
// (SKIP_RETURN_CODE in cmake/VyrHelpers.cmake).
constexpr int skipped_exit_code = 77;

namespace {

// The option that picks the tests of one source file out of a folder's
// program: CTest runs each test file of the folder as a test of its own.
constexpr char test_file_option[] = "--vyr_test_file=";

std::string base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A GoogleTest filter naming every test defined in the file of that name;
// empty where the file defines none.
std::string filter_of_file(const std::string &file_name)
{
    std::string filter;
    const ::testing::UnitTest *unit = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const ::testing::TestSuite *suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const ::testing::TestInfo *test = suite->GetTestInfo(t);
            if (base_name(test->file()) != file_name)
                continue;
            if (!filter.empty())
                filter += ':';
            filter += std::string(test->test_suite_name()) + '.' + test->name();
        }
    }
    return filter;
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets need an application object; CTest runs every test on the offscreen platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A program whose test files were left out of its build would pass.
    if (::testing::UnitTest::GetInstance()->total_test_count() == 0) {
        std::cerr << argv[0] << ": the program holds no test\n";
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], test_file_option, sizeof test_file_option - 1) != 0)
            continue;
        const std::string file_name = argv[i] + sizeof test_file_option - 1;
        const std::string filter = filter_of_file(file_name);
        if (filter.empty()) {
            std::cerr << argv[0] << ": no test is defined in " << file_name << '\n';
            return 1;
        }
        // The tests the environment's filter leaves out (GTEST_FILTER=-A.*:B.c)
        // stay out: a narrow run, such as a mutation sweep's, skips the slow
        // tests that do not reach the code it changes.
        const std::string given = ::testing::GTEST_FLAG(filter);
        const size_t left_out = given.find('-');
        ::testing::GTEST_FLAG(filter) = left_out == std::string::npos ? filter : filter + given.substr(left_out);
    }
    // A program some of whose tests skipped (test data or a tool absent) does
    // not pass as if all had run. A failure wins over a skip, and so does a
    // sanitizer's finding at exit, which replaces the exit code.
    const int result = RUN_ALL_TESTS();
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return skipped_exit_code;
    return result;
}
