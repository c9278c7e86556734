// The Python class FitResult: a fit's samples with their summaries, the
// coincidence matrix as a numpy array and the samples as a pandas table.
// Instances come only from fit_backend.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/fit_result_native.h"
#include "bindings/registrations.h"
#include "bindings/signal_poll.h"
#include "bindings/result_state.h"
#include "results/query_interrupted.h"
#include "results/pooled_result.h"
#include "results/sample_columns.h"

namespace py = pybind11;

namespace tarvo::bindings {

namespace {

// Converts one native fit result into Python values: the functions here copy its C++ vectors and
// structs into new dicts, lists, numpy arrays or a pandas table, and register_results binds them
// to the class. Queries that can run long go through interruptible, which drops the interpreter
// lock, polls for signals and raises only once the lock is back. The dictionary form and pickling
// share result_state and result_from_state, so both have one layout and one set of checks. Pooling
// works on copies and leaves its inputs unchanged.
py::dict summary_dict(const FitResultNative& result) {
    const FitSummary s = result.summary();
    py::dict d;
    d["num_samples"] = s.num_samples;
    d["mean_num_groups"] = s.mean_num_groups;
    d["var_num_groups"] = s.var_num_groups;
    d["mean_description_length"] = s.mean_description_length;
    d["best_description_length"] = s.best_description_length;
    return d;
}

py::object samples_df(const FitResultNative& result) {
    // sample_id, the columns of the sample column table shown in the table of
    // samples, then node_<i>_group for every node.
    std::vector<const SampleColumn*> shown;
    // Pointers to the selected table entries are gathered first, so that index c below means the
    // same column in `shown` and in `values`.
    for (const SampleColumn& column : kSampleColumns) {
        if (column.in_samples_table) {
            shown.push_back(&column);
        }
    }
    py::list sample_ids;
    // Sizing the vector by count builds a separate empty Python list per column. Filling it with
    // copies of one py::list would make all columns share a single list, because copying a
    // py::list copies only the reference.
    std::vector<py::list> values(shown.size());
    std::vector<py::list> groups(static_cast<std::size_t>(result.num_nodes));
    // Each sample appends exactly one value to every list, so all columns end with samples.size()
    // entries, the equal lengths a DataFrame needs.
    for (std::size_t id = 0; id < result.samples.size(); ++id) {
        const SampleState& s = result.samples[id];
        sample_ids.append(id);
        for (std::size_t c = 0; c < shown.size(); ++c) {
            // A table entry reaches its field through one of two member pointers: `whole` for an
            // integer field, or `real` when `whole` is null. Integers are thus appended as Python
            // ints and keep an integer column type.
            if (shown[c]->whole != nullptr) {
                values[c].append(s.*(shown[c]->whole));
            } else {
                values[c].append(s.*(shown[c]->real));
            }
        }
        // Labels are transposed here: a sample holds one label per node, while the table wants one
        // column per node. Every partition must hold at least num_nodes labels, since the index is
        // not checked.
        for (int i = 0; i < result.num_nodes; ++i) {
            groups[i].append(s.partition[i]);
        }
    }
    // A Python dict keeps insertion order, and pandas takes its column order from it, so the order
    // of these insertions is the order of the table's columns. With two nodes the last ones are
    // node_0_group and node_1_group.
    py::dict table;
    table["sample_id"] = sample_ids;
    for (std::size_t c = 0; c < shown.size(); ++c) {
        table[shown[c]->name] = values[c];
    }
    for (int i = 0; i < result.num_nodes; ++i) {
        table[py::str("node_" + std::to_string(i) + "_group")] = groups[i];
    }
    // pandas is imported at the call, so loading this module does not need it.
    return py::module_::import("pandas").attr("DataFrame")(table);
}

// (name, "int" or "float", shown in samples_df) for every column of the
// sample column table, in its order.
py::list sample_column_list() {
    py::list columns;
    for (const SampleColumn& column : kSampleColumns) {
        // The type name follows the same test on `whole` that samples_df and the state functions
        // use to choose a field, so the list agrees with the arrays they produce.
        columns.append(py::make_tuple(column.name, column.whole != nullptr ? "int" : "float",
                                      column.in_samples_table));
    }
    return columns;
}

// The parts come as pointers because pybind11 passes None as a null pointer, which a reference
// parameter could not express. Each part is copied before pooling, so the caller's results stay
// usable. The unique_ptr hands the new object to Python, which then owns it.
std::unique_ptr<FitResultNative> pool(const std::vector<const FitResultNative*>& parts) {
    std::vector<FitResult> copies;
    copies.reserve(parts.size());
    for (const FitResultNative* part : parts) {
        if (part == nullptr) {
            throw py::type_error("pool_results takes FitResult objects, not None");
        }
        copies.push_back(*part);
    }
    return std::make_unique<FitResultNative>(pooled_result(std::move(copies)));
}

// The native matrix is one flat vector that must hold exactly n * n values, since the copy runs to
// its end. numpy's default layout is row by row: for n = 3, the entry at row 1, column 2 is value
// 1 * 3 + 2 = 5.
py::array_t<double> coincidence_array(const FitResultNative& result) {
    const std::vector<double> values = result.coincidence_matrix();
    const auto n = static_cast<py::ssize_t>(result.num_nodes);
    py::array_t<double> array({n, n});
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// Copies into a buffer the numpy array owns, so the vector may go out of scope afterwards. An
// empty vector gives an array of length 0 that still has the element type of T.
template <typename T>
py::array_t<T> to_array(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// int32 (C, N): the starting partition of every chain that kept a start.
py::array_t<int> start_partitions(const FitResultNative& result) {
    const auto n = static_cast<py::ssize_t>(result.num_nodes);
    py::array_t<int> array({static_cast<py::ssize_t>(result.starts.size()), n});
    // std::copy returns the position after the last label written, so the rows land end to end:
    // with 3 nodes, the second start begins at offset 3. This needs num_nodes labels in every
    // start. Without starts the shape is (0, N).
    int* labels = array.mutable_data();
    for (const SampleState& start : result.starts) {
        labels = std::copy(start.partition.begin(), start.partition.end(), labels);
    }
    return array;
}

// The member pointer selects the field and also fixes T, so an int field gives an integer array
// and a double field a float64 one. Values follow the order of result.starts, so entry k belongs
// to row k of start_partitions.
template <typename T>
py::array_t<T> start_field(const FitResultNative& result, T SampleState::*field) {
    std::vector<T> values;
    values.reserve(result.starts.size());
    for (const SampleState& start : result.starts) {
        values.push_back(start.*field);
    }
    return to_array(values);
}

// query(should_stop) run without the interpreter lock: `should_stop` takes
// the lock briefly to run Python's signal handlers, and what a handler raises
// (KeyboardInterrupt on Ctrl-C) is raised here once the query has stopped.
template <typename Query>
auto interruptible(Query&& query) {
    // Declared outside the block below, because the Python exception stored in it must outlive the
    // released lock and be thrown after the lock is taken again.
    std::optional<py::error_already_set> interruption;
    // The call inside decltype is never run; it only names the query's return type. The optional
    // stays empty when the query stops early and spares that type a default constructor.
    std::optional<decltype(query(std::function<bool()>{}))> answer;
    {
        // From here to the end of the block the query must not touch a Python object. The
        // destructor takes the lock back on each way out, including any other exception the query
        // throws, so pybind11 translates that one with the lock held.
        py::gil_scoped_release release;
        const std::function<bool()> signalled = signal_poll(interruption);
        try {
            answer.emplace(query(signalled));
        } catch (const QueryInterrupted&) {
            // Raised below, with the interpreter lock held again.
        }
    }
    // Tested before the answer: if a signal handler raised just as the query finished, the
    // exception wins and the answer is dropped.
    if (interruption.has_value()) {
        throw std::move(*interruption);
    }
    // Reached when the query stopped without a Python exception being stored. It keeps the
    // dereference below from reading an empty optional.
    if (!answer.has_value()) {
        throw std::runtime_error("the query was interrupted");
    }
    return std::move(*answer);
}

py::tuple coincidence_pairs(const FitResultNative& result, double min_share,
                            std::size_t max_pairs) {
    // The lambda may capture by reference because interruptible runs it to completion before
    // returning. The numpy arrays are built only afterwards, when the interpreter lock is held
    // again.
    const CoincidencePairs pairs = interruptible([&](const std::function<bool()>& should_stop) {
        return result.coincidence_pairs(min_share, max_pairs, should_stop);
    });
    return py::make_tuple(to_array(pairs.first), to_array(pairs.second), to_array(pairs.share));
}

py::array_t<double> co_membership_entropy(const FitResultNative& result) {
    // to_array creates a Python object, so it wraps the call from outside: its argument is
    // complete, and the lock regained, before it starts.
    return to_array(interruptible([&](const std::function<bool()>& should_stop) {
        return result.co_membership_entropy(should_stop);
    }));
}

// "vi" or "binder", as the Python API names the losses.
PartitionLoss loss_named(const std::string& name) {
    // Names match exactly, case included: 'VI' falls through to the ValueError.
    if (name == "vi") {
        return PartitionLoss::variation_of_information;
    }
    if (name == "binder") {
        return PartitionLoss::binder;
    }
    throw py::value_error("loss must be 'vi' or 'binder', got '" + name + "'");
}

py::tuple point_estimate(const FitResultNative& result, const std::string& loss,
                         int sample_starts, int random_starts, std::uint32_t seed,
                         int max_sweeps, int max_groups, double singleton_share) {
    if (max_groups < 0) {
        throw py::value_error("max_groups must be 0 (any number) or positive, got " +
                              std::to_string(max_groups));
    }
    // Written as a negated range test so that NaN is refused as well: both comparisons with NaN
    // are false, and the negation turns that into an error. Testing for < 0 or > 1 would let NaN
    // through.
    if (!(singleton_share >= 0.0 && singleton_share <= 1.0)) {
        throw py::value_error("singleton_share must lie in [0, 1], got " +
                              std::to_string(singleton_share));
    }
    PointEstimateSettings settings;
    // An unknown loss name raises here, before the lock is released and any search begins.
    settings.loss = loss_named(loss);
    settings.sample_starts = sample_starts;
    settings.random_starts = random_starts;
    settings.seed = seed;
    settings.max_sweeps = max_sweeps;
    settings.max_groups = max_groups;
    settings.singleton_share = singleton_share;
    // The settings hold only converted C++ values, so the search can read them without the
    // interpreter lock.
    const PointEstimate found = interruptible([&](const std::function<bool()>& should_stop) {
        return result.point_estimate(settings, should_stop);
    });
    return py::make_tuple(found.partition, found.expected_loss, found.unconstrained_loss);
}

py::array_t<double> edge_scores_array(const FitResultNative& result,
                                      const std::vector<int>& first,
                                      const std::vector<int>& second) {
    // The two vectors are read as pairs by position: first = [0, 2] with second = [1, 3] scores
    // the pairs (0, 1) and (2, 3), in that order. The call does not go through interruptible, so
    // it keeps the interpreter lock while it runs.
    return to_array(result.edge_scores(first, second));
}

}  // namespace

void register_results(py::module_& m) {
    // No py::init is bound, so calling the class from Python raises TypeError. Its objects come
    // from functions that return one, from from_state or from unpickling.
    py::class_<FitResultNative>(m, "FitResult", R"doc(
The samples of a fit and their summaries. Returned by fit_backend and
pool_results; not built directly. Pickles by its state (see state()).
)doc")
        .def_property_readonly("mdl_value", &FitResultNative::mdl_value,
                               "Smallest description length of any sample (NaN without samples).")
        .def_property_readonly("mdl_partition", &FitResultNative::mdl_partition,
                               "Partition of the minimum-description-length sample.")
        .def_property_readonly(
            "start_partitions", &start_partitions,
            "int32 array (chains, N): each chain's partition before its first sweep, in chain "
            "order (a chain stopped before it was built has none).")
        .def_property_readonly(
            "start_description_lengths",
            [](const FitResultNative& result) {
                return start_field(result, &SampleState::description_length);
            },
            "float64 array: the description length of each chain's start, as start_partitions.")
        .def_property_readonly(
            "start_chain_ids",
            [](const FitResultNative& result) { return start_field(result, &SampleState::chain_id); },
            "int32 array: the chain of each start, as start_partitions.")
        .def_property_readonly(
            "move_statistics",
            [](const FitResultNative& result) {
                // The same function builds the 'move_columns' entry of a saved state, so a change
                // to its columns changes this property and the state format together.
                return move_statistics_columns(result.move_statistics);
            },
            R"doc(What each move kind that joined a chain's sweeps did in that chain, as columns
of one row per chain and kind: chain_id (int32 array), move (list of names),
seconds (float64 array), proposed and accepted (int64 arrays: the proposals
the sweeps drew and those that changed the state). Chain by chain, the kinds
in the order a sweep draws them; empty for results saved before chains kept
them.)doc")
        .def_property_readonly(
            "lowest_description_length",
            [](const FitResultNative& result) {
                // The state pointer is null when there is neither a sample nor a start, so it is
                // tested before it is followed, and NaN stands for the missing value.
                const LowestState lowest = result.lowest_state();
                return lowest.state == nullptr ? std::numeric_limits<double>::quiet_NaN()
                                               : lowest.state->description_length;
            },
            R"doc(Smallest description length over the samples and the chains' starts (a
sample wins a tie, NaN never wins over a number; NaN with neither).)doc")
        .def_property_readonly(
            "lowest_partition",
            [](const FitResultNative& result) {
                // Both arms of the conditional are vectors by value, so the partition is copied
                // and the returned value does not refer into the result.
                const LowestState lowest = result.lowest_state();
                return lowest.state == nullptr ? std::vector<int>{} : lowest.state->partition;
            },
            "Partition of the state of lowest_description_length (empty with neither).")
        .def_property_readonly(
            "lowest_parameters",
            [](const FitResultNative& result) {
                py::dict parameters;
                // Only the pointer is kept from the temporary that lowest_state returns, so it
                // must point at a state held by the result itself and not by that temporary.
                const SampleState* lowest = result.lowest_state().state;
                if (lowest != nullptr) {
                    parameters["density_in"] = lowest->density_in;
                    parameters["density_out"] = lowest->density_out;
                    parameters["variation_in"] = lowest->variation_in;
                    parameters["variation_out"] = lowest->variation_out;
                    parameters["degree_correction"] = lowest->degree_correction;
                }
                return parameters;
            },
            "Parameters of the state of lowest_description_length (empty with neither).")
        .def_property_readonly(
            "lowest_is_start",
            [](const FitResultNative& result) { return result.lowest_state().is_start; },
            "True when the state of lowest_description_length is a chain's start.")
        .def_property_readonly("summary", &summary_dict,
                               "Number of samples, mean and variance of the number of groups, "
                               "mean and best description length.")
        .def("require_samples", &FitResultNative::require_samples, py::arg("what"),
             R"doc(Raises ValueError naming `what` when the result holds no samples (a fit
stopped before its chains kept any), so that no query answers as if certain.)doc")
        .def("samples_df", &samples_df,
             "All samples as a pandas DataFrame: one row per sample, parameters, terms and the "
             "group of every node (node_<i>_group).")
        .def("consensus_partition",
             [](const FitResultNative& result) {
                 return interruptible([&](const std::function<bool()>& should_stop) {
                     return result.consensus_partition(should_stop);
                 });
             },
             "The sampled partition with the smallest Binder loss against all samples (exact "
             "costs; the first on a tie), in O(S^2 N) time without an N x N matrix. Stops on "
             "Ctrl-C.")
        .def("point_estimate", &point_estimate, py::arg("loss") = "vi",
             py::arg("sample_starts") = 4, py::arg("random_starts") = 4, py::arg("seed") = 0,
             py::arg("max_sweeps") = 100, py::arg("max_groups") = 0,
             py::arg("singleton_share") = 0.0, R"doc(
The partition of least expected loss ('vi': variation of information in bits,
'binder': Binder's loss as the share of pairs of nodes) against the samples,
found by SALSO's randomised greedy search over all partitions from the
lowest-description-length state, all nodes together, sample_starts samples
spread evenly and random_starts random sequential allocations, each start
stopping after max_sweeps sweeps at most, with at most max_groups groups
(0: any number; starts with more are merged down, two groups at a time, where
that adds least to the loss), and a node alone only where it is alone in at
least singleton_share of the samples (0: anywhere). Returns (labels,
expected_loss, unconstrained_loss), the labels numbered by first appearance,
unconstrained_loss the least expected loss the search reaches from the
estimate without the rule on single nodes; the same seed gives the same
answer. Stops on Ctrl-C.
)doc")
        .def(
            "expected_loss",
            [](const FitResultNative& result, const std::vector<int>& partition,
               const std::string& loss) { return result.expected_loss(partition, loss_named(loss)); },
            py::arg("partition"), py::arg("loss") = "vi",
            "The mean loss ('vi' or 'binder', as point_estimate) of a partition (one label "
            "per node) against the samples.")
        .def("coincidence_matrix", &coincidence_array,
             "N x N float64 array: the fraction of samples that put nodes i and j in one group.")
        .def("coincidence_pairs", &coincidence_pairs, py::arg("min_share"),
             py::arg("max_pairs") = std::numeric_limits<std::size_t>::max(),
             R"doc(The coincidence matrix in sparse form, without building it: the pairs
i < j of nodes that at least min_share (in (0, 1]) of the samples put in one
group, as three arrays (i, j, share), sorted by i, then j. Raises ValueError
as soon as more than max_pairs pairs qualify, and stops on Ctrl-C.)doc")
        .def("co_membership_entropy", &co_membership_entropy,
             R"doc(float64 (N,): per node, the mean over the other nodes of the binary
entropy, in bits, of the share of samples that put the two in one group;
streamed without a list of pairs. Stops on Ctrl-C.)doc")
        .def("log_posterior_predictive", &FitResultNative::log_posterior_predictive,
             py::arg("test_edges"), py::arg("f") = py::none(),
             "Log posterior predictive probability of held-out (u, v, weight) edges, averaged "
             "over the samples; f scales the expected test weight (default: derived from the "
             "first sample, which needs store_posterior_predictive_data=True).")
        .def("edge_scores", &edge_scores_array, py::arg("first"), py::arg("second"),
             R"doc(
For link prediction: the log posterior predictive of one unit of weight
between nodes first[i] and second[i] (distinct node indices), for every i:
the score log_posterior_predictive gives the single test edge
(first[i], second[i], 1), computed for all pairs and samples at once.
Needs store_posterior_predictive_data=True. Returns a float64 array.
)doc")
        .def("state", [](const FitResultNative& result) { return result_state(result); }, R"doc(
The whole result as a dictionary of plain values and numpy arrays:
format_version, num_nodes, training_degrees (N,), columns {name: (S,) array}
for every column of SAMPLE_COLUMNS, partitions (S, N), block_groups (S,) (the
number of groups whose counts a sample kept, 0 for none), node_counts and
edge_counts (every sample's counts, B and B x B row-major, end to end), and
start_columns and start_partitions (C,) and (C, N), each chain's start in the
form of the samples (a state without them reads as a result without starts),
and move_columns, the columns of move_statistics (a state without them reads
as a result without move statistics).
)doc")
        .def_static(
            "from_state", [](const py::dict& state) {
                // result_from_state makes all its checks before it returns, so Python receives
                // either a complete result or an exception. The unique_ptr passes ownership to
                // Python.
                return std::make_unique<FitResultNative>(result_from_state(state));
            },
            py::arg("state"), R"doc(
The result whose state() is `state`. Raises ValueError for an inconsistent
state and for one of a later format version than this module reads.
)doc")
        .def(py::pickle(
            [](const FitResultNative& result) { return result_state(result); },
            [](const py::dict& state) {
                // Unpickling reads through the same function as from_state, so a pickle of another
                // format version or with inconsistent entries meets the same errors.
                return std::make_unique<FitResultNative>(result_from_state(state));
            }));
    // Built once, when the module is loaded, from the table that also drives samples_df and the
    // saved columns.
    m.attr("SAMPLE_COLUMNS") = sample_column_list();
    // The number result_state writes as format_version and the highest one result_from_state
    // accepts.
    m.attr("RESULT_STATE_VERSION") = kResultStateVersion;
    m.def("pool_results", &pool, py::arg("results"), R"doc(
One FitResult holding the samples, the chains' starts and their move
statistics of every result in order, the chains of each renumbered to follow
those of the results before it, and the training degrees they share. Chain c
run as chain 0 with seed + c pools to the result of the one fit. Raises
ValueError when the results describe different graphs.
)doc");
}

}  // namespace tarvo::bindings
