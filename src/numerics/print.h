#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

// Diagnostic output on standard output. Callers print only while `verbose`
// is set (see switches.h). Scalars and texts end their line and flush;
// sequences write every element followed by one space and end with a newline
// without flushing.
void print(const std::string& text);
void print(int value);
void print(double value);
void print(const std::vector<int>& values);
void print(const std::vector<double>& values);
void print(const std::vector<std::vector<int>>& rows);
void print(const std::vector<std::vector<double>>& rows);

// "Node <n>\n".
void print_node(std::uint64_t node);

}  // namespace tarvo

namespace tarvo {

// A real number as printf's "%f" writes it (six digits after the point).
std::string format_fixed(double value);

// The shortest text that reads back as exactly `value` (for messages that
// quote a caller's number).
std::string format_shortest(double value);

}  // namespace tarvo
