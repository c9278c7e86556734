// The sparse partition state of the description-length search, and the
// change of H_A_b (plus H_W_b under a covariate weight model) under a node
// move or a merge of two groups, evaluated from the shares of the groups and
// pairs that change without applying the move.
//
// For a pair of groups with no edges between them, the block share is
// g(n_r, n_u) = block_between_share(0, n_r, n_u, ...): it depends on the pair
// only through the two sizes. So the sum of g over every other group u is a
// sum over the histogram of group sizes, and the pairs that do have edges are
// corrected one by one. This sums in a different order than the chain's own
// incremental passes and agrees with them to rounding.
//
// H_W_b has a share only for the pairs with edges, and a pair's share depends
// on its edges' count and weight sums alone. A move changes it for the pairs
// of the node's two groups with the groups the node has edges to; a merge for
// the inner pairs, the pair merged and the pairs of groups adjacent to both.
#include "search/block_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "model/shares.h"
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

// The covariate of every row entry and self-loop of a graph read under a
// covariate weight model. H_W_b counts edges, so the block counts must be
// those of the simple graph: 1 per edge and 2 for a self-loop.
void read_covariates(SearchGraph& graph, const NeighborWeights& neighbors,
                     const NeighborWeights& covariates) {
    const auto weight_of = [&](int i, int j) {
        const auto found = covariates[i].find(j);
        if (found == covariates[i].end()) {
            throw std::invalid_argument("an edge of the graph has no covariate weight");
        }
        return graph.prior.covariate(found->second);
    };
    graph.covariate.resize(graph.neighbor.size());
    graph.loop_covariate.assign(neighbors.size(), 0.0);
    for (int i = 0; i < graph.num_nodes; ++i) {
        for (const auto& [j, w] : neighbors[i]) {
            if (w != (j == i ? 2.0 : 1.0)) {
                throw std::invalid_argument(
                    "under a covariate weight model every edge must be stored once "
                    "(a self-loop as 2)");
            }
        }
        if (graph.self_loop[i] > 0) {
            graph.loop_covariate[i] = weight_of(i, i);
        }
        for (std::int64_t k = graph.row_start[i]; k < graph.row_start[i + 1]; ++k) {
            graph.covariate[k] = weight_of(i, graph.neighbor[k]);
        }
    }
}

// sums + sign * change.
WeightSums shifted_sums(const WeightSums& sums, const WeightSums& change, double sign) {
    return WeightSums{sums.sum + sign * change.sum, sums.sum_squares + sign * change.sum_squares};
}

}  // namespace

SearchGraph::SearchGraph(const NeighborWeights& neighbors) { read_rows(neighbors, nullptr); }

SearchGraph::SearchGraph(const WeightedGraph& graph) : prior(graph.prior) {
    if (!prior.covariates()) {
        read_rows(graph.neighbors, nullptr);
        return;
    }
    if (graph.covariates.size() != graph.neighbors.size()) {
        throw std::invalid_argument("the graph's covariates must have one map per node");
    }
    read_rows(graph.neighbors, &graph.covariates);
}

void SearchGraph::read_rows(const NeighborWeights& neighbors, const NeighborWeights* covariates) {
    num_nodes = static_cast<int>(neighbors.size());
    row_start.assign(neighbors.size() + 1, 0);
    self_loop.assign(neighbors.size(), 0);
    degree.assign(neighbors.size(), 0);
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
    if (covariates != nullptr) {
        read_covariates(*this, neighbors, *covariates);
    }
}

SearchGraph SearchGraph::from_counted_edges(
    int num_nodes, const std::vector<std::tuple<int, int, double>>& edges) {
    SearchGraph graph;
    graph.num_nodes = num_nodes;
    const auto nodes = static_cast<std::size_t>(num_nodes);
    graph.self_loop.assign(nodes, 0);
    graph.degree.assign(nodes, 0);
    // Every edge at both ends, bucketed by node (the rows before their
    // entries are sorted and repeated neighbours summed).
    std::vector<std::int64_t> start(nodes + 1, 0);
    for (const auto& [u, v, w] : edges) {
        if (u != v) {
            ++start[static_cast<std::size_t>(u) + 1];
            ++start[static_cast<std::size_t>(v) + 1];
        }
    }
    for (std::size_t i = 0; i < nodes; ++i) {
        start[i + 1] += start[i];
    }
    std::vector<std::pair<int, int>> entries(static_cast<std::size_t>(start.back()));
    std::vector<std::int64_t> next(start.begin(), start.end() - 1);
    for (const auto& [u, v, w] : edges) {
        const int a = static_cast<int>(w);
        if (u == v) {
            graph.self_loop[u] += 2 * a;
        } else {
            entries[static_cast<std::size_t>(next[u]++)] = {v, a};
            entries[static_cast<std::size_t>(next[v]++)] = {u, a};
        }
    }
    // Each row sorted by neighbour, repeated neighbours summed and those of
    // weight 0 dropped, packed to the front in place.
    graph.row_start.assign(nodes + 1, 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < nodes; ++i) {
        const auto begin = entries.begin() + start[i], end = entries.begin() + start[i + 1];
        std::sort(begin, end, [](const auto& x, const auto& y) { return x.first < y.first; });
        graph.degree[i] = graph.self_loop[i];
        for (auto at = begin; at != end;) {
            const int j = at->first;
            int a = 0;
            for (; at != end && at->first == j; ++at) {
                a += at->second;
            }
            graph.degree[i] += a;
            if (a > 0) {
                entries[kept++] = {j, a};
            }
        }
        graph.row_start[i + 1] = static_cast<std::int64_t>(kept);
    }
    graph.neighbor.resize(kept);
    graph.weight.resize(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        graph.neighbor[k] = entries[k].first;
        graph.weight[k] = entries[k].second;
    }
    return graph;
}

void ModelPoint::update_concentrations() {
    concentration_in = concentration_of_variation(variation_in);
    concentration_out = concentration_of_variation(variation_out);
    degree_correction_concentration = concentration_of_variation(degree_correction);
}

BlockState::BlockState(const SearchGraph& graph, const std::vector<int>& partition,
                       int large_adjacency, int large_over_mean)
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
      changes_(partition.size(), 0),
      scratch_(partition.size(), 0),
      groups_shares_(partition.size() + 2, std::numeric_limits<double>::quiet_NaN()),
      degree_shares_(partition.size()),
      empty_pair_cache_(partition.size() + 1, 0.0),
      empty_pair_stamp_(partition.size() + 1, 0),
      // At most about sqrt(2 N) distinct sizes, so at most 2 N pairs of them
      // (the table holds at most a few thousand anyway).
      shares_(static_cast<int>(std::min<std::size_t>(2 * partition.size(), 1 << 20))),
      adjacent_cache_(3 * partition.size(), 0.0),
      adjacent_stamp_(3 * partition.size(), 0),
      counts_(partition.size(), 0),
      counts_s_(partition.size(), 0),
      marked_(partition.size(), 0),
      large_adjacency_(large_adjacency >= 0 ? large_adjacency
                       : graph.num_nodes >= kLargeGroupNodes
                           ? kLargeAdjacency
                           : std::numeric_limits<int>::max()),
      large_over_mean_(static_cast<std::size_t>(std::max(large_over_mean, 0))),
      large_(partition.size(), 0),
      large_partners_(partition.size()),
      partner_profiles_(partition.size()),
      covariates_(graph.covariates()) {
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
                between_[r].add(t, graph.weight[k]);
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
    if (covariates_) {
        within_weights_.resize(partition.size());
        between_weights_.resize(partition.size());
        weight_scratch_.resize(partition.size());
        weight_leaving_.resize(partition.size());
        for (int i = 0; i < n; ++i) {
            const int r = partition[i];
            if (graph.self_loop[i] > 0) {
                ++within_weights_[r].edges;
                within_weights_[r].sums.add(graph.loop_covariate[i], 1.0);
            }
            for (std::int64_t k = graph.row_start[i]; k < graph.row_start[i + 1]; ++k) {
                const int j = graph.neighbor[k];
                if (j < i) {
                    continue;  // each edge once, from its lower end
                }
                const int t = partition[j];
                if (t == r) {
                    ++within_weights_[r].edges;
                    within_weights_[r].sums.add(graph.covariate[k], 1.0);
                } else {
                    for (PairWeights* pair : {&between_weights_[r][t], &between_weights_[t][r]}) {
                        ++pair->edges;
                        pair->sums.add(graph.covariate[k], 1.0);
                    }
                }
            }
        }
        const WeightPrior& prior = graph.prior;
        const auto set_share = [&prior](PairWeights& pair) {
            pair.share = prior.pair_share(pair.edges, pair.sums.sum, pair.sums.sum_squares);
        };
        for (int r = 0; r < n; ++r) {
            set_share(within_weights_[r]);
            for (auto& [t, pair] : between_weights_[r]) {
                set_share(pair);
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
    for (int g = 0; g < n; ++g) {
        total_adjacency_ += between_[g].size();
    }
    for (int g = 0; g < n; ++g) {
        follow_largeness(g);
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
    return between_[r].count(t);
}

void BlockState::add_between(int r, int t, int delta) {
    const bool listed = large_[r] != 0 || large_[t] != 0;
    const std::size_t before = between_[r].size() + between_[t].size();
    const int x_before = listed ? between_[r].count(t) : 0;
    between_[r].add(t, delta);
    between_[t].add(r, delta);
    total_adjacency_ += between_[r].size() + between_[t].size();
    total_adjacency_ -= before;
    if (!listed) {
        return;
    }
    const int x_after = x_before + delta;
    for (const auto& [a, u] : {std::pair{r, t}, std::pair{t, r}}) {
        profile_partner(a, u, x_before, -1);
        profile_partner(a, u, x_after, 1);
    }
    const bool had = x_before != 0;
    if (had == (x_after != 0)) {
        return;
    }
    // The pair appeared or vanished: so does a large group among the other's
    // partners.
    for (const auto& [a, b] : {std::pair{r, t}, std::pair{t, r}}) {
        if (large_[b] != 0) {
            list_large_partner(a, b, !had);
        }
    }
}

void BlockState::list_large_partner(int a, int b, bool listed) {
    std::vector<LargePartner>& partners = large_partners_[a];
    if (listed) {
        partners.push_back(LargePartner{});
        partners.back().group = b;
    } else {
        *std::find_if(partners.begin(), partners.end(),
                      [b](const LargePartner& partner) { return partner.group == b; }) =
            partners.back();
        partners.pop_back();
    }
}

void BlockState::profile_partner(int a, int u, int x_au, int sign) {
    if (large_[a] != 0 && large_[u] == 0 && x_au != 0) {
        partner_profiles_[a].add(profile_key(size_[u], x_au), sign);
    }
}

double BlockState::profile_sum(int a, int n_a, int kind) const {
    double sum = 0.0;
    for (const auto& [key, count] : partner_profiles_[a]) {
        const int n_u = static_cast<int>(key >> 32);
        const int x_au = static_cast<int>(key & 0xFFFFFFFFu);
        sum += count * sized_adjacent_term(n_a, n_u, x_au, kind);
    }
    return sum;
}

void BlockState::add_size(int r, int delta) {
    ++histogram_version_;
    ++changes_[r];
    // A small r's entries in its large partners' profiles move to its new
    // size (a large r is in no profile).
    const bool profiled = large_[r] == 0;
    if (profiled) {
        for (const LargePartner& partner : large_partners_[r]) {
            profile_partner(partner.group, r, between_[r].count(partner.group), -1);
        }
    }
    if (size_[r] > 0 && --size_histogram_[size_[r]] == 0) {
        size_histogram_.erase(size_[r]);
    }
    size_[r] += delta;
    if (size_[r] > 0) {
        ++size_histogram_[size_[r]];
    }
    if (profiled) {
        for (const LargePartner& partner : large_partners_[r]) {
            profile_partner(partner.group, r, between_[r].count(partner.group), 1);
        }
    }
}

double BlockState::groups_share(int num_groups) const {
    double& kept = groups_shares_[static_cast<std::size_t>(num_groups)];
    if (std::isnan(kept)) {
        kept = num_groups_share(graph_.num_nodes, num_groups);
    }
    return kept;
}

double BlockState::degree_share(int e_r, int n_r, double c) const {
    return n_r == 0 ? 0.0 : degree_shares_of_(e_r, n_r, c);
}

double BlockState::group_degree_share(int r, double c) const {
    KeptDegreeShare& kept = degree_shares_[static_cast<std::size_t>(r)];
    if (kept.ends != ends_[r] || kept.size != size_[r] || kept.concentration != c) {
        kept = KeptDegreeShare{ends_[r], size_[r], c, degree_share(ends_[r], size_[r], c)};
    }
    return kept.value;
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
    const double h_a = h_b + degree_term(p) + block_term(p) + h_graph;
    return covariates_ ? h_a + weight_term() : h_a;
}

double BlockState::weight_term() const {
    if (!covariates_) {
        return 0.0;
    }
    // Group by group, the edges of each pair (r, t) with t >= r are tallied
    // from r's members, each edge once: an inner edge from its lower end.
    const std::size_t n = partition_.size();
    std::vector<int> edges(n, 0);
    std::vector<WeightSums> sums(n);
    std::vector<int> seen;
    const auto tally = [&](int t, double covariate) {
        if (edges[t]++ == 0) {
            seen.push_back(t);
        }
        sums[t].add(covariate, 1.0);
    };
    double h = 0.0;
    for (const int r : active_) {
        for (const int i : members_[r]) {
            if (graph_.self_loop[i] > 0) {
                tally(r, graph_.loop_covariate[i]);
            }
            for (std::int64_t k = graph_.row_start[i]; k < graph_.row_start[i + 1]; ++k) {
                const int j = graph_.neighbor[k];
                const int t = partition_[j];
                if (t == r ? j > i : t > r) {
                    tally(t, graph_.covariate[k]);
                }
            }
        }
        for (const int t : seen) {
            h += graph_.prior.pair_share(edges[t], sums[t].sum, sums[t].sum_squares);
            edges[t] = 0;
            sums[t] = WeightSums{};
        }
        seen.clear();
    }
    return h;
}

double BlockState::weight_share(int edges, const WeightSums& sums, const WeightSums& change,
                                double sign) const {
    const WeightSums next = shifted_sums(sums, change, sign);
    return graph_.prior.pair_share(edges, next.sum, next.sum_squares);
}

const BlockState::PairWeights& BlockState::pair_weights(int r, int t) const {
    const auto found = between_weights_[r].find(t);
    return found == between_weights_[r].end() ? no_edges_ : found->second;
}

void BlockState::add_pair_weights(int r, int t, int edges, const WeightSums& sums, double sign) {
    const auto update = [&](PairWeights& pair) {
        pair.edges += static_cast<int>(sign) * edges;
        pair.sums = shifted_sums(pair.sums, sums, sign);
        if (pair.edges == 0) {
            // No rounding residue outlives the pair's last edge.
            pair.sums = WeightSums{};
        }
        pair.share = graph_.prior.pair_share(pair.edges, pair.sums.sum, pair.sums.sum_squares);
    };
    if (r == t) {
        update(within_weights_[r]);
        return;
    }
    for (const auto& [a, b] : {std::pair<int, int>{r, t}, std::pair<int, int>{t, r}}) {
        PairWeights& pair = between_weights_[a][b];
        update(pair);
        if (pair.edges == 0) {
            between_weights_[a].erase(b);
        }
    }
}

// The node's edges to each other group t leave the pair (r, t) for (s, t);
// its edges inside r and its self-loop leave r's inner pair, its edges to s
// and its self-loop join s's, and the pair (r, s) trades the edges to s for
// those to r. What leaves r does not depend on s: prepare_weight_move sums it
// once per node, with the pair (r, t) of every group t the node touches,
// and each delta takes out the pair (r, s).
void BlockState::prepare_weight_move(int node) {
    const int r = partition_[node];
    const int loop = graph_.self_loop[node] / 2;
    WeightSums leaving = weight_scratch_[r];
    if (loop > 0) {
        leaving.add(graph_.loop_covariate[node], 1.0);
    }
    const PairWeights& in_r = within_weights_[r];
    weight_leaving_sum_ =
        weight_share(in_r.edges - scratch_[r] - loop, in_r.sums, leaving, -1.0) - in_r.share;
    for (const int t : touched_) {
        if (t == r) {
            continue;
        }
        const PairWeights& rt = pair_weights(r, t);
        weight_leaving_[t] = weight_share(rt.edges - scratch_[t], rt.sums, weight_scratch_[t], -1.0) -
                             rt.share;
        weight_leaving_sum_ += weight_leaving_[t];
    }
}

double BlockState::weight_move_delta(int node, int s) const {
    const int r = partition_[node];
    const int d_r = scratch_[r], d_s = scratch_[s];
    const WeightSums& w_r = weight_scratch_[r];
    const WeightSums& w_s = weight_scratch_[s];
    // Under a covariate weight model every edge counts 1, so the groups the
    // node touches are those with a non-zero tally.
    double dh = d_s > 0 ? weight_leaving_sum_ - weight_leaving_[s] : weight_leaving_sum_;
    const int loop = graph_.self_loop[node] / 2;
    WeightSums joining = w_s;
    if (loop > 0) {
        joining.add(graph_.loop_covariate[node], 1.0);
    }
    const PairWeights& in_s = within_weights_[s];
    dh += weight_share(in_s.edges + d_s + loop, in_s.sums, joining, 1.0) - in_s.share;
    const PairWeights& rs = pair_weights(r, s);
    const WeightSums traded = shifted_sums(w_r, w_s, -1.0);
    dh += weight_share(rs.edges - d_s + d_r, rs.sums, traded, 1.0) - rs.share;
    for (const int t : touched_) {
        if (t == r || t == s) {
            continue;
        }
        const PairWeights& st = pair_weights(s, t);
        dh += weight_share(st.edges + scratch_[t], st.sums, weight_scratch_[t], 1.0) - st.share;
    }
    return dh;
}

// The pairs (r, u) and (s, u) become one; a group u adjacent to only one of
// r and s keeps its pair's edges and so its share. The inner pairs of r and s
// and the pair (r, s) become the merged group's inner pair.
double BlockState::weight_merge_delta(int r, int s) const {
    const PairWeights& in_r = within_weights_[r];
    const PairWeights& in_s = within_weights_[s];
    const PairWeights& rs = pair_weights(r, s);
    const WeightSums inner = shifted_sums(shifted_sums(in_r.sums, in_s.sums, 1.0), rs.sums, 1.0);
    double dh = graph_.prior.pair_share(in_r.edges + in_s.edges + rs.edges, inner.sum,
                                        inner.sum_squares) -
                in_r.share - in_s.share - rs.share;
    // The groups adjacent to both, found from the side with fewer.
    const bool r_fewer = between_weights_[r].size() <= between_weights_[s].size();
    const int a = r_fewer ? r : s, b = r_fewer ? s : r;
    for (const auto& [u, au] : between_weights_[a]) {
        if (u == b) {
            continue;
        }
        const auto found = between_weights_[b].find(u);
        if (found != between_weights_[b].end()) {
            const PairWeights& bu = found->second;
            dh += weight_share(au.edges + bu.edges, au.sums, bu.sums, 1.0) - au.share - bu.share;
        }
    }
    return dh;
}

void BlockState::move_weights(int node, int r, int s) {
    const int d_r = scratch_[r], d_s = scratch_[s];
    const int loop = graph_.self_loop[node] / 2;
    WeightSums leaving = weight_scratch_[r], joining = weight_scratch_[s];
    if (loop > 0) {
        leaving.add(graph_.loop_covariate[node], 1.0);
        joining.add(graph_.loop_covariate[node], 1.0);
    }
    for (const int t : touched_) {
        if (t != r && t != s) {
            add_pair_weights(r, t, scratch_[t], weight_scratch_[t], -1.0);
            add_pair_weights(s, t, scratch_[t], weight_scratch_[t], 1.0);
        }
    }
    add_pair_weights(r, r, d_r + loop, leaving, -1.0);
    add_pair_weights(s, s, d_s + loop, joining, 1.0);
    if (d_r > 0) {
        add_pair_weights(r, s, d_r, weight_scratch_[r], 1.0);
    }
    if (d_s > 0) {
        add_pair_weights(r, s, d_s, weight_scratch_[s], -1.0);
    }
}

void BlockState::tally_neighbor_groups(int node) {
    if (covariates_) {
        for (const int t : touched_) {
            weight_scratch_[t] = WeightSums{};
        }
    }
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
    if (covariates_) {
        for (std::int64_t k = graph_.row_start[node]; k < graph_.row_start[node + 1]; ++k) {
            weight_scratch_[partition_[graph_.neighbor[k]]].add(graph_.covariate[k], 1.0);
        }
    }
}

double BlockState::sized_pair_change(int n_a, int n_u, int x_au, int d, int step) const {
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

double BlockState::sized_adjacent_term(int n_a, int n_u, int x, int kind) const {
    if (kind == 2) {
        return graph_between_share(x) + shares_.between(x, n_a, n_u) - shares_.between(0, n_a, n_u);
    }
    return sized_pair_change(n_a, n_u, x, 0, kind == 0 ? -1 : 1);
}

double BlockState::cached_adjacent_sum(int a, int kind, const ModelPoint& p) const {
    follow_point(p);
    const std::size_t slot = 3 * static_cast<std::size_t>(a) + kind;
    if (adjacent_stamp_[slot] != point_version_) {
        double sum = 0.0;
        if (large_[a] != 0) {
            sum = profile_sum(a, size_[a], kind);
        } else {
            for (const auto& [u, x] : between_[a]) {
                if (large_[u] == 0) {
                    sum += adjacent_term(a, u, x, kind);
                }
            }
        }
        adjacent_cache_[slot] = sum;
        adjacent_stamp_[slot] = point_version_;
    }
    double sum = adjacent_cache_[slot];
    for (LargePartner& partner : large_partners_[a]) {
        sum += large_partner_term(a, partner, kind);
    }
    return sum;
}

double BlockState::large_partner_term(int a, LargePartner& partner, int kind) const {
    const int u = partner.group;
    if (partner.version != point_version_ || partner.changes != changes_[a] ||
        partner.partner_changes != changes_[u]) {
        partner.version = point_version_;
        partner.changes = changes_[a];
        partner.partner_changes = changes_[u];
        partner.kinds = 0;
    }
    const unsigned bit = 1u << kind;
    if ((partner.kinds & bit) == 0) {
        partner.term[kind] = adjacent_term(a, u, between_[a].count(u), kind);
        partner.kinds |= bit;
    }
    return partner.term[kind];
}

void BlockState::forget_adjacent_sums(int a) {
    for (std::size_t k = 0; k < 3; ++k) {
        adjacent_stamp_[3 * static_cast<std::size_t>(a) + k] = 0;
    }
}

void BlockState::shift_adjacent_sums(int r, int s, double sign) {
    // counts_ and counts_s_ hold each adjacent group's counts with r and s;
    // a group adjacent to both is shifted once (marked_). The kept sums leave
    // out the pairs with a large group, so its side is not walked (a group
    // adjacent only to it has a term of 0 with the other).
    const bool shift_r = large_[r] == 0, shift_s = large_[s] == 0;
    if (shift_r) {
        for (const auto& [u, x] : between_[r]) {
            counts_[u] = x;
        }
    }
    if (shift_s) {
        for (const auto& [u, x] : between_[s]) {
            counts_s_[u] = x;
        }
    }
    const auto term = [&](int u, int kind) {
        if (shift_r && shift_s) {
            return adjacent_term(u, r, counts_[u], kind) + adjacent_term(u, s, counts_s_[u], kind);
        }
        return shift_r ? adjacent_term(u, r, counts_[u], kind)
                       : adjacent_term(u, s, counts_s_[u], kind);
    };
    for (const int a : {r, s}) {
        if (large_[a] != 0) {
            continue;
        }
        for (const auto& [u, x] : between_[a]) {
            if (u == r || u == s || marked_[u]) {
                continue;
            }
            marked_[u] = 1;
            for (int kind = 0; kind < 3; ++kind) {
                const std::size_t slot = 3 * static_cast<std::size_t>(u) + kind;
                if (adjacent_stamp_[slot] == point_version_) {
                    adjacent_cache_[slot] += sign * term(u, kind);
                }
            }
        }
    }
    for (const int a : {r, s}) {
        if (large_[a] != 0) {
            continue;
        }
        for (const auto& [u, x] : between_[a]) {
            counts_[u] = 0;
            counts_s_[u] = 0;
            marked_[u] = 0;
        }
    }
}

void BlockState::follow_largeness(int g) {
    const std::size_t adjacency = between_[g].size();
    if (num_large_ == 0 && adjacency < static_cast<std::size_t>(large_adjacency_)) {
        return;  // nothing large, and g is not (always so on small graphs)
    }
    const std::size_t mean = total_adjacency_ / std::max<std::size_t>(active_.size(), 1);
    if (large_[g] == 0 && adjacency >= static_cast<std::size_t>(large_adjacency_) &&
        adjacency >= large_over_mean_ * mean) {
        set_large(g, true);
    } else if (large_[g] != 0 && (adjacency < static_cast<std::size_t>(large_adjacency_ / 2) ||
                                  2 * adjacency < large_over_mean_ * mean)) {
        set_large(g, false);
    }
}

void BlockState::set_large(int g, bool large) {
    // The pairs with g leave (or rejoin) the kept sums around it.
    large_[g] = large ? 1 : 0;
    num_large_ += large ? 1 : -1;
    const double sign = large ? -1.0 : 1.0;
    // g's profile holds its small partners while it is large, and g leaves
    // (or rejoins) the profiles of the large groups around it.
    partner_profiles_[g] = FlatCounts<std::uint64_t>();
    for (const auto& [u, x] : between_[g]) {
        if (large_[u] != 0) {
            partner_profiles_[u].add(profile_key(size_[g], x), large ? -1 : 1);
        } else if (large) {
            partner_profiles_[g].add(profile_key(size_[u], x), 1);
        }
        list_large_partner(u, g, large);
        for (int kind = 0; kind < 3; ++kind) {
            const std::size_t slot = 3 * static_cast<std::size_t>(u) + kind;
            if (adjacent_stamp_[slot] == point_version_) {
                adjacent_cache_[slot] += sign * adjacent_term(u, g, x, kind);
            }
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
    const int r = partition_[node];
    leaving_sum_ = carried_pairs_change(r, -1, -1, p);
    const double c = p.degree_correction_concentration;
    leaving_degree_share_ = degree_share(ends_[r] - graph_.degree[node], size_[r] - 1, c) -
                            group_degree_share(r, c);
    if (covariates_) {
        prepare_weight_move(node);
    }
}

double BlockState::move_delta(int node, int s, const ModelPoint& p) const {
    follow_point(p);
    const int r = partition_[node];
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

    double dh = groups_share(B2) - groups_share(B);
    dh += partition_group_share(n_r2) - partition_group_share(n_r) +
          partition_group_share(n_s2) - partition_group_share(n_s);
    dh += leaving_degree_share_ + degree_share(ends_[s] + k, n_s2, c) - group_degree_share(s, c);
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
    if (covariates_) {
        dh += weight_move_delta(node, s);
    }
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
            if (large_[a] != 0) {
                continue;  // left out of the sums around it
            }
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
    if (covariates_) {
        move_weights(node, r, s);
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
    follow_largeness(r);
    follow_largeness(s);
    for (const int t : touched_) {
        follow_largeness(t);
    }
}

double BlockState::merge_delta(int r, int s, const ModelPoint& p) const {
    follow_point(p);
    const int B = num_groups();
    const int n_r = size_[r], n_s = size_[s], n2 = n_r + n_s;
    const int e2 = ends_[r] + ends_[s];
    const int x_rs = between(r, s);
    const int w2 = within_[r] + within_[s] + 2 * x_rs;
    const double c = p.degree_correction_concentration;
    const auto g = [&](int a, int b) { return shares_.between(0, a, b); };
    const auto bb = [&](int e, int a, int b) { return shares_.between(e, a, b); };

    double dh = groups_share(B - 1) - groups_share(B);
    dh += partition_group_share(n2) - partition_group_share(n_r) - partition_group_share(n_s);
    dh += degree_share(e2, n2, c) - group_degree_share(r, c) - group_degree_share(s, c);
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
    if (large_[r] != 0 || large_[s] != 0) {
        dh += joined_pairs_with_large(r, s);
    } else {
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
    }
    dh += (empty_pair_sum(n2, p) - g(n2, n_r) - g(n2, n_s)) -
          (empty_pair_sum(n_r, p) - g(n_r, n_r) - g(n_r, n_s)) -
          (empty_pair_sum(n_s, p) - g(n_s, n_r) - g(n_s, n_s));
    if (covariates_) {
        dh += weight_merge_delta(r, s);
    }
    return dh;
}

double BlockState::joined_pairs_with_large(int r, int s) const {
    // With L the large group (the one with more adjacent groups if both
    // are) and S the other: the joined pairs of the groups adjacent to S
    // are summed one by one, and those adjacent to L alone as the pairs of
    // every group adjacent to L at the joined size, through L's profile and
    // its large partners, less those adjacent to S (and S itself).
    const bool r_large = large_[r] != 0 &&
                         (large_[s] == 0 || between_[r].size() >= between_[s].size());
    const int big = r_large ? r : s, other = r_large ? s : r;
    const int n2 = size_[r] + size_[s];
    const auto joined = [&](int n_u, int x) { return sized_adjacent_term(n2, n_u, x, 2); };
    double sum = profile_sum(big, n2, 2);
    for (const LargePartner& partner : large_partners_[big]) {
        const int u = partner.group;
        sum += joined(size_[u], between_[big].count(u));
    }
    const int x_between = between_[big].count(other);
    if (x_between != 0) {
        sum -= joined(size_[other], x_between);
    }
    for (const auto& [u, x_other] : between_[other]) {
        if (u == big) {
            continue;
        }
        const int x_big = between_[big].count(u);
        sum += joined(size_[u], x_other + x_big);
        if (x_big != 0) {
            sum -= joined(size_[u], x_big);
        }
    }
    return sum;
}

void BlockState::merge(int r, int s) {
    merging_ = true;
    while (!members_[r].empty()) {
        move(members_[r].back(), s);
    }
    merging_ = false;
}

}  // namespace tarvo
