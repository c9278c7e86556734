// The module function minimize_backend: the description-length search.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/registrations.h"
#include "bindings/search_result_dicts.h"
#include "bindings/signal_poll.h"
#include "fit/minimize_backend.h"

namespace py = pybind11;

namespace tarvo::bindings {

namespace {

// Runs the description-length search for one Python call: the converted arguments fill a
// SearchOptions, the search runs without the interpreter lock, and what it finds comes back as a
// dict. Two callbacks tie the running search to Python, one polling for signals and one reporting
// progress. They share `failure`, which holds a Python exception until the lock is held again and
// it can be raised. The search also fills by_restarts through a pointer, which adds a second entry
// to the dict.
py::dict minimize(int num_nodes, const std::vector<Edge>& edges, const std::string& model,
                  bool degree_correction, int seed, int num_groups, const py::object& progress,
                  const std::string& weight_model, const std::vector<std::vector<int>>& starts,
                  int threads, int restarts, const std::vector<int>& first_level, int levels,
                  const py::object& earlier, int regroup_rounds) {
    SearchOptions options;
    // Reads a Python object, so it has to happen here, while the interpreter lock is still held.
    options.earlier = restarts_found_from(earlier, "earlier");
    options.seed = seed;
    options.num_groups = num_groups;
    options.starts = starts;
    options.first_level = first_level;
    options.levels = levels;
    options.threads = threads;
    options.restarts = restarts;
    options.regroup_rounds = regroup_rounds;
    // These three outlive the block below: they carry the exception and the results from the part
    // without the lock to the part that may build Python objects.
    std::optional<py::error_already_set> failure;
    std::optional<SearchResult> found;
    RestartsFound by_restarts;
    {
        // The arguments are converted; the search touches no Python object,
        // and the waiting thread takes the lock briefly for signals and the
        // progress callback.
        py::gil_scoped_release release;
        // A raising progress callback stops the search too.
        const auto signalled = signal_poll(failure);
        const auto report = [&failure, &progress](int groups, double best) {
            // The search calls this without the lock, so it is taken before `progress` or the
            // stored exception is looked at. Once a failure is stored, progress is not called
            // again, so a later report cannot replace the first exception.
            py::gil_scoped_acquire acquire;
            if (progress.is_none() || failure.has_value()) {
                return;
            }
            try {
                progress(groups, best);
            } catch (py::error_already_set& error) {
                // The exception is stored rather than left to travel up through the search, which
                // runs without the lock.
                failure.emplace(std::move(error));
            }
        };
        try {
            // `options` is moved from here and must not be read afterwards.
            found.emplace(minimize_backend(num_nodes, edges, model, degree_correction,
                                           weight_model, std::move(options), signalled, report,
                                           &by_restarts));
        } catch (const SearchInterrupted&) {
            // Raised below, with the interpreter lock held again.
        }
    }
    // Comes before the test of `found`: if progress raises on a last report and the search still
    // completes, the caller gets the exception and not the result.
    if (failure.has_value()) {
        throw std::move(*failure);
    }
    if (!found.has_value()) {
        throw std::runtime_error("the search was interrupted");
    }
    py::dict out = found_dict(*found);
    // The key exists only when at least one restart was recorded, so Python code must test for it
    // before reading it.
    if (by_restarts.restarts > 0) {
        out["restarts_found"] = restarts_found_dict(by_restarts);
    }
    return out;
}

}  // namespace

void register_search(py::module_& m) {
    // pybind11 matches these arguments to the parameters of minimize by position, not by name, so
    // a new parameter has to go in at the same place in both lists.
    m.def("minimize_backend", &minimize, py::arg("num_nodes"), py::arg("edges"),
          py::arg("model") = "tarvo", py::arg("degree_correction") = true, py::arg("seed") = 0,
          py::arg("num_groups") = 0, py::arg("progress") = py::none(),
          py::arg("weight_model") = "counts", py::arg("starts") = std::vector<std::vector<int>>{},
          py::arg("threads") = 1, py::arg("restarts") = 0,
          py::arg("first_level") = std::vector<int>{}, py::arg("levels") = 0,
          py::arg("earlier") = py::none(), py::arg("regroup_rounds") = -1, R"doc(
Find the partition and parameters of smallest description length.

Agglomerative multilevel search from one group per node: merges scored by their
change of description length, greedy node refinement and parameter fits at each
level, and a golden-section search over the number of groups (num_groups > 0
fixes it). Deterministic for a seed. progress, when given, is called about every
100 ms with the number of groups of the current level and the best description
length so far. weight_model reads the weights as fit_backend does. starts are
partitions (a label in [0, num_nodes) per node) that each seed one more search,
which refines the start and merges down from its groups; the shortest result
of all is kept. The searches from derived seeds and from the starts run on up
to threads threads (at least 1); the result is the same for any number.
restarts sets how many searches from derived seeds run (0: as many as the
size of the graph suggests); the first k are the same for any larger number.
first_level, a partition like a start, is where the searches from derived
seeds begin instead of one group per node. levels > 0 stops the search after
that many levels of merges (each to about half the groups) and returns the
last level as it stands, for other searches of the same graph to begin from
(first_level): no restarts, starts, bracket or polishing. Returns a
dict with the partition (groups numbered in order of first use), num_groups,
description_length (nats, with the weights' covariate term) and the
parameters, and (unless levels > 0) "restarts_found": the same for the
shortest result of the searches from derived seeds alone, with their number
as "restarts". Given as earlier to a call with the same arguments but more
restarts (or other starts), it spares that call the restarts it covers, with
the same result; one with more restarts than the call makes is ignored.
regroup_rounds caps the rounds that regroup a group and a neighbouring one
after each search of a graph of up to 500 nodes (-1: as many as the search
makes, 0: none, for a quick first look); "restarts_found" holds the number
the restarts made ("regroup_rounds"), and a call that would make another
number ignores it as earlier.
)doc");
}

}  // namespace tarvo::bindings
