// The _tarvo extension module. pybind11's module macro provides multi-phase
// initialisation (a create and an exec slot) and refuses, with an ImportError,
// an interpreter whose major.minor version differs from the one the module was
// compiled for. The exec step sets the docstring and registers each area.
#include <pybind11/pybind11.h>

#include "bindings/registrations.h"

PYBIND11_MODULE(_tarvo, m) {
    m.doc() = "tarvo: consolidated bindings, a thin wrapper over the native implementation.";
    tarvo::bindings::register_mcmc(m);
    tarvo::bindings::register_results(m);
    tarvo::bindings::register_fit(m);
    tarvo::bindings::register_search(m);
}
