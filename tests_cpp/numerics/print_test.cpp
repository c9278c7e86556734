/*
 * Captures what print and print_node send to standard output and compares it with the exact text,
 * then checks format_fixed on returned strings. Rows put a space after each element, the last one
 * included, and then end the line. Doubles appear with six significant digits in print but with
 * six decimals in format_fixed.
 */
#include "numerics/print.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

using tarvo::print;
using tarvo::print_node;

// Standard output written by `write`, including what still sits in the C++
// or C stream buffers.
std::string captured_stdout(const std::function<void()>& write) {
    testing::internal::CaptureStdout();
    write();
    // The capture sees only what has reached the file descriptor, so both buffers are emptied
    // before it is read. std::cout goes first because its characters may pass through the buffer
    // of stdout, which fflush then empties.
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Print, WritesExpectedText) {
    const struct {
        const char* id;
        // The call is stored rather than made here, so that its output appears while the capture
        // is running.
        std::function<void()> write;
        const char* expected;
    } cases[] = {
        {"text", [] { print(std::string("sweep done")); }, "sweep done\n"},
        {"empty_text", [] { print(std::string()); }, "\n"},
        {"int", [] { print(-42); }, "-42\n"},
        {"double_six_digits", [] { print(3.14159265358979); }, "3.14159\n"},
        {"double_integral", [] { print(2.0); }, "2\n"},
        {"double_small", [] { print(1.25e-7); }, "1.25e-07\n"},
        {"double_large", [] { print(123456789.0); }, "1.23457e+08\n"},
        {"int_row", [] { print(std::vector<int>{1, 2}); }, "1 2 \n"},
        {"empty_int_row", [] { print(std::vector<int>{}); }, "\n"},
        {"double_row", [] { print(std::vector<double>{0.5, 1.0 / 3.0}); }, "0.5 0.333333 \n"},
        {"empty_double_row", [] { print(std::vector<double>{}); }, "\n"},
        {"int_matrix", [] { print(std::vector<std::vector<int>>{{1, 2}, {}, {3}}); },
         "1 2 \n\n3 \n"},
        {"empty_int_matrix", [] { print(std::vector<std::vector<int>>{}); }, ""},
        {"double_matrix", [] { print(std::vector<std::vector<double>>{{0.25}, {1e10, -1.0}}); },
         "0.25 \n1e+10 -1 \n"},
        {"empty_double_matrix", [] { print(std::vector<std::vector<double>>{}); }, ""},
        {"node", [] { print_node(7); }, "Node 7\n"},
        {"largest_node", [] { print_node(UINT64_MAX); }, "Node 18446744073709551615\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // An empty row still prints its newline, so {{1, 2}, {}, {3}} has a blank line in the
        // middle, while a matrix with no rows prints nothing at all.
        EXPECT_EQ(captured_stdout(c.write), c.expected);
    }
}

// print_node goes through C formatted output while the other overloads use
// std::cout; interleaved they still come out in program order.
TEST(Print, NodeAndStreamOutputKeepTheirOrder) {
    // All four calls run inside a single capture; separate captures would flush between them and
    // hide a change of order.
    const std::string out = captured_stdout([] {
        print(std::string("a"));
        print_node(1);
        print(std::vector<int>{2});
        print_node(3);
    });
    EXPECT_EQ(out, "a\nNode 1\n2 \nNode 3\n");
}

TEST(FormatFixed, SixDigitsAfterThePoint) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.0, "0.000000"},
        {0.5, "0.500000"},
        {2.0 / 3.0, "0.666667"},
        {-1234.5, "-1234.500000"},
        {1e-7, "0.000000"},
        {1e20, "100000000000000000000.000000"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The last decimal is rounded, not cut: 2/3 ends in 7, and 1e-7 becomes 0.000000. Large
        // values are written out in full, without an exponent.
        EXPECT_EQ(tarvo::format_fixed(c.value), c.expected);
    }
    // The widest finite value: 309 integer digits, the point and six decimals.
    const std::string widest = tarvo::format_fixed(-DBL_MAX);
    // That makes 317 characters with the minus sign, so a fixed buffer for the text needs at least
    // 318 with the terminating zero.
    EXPECT_EQ(widest.size(), 1u + 309u + 7u);
    EXPECT_EQ(widest.substr(widest.size() - 7), ".000000");
}

}  // namespace
