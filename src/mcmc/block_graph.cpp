/*
 * Keeps, for each group, a list of the groups it shares edges with, each pair standing in two
 * lists whose entries store each other's place. link appends both entries, unlink removes both
 * through erase_entry, and swap_groups exchanges two lists and then corrects the labels. Every
 * change must leave the two entries of a pair pointing at each other, which twins_consistent
 * tests. link does not look for an existing pair, so the caller must link a pair only once.
 */
#include "mcmc/block_graph.h"

#include <utility>

namespace tarvo {

void BlockGraph::reset(int num_groups) {
    lists_.resize(static_cast<std::size_t>(num_groups));
    for (auto& list : lists_) {
        list.clear();
    }
    num_pairs_ = 0;
}

void BlockGraph::link(int r, int s) {
    auto& list_r = lists_[static_cast<std::size_t>(r)];
    auto& list_s = lists_[static_cast<std::size_t>(s)];
    // Both sizes are read before either append, as they are the places the new entries will take.
    const int place_r = static_cast<int>(list_r.size());
    const int place_s = static_cast<int>(list_s.size());
    list_r.push_back({s, place_s});
    list_s.push_back({r, place_r});
    ++num_pairs_;
}

void BlockGraph::unlink(int r, int s) {
    // Search the shorter list; the twin gives the place in the other.
    const bool from_r = lists_[static_cast<std::size_t>(r)].size() <=
                        lists_[static_cast<std::size_t>(s)].size();
    const int searched = from_r ? r : s;
    const int other = from_r ? s : r;
    const auto& list = lists_[static_cast<std::size_t>(searched)];
    for (std::size_t place = 0; place < list.size(); ++place) {
        if (list[place].group == other) {
            // Copied before the erasures, which overwrite the entry. Erasing from the searched
            // list moves nothing in the other one, so this place still holds for the second call.
            const int twin = list[place].twin;
            erase_entry(searched, static_cast<int>(place));
            erase_entry(other, twin);
            --num_pairs_;
            return;
        }
    }
}

void BlockGraph::erase_entry(int r, int place) {
    auto& list = lists_[static_cast<std::size_t>(r)];
    const Entry last = list.back();
    list.pop_back();
    // False when the erased entry was the last, leaving no hole. Otherwise, erasing place 1 of 4
    // moves the entry at place 3 to 1 and sets its twin's field to 1.
    if (place < static_cast<int>(list.size())) {
        list[static_cast<std::size_t>(place)] = last;
        lists_[static_cast<std::size_t>(last.group)][static_cast<std::size_t>(last.twin)].twin =
            place;
    }
}

void BlockGraph::add_group() { lists_.emplace_back(); }

void BlockGraph::remove_last() { lists_.pop_back(); }

void BlockGraph::swap_groups(int a, int b) {
    if (a == b) {
        return;
    }
    auto& list_a = lists_[static_cast<std::size_t>(a)];
    auto& list_b = lists_[static_cast<std::size_t>(b)];
    // Entries keep their places within the exchanged lists, so the twin numbers stay right and
    // only group labels need correcting.
    std::swap(list_a, list_b);
    // A pair of a and b is listed under both: after the exchange each list
    // names its own group, which is the other label now.
    for (Entry& entry : list_a) {
        if (entry.group == a) {
            entry.group = b;
        }
    }
    for (Entry& entry : list_b) {
        if (entry.group == b) {
            entry.group = a;
        }
    }
    // Follows the renaming above because it finds each twin through entry.group; a pair of a and b
    // still under its old label would lead back into its own list.
    repoint_twins(a);
    repoint_twins(b);
}

void BlockGraph::repoint_twins(int r) {
    for (const Entry& entry : lists_[static_cast<std::size_t>(r)]) {
        lists_[static_cast<std::size_t>(entry.group)][static_cast<std::size_t>(entry.twin)].group =
            r;
    }
}

bool BlockGraph::linked(int r, int s) const {
    for (const Entry& entry : lists_[static_cast<std::size_t>(r)]) {
        if (entry.group == s) {
            return true;
        }
    }
    return false;
}

bool BlockGraph::twins_consistent() const {
    for (std::size_t r = 0; r < lists_.size(); ++r) {
        const auto& list = lists_[r];
        for (std::size_t place = 0; place < list.size(); ++place) {
            const Entry& entry = list[place];
            // Group and twin are range-checked before they are used as indices, so a damaged graph
            // gives false instead of a read out of bounds.
            if (entry.group < 0 || entry.group >= num_groups() ||
                static_cast<std::size_t>(entry.group) == r) {
                return false;
            }
            const auto& other = lists_[static_cast<std::size_t>(entry.group)];
            if (entry.twin < 0 || static_cast<std::size_t>(entry.twin) >= other.size()) {
                return false;
            }
            const Entry& twin = other[static_cast<std::size_t>(entry.twin)];
            if (static_cast<std::size_t>(twin.group) != r ||
                static_cast<std::size_t>(twin.twin) != place) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace tarvo
