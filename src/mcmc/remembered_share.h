#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace tarvo {

// What a share of the description length was evaluated at: a count, the
// bits of a further number it depends on (a group size, or the mean of a
// block count) and the epoch of the parameters it depends on (see
// ParameterEpochs). Two shares with equal keys have the same bits, so a kept
// value stands in for a new evaluation wherever the key matches.
struct ShareKey {
    std::int32_t count = 0;
    std::uint32_t epoch = 0;  // 0: nothing kept
    std::uint64_t detail = 0;

    bool operator==(const ShareKey& other) const {
        return count == other.count && epoch == other.epoch && detail == other.detail;
    }
};

inline std::uint64_t bits_of(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The last two values of one share (of a group or a pair of groups) with
// their keys. Two, because a rejected move is undone at once: the undo asks
// for the share of the state before the move, which is then the older value.
class RememberedShare {
public:
    // The value for `key`, kept or else evaluated by `evaluate()` and kept.
    template <typename Evaluate>
    double get(const ShareKey& key, Evaluate&& evaluate) {
        if (keys_[0] == key) {
            return values_[0];
        }
        if (keys_[1] == key) {
            std::swap(keys_[0], keys_[1]);
            std::swap(values_[0], values_[1]);
            return values_[0];
        }
        const double value = evaluate();
        keys_[1] = keys_[0];
        values_[1] = values_[0];
        keys_[0] = key;
        values_[0] = value;
        return value;
    }

private:
    ShareKey keys_[2];
    double values_[2] = {0.0, 0.0};
};

// Epochs of a set of parameters (two doubles, compared by their bits): each
// new setting starts a new epoch, except that returning to the setting of the
// previous epoch resumes it, so the shares kept under it stay usable after a
// rejected parameter step. Epochs are never reused; when the counter would
// wrap, `on_wrap` is told to forget every kept share.
class ParameterEpochs {
public:
    std::uint32_t current() const { return current_.epoch; }

    // Returns true when the current epoch changed.
    template <typename OnWrap>
    bool set(double a, double b, OnWrap&& on_wrap) {
        if (current_.holds(a, b)) {
            return false;
        }
        if (previous_.holds(a, b)) {
            std::swap(current_, previous_);
            return true;
        }
        if (next_ == 0) {
            on_wrap();
            next_ = 1;
            previous_ = Setting{};
        } else {
            previous_ = current_;
        }
        current_ = Setting{a, b, next_++};
        return true;
    }

private:
    struct Setting {
        double a = std::numeric_limits<double>::quiet_NaN();
        double b = std::numeric_limits<double>::quiet_NaN();
        std::uint32_t epoch = 0;

        bool holds(double other_a, double other_b) const {
            return epoch != 0 && std::memcmp(&a, &other_a, sizeof(double)) == 0 &&
                   std::memcmp(&b, &other_b, sizeof(double)) == 0;
        }
    };
    Setting current_;
    Setting previous_;
    std::uint32_t next_ = 1;
};

}  // namespace tarvo
