/*
 * Writes scalars, texts and sequences to standard output and turns real numbers into text. The
 * vector overloads share one row template, which the nested ones call per row; the two formatters
 * return strings and print nothing.
 */
#include "numerics/print.h"

#include <charconv>
#include <cstdio>
#include <iostream>

namespace tarvo {

namespace {

template <typename T>
void print_row(const std::vector<T>& values) {
    for (const T& v : values) {
        std::cout << v << ' ';
    }
    std::cout << '\n';
}

}  // namespace

void print(const std::string& text) { std::cout << text << std::endl; }

void print(int value) { std::cout << value << std::endl; }

void print(double value) { std::cout << value << std::endl; }

void print(const std::vector<int>& values) { print_row(values); }

void print(const std::vector<double>& values) { print_row(values); }

void print(const std::vector<std::vector<int>>& rows) {
    for (const auto& row : rows) {
        print_row(row);
    }
}

void print(const std::vector<std::vector<double>>& rows) {
    for (const auto& row : rows) {
        print_row(row);
    }
}

void print_node(std::uint64_t node) {
    std::printf("Node %zu\n", static_cast<std::size_t>(node));
}

}  // namespace tarvo

namespace tarvo {

std::string format_fixed(double value) {
    // The largest double takes 309 digits, a point, 6 decimals and perhaps a sign, 317 characters
    // at most.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

}  // namespace tarvo

namespace tarvo {

std::string format_shortest(double value) {
    // Shortest forms need at most 24 characters, as in -2.2250738585072014e-308. to_chars writes
    // no terminating null, so the returned end pointer bounds the string.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace tarvo
