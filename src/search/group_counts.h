#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo {

// Non-zero counts keyed by a non-negative integer: an open-addressing table
// (linear probing, removal by backward shift, at most half full) whose entries
// are walked in slot order. Looking a key up or changing its count costs O(1)
// expected and allocates only when the table grows or shrinks; a walk costs
// O(entries) (the table holds at most eight slots per entry, or eight in
// all). The search probes and walks these rows in every move and merge it
// scores, which a node-based hash map spread over memory.
template <typename Key>
class FlatCounts {
public:
    struct Entry {
        Key key;
        int count;
    };

    // The count of `key`, 0 when it has none.
    int count(Key key) const {
        if (size_ == 0) {
            return 0;
        }
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            const Entry& entry = slots_[i];
            if (entry.key == key) {
                return entry.count;
            }
            if (entry.key == kEmpty) {
                return 0;
            }
        }
    }

    // Adds `delta` to the count of `key`; a count that reaches 0 leaves.
    void add(Key key, int delta) {
        if (delta == 0) {
            return;
        }
        if (2 * (size_ + 1) > slots_.size()) {
            resize(slots_.empty() ? kSmallest : 2 * slots_.size());
        }
        std::size_t i = home(key);
        while (slots_[i].key != kEmpty && slots_[i].key != key) {
            i = (i + 1) & mask_;
        }
        if (slots_[i].key == kEmpty) {
            slots_[i] = Entry{key, delta};
            ++size_;
            return;
        }
        slots_[i].count += delta;
        if (slots_[i].count == 0) {
            remove_at(i);
            if (slots_.size() > kSmallest && 8 * size_ < slots_.size()) {
                resize(slots_.size() / 2);
            }
        }
    }

    std::size_t size() const { return size_; }

    class const_iterator {
    public:
        const_iterator(const Entry* at, const Entry* end) : at_(at), end_(end) { skip_empty(); }
        const Entry& operator*() const { return *at_; }
        const Entry* operator->() const { return at_; }
        const_iterator& operator++() {
            ++at_;
            skip_empty();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        void skip_empty() {
            while (at_ != end_ && at_->key == kEmpty) {
                ++at_;
            }
        }
        const Entry* at_;
        const Entry* end_;
    };
    const_iterator begin() const {
        return const_iterator(slots_.data(), slots_.data() + slots_.size());
    }
    const_iterator end() const {
        return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
    }

private:
    static constexpr Key kEmpty = static_cast<Key>(-1);
    static constexpr std::size_t kSmallest = 8;

    // Fibonacci hashing: the top bits of the key times 2^64 / golden ratio.
    std::size_t home(Key key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) *
                                         0x9E3779B97F4A7C15ull) >> shift_);
    }

    // Empties slot i, moving up each later entry of its probe run whose home
    // does not lie cyclically in (i, j].
    void remove_at(std::size_t i) {
        --size_;
        for (std::size_t j = (i + 1) & mask_; slots_[j].key != kEmpty; j = (j + 1) & mask_) {
            const std::size_t k = home(slots_[j].key);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = kEmpty;
    }

    void resize(std::size_t capacity) {
        std::vector<Entry> old(capacity, Entry{kEmpty, 0});
        old.swap(slots_);
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) {
            --shift_;
        }
        size_ = 0;
        for (const Entry& entry : old) {
            if (entry.key != kEmpty) {
                std::size_t i = home(entry.key);
                while (slots_[i].key != kEmpty) {
                    i = (i + 1) & mask_;
                }
                slots_[i] = entry;
                ++size_;
            }
        }
    }

    std::vector<Entry> slots_;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
    int shift_ = 64;
};

// The block counts of one group with the groups it shares edges with, keyed by
// group id.
using GroupCounts = FlatCounts<int>;

}  // namespace tarvo
