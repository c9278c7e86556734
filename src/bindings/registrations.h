#pragma once

#include <pybind11/pybind11.h>

namespace tarvo::bindings {

// Each registers one area of the module, in the order the module calls them.
void register_mcmc(pybind11::module_& m);
void register_results(pybind11::module_& m);
void register_fit(pybind11::module_& m);
void register_search(pybind11::module_& m);

}  // namespace tarvo::bindings
