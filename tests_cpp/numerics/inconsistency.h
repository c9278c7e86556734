#pragma once

#include <regex>
#include <string>

#include "numerics/inconsistent_state.h"

namespace tarvo_test {

// The message of the InconsistentState that `call` throws, or a note that it
// threw none.
template <typename Call>
std::string inconsistency_message(Call&& call) {
    try {
        call();
    } catch (const tarvo::InconsistentState& failure) {
        return failure.what();
    }
    return "(no InconsistentState thrown)";
}

// Whether `message` contains a match of the ECMAScript pattern.
inline bool mentions(const std::string& message, const std::string& pattern) {
    return std::regex_search(message, std::regex(pattern));
}

}  // namespace tarvo_test
