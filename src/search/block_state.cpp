// The sparse partition state of the description-length search, and the
// change of H_A_b under a node move or a merge of two groups, evaluated from
// the shares of the groups and pairs that change without applying the move.
//
// For a pair of groups with no edges between them, the block share is
// g(n_r, n_u) = block_between_share(0, n_r, n_u, ...): it depends on the pair
// only through the two sizes. So the sum of g over every other group u is a
// sum over the histogram of group sizes, and the pairs that do have edges are
// corrected one by one. This sums in a different order than the chain's own
// incremental passes and agrees with them to rounding.
#include "search/block_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "mcmc/mcmc.h"
#include "mcmc/shares.h"
#include "numerics/concentration.h"
#include "numerics/log_combinatorics.h"
#include "search/term_tally.h"

namespace tarvo {

namespace {

// Appends r to a list of group ids that keeps each id's position.
void list_add(std::vector<int>& list, std::vector<int>& position, int r) {
    position[r] = static_cast<int>(list.size());
    list.push_back(r);
}

// Removes r from such a list, moving the last id into its place.
void list_remove(std::vector<int>& list, std::vector<int>& position, int r) {
    const int hole = position[r];
    const int moved = list.back();
    list[hole] = moved;
    position[moved] = hole;
    list.pop_back();
    position[r] = -1;
}

// The degree share of a group that may be empty (an empty group has none).
double degree_share(int e_r, int n_r, double c) {
    return n_r == 0 ? 0.0 : degree_group_share(e_r, n_r, c);
}

}  // namespace

SearchGraph::SearchGraph(const std::vector<std::unordered_map<int, double>>& neighbors)
    : num_nodes(static_cast<int>(neighbors.size())),
      row_start(neighbors.size() + 1, 0),
      self_loop(neighbors.size(), 0),
      degree(neighbors.size(), 0) {
    for (int i = 0; i < num_nodes; ++i) {
        std::int64_t count = 0;
        for (const auto& [j, w] : neighbors[i]) {
            const int a = static_cast<int>(std::round(w));
            degree[i] += a;
            if (j == i) {
                self_loop[i] = a;
            } else if (a > 0) {
                ++count;
            }
        }
        row_start[i + 1] = row_start[i] + count;
    }
    neighbor.resize(static_cast<std::size_t>(row_start.back()));
    weight.resize(neighbor.size());
    // Rows sorted by neighbour, so that the search does not depend on the
    // order in which the edges were given.
    std::vector<std::pair<int, int>> row;
    for (int i = 0; i < num_nodes; ++i) {
        row.clear();
        for (const auto& [j, w] : neighbors[i]) {
            const int a = static_cast<int>(std::round(w));
            if (j != i && a > 0) {
                row.emplace_back(j, a);
            }
        }
        std::sort(row.begin(), row.end());
        std::int64_t k = row_start[i];
        for (const auto& [j, a] : row) {
            neighbor[k] = j;
            weight[k] = a;
            ++k;
        }
    }
}

double concentration_of_variation(double variation) {
    return variation_to_concentration(variation, kConcentrationTolerance,
                                      kConcentrationMaxIterations);
}

void ModelPoint::update_concentrations() {
    concentration_in = concentration_of_variation(variation_in);
    concentration_out = concentration_of_variation(variation_out);
    degree_correction_concentration = concentration_of_variation(degree_correction);
}

BlockState::BlockState(const SearchGraph& graph, const std::vector<int>& partition)
    : graph_(graph),
      partition_(partition),
      size_(partition.size(), 0),
      ends_(partition.size(), 0),
      within_(partition.size(), 0),
      between_(partition.size()),
      members_(partition.size()),
      member_position_(partition.size(), 0),
      active_position_(partition.size(), -1),
      unused_position_(partition.size(), -1),
      scratch_(partition.size(), 0),
      empty_pair_cache_(partition.size() + 1, 0.0),
      empty_pair_stamp_(partition.size() + 1, 0),
      adjacent_cache_(3 * partition.size(), 0.0),
      adjacent_stamp_(3 * partition.size(), 0),
      counts_(partition.size(), 0),
      counts_s_(partition.size(), 0),
      marked_(partition.size(), 0) {
    const int n = graph.num_nodes;
    if (static_cast<int>(partition.size()) != n) {
        throw std::invalid_argument("the search's partition must have one label per node");
    }
    for (int i = 0; i < n; ++i) {
        const int r = partition[i];
        if (r < 0 || r >= n) {
            throw std::invalid_argument("the search's labels must lie in [0, number of nodes)");
        }
        member_position_[i] = static_cast<int>(members_[r].size());
        members_[r].push_back(i);
        ++size_[r];
        ends_[r] += graph.degree[i];
        within_[r] += graph.self_loop[i];
        for (std::int64_t k = graph.row_start[i]; k < graph.row_start[i + 1]; ++k) {
            const int t = partition[graph.neighbor[k]];
            if (t == r) {
                within_[r] += graph.weight[k];
            } else {
                between_[r][t] += graph.weight[k];
            }
        }
        graph_constant_ += graph_self_loop_share(graph.self_loop[i]) +
                           graph_degree_share(graph.degree[i]);
        for (std::int64_t k = graph.row_start[i]; k < graph.row_start[i + 1]; ++k) {
            if (graph.neighbor[k] > i) {
                graph_constant_ += graph_edge_share(graph.weight[k]);
            }
        }
    }
    // Unused ids are handed out lowest first.
    for (int r = n - 1; r >= 0; --r) {
        if (size_[r] == 0) {
            list_add(unused_, unused_position_, r);
        }
    }
    for (int r = 0; r < n; ++r) {
        if (size_[r] > 0) {
            list_add(active_, active_position_, r);
            ++size_histogram_[size_[r]];
        }
    }
}

std::vector<int> BlockState::contiguous_partition() const {
    std::vector<int> numbering(partition_.size(), -1);
    std::vector<int> labels(partition_.size());
    int next = 0;
    for (std::size_t i = 0; i < partition_.size(); ++i) {
        int& label = numbering[partition_[i]];
        if (label < 0) {
            label = next++;
        }
        labels[i] = label;
    }
    return labels;
}

int BlockState::between(int r, int t) const {
    const auto found = between_[r].find(t);
    return found == between_[r].end() ? 0 : found->second;
}

void BlockState::add_between(int r, int t, int delta) {
    for (const auto& [a, b] : {std::pair<int, int>{r, t}, std::pair<int, int>{t, r}}) {
        int& count = between_[a][b];
        count += delta;
        if (count == 0) {
            between_[a].erase(b);
        }
    }
}

void BlockState::add_size(int r, int delta) {
    ++histogram_version_;
    if (size_[r] > 0 && --size_histogram_[size_[r]] == 0) {
        size_histogram_.erase(size_[r]);
    }
    size_[r] += delta;
    if (size_[r] > 0) {
        ++size_histogram_[size_[r]];
    }
}

void BlockState::follow_point(const ModelPoint& p) const {
    shares_.set_parameters(p.density_in, p.concentration_in, p.density_out, p.concentration_out);
    if (p.density_out != cached_density_out_ || p.concentration_out != cached_concentration_out_) {
        cached_density_out_ = p.density_out;
        cached_concentration_out_ = p.concentration_out;
        ++histogram_version_;
        ++point_version_;
    }
}

double BlockState::empty_pair_sum(int x, const ModelPoint& p) const {
    follow_point(p);
    if (empty_pair_stamp_[x] == histogram_version_) {
        return empty_pair_cache_[x];
    }
    double sum = 0.0;
    for (const auto& [m, count] : size_histogram_) {
        sum += count * pair_share(0, x, m);
    }
    empty_pair_stamp_[x] = histogram_version_;
    empty_pair_cache_[x] = sum;
    return sum;
}

double BlockState::block_term(const ModelPoint& p) const { return TermTally(*this).block_term(p); }

double BlockState::degree_term(const ModelPoint& p) const {
    return TermTally(*this).degree_term(p);
}

double BlockState::description_length(const ModelPoint& p) const {
    const int n = graph_.num_nodes;
    double h_b = std::log(static_cast<double>(n)) + log_factorial(n) +
                 num_groups_share(n, num_groups());
    double h_graph = graph_constant_;
    for (const int r : active_) {
        h_b += partition_group_share(size_[r]);
        h_graph += graph_group_share(ends_[r]) + graph_within_share(within_[r]);
        for (const auto& [t, count] : between_[r]) {
            if (t > r) {
                h_graph += graph_between_share(count);
            }
        }
    }
    return h_b + degree_term(p) + block_term(p) + h_graph;
}

void BlockState::tally_neighbor_groups(int node) {
    for (const int t : touched_) {
        scratch_[t] = 0;
    }
    touched_.clear();
    for (std::int64_t k = graph_.row_start[node]; k < graph_.row_start[node + 1]; ++k) {
        const int t = partition_[graph_.neighbor[k]];
        if (scratch_[t] == 0) {
            touched_.push_back(t);
        }
        scratch_[t] += graph_.weight[k];
    }
}

double BlockState::pair_change(int a, int u, int x_au, int d, int step) const {
    const int n_a = size_[a], n_u = size_[u];
    return pair_share(x_au + step * d, n_a + step, n_u) -
           pair_share(0, n_a + step, n_u) -
           pair_share(x_au, n_a, n_u) +
           pair_share(0, n_a, n_u);
}

double BlockState::adjacent_pairs_change(int a, int step, const ModelPoint& p) const {
    return cached_adjacent_sum(a, step > 0 ? 1 : 0, p);
}

double BlockState::adjacent_shares(int a, const ModelPoint& p) const {
    return cached_adjacent_sum(a, 2, p);
}

double BlockState::adjacent_term(int a, int u, int x, int kind) const {
    if (kind == 2) {
        const int n_a = size_[a], n_u = size_[u];
        return graph_between_share(x) + shares_.between(x, n_a, n_u) - shares_.between(0, n_a, n_u);
    }
    return pair_change(a, u, x, 0, kind == 0 ? -1 : 1);
}

double BlockState::cached_adjacent_sum(int a, int kind, const ModelPoint& p) const {
    follow_point(p);
    const std::size_t slot = 3 * static_cast<std::size_t>(a) + kind;
    if (adjacent_stamp_[slot] != point_version_) {
        double sum = 0.0;
        for (const auto& [u, x] : between_[a]) {
            sum += adjacent_term(a, u, x, kind);
        }
        adjacent_cache_[slot] = sum;
        adjacent_stamp_[slot] = point_version_;
    }
    return adjacent_cache_[slot];
}

void BlockState::forget_adjacent_sums(int a) {
    for (std::size_t k = 0; k < 3; ++k) {
        adjacent_stamp_[3 * static_cast<std::size_t>(a) + k] = 0;
    }
}

void BlockState::shift_adjacent_sums(int r, int s, double sign) {
    // counts_ and counts_s_ hold each adjacent group's counts with r and s;
    // a group adjacent to both is shifted once (marked_).
    for (const auto& [u, x] : between_[r]) {
        counts_[u] = x;
    }
    for (const auto& [u, x] : between_[s]) {
        counts_s_[u] = x;
    }
    for (const int a : {r, s}) {
        for (const auto& [u, x] : between_[a]) {
            if (u == r || u == s || marked_[u]) {
                continue;
            }
            marked_[u] = 1;
            for (int kind = 0; kind < 3; ++kind) {
                const std::size_t slot = 3 * static_cast<std::size_t>(u) + kind;
                if (adjacent_stamp_[slot] == point_version_) {
                    adjacent_cache_[slot] += sign * (adjacent_term(u, r, counts_[u], kind) +
                                                     adjacent_term(u, s, counts_s_[u], kind));
                }
            }
        }
    }
    for (const int a : {r, s}) {
        for (const auto& [u, x] : between_[a]) {
            counts_[u] = 0;
            counts_s_[u] = 0;
            marked_[u] = 0;
        }
    }
}

double BlockState::carried_pairs_change(int a, int step, int skip, const ModelPoint& p) const {
    // The adjacent pairs without the node's edges, corrected for the groups
    // whose counts the node's edges change.
    double sum = adjacent_pairs_change(a, step, p);
    for (const int t : touched_) {
        if (t == a || t == skip) {
            continue;
        }
        const int x = between(a, t);
        sum += pair_change(a, t, x, scratch_[t], step);
        if (x > 0) {
            sum -= pair_change(a, t, x, 0, step);
        }
    }
    return sum;
}

void BlockState::prepare_move(int node, const ModelPoint& p) {
    tally_neighbor_groups(node);
    leaving_sum_ = carried_pairs_change(partition_[node], -1, -1, p);
}

double BlockState::move_delta(int node, int s, const ModelPoint& p) const {
    follow_point(p);
    const int r = partition_[node];
    const int n = graph_.num_nodes;
    const int B = num_groups();
    const int k = graph_.degree[node];
    const int loop = graph_.self_loop[node];
    const int d_r = scratch_[r];
    const int d_s = scratch_[s];
    const int n_r = size_[r], n_s = size_[s];
    const int n_r2 = n_r - 1, n_s2 = n_s + 1;
    const int B2 = B + (n_s == 0 ? 1 : 0) - (n_r2 == 0 ? 1 : 0);
    const int w_r2 = within_[r] - 2 * d_r - loop;
    const int w_s2 = within_[s] + 2 * d_s + loop;
    const int x_rs = between(r, s);
    const int x_rs2 = x_rs - d_s + d_r;
    const double c = p.degree_correction_concentration;
    const auto g = [&](int a, int b) { return pair_share(0, a, b); };
    const auto bb = [&](int e, int a, int b) { return pair_share(e, a, b); };

    double dh = num_groups_share(n, B2) - num_groups_share(n, B);
    dh += partition_group_share(n_r2) - partition_group_share(n_r) +
          partition_group_share(n_s2) - partition_group_share(n_s);
    dh += degree_share(ends_[r] - k, n_r2, c) - degree_share(ends_[r], n_r, c) +
          degree_share(ends_[s] + k, n_s2, c) - degree_share(ends_[s], n_s, c);
    dh += graph_group_share(ends_[r] - k) - graph_group_share(ends_[r]) +
          graph_group_share(ends_[s] + k) - graph_group_share(ends_[s]);
    dh += graph_within_share(w_r2) - graph_within_share(within_[r]) + graph_within_share(w_s2) -
          graph_within_share(within_[s]);
    dh += graph_between_share(x_rs2) - graph_between_share(x_rs);
    for (const int t : touched_) {
        if (t != r && t != s) {
            const int d = scratch_[t];
            const int x_rt = between(r, t), x_st = between(s, t);
            dh += graph_between_share(x_rt - d) - graph_between_share(x_rt) +
                  graph_between_share(x_st + d) - graph_between_share(x_st);
        }
    }

    // Block shares: the two groups, their pair, and their pairs with every
    // other group (adjacent ones explicitly, empty ones through the sizes).
    dh += group_share(w_r2, n_r2) -
          group_share(within_[r], n_r) +
          group_share(w_s2, n_s2) -
          group_share(within_[s], n_s);
    dh += bb(x_rs2, n_r2, n_s2) - bb(x_rs, n_r, n_s);
    // The pair (r, s) is counted above, so it leaves both sums.
    dh += leaving_sum_ + carried_pairs_change(s, 1, r, p);
    if (x_rs > 0) {
        dh -= pair_change(r, s, x_rs, d_s, -1) + pair_change(s, r, x_rs, 0, 1);
    }
    dh += (empty_pair_sum(n_r2, p) - g(n_r2, n_r) - g(n_r2, n_s)) -
          (empty_pair_sum(n_r, p) - g(n_r, n_r) - g(n_r, n_s));
    dh += (empty_pair_sum(n_s2, p) - g(n_s2, n_r) - g(n_s2, n_s)) -
          (empty_pair_sum(n_s, p) - g(n_s, n_r) - g(n_s, n_s));
    return dh;
}

void BlockState::move(int node, int s) {
    tally_neighbor_groups(node);
    const int r = partition_[node];
    if (size_[s] == 0) {
        list_remove(unused_, unused_position_, s);
        list_add(active_, active_position_, s);
    }
    const int loop = graph_.self_loop[node];
    // The kept sums over adjacent pairs that this move changes: those of r
    // and s are dropped; those of the groups adjacent to r or s (whose pairs
    // with r and s change) are shifted by the change of those two pairs'
    // terms, or dropped in a merge, where the next move changes them again.
    // The groups whose counts with r or s change are adjacent to r before.
    forget_adjacent_sums(r);
    forget_adjacent_sums(s);
    if (merging_) {
        for (const int a : {r, s}) {
            for (const auto& [u, x] : between_[a]) {
                forget_adjacent_sums(u);
            }
        }
    } else {
        shift_adjacent_sums(r, s, -1.0);
    }
    for (const int t : touched_) {
        if (t != r && t != s) {
            add_between(r, t, -scratch_[t]);
            add_between(s, t, scratch_[t]);
        }
    }
    const int d_r = scratch_[r];
    const int d_s = scratch_[s];
    if (d_r != d_s) {
        add_between(r, s, d_r - d_s);
    }
    within_[r] -= 2 * d_r + loop;
    within_[s] += 2 * d_s + loop;
    ends_[r] -= graph_.degree[node];
    ends_[s] += graph_.degree[node];
    add_size(r, -1);
    add_size(s, 1);

    std::vector<int>& from = members_[r];
    const int last = from.back();
    from[member_position_[node]] = last;
    member_position_[last] = member_position_[node];
    from.pop_back();
    member_position_[node] = static_cast<int>(members_[s].size());
    members_[s].push_back(node);
    partition_[node] = s;

    if (!merging_) {
        shift_adjacent_sums(r, s, 1.0);
    }
    if (size_[r] == 0) {
        list_remove(active_, active_position_, r);
        list_add(unused_, unused_position_, r);
    }
}

double BlockState::merge_delta(int r, int s, const ModelPoint& p) const {
    follow_point(p);
    const int n = graph_.num_nodes;
    const int B = num_groups();
    const int n_r = size_[r], n_s = size_[s], n2 = n_r + n_s;
    const int e2 = ends_[r] + ends_[s];
    const int x_rs = between(r, s);
    const int w2 = within_[r] + within_[s] + 2 * x_rs;
    const double c = p.degree_correction_concentration;
    const auto g = [&](int a, int b) { return shares_.between(0, a, b); };
    const auto bb = [&](int e, int a, int b) { return shares_.between(e, a, b); };

    double dh = num_groups_share(n, B - 1) - num_groups_share(n, B);
    dh += partition_group_share(n2) - partition_group_share(n_r) - partition_group_share(n_s);
    dh += degree_group_share(e2, n2, c) - degree_group_share(ends_[r], n_r, c) -
          degree_group_share(ends_[s], n_s, c);
    dh += graph_group_share(e2) - graph_group_share(ends_[r]) - graph_group_share(ends_[s]);
    dh += graph_within_share(w2) - graph_within_share(within_[r]) - graph_within_share(within_[s]) -
          graph_between_share(x_rs);
    dh += shares_.within(w2, n2) -
          shares_.within(within_[r], n_r) -
          shares_.within(within_[s], n_s) - bb(x_rs, n_r, n_s);

    // The groups adjacent to r or s: their pairs with r and s become one
    // pair. The shares of the old pairs are each side's cached sum; only the
    // joined pairs are evaluated here.
    dh -= adjacent_shares(r, p) + adjacent_shares(s, p);
    if (x_rs > 0) {
        // The pair (r, s) is in both sums and was counted above.
        dh += 2.0 * (graph_between_share(x_rs) + bb(x_rs, n_r, n_s) - g(n_r, n_s));
    }
    const auto joined = [&](int u, int x) {
        return graph_between_share(x) + bb(x, n2, size_[u]) - g(n2, size_[u]);
    };
    // counts_ holds x_ru, then -1 once u's joined pair is counted.
    for (const auto& [u, x_ru] : between_[r]) {
        counts_[u] = x_ru;
    }
    for (const auto& [u, x_su] : between_[s]) {
        if (u != r) {
            dh += joined(u, counts_[u] + x_su);
            counts_[u] = -1;
        }
    }
    for (const auto& [u, x_ru] : between_[r]) {
        if (u != s && counts_[u] > 0) {
            dh += joined(u, x_ru);
        }
    }
    for (const int a : {r, s}) {
        for (const auto& [u, x] : between_[a]) {
            counts_[u] = 0;
        }
    }
    dh += (empty_pair_sum(n2, p) - g(n2, n_r) - g(n2, n_s)) -
          (empty_pair_sum(n_r, p) - g(n_r, n_r) - g(n_r, n_s)) -
          (empty_pair_sum(n_s, p) - g(n_s, n_r) - g(n_s, n_s));
    return dh;
}

void BlockState::merge(int r, int s) {
    merging_ = true;
    while (!members_[r].empty()) {
        move(members_[r].back(), s);
    }
    merging_ = false;
}

}  // namespace tarvo
