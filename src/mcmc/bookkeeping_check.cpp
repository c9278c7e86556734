// Recomputes from scratch everything a chain keeps incrementally, compares it
// with the stored values and either throws InconsistentState at the first
// mismatch (strict) or stores the recomputed values (repair). Construction runs the repair mode to
// fill a new chain; every sweep ends with the strict mode.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "mcmc/mcmc.h"
#include "model/model_parameters.h"
#include "numerics/concentration.h"
#include "numerics/print.h"
#include "numerics/inconsistent_state.h"
#include "numerics/switches.h"
#include "numerics/value_check.h"

namespace tarvo {

namespace {

[[noreturn]] void stop(const std::string& message) { throw InconsistentState(message); }

// Compares an integer count; value_check only needs to run (and build its
// name) when the two differ, since equal integers always pass.
template <typename MakeName>
int checked_count(int actual, int stored, bool strict, MakeName make_name) {
    if (actual == stored) {
        return actual;
    }
    return static_cast<int>(value_check(actual, stored, kBookkeepingTolerance, strict, make_name()));
}

}  // namespace

void MCMC::check_state_bookkeeping(bool throw_error) {
    const bool strict = throw_error;
    if (verbose) {
        print("Checking state bookkeeping consistency, current partition:");
        for (const int label : partition) {
            std::cout << label << ' ';
        }
        print(std::string());
    }
    check_groups(strict);
    check_edge_counts(strict);
    if (weight_prior.covariates()) {
        check_weight_sums(strict);
    }
    check_parameters(strict);
    check_terms(strict);
}

// Number of groups, group sizes, member lists and the squared norm of the sizes.
void MCMC::check_groups(bool strict) {
    int largest_label = -1;
    for (const int label : partition) {
        largest_label = std::max(largest_label, label);
    }
    num_groups = checked_count(largest_label + 1, num_groups, strict,
                               [] { return std::string("num_groups"); });
    const int B = num_groups;

    // Group sizes and member lists, in increasing node order.
    std::vector<int> counts(B, 0);
    std::vector<std::vector<int>> members(B);
    member_position.assign(static_cast<std::size_t>(num_nodes), 0);
    for (int i = 0; i < num_nodes; ++i) {
        const int r = partition[i];
        ++counts[r];
        member_position[i] = members[r].size();
        members[r].push_back(i);
    }

    std::vector<char> in_stored_list(strict ? num_nodes : 0, 0);
    for (int r = 0; r < B; ++r) {
        if (r < static_cast<int>(node_counts.size())) {
            if (node_counts[r] != counts[r]) {
                if (strict) {
                    stop("Error: node_counts does not match the actual value.\nnode_counts[" +
                                        std::to_string(r) + "]: " + std::to_string(node_counts[r]) +
                                        ", node_counts_actual[" + std::to_string(r) +
                                        "]: " + std::to_string(counts[r]));
                }
                node_counts[r] = counts[r];
            }
        } else {
            if (strict) {
                stop("Error: node_counts is not of correct length.");
            }
            node_counts.push_back(counts[r]);
        }

        if (r < static_cast<int>(group_members.size())) {
            if (strict) {
                const std::vector<int>& stored = group_members[r];
                for (const int node : stored) {
                    if (node >= 0 && node < num_nodes) {
                        in_stored_list[node] = 1;
                    }
                }
                for (const int node : members[r]) {
                    if (!in_stored_list[node]) {
                        stop("Error: student " + std::to_string(node) + " from actual group " +
                                            std::to_string(r) + " not found in bookkeeping group_members[" +
                                            std::to_string(r) + "]");
                    }
                }
                for (const int node : stored) {
                    const bool in_actual = node >= 0 && node < num_nodes && partition[node] == r;
                    if (!in_actual) {
                        stop("Error: student " + std::to_string(node) + " from bookkeeping group " +
                                            std::to_string(r) + " not found in the actual group_members[" +
                                            std::to_string(r) + "]");
                    }
                }
                for (const int node : stored) {
                    if (node >= 0 && node < num_nodes) {
                        in_stored_list[node] = 0;
                    }
                }
            }
            group_members[r] = std::move(members[r]);
        } else {
            if (strict) {
                stop("Error: group_members is not of correct length.");
            }
            group_members.push_back(std::move(members[r]));
        }
    }

    GroupSizeHistogram counted_sizes;
    counted_sizes.reset(node_counts, num_nodes);
    if (!size_histogram_.same_counts(counted_sizes)) {
        if (strict) {
            stop("Error: the histogram of group sizes does not match node_counts.");
        }
        size_histogram_ = std::move(counted_sizes);
    }

    double norm_2 = 0.0;
    for (int r = 0; r < B; ++r) {
        norm_2 += static_cast<double>(node_counts[r]) * node_counts[r];
    }
    node_counts_norm_2 =
        value_check(norm_2, node_counts_norm_2, kBookkeepingTolerance, strict, "node_counts_norm_2");
}

// Edge counts between groups, their row sums, the shape of the matrix and the
// block graph. Each row is counted from its group's members in increasing node
// order, every entry truncated to an integer after each addition, into one
// row of scratch (O(B) memory, O(N + E + B^2) time).
void MCMC::check_edge_counts(bool strict) {
    const int B = num_groups;
    std::vector<int> counted(static_cast<std::size_t>(B), 0);
    if (!strict) {
        block_graph_.reset(B);
    }
    bool listed_as_counted = block_graph_.num_groups() == B;
    std::size_t pairs_counted = 0;
    for (int r = 0; r < B; ++r) {
        for (const int i : group_members[r]) {
            for (std::size_t k = adjacency_offsets_[i]; k < adjacency_offsets_[i + 1]; ++k) {
                int& entry = counted[partition[adjacency_nodes_[k]]];
                entry = static_cast<int>(entry + adjacency_weights_[k]);
            }
        }
        int row_sum = 0;
        for (int s = 0; s < B; ++s) {
            row_sum += counted[s];
        }
        if (r == static_cast<int>(edge_counts.size()) && !strict) {
            edge_counts.emplace_back();
        }
        std::vector<int>* row = r < static_cast<int>(edge_counts.size()) ? &edge_counts[r] : nullptr;
        const bool same_row = row != nullptr && static_cast<int>(row->size()) == B &&
                              std::equal(counted.begin(), counted.end(), row->begin());
        if (!same_row) {
            for (int s = 0; s < B; ++s) {
                const bool present = r < static_cast<int>(edge_counts.size()) &&
                                     s < static_cast<int>(edge_counts[r].size());
                if (present) {
                    edge_counts[r][s] =
                        checked_count(counted[s], edge_counts[r][s], strict, [r, s] {
                            return "edge_counts[" + std::to_string(r) + "][" + std::to_string(s) +
                                   "]";
                        });
                } else {
                    if (strict) {
                        stop("Error: edge_counts is not of correct length.");
                    }
                    edge_counts[r].push_back(counted[s]);
                }
            }
        }
        if (r < static_cast<int>(edge_counts_sum.size())) {
            edge_counts_sum[r] = checked_count(row_sum, edge_counts_sum[r], strict, [r] {
                return "edge_counts_sum[" + std::to_string(r) + "]";
            });
        } else {
            if (strict) {
                stop("Error: edge_counts_sum is not of correct length.");
            }
            edge_counts_sum.push_back(row_sum);
        }
        // The row's pairs with edges, each once (its entry is cleared when
        // first met): listed in the block graph (repair) or compared with it.
        std::size_t pairs_of_r = 0;
        for (const int i : group_members[r]) {
            for (std::size_t k = adjacency_offsets_[i]; k < adjacency_offsets_[i + 1]; ++k) {
                const int c = partition[adjacency_nodes_[k]];
                if (c != r && counted[c] != 0) {
                    ++pairs_of_r;
                    if (!strict && c > r) {
                        block_graph_.link(r, c);
                    }
                }
                counted[c] = 0;
            }
        }
        if (strict && listed_as_counted) {
            listed_as_counted = block_graph_.adjacent(r).size() == pairs_of_r;
            for (const BlockGraph::Entry& entry : block_graph_.adjacent(r)) {
                listed_as_counted = listed_as_counted && edge_counts[r][entry.group] != 0;
            }
        }
        pairs_counted += pairs_of_r;
    }

    const bool rows_differ = static_cast<int>(edge_counts.size()) != B;
    const bool columns_differ =
        !rows_differ && B > 0 && static_cast<int>(edge_counts.front().size()) != B;
    if (rows_differ || columns_differ) {
        if (strict) {
            stop("Error: edge_counts dimensions do not match num_groups.");
        }
        edge_counts.resize(B);
        for (auto& row : edge_counts) {
            row.resize(B, 0);
        }
    }
    if (strict && (!listed_as_counted || 2 * block_graph_.num_pairs() != pairs_counted ||
                   !block_graph_.twins_consistent())) {
        stop("Error: the block graph does not list the pairs of groups with edges.");
    }
}

// The weight sums of every pair of groups, each edge once. The sums of real
// covariates drift by rounding as nodes come and go, so they are compared
// relative to the covariates that make them up and then replaced. A pair's
// running sums have held, within the sweep, values up to the graph's total
// (the sums of |x| and x^2 over every edge), and each update rounds at that
// size: the tolerance is never below kCancellationShare of it, as for a sum
// of large terms that cancel (value_check).
void MCMC::check_weight_sums(bool strict) {
    const int B = num_groups;
    std::vector<std::vector<WeightSums>> summed(B, std::vector<WeightSums>(B));
    std::vector<std::vector<double>> magnitude(B, std::vector<double>(B, 0.0));
    double graph_magnitude = 0.0;
    for (int i = 0; i < num_nodes; ++i) {
        const int r = partition[i];
        for (std::size_t k = adjacency_offsets_[i]; k < adjacency_offsets_[i + 1]; ++k) {
            const int j = adjacency_nodes_[k];
            if (j < i) {
                continue;
            }
            const int s = partition[j];
            const double x = adjacency_covariates_[k];
            const double size = std::fabs(x) + x * x;
            summed[r][s].add(x, 1.0);
            magnitude[r][s] += size;
            graph_magnitude += size;
            if (s != r) {
                summed[s][r].add(x, 1.0);
                magnitude[s][r] += size;
            }
        }
    }
    const bool shaped = static_cast<int>(weight_sums.size()) == B &&
                        (B == 0 || static_cast<int>(weight_sums.front().size()) == B);
    if (strict && shaped) {
        for (int r = 0; r < B; ++r) {
            for (int s = 0; s < B; ++s) {
                const WeightSums& kept = weight_sums[r][s];
                const double tolerance =
                    kBookkeepingTolerance * std::max({1.0, magnitude[r][s],
                                                      kCancellationShare * graph_magnitude});
                const auto compare = [&](double actual, double stored, const char* what) {
                    if (!(std::fabs(actual - stored) <= tolerance)) {
                        value_check(actual, stored, 0.0, true,
                                    "weight_sums[" + std::to_string(r) + "][" + std::to_string(s) +
                                        "]." + what);
                    }
                };
                compare(summed[r][s].sum, kept.sum, "sum");
                compare(summed[r][s].sum_squares, kept.sum_squares, "sum_squares");
            }
        }
    } else if (strict) {
        stop("Error: weight_sums dimensions do not match num_groups.");
    }
    weight_sums = std::move(summed);
    // Shares are evaluated anew at the recomputed sums.
    weight_shares_.assign(static_cast<std::size_t>(B),
                          std::vector<RememberedWeightShare>(static_cast<std::size_t>(B)));
}

// Densities (derived when asked for) and the concentrations of the variations.
void MCMC::check_parameters(bool strict) {
    const int B = num_groups;
    if (density_in < 0.0) {
        derive_densities();
    }
    density_in = value_check(density_in, density_in, kBookkeepingTolerance, strict, "density_in");
    if (B > 1) {
        if (verbose) {
            print("node_counts_norm_2: " + format_fixed(node_counts_norm_2));
            print("n: " + std::to_string(num_nodes));
            print("density_out: " + format_fixed(density_out));
        }
        density_out = value_check(density_out, density_out, kBookkeepingTolerance, strict, "density_out");
        if (!assortative) {
            density_out =
                value_check(density_in, density_out, kBookkeepingTolerance, strict, "density_out");
        }
    }

    const double concentration_in_actual = concentration_of_variation(variation_in);
    const double concentration_out_actual = concentration_of_variation(variation_out);
    const double degree_correction_concentration_actual =
        concentration_of_variation(degree_correction);
    concentration_in = value_check(concentration_in_actual, concentration_in, kBookkeepingTolerance,
                                   strict, "concentration_in");
    concentration_out = value_check(concentration_out_actual, concentration_out,
                                    kBookkeepingTolerance, strict, "concentration_out");
    degree_correction_concentration =
        value_check(degree_correction_concentration_actual, degree_correction_concentration,
                    kBookkeepingTolerance, strict, "degree_correction_concentration");
    if (verbose) {
        print("Concentration values (variation -> concentration):");
        print("  variation_in=" + format_fixed(variation_in) +
              ", concentration_in_actual=" + format_fixed(concentration_in_actual) +
              ", concentration_in=" + format_fixed(concentration_in));
        print("  variation_out=" + format_fixed(variation_out) +
              ", concentration_out_actual=" + format_fixed(concentration_out_actual) +
              ", concentration_out=" + format_fixed(concentration_out));
        print("  degree_correction=" + format_fixed(degree_correction) +
              ", degree_correction_concentration_actual=" +
              format_fixed(degree_correction_concentration_actual) +
              ", degree_correction_concentration=" + format_fixed(degree_correction_concentration));
    }
}

// The six description-length terms, each compared within the rounding its
// terms allow (term_magnitude).
void MCMC::check_terms(bool strict) {
    const double magnitude = term_magnitude();
    const auto checked = [strict, magnitude](double actual, double tracked, const char* name) {
        return value_check(actual, tracked, kBookkeepingTolerance, strict, name, magnitude);
    };
    H_b = checked(calculate_H_b(), H_b, "H_b");
    H_M = checked(calculate_H_M(), H_M, "H_M");
    H_k = checked(calculate_H_k(), H_k, "H_k");
    H_A_G_k_M_b = checked(calculate_H_A_G_k_M_b(), H_A_G_k_M_b, "H_A_G_k_M_b");
    double H_A_G_b_actual = H_A_G_k_M_b + H_k + H_M;
    if (weight_prior.covariates()) {
        H_W_b = checked(calculate_H_W_b(), H_W_b, "H_W_b");
        H_A_G_b_actual += H_W_b;
    }
    H_A_G_b = checked(H_A_G_b_actual, H_A_G_b, "H_A_G_b");
    H_A_b = checked(H_A_G_b + H_b, H_A_b, "H_A_b");

    if (verbose) {
        print("Entropy breakdown:");
        print("  H_b=" + format_fixed(H_b));
        print("  H_M=" + format_fixed(H_M));
        print("  H_k=" + format_fixed(H_k));
        print("  H_A_G_k_M_b=" + format_fixed(H_A_G_k_M_b));
        print("  H_A_G_b=" + format_fixed(H_A_G_b));
        print("  H_A_b=" + format_fixed(H_A_b));
        print(strict ? "Bookkeeping check passed successfully." : "Bookkeeping initialized.");
    }
}

// Densities from the repaired counts: the within- and between-group edge
// densities of the current partition when the model separates them, else the
// overall density E / (N^2 / 2), with fallbacks for graphs without edges.
void MCMC::derive_densities() {
    const double n = num_nodes;
    const double overall = num_edges / (0.5 * (n * n));

    double edges_in = 0.0;
    double pairs_in = 0.0;
    double edges_out = 0.0;
    double pairs_out = 0.0;
    for (int r = 0; r < num_groups; ++r) {
        const double n_r = node_counts[r];
        edges_in += edge_counts[r][r] * 0.5;
        pairs_in += n_r * n_r * 0.5;
        for (int s = r + 1; s < num_groups; ++s) {
            edges_out += edge_counts[r][s];
            pairs_out += n_r * node_counts[s];
        }
    }

    const EdgeDensities densities = partition_densities(edges_in, pairs_in, edges_out, pairs_out,
                                                        overall, assortative, num_groups);
    density_in = densities.in;
    density_out = densities.out;
}

}  // namespace tarvo
