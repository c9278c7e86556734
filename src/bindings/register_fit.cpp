// The module functions fit_backend and log_posterior_predictive_at_point.
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/fit_result_native.h"
#include "bindings/registrations.h"
#include "bindings/search_result_dicts.h"
#include "bindings/signal_poll.h"
#include "fit/chain_runner.h"
#include "fit/fit_backend.h"
#include "results/sample_columns.h"

namespace py = pybind11;

namespace tarvo::bindings {

namespace {

// The columns of the table of samples (but chain_id) of every chain's stored
// samples, each an array shaped (chains, samples per chain): the first
// samples of each chain, as many as the shortest holds (the chains wait at
// the gate with equally many).
py::dict stored_columns(const std::vector<const std::vector<SampleState>*>& stored) {
    // pybind11 measures array shapes in the signed type py::ssize_t, so sizes are converted here
    // and the loops below count in that type, going back to size_t where a vector is indexed.
    const auto chains = static_cast<py::ssize_t>(stored.size());
    // The emptiness test comes first because front() on an empty vector is undefined; with no
    // chains the columns are shaped (0, 0). Chains holding 5, 4 and 6 samples give a length of 4,
    // so each column is shaped (3, 4) and the surplus samples are left out rather than padded.
    std::size_t shortest = stored.empty() ? 0 : stored.front()->size();
    for (const std::vector<SampleState>* samples : stored) {
        shortest = std::min(shortest, samples->size());
    }
    const auto length = static_cast<py::ssize_t>(shortest);
    py::dict columns;
    for (const SampleColumn& column : kSampleColumns) {
        // Row c of each array is filled from stored[c], so the row index already tells the chains
        // apart. The comparison is between pointers to members and reads no sample.
        if (!column.in_samples_table || column.whole == &SampleState::chain_id) {
            continue;
        }
        // A fresh array per column, allocated without being zeroed; the two loops below write all
        // its cells before it is handed over.
        py::array_t<double> values({chains, length});
        // The unchecked view skips bounds tests on each access. That holds because c stays below
        // chains and k below the shortest chain's length, which also keeps samples[k] in range.
        auto cells = values.mutable_unchecked<2>();
        for (py::ssize_t c = 0; c < chains; ++c) {
            const std::vector<SampleState>& samples = *stored[static_cast<std::size_t>(c)];
            for (py::ssize_t k = 0; k < length; ++k) {
                const SampleState& sample = samples[static_cast<std::size_t>(k)];
                // A column is read through one of two pointers to members: real when it is set,
                // otherwise whole. Whole numbers are widened to double, so Python receives
                // floating-point arrays for both kinds.
                cells(c, k) = column.real != nullptr ? sample.*column.real
                                                     : static_cast<double>(sample.*column.whole);
            }
        }
        // Moving passes on the reference to the array, so the sample data is not copied a second
        // time.
        columns[column.name] = std::move(values);
    }
    return columns;
}

// The plan a rule returned: None or 0 samples to end, else (more_samples,
// sweeps, halve_stored).
RoundPlan round_plan(const py::object& returned) {
    if (returned.is_none()) {
        return {};
    }
    // The cast accepts a sequence of three items, so the list [50, 2, True] works like the tuple.
    // A wrong length or a fractional count such as 2.5 throws cast_error, which run_fit's hook
    // turns into a TypeError.
    const auto plan = returned.cast<std::tuple<int, int, bool>>();
    // The braces fill the plan by position, so the tuple's order and the order of RoundPlan's
    // members must stay in step: (50, 2, true) asks for 50 more samples at 2 sweeps each, after
    // halving.
    return {std::get<0>(plan), std::get<1>(plan), std::get<2>(plan)};
}

// Runs the fit with the interpreter lock released and turns its outcome into a returned result or
// a Python exception. The hooks put into request refer to locals of this function and to the two
// callables, so the request must not be run again after the return.
std::unique_ptr<FitResultNative> run_fit(int num_nodes, const std::vector<Edge>& edges,
                                         FitRequest& request, const py::object& progress,
                                         const py::object& next_round) {
    // Set when a Python signal handler raised (KeyboardInterrupt on Ctrl-C)
    // or the progress callable or the rule of the rounds raised.
    std::optional<py::error_already_set> interruption;
    // Filled inside the block that runs without the lock and read after it. It stays empty when
    // fit_backend throws, which the last test before the return relies on.
    std::optional<FitResult> result;
    if (!next_round.is_none()) {
        // Called on this thread between rounds, with the chains waiting.
        request.next_round = [&next_round, &interruption](
                                 const std::vector<const std::vector<SampleState>*>& stored) {
            // fit_backend runs with the lock released, so the hook must take it back before it
            // builds arrays or calls Python. The lock is given up again on leaving, by a throw as
            // well.
            py::gil_scoped_acquire acquire;
            // Once a signal handler or the progress callable has raised, the rule is not asked
            // again: the first exception is kept and the fit is stopped.
            if (interruption.has_value()) {
                throw FitInterrupted();
            }
            try {
                // Building the columns, calling the rule and converting its answer share one try
                // block, so an answer of the wrong form is handled here too and does not unwind
                // the native run as a cast_error.
                return round_plan(next_round(stored_columns(stored)));
            } catch (py::error_already_set& error) {
                // The Python exception is parked in interruption while FitInterrupted unwinds the
                // native code; the catch below knows that type, and the parked exception is raised
                // once the lock is held again.
                interruption.emplace(std::move(error));
                throw FitInterrupted();
            } catch (const py::cast_error&) {
                // A failed cast leaves no Python error set. The TypeError has to be set first,
                // because the default constructor of error_already_set, called by the empty
                // emplace, takes over the error that is pending.
                PyErr_SetString(PyExc_TypeError, "next_round must return None or (more_samples, "
                                                 "sweeps, halve_stored)");
                interruption.emplace();
                throw FitInterrupted();
            }
        };
    }
    if (!progress.is_none()) {
        // Called on this thread while it waits for the chains; what the
        // callable raises stops the fit and is raised again below.
        request.progress = [&progress, &interruption](int warmup_done, int warmup_total,
                                                      int sampling_done, int sampling_total) {
            // As in the other hook, the lock is needed for the call and for moving or destroying
            // Python objects here.
            py::gil_scoped_acquire acquire;
            if (interruption.has_value()) {
                return;  // stopping already; leave the display where it stands
            }
            try {
                progress(warmup_done, warmup_total, sampling_done, sampling_total);
            } catch (py::error_already_set& error) {
                // Parked in the same slot that next_round uses, so the code after the run has one
                // place to look whichever callable raised.
                interruption.emplace(std::move(error));
                throw FitInterrupted();
            }
        };
    }
    // The samples recorded before the stop, and the failure that stopped the
    // fit if a chain failed.
    std::shared_ptr<const FitResult> partial_result;
    // An empty string means that no chain reported a failure; the test after the run depends on
    // this.
    std::string failure;
    {
        // The arguments are converted; the native run touches no Python
        // object except to run signal handlers, with the lock taken briefly.
        py::gil_scoped_release release;
        // The poll is given the same interruption slot as the hooks, so an exception from a signal
        // handler takes the same way out. The slot lives outside this block and is therefore
        // destroyed with the lock held.
        const auto signalled = signal_poll(interruption);
        // Other C++ exceptions are let through: leaving the block takes the lock back, and
        // pybind11 then translates them, for instance std::invalid_argument to ValueError.
        try {
            result.emplace(fit_backend(num_nodes, edges, request, signalled));
        } catch (const FitInterrupted& stopped) {
            // Raised below, with the interpreter lock held again.
            partial_result = stopped.partial_result;
            // Copied out because the caught exception object ends with this handler, while the
            // message is needed after the lock is back.
            failure = stopped.failure;
        }
    }
    // Must be called with the lock held. The shared result is const, so it is copied, and the copy
    // is moved into a FitResultNative that Python then owns. Without a partial result the
    // attribute is not set at all.
    const auto with_partial_result = [&partial_result](const py::object& error) {
        if (partial_result != nullptr) {
            error.attr("partial_result") =
                py::cast(std::make_unique<FitResultNative>(FitResult(*partial_result)));
        }
    };
    // Tested before failure, so a Python exception wins if both are present.
    if (interruption.has_value()) {
        // The signal handler's exception (KeyboardInterrupt on Ctrl-C) carries
        // the samples collected so far as its attribute partial_result.
        with_partial_result(interruption->value());
        // Throwing the stored exception keeps its original type and traceback. The attribute had
        // to be attached before this, since the move empties the slot.
        throw std::move(*interruption);
    }
    if (!failure.empty()) {
        // A chain's state became inconsistent: RuntimeError with its message,
        // and the samples every chain recorded before.
        py::object error = py::reinterpret_steal<py::object>(
            PyObject_CallOneArg(PyExc_RuntimeError, py::str(failure).ptr()));
        // The exception is built as an object beforehand because the attribute needs an instance
        // to sit on.
        with_partial_result(error);
        // Setting the pending error must come before error_already_set is constructed, which
        // fetches it and carries it to pybind11.
        PyErr_SetObject(PyExc_RuntimeError, error.ptr());
        throw py::error_already_set();
    }
    // Reached when FitInterrupted arrived with neither a parked Python exception nor a message;
    // dereferencing the empty result below would be undefined.
    if (!result.has_value()) {
        throw std::runtime_error("the fit was interrupted");
    }
    return std::make_unique<FitResultNative>(std::move(*result));
}

// The keyword arguments of fit_backend, gathered into one request.
std::unique_ptr<FitResultNative> fit_from_keywords(
    int num_nodes, const std::vector<Edge>& edges, std::string model, bool degree_correction,
    int sweeps, int burn_sweeps, int num_chains, int samples_per_chain, int thinning, int seed,
    bool show_progress, std::vector<int> initial_partition, bool num_groups_fixed,
    bool store_posterior_predictive_data, bool search_start, bool merge_split,
    const py::object& progress, bool adapt_parameter_steps, bool guided_moves,
    std::string weight_model, bool sparse_block_sums, bool adapt_merge_split_rate,
    int merge_split_size_limit, bool tune_split_thinning, const py::object& earlier_search,
    int sequential_split_size, const py::object& next_round,
    std::vector<std::vector<int>> search_starts, bool tune_guided_moves,
    double anchor_two_step_share) {
    // Checked before any work starts. Only callability is tested here: a callable with the wrong
    // number of parameters raises its TypeError at its first call, which then stops the fit.
    if (!progress.is_none() && PyCallable_Check(progress.ptr()) == 0) {
        throw py::type_error("progress must be None or a callable taking (warmup_done, "
                             "warmup_total, sampling_done, sampling_total)");
    }
    if (!next_round.is_none() && PyCallable_Check(next_round.ptr()) == 0) {
        throw py::type_error("next_round must be None or a callable taking the stored samples' "
                             "columns");
    }
    // Fields are set by name since many arguments share a type and could be swapped unnoticed by
    // position. The two hooks are left for run_fit to set.
    FitRequest request;
    request.model = std::move(model);
    request.weight_model = std::move(weight_model);
    request.degree_correction = degree_correction;
    request.sweeps = sweeps;
    request.burn_sweeps = burn_sweeps;
    request.num_chains = num_chains;
    request.samples_per_chain = samples_per_chain;
    request.thinning = thinning;
    request.seed = seed;
    request.show_progress = show_progress;
    request.initial_partition = std::move(initial_partition);
    request.num_groups_fixed = num_groups_fixed;
    request.store_posterior_predictive_data = store_posterior_predictive_data;
    request.search_start = search_start;
    // Converted now, while the lock is held, because the native run works on the request without
    // touching Python objects.
    request.earlier_search = restarts_found_from(earlier_search, "earlier_search");
    request.search_starts = std::move(search_starts);
    request.merge_split = merge_split;
    request.adapt_parameter_steps = adapt_parameter_steps;
    request.guided_moves = guided_moves;
    request.sparse_block_sums = sparse_block_sums;
    request.adapt_merge_split_rate = adapt_merge_split_rate;
    request.merge_split_size_limit = merge_split_size_limit;
    request.tune_split_thinning = tune_split_thinning;
    request.sequential_split_size = sequential_split_size;
    request.tune_guided_moves = tune_guided_moves;
    request.anchor_two_step_share = anchor_two_step_share;
    return run_fit(num_nodes, edges, request, progress, next_round);
}

}  // namespace

// The py::arg names below are matched to the parameters of fit_from_keywords by position, so a
// parameter added or moved there must be added or moved here too; two swapped int names would
// still compile.
void register_fit(py::module_& m) {
    // Defaults are converted to Python objects at registration, which for the vectors needs
    // pybind11/stl.h. Each call converts them back into new C++ vectors, so one call's moves out
    // of its arguments do not reach the next.
    m.def("fit_backend", &fit_from_keywords, py::arg("num_nodes"), py::arg("edges"),
          py::arg("model") = "tarvo", py::arg("degree_correction") = true,
          py::arg("sweeps") = 100, py::arg("burn_sweeps") = 100, py::arg("num_chains") = 2,
          py::arg("samples_per_chain") = 1, py::arg("thinning") = 1, py::arg("seed") = 0,
          py::arg("show_progress") = false, py::arg("initial_partition") = std::vector<int>{},
          py::arg("num_groups_fixed") = false,
          py::arg("store_posterior_predictive_data") = false, py::arg("search_start") = false,
          py::arg("merge_split") = false, py::arg("progress") = py::none(),
          py::arg("adapt_parameter_steps") = false, py::arg("guided_moves") = false,
          py::arg("weight_model") = "counts", py::arg("sparse_block_sums") = false,
          py::arg("adapt_merge_split_rate") = false, py::arg("merge_split_size_limit") = 0,
          py::arg("tune_split_thinning") = false, py::arg("earlier_search") = py::none(),
          py::arg("sequential_split_size") = 0, py::arg("next_round") = py::none(),
          py::arg("search_starts") = std::vector<std::vector<int>>{},
          py::arg("tune_guided_moves") = false, py::arg("anchor_two_step_share") = 0.0,
          R"doc(
Fit a stochastic block model to a weighted graph.

num_nodes nodes numbered from 0; edges as (u, v, weight) triples with
non-negative whole-number weights (a non-finite weight counts as 1). Runs
num_chains chains in parallel threads (chain c seeded with seed + c): burn_sweeps
sweeps, then samples_per_chain samples, each after sweeps sweeps and followed by
thinning - 1 more. With search_start and no initial_partition, chain c starts
from the partition and parameters of minimize_backend seeded with seed + c;
earlier_search, the "restarts_found" of a minimize_backend call with the
fit's seed, model, weight_model and degree_correction and without
first_level, spares chain 0 the restarts that call ran (the same start);
search_starts are partitions every chain's start search also searches from,
as minimize_backend's starts.
With merge_split, sweeps add merge-split moves that merge two groups or split
one in a single step. With adapt_parameter_steps, each burn-in sweep tunes the
steps of the parameter moves (see MCMC.adapt_parameter_steps); samples are
drawn with the steps fixed. With guided_moves, sweeps add node moves to the
group of a random neighbour (see MCMC); with tune_guided_moves, each chain
scales them by the share of edges inside its groups over the burn-in sweeps
(see MCMC.tune_guided_moves). weight_model "counts" reads a weight
as parallel edges; "geometric", "exponential" or "normal" read the weights as
covariates of the simple graph (see MCMC), with weights checked to suit.
With sparse_block_sums, the chains sum the block terms over the pairs of
groups with edges and a histogram of group sizes (see MCMC). With
adapt_merge_split_rate, each burn-in sweep tunes how many merge-split
proposals a sweep makes by their acceptance (see MCMC.adapt_merge_split_rate);
samples are drawn with the rate fixed. merge_split_size_limit thins the
merge-split proposals of large groups (see MCMC). With tune_split_thinning,
each chain thins its split proposals after burn-in when none of them has been
accepted (see MCMC.tune_split_thinning). sequential_split_size builds the
splits of large groups by sequential allocation, and anchor_two_step_share
draws a share of the merge-split anchors by two-step walks (see MCMC). Returns a
FitResult.

progress, when given, is called about every 100 ms while the chains run, and
once more when they have finished, as progress(warmup_done, warmup_total,
sampling_done, sampling_total): burn-in sweeps and recorded samples over all
chains. What it raises stops the fit and is raised by fit_backend.

next_round, when given, makes the sampling go on in rounds, the first of
samples_per_chain samples: once every chain has recorded a round, it is called
(the chains waiting) with a dict of the columns of the samples table but
chain_id, each an array shaped (chains, samples stored per chain), and returns
None to end the sampling or (more_samples, sweeps, halve_stored): each chain
first keeps only its 2nd, 4th, ... stored sample when halve_stored, then
records more_samples more, each after sweeps sweeps (and thinning - 1 more
after it). What it raises stops the fit and is raised by fit_backend.
)doc");
    // Bound directly and without defaults, so a call must supply each argument. No call guard is
    // given, so this binding does not release the interpreter lock for the computation.
    m.def("log_posterior_predictive_at_point", &log_posterior_predictive_at_point,
          py::arg("num_nodes"), py::arg("train_edges"), py::arg("test_edges"),
          py::arg("partition"), py::arg("density_in"), py::arg("density_out"),
          py::arg("concentration_in"), py::arg("concentration_out"),
          py::arg("degree_correction_concentration"), py::arg("f"),
          R"doc(
Log posterior predictive probability of test edges at one partition and
parameter point, with block counts and degrees taken from the training edges.
)doc");
}

}  // namespace tarvo::bindings
