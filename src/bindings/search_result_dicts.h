#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "search/minimize.h"

namespace tarvo::bindings {

// A search result as the dict minimize_backend returns: partition,
// num_groups, description_length and the parameters.
pybind11::dict found_dict(const SearchResult& found);

// The "restarts_found" dict of minimize_backend: the same with "restarts".
pybind11::dict restarts_found_dict(const RestartsFound& found);

// Reads back a "restarts_found" dict passed as `argument` (None: none, with
// restarts 0). Raises TypeError or ValueError for anything else; the
// partition itself is checked by check_restarts_found.
RestartsFound restarts_found_from(const pybind11::object& value, const std::string& argument);

}  // namespace tarvo::bindings
