// The Python class MCMC: one chain, built from neighbour maps and a starting
// partition, swept one sweep at a time, with read-only views of its state.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/registrations.h"
#include "mcmc/caller_input.h"
#include "mcmc/mcmc.h"
#include "numerics/print.h"

namespace py = pybind11;

namespace tarvo::bindings {

namespace {

// Builds a chain in a fixed order: scalar options are checked, then the weights, then the graph is
// read and validated, and only then is the MCMC constructed and its options set. A refusal on the
// way throws before Python receives an object. The returned unique_ptr becomes the holder of the
// Python instance.
std::unique_ptr<MCMC> make_chain(std::vector<std::unordered_map<int, double>> neighbors,
                                 std::vector<int> partition, int num_groups,
                                 bool num_groups_fixed, bool assortative, double variation_in,
                                 bool variation_in_fixed, double variation_out,
                                 bool variation_out_fixed, double degree_correction,
                                 bool degree_correction_fixed, int seed, double density_in,
                                 double density_out, bool merge_split, bool guided_moves,
                                 const std::string& weight_model, bool sparse_block_sums,
                                 int merge_split_size_limit, double split_thinning,
                                 int sequential_split_size, double anchor_two_step_share) {
    // The scalar checks stand before the walk over the graph, so a bad option is reported without
    // reading the weights. Zero passes, as it switches the limit off. pybind11 raises
    // py::value_error as ValueError.
    if (merge_split_size_limit < 0) {
        throw py::value_error("merge_split_size_limit must be at least 0 (0 for no limit), got " +
                              std::to_string(merge_split_size_limit));
    }
    // Zero passes here as well and means that no group is large enough to count, so splits keep
    // the default construction.
    if (sequential_split_size < 0) {
        throw py::value_error("sequential_split_size must be at least 0 (0 for none), got " +
                              std::to_string(sequential_split_size));
    }
    // Written as a negated range test so that NaN is refused: its comparisons are false, which
    // makes the negation true. Both ends are allowed, 0.0 for no two-step walks and 1.0 for all
    // the pairs drawn along an edge.
    if (!(anchor_two_step_share >= 0.0 && anchor_two_step_share <= 1.0)) {
        throw py::value_error("anchor_two_step_share must be in [0, 1], got " +
                              format_shortest(anchor_two_step_share));
    }
    // The lower end is open, unlike the test above: at 0 no split proposal could go on, while 1.0
    // leaves them unthinned. NaN is refused by the same negated form.
    if (!(split_thinning > 0.0 && split_thinning <= 1.0)) {
        throw py::value_error("split_thinning must be in (0, 1], got " +
                              format_shortest(split_thinning));
    }
    // The name is turned into the enum once; the weight check and the reading of the graph below
    // both go by this value.
    const WeightModel reading = weight_model_named(weight_model);
    // Weights read as counts skip this loop. The covariate models have their own ranges, and a bad
    // weight is reported here with the node and neighbour of the entry as the caller passed it.
    if (reading != WeightModel::counts) {
        for (std::size_t i = 0; i < neighbors.size(); ++i) {
            for (const auto& [j, w] : neighbors[i]) {
                // A self-loop stands once in its node's map but holds the weight of both its ends,
                // so half the entry is the edge's weight. Under "geometric", an entry of 2 for
                // node 4 in its own map is tested as 1 and passes, while an entry of 1 is tested
                // as 0.5 and is refused.
                const double weight = j == static_cast<int>(i) ? 0.5 * w : w;
                // A null pointer means the weight suits the model; otherwise the text completes
                // the message below. The first problem met ends the check, and as the maps are
                // unordered, which of several bad entries of a node is named is not fixed.
                if (const char* problem = weight_problem(reading, weight)) {
                    throw py::value_error("the entry of node " + std::to_string(i) + " for node " +
                                          std::to_string(j) + " " + problem);
                }
            }
        }
    }
    // The maps are moved from here on, so the check above, which reads the caller's entries, has
    // to come first. The result carries the neighbour maps used for the blocks together with the
    // covariates and the prior of the weights.
    WeightedGraph graph = read_weights(std::move(neighbors), reading);
    // Validation looks at the maps as read_weights returned them, which are the ones the chain
    // will hold, and must come before the next statement moves them and the partition away.
    validate_chain_input(graph.neighbors, partition, variation_in, variation_out, degree_correction);
    // After this call graph.neighbors and partition are moved from and must not be read again;
    // graph.covariates and graph.prior are untouched and still needed below. The arguments are
    // positional, with several neighbouring doubles and bools, so their order has to follow the
    // constructor's.
    auto chain = std::make_unique<MCMC>(
        std::move(graph.neighbors), std::move(partition), num_groups, num_groups_fixed, assortative,
        variation_in, variation_in_fixed, variation_out, variation_out_fixed, degree_correction,
        degree_correction_fixed, seed, density_in, density_out);
    // The covariate part is attached in a second step because the constructor takes only the
    // neighbour maps. It has to happen before the first sweep, since the weights' term H_W_b is
    // part of what the moves are scored by.
    if (graph.prior.covariates()) {
        chain->attach_weights(graph.covariates, graph.prior);
    }
    // These options are plain fields rather than constructor arguments. They are set before the
    // chain reaches Python, where they are exposed read-only, so they are in place when the first
    // sweep fills move_kinds. Of them, split_thinning can still change later through
    // tune_split_thinning.
    chain->merge_split = merge_split;
    chain->guided_moves = guided_moves;
    chain->sparse_block_sums = sparse_block_sums;
    chain->merge_split_size_limit = merge_split_size_limit;
    chain->split_thinning = split_thinning;
    chain->sequential_split_size = sequential_split_size;
    chain->anchor_two_step_share = anchor_two_step_share;
    return chain;
}

// The step of each parameter's random-walk move, by name.
py::dict parameter_steps(const MCMC& chain) {
    // A new dict is built on each read, so a dict kept by the caller shows the steps at that
    // moment and does not follow later tuning; changing it leaves the chain as it was.
    py::dict steps;
    // The same k picks the name and, through the cast, the enum value. The table of names must
    // therefore stay in the order of ContinuousParameter, or a step would appear under another
    // parameter's name.
    for (int k = 0; k < kNumContinuousParameters; ++k) {
        steps[kContinuousParameterNames[k]] =
            chain.parameter_steps.step(static_cast<ContinuousParameter>(k));
    }
    return steps;
}

// Each move kind's statistics by name, in the order of a sweep's rows.
py::dict move_statistics(const MCMC& chain) {
    py::dict table;
    // Python dicts keep their insertion order, so walking kMoveTable from front to back is what
    // gives the result its documented order. Kinds that do not take part in this chain's sweeps
    // are listed too, since the loop does not consult move_kinds.
    for (const MoveKind* kind : kMoveTable) {
        // The arrow binds tighter than the pointer-to-member operator, so this reads
        // chain.*(kind->statistics): the table entry says which member of the chain holds that
        // kind's numbers. It is a reference, so nothing is copied until the row is filled.
        const MoveStatistics& statistics = chain.*kind->statistics;
        // The row is created inside the loop because storing it in the table stores a reference;
        // one dict shared by the kinds would show the last kind's numbers under each name.
        py::dict row;
        row["seconds"] = statistics.seconds;
        row["proposed"] = statistics.proposed;
        row["accepted"] = statistics.accepted;
        table[kind->name] = row;
    }
    return table;
}

// A read-only attribute that is one field of one move kind's statistics.
template <typename Field>
auto statistic(MoveStatistics MCMC::*kind, Field MoveStatistics::*field) {
    // Both pointers to members are captured by value, as the parameters are gone by the time
    // Python reads the attribute. For example, guided_node_moves with accepted gives a getter for
    // chain.guided_node_moves.accepted. The getter returns a copy of the number, and Field lets
    // the same helper serve seconds and counts.
    return [kind, field](const MCMC& chain) { return (chain.*kind).*field; };
}

// Stands in for MCMC::MCMC_sweep in the Python class, so that bad input is refused before the
// chain's state is touched by a move. The std::invalid_argument thrown here reaches Python as
// ValueError.
void sweep(MCMC& chain, double beta) {
    // Two conditions are needed: the comparison refuses negative values and NaN, and isfinite
    // refuses infinity, which would pass the comparison. Zero is accepted.
    if (!(beta >= 0.0 && std::isfinite(beta))) {
        throw std::invalid_argument("beta must be a finite number >= 0, got " +
                                    format_shortest(beta));
    }
    // move_kinds is filled by the first sweep and never emptied again, so an
    // empty table marks a chain that has not been swept yet: only then can it
    // be in a state that no sweep may start from.
    if (chain.move_kinds.empty()) {
        // If this throws, the sweep below has not run and move_kinds is still empty, so a later
        // call on the same chain is checked again. After a sweep has filled the table the check is
        // skipped, which spares later sweeps its cost.
        validate_sweepable(chain);
    }
    // The binding gives no call guard, so it does not release the interpreter lock: unless the
    // sweep itself does so, other Python threads wait until it returns.
    chain.MCMC_sweep(beta);
}

// The strict check raises RuntimeError on a mismatch: that is meant for a
// chain whose own moves went wrong. A state that no sweep may start from (a term
// that is not a number, an empty group, a weight that cannot be counted) is
// the caller's input, refused as the sweep refuses it.
void check_bookkeeping(MCMC& chain, bool throw_error) {
    // Both conditions matter. With throw_error false the caller asks for the values to be
    // recomputed and stored, so nothing is refused beforehand; and once a sweep has run, a
    // mismatch is the chain's own and should surface as the RuntimeError of the strict check.
    if (throw_error && chain.move_kinds.empty()) {
        validate_sweepable(chain);
    }
    // Takes the chain by non-const reference because the call without throw_error writes the
    // recomputed values back into it.
    chain.check_state_bookkeeping(throw_error);
}

}  // namespace

// Registers the class and its whole Python surface. The py::arg names of the constructor are
// matched to make_chain's parameters by position, so a parameter added or moved there needs the
// same change in this list; two neighbouring names of one type could be swapped without a compile
// error.
void register_mcmc(py::module_& m) {
    // No holder type is named, so pybind11 uses std::unique_ptr, which matches what make_chain
    // returns. Fields of MCMC itself are exposed with def_readonly; numbers inside a
    // MoveStatistics member need the getters made by statistic, because def_readonly takes a
    // pointer to a direct member. The methods sweep and check_bookkeeping are bound in place of
    // the native ones to add their input checks, while adapt_merge_split_rate, tune_split_thinning
    // and tune_guided_moves go straight to the chain.
    py::class_<MCMC>(m, "MCMC", R"doc(
One Markov chain over partitions of a weighted, undirected graph.

neighbors holds one mapping per node from neighbour index to edge weight
(every edge at both ends, a self-loop under the node's own index); partition
holds one group label per node, numbered from 0. A negative density asks for
densities derived from the partition. Weights must be non-negative whole
numbers, labels contiguous and degree_correction below 1 for the chain to be
swept. With merge_split, sweeps add restricted-Gibbs merge-split moves that
merge two groups or split one in a single step (not with num_groups_fixed).
With guided_moves, sweeps add node moves to the group of a random neighbour,
three for each single-site move. With weight_model "geometric" (whole
weights >= 1), "exponential" (positive weights) or "normal" (any real weights)
the block counts see every edge once and the weights add the covariate term
H_W_b to H_A_G_b; "counts" reads a weight as that many parallel edges.
With merge_split_size_limit L > 0, a merge-split proposal whose group (the
one split, or the two merged, together) holds m > L nodes goes on with
probability L / m, which its acceptance ratio carries: the chain samples the
same posterior, and a split at one group no longer revisits the whole graph.
With split_thinning t < 1, every split proposal goes on with probability at
most t, likewise carried by the ratios (tune_split_thinning sets it from the
splits' acceptance so far).
With sequential_split_size S > 0, a merge-split proposal whose group holds
m > S nodes builds its split by sequential allocation: each node of the
group is visited once, in a random order, where otherwise random sides are
launched and two restricted Gibbs sweeps made; a merge stops scoring its
reverse split as soon as its rejection is certain. Either samples the same
posterior; the sequential split costs about a third as much.
Merge-split proposals draw their two nodes mostly along an edge; with
anchor_two_step_share s in (0, 1], a share s of those walk one edge further,
so that nodes sharing neighbours (the leaves of a hub) anchor splits and
merges too. Either samples the same posterior.
With sparse_block_sums, the block terms are summed over the pairs of groups
with edges and a histogram of group sizes: a node move costs what its groups'
pairs with edges and the number of distinct group sizes make, not the number
of groups, and the terms agree with the default sums to rounding, not bit for
bit.
)doc")
        .def(py::init(&make_chain), py::arg("neighbors"), py::arg("partition"),
             py::arg("num_groups"), py::arg("num_groups_fixed") = false,
             py::arg("assortative") = true, py::arg("variation_in") = 1.0,
             py::arg("variation_in_fixed") = false, py::arg("variation_out") = 1.0,
             py::arg("variation_out_fixed") = false, py::arg("degree_correction") = 1.0,
             py::arg("degree_correction_fixed") = false, py::arg("seed") = 0,
             py::arg("density_in") = -1.0, py::arg("density_out") = -1.0,
             py::arg("merge_split") = false, py::arg("guided_moves") = false,
             py::arg("weight_model") = "counts", py::arg("sparse_block_sums") = false,
             py::arg("merge_split_size_limit") = 0, py::arg("split_thinning") = 1.0,
             py::arg("sequential_split_size") = 0, py::arg("anchor_two_step_share") = 0.0)
        .def_readonly("num_groups", &MCMC::num_groups, "Number of groups of the current partition.")
        .def_readonly("density_in", &MCMC::density_in, "Within-group edge density.")
        .def_readonly("density_out", &MCMC::density_out, "Between-group edge density.")
        .def_readonly("variation_in", &MCMC::variation_in, "Within-group variation, in [0, 1].")
        .def_readonly("variation_out", &MCMC::variation_out, "Between-group variation, in [0, 1].")
        .def_readonly("degree_correction", &MCMC::degree_correction, "Degree-correction parameter.")
        .def_readonly("H_A_b", &MCMC::H_A_b, "Total description length (nats): H_A_G_b + H_b.")
        .def_readonly("H_b", &MCMC::H_b, "Description length of the partition.")
        .def_readonly("H_M", &MCMC::H_M, "Description length of the group edge-count matrix.")
        .def_readonly("H_k", &MCMC::H_k, "Description length of the degrees.")
        .def_readonly("H_A_G_k_M_b", &MCMC::H_A_G_k_M_b,
                      "Description length of the graph given degrees, edge counts and partition.")
        .def_readonly("H_A_G_b", &MCMC::H_A_G_b,
                      "Description length of the graph given the partition.")
        .def_readonly("partition", &MCMC::partition, "Group label of every node (a new list).")
        .def_readonly("time_H_k", &MCMC::time_H_k, "Seconds spent updating H_k.")
        .def_readonly("time_H_M", &MCMC::time_H_M, "Seconds spent updating H_M.")
        .def_readonly("time_H_A_G_k_M_b", &MCMC::time_H_A_G_k_M_b,
                      "Seconds spent updating H_A_G_k_M_b.")
        .def_property_readonly("time_single_site_proposals",
                               statistic(&MCMC::single_site_moves, &MoveStatistics::seconds),
                               "Seconds spent in single-site proposals.")
        .def_readonly("time_merge_proposals", &MCMC::time_merge_proposals,
                      "Seconds in merge proposals (timed as single-site proposals; stays 0).")
        .def_readonly("time_split_proposals", &MCMC::time_split_proposals,
                      "Seconds in split proposals (timed as single-site proposals; stays 0).")
        .def_property_readonly("time_parameter_proposals",
                               statistic(&MCMC::parameter_moves, &MoveStatistics::seconds),
                               "Seconds spent in parameter proposals.")
        .def_readonly("merge_split", &MCMC::merge_split,
                      "Whether sweeps include merge-split moves (never with num_groups_fixed).")
        .def_property_readonly("time_merge_split_proposals",
                               statistic(&MCMC::merge_split_moves, &MoveStatistics::seconds),
                               "Seconds spent in merge-split proposals.")
        .def_readonly("merge_split_merges_proposed", &MCMC::merge_split_merges_proposed,
                      "Merges proposed by merge-split moves.")
        .def_readonly("merge_split_merges_accepted", &MCMC::merge_split_merges_accepted,
                      "Merges accepted by merge-split moves.")
        .def_readonly("merge_split_splits_proposed", &MCMC::merge_split_splits_proposed,
                      "Splits proposed by merge-split moves.")
        .def_readonly("merge_split_splits_accepted", &MCMC::merge_split_splits_accepted,
                      "Splits accepted by merge-split moves.")
        .def_property_readonly(
            "merge_split_weight", [](const MCMC& chain) { return chain.merge_split_rate.weight(); },
            "Weight of the merge-split moves in a sweep's table of move kinds (10, about ten "
            "proposals per sweep, unless tuned by adapt_merge_split_rate).")
        .def_readonly("merge_split_size_limit", &MCMC::merge_split_size_limit,
                      "Size of group above which merge-split proposals are thinned (0: none).")
        .def_readonly("split_thinning", &MCMC::split_thinning,
                      "Probability that a split proposal goes on, at most (1: every one).")
        .def_readonly("sequential_split_size", &MCMC::sequential_split_size,
                      "Size of group above which splits are built by sequential allocation "
                      "(0: none).")
        .def_readonly("anchor_two_step_share", &MCMC::anchor_two_step_share,
                      "Share of the merge-split anchor pairs drawn along an edge whose second "
                      "node walks one edge further (0: none).")
        .def_readonly("sparse_block_sums", &MCMC::sparse_block_sums,
                      "Whether the block terms are summed over the pairs of groups with edges.")
        .def_readonly("guided_moves", &MCMC::guided_moves,
                      "Whether sweeps include guided node moves.")
        .def_readonly("guided_share", &MCMC::guided_share,
                      "Scale of the guided moves' weight (1: three for each single-site move) "
                      "unless tuned by tune_guided_moves.")
        .def_property_readonly("time_guided_node_moves",
                               statistic(&MCMC::guided_node_moves, &MoveStatistics::seconds),
                               "Seconds spent in guided node moves.")
        .def_readonly("guided_moves_proposed", &MCMC::guided_moves_scored,
                      "Guided node moves tried (scored by a Metropolis-Hastings test).")
        .def_property_readonly("guided_moves_accepted",
                               statistic(&MCMC::guided_node_moves, &MoveStatistics::accepted),
                               "Guided node moves accepted.")
        .def_property_readonly("move_statistics", &move_statistics,
                               R"doc(What each move kind has done over the sweeps, by name in the order a sweep draws them (parameter_move, single_site_move, merge_split_move, guided_node_move): a dict of "proposed" (proposals of the kind the sweeps drew), "accepted" (those that changed the state) and "seconds" (time spent in them). A kind that does not join this chain's sweeps keeps zeros; a new dict on every read.)doc")
        .def_property_readonly("parameter_steps", &parameter_steps,
                               "Step of each parameter's random-walk move, by name: 0.05 each "
                               "unless tuned by adapt_parameter_steps.")
        .def_readonly("H_W_b", &MCMC::H_W_b,
                      "Covariate term of the weights (nats); 0 when weights are counts.")
        .def_property_readonly(
            "weight_model",
            [](const MCMC& chain) { return std::string(weight_model_name(chain.weight_prior.model)); },
            "How the weights enter: counts, geometric, exponential or normal.")
        .def(
            "adapt_parameter_steps", [](MCMC& chain) { chain.parameter_steps.adapt(); },
            R"doc(Tune the parameter moves' steps towards an acceptance rate of 0.44 from the proposals made since the last call (one Robbins-Monro step each, smaller from call to call). Call it after warm-up sweeps only: a chain whose steps keep changing does not sample the posterior exactly.)doc")
        .def("adapt_merge_split_rate", &MCMC::adapt_merge_split_rate,
             R"doc(Tune how many merge-split proposals a sweep makes by the acceptance rate of the latest proposals (counts decaying by 0.98 per call): the full weight from a rate of 0.1 up, in proportion below it, never below 2% of it. Call it after warm-up sweeps only: a chain whose mixture of moves keeps changing does not sample the posterior exactly.)doc")
        .def("tune_split_thinning", &MCMC::tune_split_thinning,
             R"doc(Lower split_thinning to 0.1 once at least 300 splits have been proposed and none accepted; otherwise leave it. Call it during warm-up only: a chain whose thinning keeps changing does not sample the posterior exactly.)doc")
        .def("tune_guided_moves", &MCMC::tune_guided_moves,
             R"doc(Set guided_share to the mean, over the calls so far, of the share of the graph's edges whose two ends lie in one group (1 without edges): guided moves draw a neighbour's group, a good target where groups hold their edges and a poor one where they link to one another. Call it during warm-up only: a chain whose mixture of moves keeps changing does not sample the posterior exactly.)doc")
        .def("MCMC_sweep", &sweep, py::arg("beta") = 1.0,
             R"doc(Run one sweep (N proposals) at inverse temperature beta, then check the bookkeeping.)doc")
        .def("check_state_bookkeeping", &check_bookkeeping, py::arg("throw_error") = true,
             R"doc(Recompute the bookkeeping from scratch and compare; a mismatch raises RuntimeError (naming the value and both numbers) when throw_error is true, else the recomputed values are stored. With throw_error, a chain that could not be swept (see MCMC_sweep) raises ValueError instead.)doc");
}

}  // namespace tarvo::bindings
