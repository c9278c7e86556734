// The point estimate's search (see point_estimate.h). Every expected loss it
// compares is a sum over the cells of contingency tables (partition_loss.h),
// so the change a move makes is read from the cells the moving node touches:
//
// Moving node i, unplaced for the moment, into candidate group b adds
//     S f'(n_b) - 2 sum_s f'(n_{s,b,k_s(i)}),   f'(x) = f(x + 1) - f(x),
// to S N_f summed over the samples, where k_s(i) is i's group in sample s.
// The cells of b that i does not meet hold 0, so the second sum is
// S f'(0) plus, over the non-zero entries of the rows k_s(i), the excess
// f'(n) - f'(0): one pass over those rows scores every group at once.
//
// Merging groups a and b adds S (f(n_a + n_b) - f(n_a) - f(n_b)) minus twice
// the sum, over the sample groups both meet, of the same difference of their
// overlaps; f is superadditive, so only groups that share a sample group with
// a can lower the loss.
#include "results/point_estimate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "numerics/random.h"
#include "results/contingency_tables.h"
#include "results/fit_result.h"
#include "results/query_interrupted.h"

namespace tarvo {

namespace {

// Fisher-Yates with the project's own integer draws, so that a seed gives the
// same order with every standard library.
void shuffle_in_place(std::vector<int>& values, Rng& rng) {
    for (std::size_t k = values.size(); k > 1; --k) {
        const auto j = static_cast<std::size_t>(uniform_int(rng, 0, static_cast<int>(k) - 1));
        std::swap(values[k - 1], values[j]);
    }
}

class GreedySearch {
public:
    // `may_stand_alone`: per node, whether it may form a group of its own
    // (empty: every node may).
    GreedySearch(const std::vector<LabelGroups>& samples, PartitionLoss loss, int num_nodes,
                 int max_groups, StopAsker& stop, std::vector<char> may_stand_alone = {})
        : tables_(samples, num_nodes),
          max_groups_(max_groups),
          may_stand_alone_(std::move(may_stand_alone)),
          member_sum_(static_cast<std::size_t>(num_nodes), 0),
          f_(loss, num_nodes),
          count_(static_cast<double>(samples.size())),
          // Changes of S N_f below this are rounding, not progress; Binder's
          // changes are whole numbers.
          tolerance_(1e-9 * static_cast<double>(samples.size())),
          stop_(stop),
          excess_(static_cast<std::size_t>(num_nodes), 0.0),
          row_seen_(tables_.num_rows(), 0) {
        const std::size_t n = static_cast<std::size_t>(num_nodes);
        touched_.reserve(n);
        order_.reserve(n);
        members_.reserve(n);
    }

    void start_from(const std::vector<int>& group_of) {
        clear();
        for (int i = 0; i < tables_.num_nodes(); ++i) {
            place(i, group_of[static_cast<std::size_t>(i)]);
        }
    }

    void allocate_sequentially(Rng& rng) {
        clear();
        all_nodes_in_random_order(rng);
        for (const int i : order_) {
            place(i, best_group_for(i, -1));
        }
    }

    // Sweeps of node moves and of merges until neither changes anything,
    // after merging the start down to the limit on the number of groups and
    // placing the nodes it holds alone against the rule. The moves keep the
    // rule from then on.
    void improve(Rng& rng, int max_sweeps) {
        merge_down_to_limit();
        settle_lonely_nodes();
        for (int sweep = 0; sweep < max_sweeps; ++sweep) {
            const bool moved = move_nodes(rng);
            const bool merged = merge_groups(rng);
            if (!moved && !merged) {
                return;
            }
        }
    }

    // Whether the moves keep the rule on single nodes (given at construction).
    void follow_rule(bool on) { follow_rule_ = on; }
    bool has_rule() const { return !may_stand_alone_.empty(); }

    std::vector<int> labels() const {
        std::vector<int> labels(static_cast<std::size_t>(tables_.num_nodes()));
        for (int i = 0; i < tables_.num_nodes(); ++i) {
            labels[static_cast<std::size_t>(i)] = tables_.group_of(i);
        }
        return labels;
    }

private:
    void clear() {
        tables_.clear();
        std::fill(member_sum_.begin(), member_sum_.end(), 0);
    }

    void place(int i, int g) {
        tables_.place(i, g);
        member_sum_[static_cast<std::size_t>(g)] += i;
    }

    void unplace(int i) {
        member_sum_[static_cast<std::size_t>(tables_.group_of(i))] -= i;
        tables_.unplace(i);
    }

    bool may_stand_alone(long long i) const {
        return !follow_rule_ || may_stand_alone_.empty() ||
               may_stand_alone_[static_cast<std::size_t>(i)] != 0;
    }

    // The member of a group of one node.
    long long only_member(int g) const { return member_sum_[static_cast<std::size_t>(g)]; }

    // Every node alone against the rule goes to the group where it adds
    // least to the expected loss.
    void settle_lonely_nodes() {
        if (!follow_rule_ || may_stand_alone_.empty()) {
            return;
        }
        order_.assign(tables_.nonempty_groups().begin(), tables_.nonempty_groups().end());
        for (const int g : order_) {
            if (tables_.size_of(g) != 1 || may_stand_alone(only_member(g))) {
                continue;
            }
            const int i = static_cast<int>(only_member(g));
            unplace(i);
            place(i, best_group_for(i, -1));
        }
    }

    void all_nodes_in_random_order(Rng& rng) {
        order_.clear();
        for (int i = 0; i < tables_.num_nodes(); ++i) {
            order_.push_back(i);
        }
        shuffle_in_place(order_, rng);
    }

    // S times the loss that unplaced node i adds in group g of `size` nodes,
    // less the constant -2 S f'(0), once excess_ holds g's excess.
    double cost_of_joining(int g, int size) const {
        return count_ * f_.step(size) - 2.0 * excess_[static_cast<std::size_t>(g)];
    }

    // The group where unplaced node i adds least to the expected loss: an
    // existing group or a new one (new only when strictly better, and only
    // for a node that may stand alone or when there is no group yet), and
    // `current` (-1 for none) unless another is better by the tolerance. A
    // node stays in `current` where leaving would leave alone a partner that
    // may not stand alone, and leaves it where staying would leave it alone
    // against the rule.
    int best_group_for(int i, int current) {
        const std::size_t count = tables_.num_samples();
        const double excess_at_zero = f_.step(0);
        for (std::size_t s = 0; s < count; ++s) {
            const int k = tables_.sample_group(s, i);
            for (auto cell = tables_.row_begin(s, k); cell != tables_.row_end(s, k); ++cell) {
                double& excess = excess_[static_cast<std::size_t>(cell->group)];
                if (excess == 0.0) {
                    touched_.push_back(cell->group);
                }
                // Positive: f' increases.
                excess += f_.step(cell->overlap) - excess_at_zero;
            }
        }
        stop_.after(count);
        int best = -1;
        double best_cost = std::numeric_limits<double>::infinity();
        for (const int g : tables_.nonempty_groups()) {
            const double cost = cost_of_joining(g, tables_.size_of(g));
            if (cost < best_cost) {
                best_cost = cost;
                best = g;
            }
        }
        const double new_group_cost = count_ * excess_at_zero;
        const bool alone_allowed = may_stand_alone(i) || tables_.nonempty_groups().empty();
        if (new_group_cost < best_cost && may_open_group() && alone_allowed) {
            best_cost = new_group_cost;
            best = tables_.empty_group();
        }
        if (current >= 0) {
            const int size = tables_.size_of(current);
            const double current_cost =
                size > 0 ? cost_of_joining(current, size) : new_group_cost;
            const bool may_stay = size > 0 || alone_allowed;
            if (may_stay && best_cost >= current_cost - tolerance_) {
                best = current;
            }
            if (size == 1 && !may_stand_alone(only_member(current))) {
                best = current;
            }
        }
        for (const int g : touched_) {
            excess_[static_cast<std::size_t>(g)] = 0.0;
        }
        touched_.clear();
        return best;
    }

    bool move_nodes(Rng& rng) {
        all_nodes_in_random_order(rng);
        bool moved = false;
        for (const int i : order_) {
            const int from = tables_.group_of(i);
            unplace(i);
            const int to = best_group_for(i, from);
            place(i, to);
            moved = moved || to != from;
        }
        return moved;
    }

    bool merge_groups(Rng& rng) {
        order_.assign(tables_.nonempty_groups().begin(), tables_.nonempty_groups().end());
        shuffle_in_place(order_, rng);
        bool merged = false;
        for (const int a : order_) {
            if (tables_.size_of(a) == 0) {
                continue;  // merged into another already
            }
            const int into = best_merge_for(a);
            if (into >= 0) {
                for (const int i : members_) {
                    unplace(i);
                    place(i, into);
                }
                merged = true;
            }
        }
        return merged;
    }

    bool may_open_group() const {
        return max_groups_ <= 0 ||
               static_cast<int>(tables_.nonempty_groups().size()) < max_groups_;
    }

    // While there are more groups than the limit, merges the two groups whose
    // merge adds least to the expected loss (each step reads every group's
    // candidates, as a merge sweep does).
    void merge_down_to_limit() {
        while (max_groups_ > 0 && static_cast<int>(tables_.nonempty_groups().size()) > max_groups_) {
            order_.assign(tables_.nonempty_groups().begin(), tables_.nonempty_groups().end());
            int best_a = -1, best_b = -1;
            double best_change = std::numeric_limits<double>::infinity();
            for (const int a : order_) {
                double change = 0.0;
                const int b = best_merge_for(a, std::numeric_limits<double>::infinity(), &change);
                if (b >= 0 && change < best_change) {
                    best_change = change;
                    best_a = a;
                    best_b = b;
                }
            }
            if (best_a < 0) {
                // No group shares a sample's group with another: the two
                // smallest merge.
                std::sort(order_.begin(), order_.end(), [&](int x, int y) {
                    return tables_.size_of(x) < tables_.size_of(y) ||
                           (tables_.size_of(x) == tables_.size_of(y) && x < y);
                });
                best_a = order_[0];
                best_b = order_[1];
            }
            best_merge_for(best_a, std::numeric_limits<double>::infinity(), nullptr);
            for (const int i : members_) {
                unplace(i);
                place(i, best_b);
            }
        }
    }

    // Fills members_ with group a's nodes and returns the group whose merge
    // with a lowers the expected loss most, or -1 when none lowers it by more
    // than `worsening_allowed` below the tolerance (infinity: the best merge
    // whatever it costs); `change` receives S times its change of the loss.
    int best_merge_for(int a, double worsening_allowed = 0.0, double* change_found = nullptr) {
        members_.clear();
        for (int i = 0; i < tables_.num_nodes(); ++i) {
            if (tables_.group_of(i) == a) {
                members_.push_back(i);
            }
        }
        if (++epoch_ == 0) {
            std::fill(row_seen_.begin(), row_seen_.end(), 0);
            epoch_ = 1;
        }
        const std::size_t count = tables_.num_samples();
        for (std::size_t s = 0; s < count; ++s) {
            for (const int i : members_) {
                const int k = tables_.sample_group(s, i);
                std::uint32_t& seen = row_seen_[tables_.row_index(s, k)];
                if (seen == epoch_) {
                    continue;
                }
                seen = epoch_;
                const auto* const begin = tables_.row_begin(s, k);
                const auto* const end = tables_.row_end(s, k);
                int overlap_of_a = 0;
                for (auto cell = begin; cell != end; ++cell) {
                    if (cell->group == a) {
                        overlap_of_a = cell->overlap;
                    }
                }
                for (auto cell = begin; cell != end; ++cell) {
                    if (cell->group == a) {
                        continue;
                    }
                    double& excess = excess_[static_cast<std::size_t>(cell->group)];
                    if (excess == 0.0) {
                        touched_.push_back(cell->group);
                    }
                    // Positive: f is superadditive.
                    excess += f_(overlap_of_a + cell->overlap) - f_(overlap_of_a) -
                              f_(cell->overlap);
                }
                stop_.after(static_cast<std::size_t>(end - begin));
            }
        }
        const int size_a = tables_.size_of(a);
        int best = -1;
        double best_change = worsening_allowed - tolerance_;
        for (const int b : touched_) {
            const int size_b = tables_.size_of(b);
            const double change = count_ * (f_(size_a + size_b) - f_(size_a) - f_(size_b)) -
                                  2.0 * excess_[static_cast<std::size_t>(b)];
            if (change < best_change) {
                best_change = change;
                best = b;
            }
        }
        for (const int g : touched_) {
            excess_[static_cast<std::size_t>(g)] = 0.0;
        }
        touched_.clear();
        if (change_found != nullptr) {
            *change_found = best_change;
        }
        return best;
    }

    ContingencyTables tables_;
    int max_groups_;
    std::vector<char> may_stand_alone_;
    bool follow_rule_ = false;
    // Per group, the sum of its members' indices: the member of a group of one.
    std::vector<long long> member_sum_;
    CellTerm f_;
    double count_;
    double tolerance_;
    StopAsker& stop_;
    // Per candidate group, the excess gathered for the node or group at hand;
    // touched_ lists the groups where it is not 0.
    std::vector<double> excess_;
    std::vector<int> touched_;
    std::vector<int> order_;
    std::vector<int> members_;
    // Rows already read for the group at hand: those marked with epoch_.
    std::vector<std::uint32_t> row_seen_;
    std::uint32_t epoch_ = 0;
};

// Per node, whether it is alone in at least `share` of the samples (empty
// when the share is 0: every node may stand alone).
std::vector<char> nodes_that_may_stand_alone(const std::vector<LabelGroups>& samples,
                                             double share) {
    if (!(share > 0.0)) {
        return {};
    }
    const std::size_t n = samples.front().group_of.size();
    std::vector<std::size_t> alone(n, 0);
    for (const LabelGroups& sample : samples) {
        for (std::size_t g = 0; g < sample.num_groups(); ++g) {
            if (sample.starts[g + 1] - sample.starts[g] == 1) {
                ++alone[static_cast<std::size_t>(sample.order[sample.starts[g]])];
            }
        }
    }
    std::vector<char> may(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        may[i] = static_cast<double>(alone[i]) >= share * static_cast<double>(samples.size());
    }
    return may;
}

}  // namespace

PointEstimate search_point_estimate(const std::vector<LabelGroups>& samples,
                                    const std::vector<std::vector<int>>& starts,
                                    const PointEstimateSettings& settings,
                                    const std::function<bool()>& should_stop) {
    if (samples.empty()) {
        throw std::invalid_argument("a point estimate needs at least one sample");
    }
    const int num_nodes = static_cast<int>(samples.front().group_of.size());
    PointEstimate best;
    if (num_nodes == 0) {
        return best;
    }
    StopAsker stop(should_stop);
    GreedySearch search(samples, settings.loss, num_nodes, settings.max_groups, stop,
                        nodes_that_may_stand_alone(samples, settings.singleton_share));
    Rng rng(settings.seed);
    bool found = false;
    double least_without_rule = std::numeric_limits<double>::infinity();
    // Under the rule on single nodes each start is improved twice: keeping
    // the rule from the start on, and freely first (its end point is the free
    // optimum the loss without the rule reports), then with its lonely nodes
    // placed and improved again keeping the rule. Single moves under the rule
    // cannot open a group for two nodes that may not stand alone, so the
    // free end point reaches partitions the first path cannot.
    const auto keep_end_point = [&]() {
        LabelGroups end_point = label_groups(search.labels(), num_nodes, 0);
        const double loss = expected_loss(settings.loss, end_point, samples);
        if (!found || loss < best.expected_loss) {
            best.partition = std::move(end_point.group_of);
            best.expected_loss = loss;
            found = true;
        }
    };
    const auto keep_if_better = [&]() {
        if (!search.has_rule()) {
            search.improve(rng, settings.max_sweeps);
            keep_end_point();
            return;
        }
        const std::vector<int> start = search.labels();
        search.follow_rule(true);
        search.improve(rng, settings.max_sweeps);
        keep_end_point();
        search.start_from(start);
        search.follow_rule(false);
        search.improve(rng, settings.max_sweeps);
        least_without_rule = std::min(
            least_without_rule,
            expected_loss(settings.loss, label_groups(search.labels(), num_nodes, 0), samples));
        search.follow_rule(true);
        search.improve(rng, settings.max_sweeps);
        keep_end_point();
    };
    for (std::size_t k = 0; k < starts.size(); ++k) {
        search.start_from(label_groups(starts[k], num_nodes, k).group_of);
        keep_if_better();
    }
    for (int k = 0; k < settings.random_starts; ++k) {
        search.allocate_sequentially(rng);
        keep_if_better();
    }
    if (!found) {
        // Neither starts nor random ones: the best sample as it stands.
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const double loss = expected_loss(settings.loss, samples[s], samples);
            if (!found || loss < best.expected_loss) {
                best.partition = samples[s].group_of;
                best.expected_loss = loss;
                found = true;
            }
        }
    }
    best.unconstrained_loss = std::min(best.expected_loss, least_without_rule);
    return best;
}

namespace {

std::vector<LabelGroups> groups_of_samples(const std::vector<SampleState>& samples,
                                           int num_nodes) {
    std::vector<LabelGroups> groups;
    groups.reserve(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s) {
        groups.push_back(label_groups(samples[s].partition, num_nodes, s));
    }
    return groups;
}

}  // namespace

PointEstimate FitResult::point_estimate(const PointEstimateSettings& settings,
                                        const std::function<bool()>& should_stop) const {
    require_samples("point estimate");
    std::vector<std::vector<int>> search_starts;
    if (const SampleState* lowest = lowest_state().state; lowest != nullptr) {
        search_starts.push_back(lowest->partition);
    }
    search_starts.emplace_back(static_cast<std::size_t>(num_nodes), 0);
    const std::size_t count = samples.size();
    const auto spread = static_cast<std::size_t>(std::max(settings.sample_starts, 0));
    for (std::size_t k = 0; k < spread && k < count; ++k) {
        // The middles of `spread` equal stretches of the samples.
        search_starts.push_back(samples[(2 * k + 1) * count / (2 * std::min(spread, count))].partition);
    }
    return search_point_estimate(groups_of_samples(samples, num_nodes), search_starts, settings,
                                 should_stop);
}

double FitResult::expected_loss(const std::vector<int>& partition, PartitionLoss loss) const {
    require_samples("expected loss");
    if (partition.size() != static_cast<std::size_t>(num_nodes)) {
        throw std::invalid_argument("the partition must give one group per node");
    }
    return tarvo::expected_loss(loss, label_groups(partition, num_nodes, 0),
                                groups_of_samples(samples, num_nodes));
}

}  // namespace tarvo
