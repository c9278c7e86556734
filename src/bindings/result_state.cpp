// A FitResult to and from a dictionary of numpy arrays, for pickling and
// saving. The columns come from the sample column table, so that a field added
// to the record reaches the pickle and the saved files through that table.
#include "bindings/result_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "model/weight_model.h"
#include "numerics/print.h"
#include "results/sample_columns.h"

namespace py = pybind11;

namespace tarvo::bindings {

namespace {

// Writes a fit result as a dictionary of arrays and rebuilds it, checking the entries before a
// FitResult is made. Counts whose size varies by sample are laid end to end in flat arrays, and
// block_groups tells the reader how many values to cut for each sample. Samples and chain starts
// share record_columns, partition_rows and records_from, all but the partitions driven by the
// column table. Reading follows a fixed order, because the counts are checked against the samples'
// labels and group numbers, and the weight sums take their shape from the counts. Inconsistent
// content ends in reject as a ValueError, and an entry of the wrong Python type in a TypeError.
[[noreturn]] void reject(const std::string& problem) {
    throw py::value_error("not a valid tarvo result state: " + problem);
}

// Whole numbers of a wider integer type must fit T: a cast would wrap them
// (2^32 + k read as k).
template <typename T>
void check_fits(const py::array& array, const char* name) {
    const auto size = static_cast<py::ssize_t>(sizeof(T));
    const char kind = array.dtype().kind();
    // Nothing can overflow in an empty array (whose min and max numpy refuses to compute), in a
    // narrower type, or in a signed type of the same width. An unsigned type of the same width
    // goes on to the check, since its upper half does not fit.
    if (array.size() == 0 || array.itemsize() < size || (kind == 'i' && array.itemsize() == size)) {
        return;
    }
    // If the smallest and the largest value fit, all between them do. For a 32-bit T, a uint32
    // array with maximum 3000000000 is refused, as that exceeds 2147483647.
    for (const char* end : {"min", "max"}) {
        const py::int_ value = array.attr(end)();
        const auto wide = value.cast<long double>();
        if (wide < static_cast<long double>(std::numeric_limits<T>::min()) ||
            wide > static_cast<long double>(std::numeric_limits<T>::max())) {
            reject(std::string("'") + name + "' holds " + py::str(value).cast<std::string>() +
                   ", which does not fit a " + std::to_string(8 * sizeof(T)) + "-bit integer");
        }
    }
}

// `value` as a C-ordered array of T of the given number of dimensions. Whole
// numbers must come as integers that fit T; reals may come as integers or
// reals.
template <typename T>
py::array_t<T, py::array::c_style | py::array::forcecast> as_array(const py::handle& value,
                                                                    const char* name,
                                                                    py::ssize_t ndim) {
    const py::array array = py::array::ensure(value);
    if (!array) {
        // Leaves no Python error pending from the failed conversion when the clearer one is
        // thrown.
        PyErr_Clear();
        throw py::type_error(std::string("result state entry '") + name + "' is not an array");
    }
    // numpy's kind codes are 'i' for signed, 'u' for unsigned and 'f' for floating point; others,
    // such as booleans and objects, are refused. A float array is refused for an integer T because
    // the cast would turn 1.7 into 1. This also refuses an empty Python list there, which numpy
    // reads as float64.
    const char kind = array.dtype().kind();
    const bool whole = std::is_integral_v<T>;
    const bool accepted = kind == 'i' || kind == 'u' || (!whole && kind == 'f');
    if (!accepted || array.ndim() != ndim) {
        reject(std::string("'") + name + "' must be a " + std::to_string(ndim) + "-dimensional " +
               (whole ? "integer" : "number") + " array");
    }
    // Must come before the conversion below, which forces the cast and would wrap large values
    // without an error.
    if constexpr (std::is_integral_v<T>) {
        check_fits<T>(array, name);
    }
    // The C-style flag guarantees contiguous values, row by row, which callers rely on when they
    // walk data() with plain offsets.
    return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
}

// The test accepts Python ints, and bools as their subclass, but not numpy integer scalars, so a
// writer of states must store a plain int.
int int_entry(const py::object& value, const char* name) {
    if (!py::isinstance<py::int_>(value)) {
        throw py::type_error(std::string("result state entry '") + name + "' is not an integer");
    }
    // An int too large for C++ makes the cast throw, which pybind11 would show as a RuntimeError;
    // catching it gives the ValueError of other bad states. reject never returns, so no value is
    // needed after it.
    try {
        return value.cast<int>();
    } catch (const py::cast_error&) {
        reject(std::string("'") + name + "' is out of range");
    }
}

template <typename T>
py::array_t<T> array_of(const std::vector<T>& values) {
    // The array has the type of T even when it is empty, so a result without samples still passes
    // the integer check in as_array when it is read back.
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// {name: (S,) array} for every column of the sample column table, in its order.
py::dict record_columns(const std::vector<SampleState>& records) {
    py::dict columns;
    for (const SampleColumn& column : kSampleColumns) {
        // Integer fields go through a vector of int so that the array has an integer type;
        // records_from refuses a floating-point array for them.
        if (column.whole != nullptr) {
            std::vector<int> values;
            values.reserve(records.size());
            for (const SampleState& record : records) {
                values.push_back(record.*column.whole);
            }
            columns[column.name] = array_of(values);
        } else {
            std::vector<double> values;
            values.reserve(records.size());
            for (const SampleState& record : records) {
                values.push_back(record.*column.real);
            }
            columns[column.name] = array_of(values);
        }
    }
    return columns;
}

}  // namespace

// Turns rows into columns, with position k of each column belonging to row k. Without rows all
// five keys are still present, as move_statistics_from requires.
py::dict move_statistics_columns(const std::vector<ChainMoveStatistics>& rows) {
    std::vector<int> chain_ids;
    py::list moves;
    std::vector<double> seconds;
    std::vector<std::int64_t> proposed;
    std::vector<std::int64_t> accepted;
    for (const ChainMoveStatistics& row : rows) {
        chain_ids.push_back(row.chain_id);
        moves.append(row.move);
        seconds.push_back(row.seconds);
        proposed.push_back(row.proposed);
        accepted.push_back(row.accepted);
    }
    py::dict columns;
    columns["chain_id"] = array_of(chain_ids);
    columns["move"] = moves;
    columns["seconds"] = array_of(seconds);
    columns["proposed"] = array_of(proposed);
    columns["accepted"] = array_of(accepted);
    return columns;
}

namespace {

// The inverse of move_statistics_columns, every value checked.
std::vector<ChainMoveStatistics> move_statistics_from(const py::object& entry) {
    if (!py::isinstance<py::dict>(entry)) {
        throw py::type_error("result state entry 'move_columns' is not a dictionary");
    }
    const auto columns = entry.cast<py::dict>();
    // Looks a column up with a test first, so that a missing one is reported by name as a
    // ValueError and not as a KeyError.
    const auto column = [&columns](const char* name) -> py::object {
        if (!columns.contains(name)) {
            reject(std::string("no column '") + name + "' in 'move_columns'");
        }
        return columns[name];
    };
    const auto chain_ids = as_array<int>(column("chain_id"), "chain_id", 1);
    const auto seconds = as_array<double>(column("seconds"), "seconds", 1);
    const auto proposed = as_array<std::int64_t>(column("proposed"), "proposed", 1);
    const auto accepted = as_array<std::int64_t>(column("accepted"), "accepted", 1);
    const py::object moves = column("move");
    // A string also has a length and can be iterated, so "merge" would otherwise read as five
    // moves of one letter each.
    if (py::isinstance<py::str>(moves) || !py::hasattr(moves, "__len__")) {
        reject("column 'move' of 'move_columns' must be a sequence of names");
    }
    const auto count = static_cast<py::ssize_t>(py::len(moves));
    // The number of names is the yardstick for the four arrays. They are compared before the loop
    // below, which reads all of them at the same index k.
    for (const py::ssize_t length :
         {chain_ids.shape(0), seconds.shape(0), proposed.shape(0), accepted.shape(0)}) {
        if (length != count) {
            reject("the columns of 'move_columns' must have one value per row");
        }
    }
    std::vector<ChainMoveStatistics> rows;
    rows.reserve(static_cast<std::size_t>(count));
    // Counts along with the loop over the names to index the arrays, and advances only after a row
    // is accepted, so that messages name the row being read.
    py::ssize_t k = 0;
    for (const py::handle move : moves) {
        if (!py::isinstance<py::str>(move)) {
            reject("row " + std::to_string(k) + " of 'move_columns' names no move");
        }
        // The values follow the order in which ChainMoveStatistics declares its fields, so
        // reordering that struct would change their meaning here.
        ChainMoveStatistics row{chain_ids.at(k), move.cast<std::string>(), seconds.at(k),
                                proposed.at(k), accepted.at(k)};
        // Negating seconds >= 0 catches NaN as well as negative numbers, and isfinite then
        // excludes infinity. A negative `proposed` needs no test of its own: with accepted = 0 and
        // proposed = -1, accepted > proposed already holds.
        if (row.chain_id < 0 || !(row.seconds >= 0.0) || !std::isfinite(row.seconds) ||
            row.accepted < 0 || row.accepted > row.proposed) {
            reject("row " + std::to_string(k) + " of 'move_columns' has a negative chain_id, " +
                   "seconds that are not a non-negative number or accepted outside " +
                   "[0, proposed]");
        }
        rows.push_back(std::move(row));
        ++k;
    }
    return rows;
}

// int32 (S, N): the partition of every record.
py::array_t<int> partition_rows(const std::vector<SampleState>& records, std::size_t num_nodes) {
    py::array_t<int> partitions(
        {static_cast<py::ssize_t>(records.size()), static_cast<py::ssize_t>(num_nodes)});
    int* labels = partitions.mutable_data();
    for (const SampleState& record : records) {
        // The array has room for exactly num_nodes labels per record. A longer partition would
        // write past its row, and a shorter one would shift all rows after it.
        if (record.partition.size() != num_nodes) {
            throw py::value_error("a recorded partition does not cover the result's nodes");
        }
        labels = std::copy(record.partition.begin(), record.partition.end(), labels);
    }
    return partitions;
}

// NaN passes only under `any`, because NaN >= 0.0 is false. Positive infinity passes as
// non_negative but not as non_negative_finite. The final return is reached only by a value that is
// none of the enumerators.
bool within(ColumnRange range, double value) {
    switch (range) {
        case ColumnRange::any:
            return true;
        case ColumnRange::non_negative_finite:
            return value >= 0.0 && std::isfinite(value);
        case ColumnRange::non_negative:
            return value >= 0.0;
    }
    return false;
}

// The counts a sample kept must be those of its partition and of the training
// graph: each group's node count its size, and the edge counts symmetric,
// non-negative and summing, row by row, to the group's training degree (when
// the degrees are known). Anything else would score held-out edges against a
// graph that was never fitted.
// `sample` kept counts of all its num_groups groups, so every label of its
// partition indexes them.
void check_counts(const SampleState& sample, std::size_t k, const std::vector<double>& degrees) {
    // The sizes and degree sums are rebuilt from the partition alone and then compared with the
    // stored counts. The labels index these vectors directly, so they must already be known to lie
    // in [0, b), which records_from and the group test in result_from_state ensure.
    const std::size_t b = sample.node_counts.size();
    std::vector<int> sizes(b, 0);
    std::vector<double> group_degrees(b, 0.0);
    for (std::size_t i = 0; i < sample.partition.size(); ++i) {
        const auto r = static_cast<std::size_t>(sample.partition[i]);
        ++sizes[r];
        // An empty vector means that the degrees are unknown; the row sums are then not compared,
        // while sizes and symmetry still are.
        if (!degrees.empty()) {
            group_degrees[r] += degrees[i];
        }
    }
    const std::string which = "sample " + std::to_string(k);
    // Take the path 0-1-2 with partition [0, 0, 1] and degrees [1, 2, 1]. The sizes are 2 and 1
    // and the degree sums 3 and 1. Matching edge counts are [[2, 1], [1, 0]], where the edge
    // inside group 0 counts twice, once for each end, so the rows sum to 3 and 1.
    for (std::size_t r = 0; r < b; ++r) {
        if (sample.node_counts[r] != sizes[r]) {
            reject(which + " in 'node_counts' counts " + std::to_string(sample.node_counts[r]) +
                   " nodes in group " + std::to_string(r) + ", to which its partition gives " +
                   std::to_string(sizes[r]));
        }
        double row_total = 0.0;
        for (std::size_t s = 0; s < b; ++s) {
            const int count = sample.edge_counts[r][s];
            // Each ordered pair (r, s) is visited, so a negative count is found on either side of
            // the diagonal. Reading [s][r] relies on the matrix being b by b, as result_from_state
            // builds it.
            if (count < 0 || count != sample.edge_counts[s][r]) {
                reject(which + " in 'edge_counts' has " + std::to_string(count) + " between groups " +
                       std::to_string(r) + " and " + std::to_string(s) +
                       ": edge counts are non-negative and symmetric");
            }
            row_total += count;
        }
        // Degrees are whole in every reading of the weights; the tolerance
        // only spares sums of other reals their rounding.
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(row_total));
        // The tolerance grows with the row: a total of 1000 allows a difference of 1e-6, and
        // totals up to 1 allow 1e-9. The negated comparison also refuses a difference that is NaN.
        if (!degrees.empty() && !(std::fabs(row_total - group_degrees[r]) <= tolerance)) {
            reject(which + " in 'edge_counts' counts " + format_shortest(row_total) +
                   " edge ends in group " +
                   std::to_string(r) + ", whose training degrees sum to " +
                   format_shortest(group_degrees[r]));
        }
    }
}

// The records whose columns and partitions are the given state entries, with
// every chain id, group count and label checked; `what` names the records in
// messages ("sample", "start").
std::vector<SampleState> records_from(const py::object& columns_entry,
                                      const py::object& partitions_entry, std::size_t n,
                                      const char* columns_name, const char* partitions_name,
                                      const std::string& what) {
    // The number of rows here fixes how many records there are, and every column is held to it.
    // Without records the array must still have shape (0, N), which partition_rows writes.
    const auto partitions = as_array<int>(partitions_entry, partitions_name, 2);
    const auto count = static_cast<std::size_t>(partitions.shape(0));
    if (static_cast<std::size_t>(partitions.shape(1)) != n) {
        reject(std::string("'") + partitions_name + "' must have one column per node");
    }
    std::vector<SampleState> records(count);

    if (!py::isinstance<py::dict>(columns_entry)) {
        throw py::type_error(std::string("result state entry '") + columns_name +
                             "' is not a dictionary");
    }
    const auto columns = columns_entry.cast<py::dict>();
    for (const SampleColumn& column : kSampleColumns) {
        // Only a column marked added_later may be missing. A new column without that mark would
        // make states saved before it unreadable.
        if (!columns.contains(column.name)) {
            if (column.added_later) {
                continue;  // records start with the value 0
            }
            reject(std::string("no column '") + column.name + "' in '" + columns_name + "'");
        }
        const py::object values = columns[column.name];
        // Has to run before each of the loops below, which read `count` values from the column.
        const auto check_length = [&](py::ssize_t length) {
            if (static_cast<std::size_t>(length) != count) {
                reject(std::string("column '") + column.name + "' of '" + columns_name +
                       "' must have one value per " + what);
            }
        };
        if (column.whole != nullptr) {
            const auto array = as_array<int>(values, column.name, 1);
            check_length(array.shape(0));
            for (std::size_t k = 0; k < count; ++k) {
                records[k].*column.whole = array.at(static_cast<py::ssize_t>(k));
            }
        } else {
            const auto array = as_array<double>(values, column.name, 1);
            check_length(array.shape(0));
            for (std::size_t k = 0; k < count; ++k) {
                const double value = array.at(static_cast<py::ssize_t>(k));
                if (!within(column.range, value)) {
                    // Only the two bounded ranges can fail, since `any` accepts every value, so
                    // the message needs just two wordings.
                    std::ostringstream message;
                    message << what << " " << k << " in '" << columns_name << "' has "
                            << column.name << " " << format_shortest(value) << ", which must be a non-negative "
                            << (column.range == ColumnRange::non_negative ? "number" : "finite number");
                    reject(message.str());
                }
                records[k].*column.real = value;
            }
        }
    }

    // The labels form one block, row by row: with n = 4, record 2 takes the values from offset 8
    // up to but not including 12.
    const int* labels = partitions.data();
    for (std::size_t k = 0; k < count; ++k) {
        // num_groups may equal the number of nodes, one group each. The lower limit of 1 in the
        // comparison lets a record over zero nodes state one group.
        SampleState& record = records[k];
        // A chain never has more groups than nodes.
        if (record.chain_id < 0 || record.num_groups < 0 ||
            static_cast<std::size_t>(record.num_groups) > std::max<std::size_t>(n, 1)) {
            reject(what + " " + std::to_string(k) + " has a negative chain_id or a num_groups " +
                   "outside [0, num_nodes]");
        }
        record.partition.assign(labels + k * n, labels + (k + 1) * n);
        // check_counts later uses these labels as indices, so one out of range must be stopped
        // here. With num_groups = 0 any label fails, so such a record is accepted only when there
        // are no nodes.
        for (const int label : record.partition) {
            if (label < 0 || label >= record.num_groups) {
                reject(what + " " + std::to_string(k) + " has a group label outside [0, num_groups)");
            }
        }
    }
    return records;
}

}  // namespace

py::dict result_state(const FitResult& result) {
    const std::size_t num_samples = result.samples.size();
    const std::size_t num_nodes = static_cast<std::size_t>(result.num_nodes);

    // Two samples with counts for 2 and 3 groups give block_groups [2, 3], 2 + 3 = 5 node counts
    // and 4 + 9 = 13 edge counts. With covariates there are 2 * 13 = 26 weight sums as well.
    std::vector<int> block_groups;
    std::vector<int> node_counts;
    std::vector<int> edge_counts;
    std::vector<double> weight_sums;
    block_groups.reserve(num_samples);
    const bool covariates = result.weight_prior.covariates();
    for (const SampleState& sample : result.samples) {
        // Only samples that kept edge counts contribute weight sums. Their shape must equal that
        // of the edge counts, because the reader has no separate size for them and derives it from
        // there.
        if (covariates && !sample.edge_counts.empty()) {
            if (sample.weight_sums.size() != sample.edge_counts.size()) {
                throw py::value_error("a sample's weight sums do not match its edge counts");
            }
            for (const std::vector<WeightSums>& row : sample.weight_sums) {
                if (row.size() != sample.edge_counts.size()) {
                    throw py::value_error("a sample's weight sums are not square");
                }
                // The two sums of a pair lie next to each other: for 2 groups, the pair (1, 0) is
                // entry 1 * 2 + 0 = 2 of its sample and fills positions 4 and 5.
                for (const WeightSums& sums : row) {
                    weight_sums.push_back(sums.sum);
                    weight_sums.push_back(sums.sum_squares);
                }
            }
        }
        // A sample without counts writes 0 here and nothing in the flat arrays, and the reader
        // then takes no values for it.
        block_groups.push_back(static_cast<int>(sample.node_counts.size()));
        node_counts.insert(node_counts.end(), sample.node_counts.begin(), sample.node_counts.end());
        for (const std::vector<int>& row : sample.edge_counts) {
            // The reader cuts block_groups values for each row, so a row of another width would
            // shift all counts after it.
            if (row.size() != sample.node_counts.size()) {
                throw py::value_error("a sample's edge counts are not square");
            }
            edge_counts.insert(edge_counts.end(), row.begin(), row.end());
        }
    }

    py::dict state;
    state["format_version"] = kResultStateVersion;
    state["num_nodes"] = result.num_nodes;
    state["training_degrees"] = array_of(result.training_degrees);
    state["columns"] = record_columns(result.samples);
    state["partitions"] = partition_rows(result.samples, num_nodes);
    state["block_groups"] = array_of(block_groups);
    state["node_counts"] = array_of(node_counts);
    state["edge_counts"] = array_of(edge_counts);
    const WeightPrior& prior = result.weight_prior;
    // The reader takes these values by position, so their order is part of the format. The model
    // is stored as its enumerator's number and read back as an index into kWeightModels, so the
    // two must keep the same order.
    state["weight_prior"] = array_of(std::vector<double>{static_cast<double>(prior.model),
                                                         prior.offset, prior.shape, prior.rate,
                                                         prior.precision, prior.scale});
    state["weight_sums"] = array_of(weight_sums);
    // Starts are written with their columns and partitions only; block_groups and the flat count
    // arrays cover the samples alone.
    state["start_columns"] = record_columns(result.starts);
    state["start_partitions"] = partition_rows(result.starts, num_nodes);
    state["move_columns"] = move_statistics_columns(result.move_statistics);
    return state;
}

FitResult result_from_state(const py::dict& state) {
    const auto entry = [&state](const char* name) -> py::object {
        if (!state.contains(name)) {
            reject(std::string("no entry '") + name + "'");
        }
        return state[name];
    };
    // Read before all other entries, so that a state from a newer format is reported as such and
    // not as malformed by some later check.
    const int version = int_entry(entry("format_version"), "format_version");
    if (version > kResultStateVersion) {
        throw py::value_error("this result was written in format version " +
                              std::to_string(version) + " by a newer tarvo; this tarvo reads " +
                              "versions up to " + std::to_string(kResultStateVersion) +
                              ": upgrade tarvo to read it");
    }
    if (version < 1) {
        reject("format version " + std::to_string(version));
    }
    const int num_nodes = int_entry(entry("num_nodes"), "num_nodes");
    if (num_nodes < 0) {
        reject("'num_nodes' holds " + std::to_string(num_nodes) + ", a negative num_nodes");
    }
    const auto n = static_cast<std::size_t>(num_nodes);

    // The samples are read first because their number and their num_groups decide how the flat
    // count arrays below are divided.
    std::vector<SampleState> samples = records_from(entry("columns"), entry("partitions"), n,
                                                    "columns", "partitions", "sample");
    const std::size_t num_samples = samples.size();

    const auto degrees = as_array<double>(entry("training_degrees"), "training_degrees", 1);
    const auto num_degrees = static_cast<std::size_t>(degrees.shape(0));
    // An empty array stands for unknown degrees and is valid for any number of nodes.
    if (num_degrees != 0 && num_degrees != n) {
        reject("'training_degrees' must have one value per node, or none");
    }
    const std::vector<double> training_degrees(degrees.data(), degrees.data() + num_degrees);
    for (const double degree : training_degrees) {
        // The negation refuses NaN too, for which degree >= 0.0 is false.
        if (!(degree >= 0.0 && std::isfinite(degree))) {
            reject("'training_degrees' holds " + format_shortest(degree) +
                   ", which is not a non-negative finite number");
        }
    }

    const auto block_groups = as_array<int>(entry("block_groups"), "block_groups", 1);
    const auto node_counts = as_array<int>(entry("node_counts"), "node_counts", 1);
    const auto edge_counts = as_array<int>(entry("edge_counts"), "edge_counts", 1);
    if (static_cast<std::size_t>(block_groups.shape(0)) != num_samples) {
        reject("'block_groups' must have one value per sample");
    }
    const auto node_total = static_cast<std::size_t>(node_counts.shape(0));
    const auto edge_total = static_cast<std::size_t>(edge_counts.shape(0));
    // Two cursors into the flat arrays. Each sample moves them past its own values, so the samples
    // must be taken in the order in which they were written.
    std::size_t node_next = 0;
    std::size_t edge_next = 0;
    for (std::size_t k = 0; k < num_samples; ++k) {
        SampleState& sample = samples[k];
        const int groups = block_groups.at(static_cast<py::ssize_t>(k));
        // Zero means that no counts were kept. Any other number must equal num_groups, because the
        // labels index the counts. Since num_groups is already known not to be negative, this also
        // refuses a negative number before the conversion to an unsigned type.
        if (groups != 0 && groups != sample.num_groups) {
            reject("sample " + std::to_string(k) + " keeps counts of a number of groups other " +
                   "than its num_groups");
        }
        // The test below divides instead of squaring b. With 10 edge counts left, b = 3 passes, as
        // 10 / 3 = 3 and 9 values fit, while b = 4 fails, as 10 / 4 = 2 and 16 would be needed.
        // The b > 0 part guards the division.
        const auto b = static_cast<std::size_t>(groups);
        // Checked before any multiplication can grow: b <= groups of one
        // sample, and what remains of the arrays bounds b and b * b.
        if (b > node_total - node_next || (b > 0 && b > (edge_total - edge_next) / b)) {
            reject("'node_counts' or 'edge_counts' is shorter than 'block_groups' requires");
        }
        sample.node_counts.assign(node_counts.data() + node_next, node_counts.data() + node_next + b);
        node_next += b;
        sample.edge_counts.resize(b);
        for (std::vector<int>& row : sample.edge_counts) {
            row.assign(edge_counts.data() + edge_next, edge_counts.data() + edge_next + b);
            edge_next += b;
        }
    }
    // Both cursors must end exactly at the end, so surplus values are an error and not silently
    // dropped.
    if (node_next != node_total || edge_next != edge_total) {
        reject("'node_counts' or 'edge_counts' is longer than 'block_groups' requires");
    }
    for (std::size_t k = 0; k < num_samples; ++k) {
        if (!samples[k].node_counts.empty()) {
            check_counts(samples[k], k, training_degrees);
        }
    }

    // States written before weights could be covariates have neither entry:
    // their weights were counts.
    WeightPrior prior;
    if (state.contains("weight_prior") != state.contains("weight_sums")) {
        reject("'weight_prior' and 'weight_sums' come together or not at all");
    }
    if (state.contains("weight_prior")) {
        const auto values = as_array<double>(state["weight_prior"], "weight_prior", 1);
        // Five values from states written before the covariates were scaled
        // (their scale is 1), six since.
        if (values.shape(0) != 5 && values.shape(0) != 6) {
            reject("'weight_prior' must hold 6 values");
        }
        // The code is tested as a double before it becomes an index: NaN and numbers outside the
        // table fail the range test, and a fraction such as 0.5 fails the comparison with its
        // floor.
        const double code = values.at(0);
        if (!(code >= 0.0 && code < static_cast<double>(std::size(kWeightModels))) ||
            code != std::floor(code)) {
            reject("'weight_prior' names no weight model");
        }
        prior.model = kWeightModels[static_cast<std::size_t>(code)];
        prior.offset = values.at(1);
        prior.shape = values.at(2);
        prior.rate = values.at(3);
        prior.precision = values.at(4);
        prior.set_scale(values.shape(0) == 6 ? values.at(5) : 1.0);
        // The offset may be any finite number, while the other four must be finite and above zero.
        // NaN fails the negated comparisons.
        if (!std::isfinite(prior.offset) || !(prior.shape > 0.0) || !(prior.rate > 0.0) ||
            !(prior.precision > 0.0) || !(prior.scale > 0.0) || !std::isfinite(prior.shape) ||
            !std::isfinite(prior.rate) || !std::isfinite(prior.precision) ||
            !std::isfinite(prior.scale)) {
            reject("'weight_prior' holds a value out of range");
        }
        const auto sums = as_array<double>(state["weight_sums"], "weight_sums", 1);
        const auto total = static_cast<std::size_t>(sums.shape(0));
        std::size_t next = 0;
        for (SampleState& sample : samples) {
            // Skips the same samples as result_state does when writing. If the two conditions
            // differed, the cursor would drift and later samples would read the wrong sums.
            // Without covariates all samples are skipped, so the array must be empty.
            if (!prior.covariates() || sample.edge_counts.empty()) {
                continue;
            }
            const std::size_t b = sample.edge_counts.size();
            // A sample needs 2 * b * b values, compared by division again. For b = 2 that is 8:
            // with 7 left, 4 > 7 / 2 = 3 refuses it, and with 8 left, 4 > 4 is false and it
            // passes.
            if (2 * b > (total - next) / std::max<std::size_t>(b, 1)) {
                reject("'weight_sums' is shorter than the samples' counts require");
            }
            sample.weight_sums.assign(b, std::vector<WeightSums>(b));
            for (std::vector<WeightSums>& row : sample.weight_sums) {
                for (WeightSums& pair : row) {
                    // The sum comes before the sum of squares, as in writing, and the cursor moves
                    // once for each. The test above has made sure that enough values remain for
                    // the whole sample.
                    pair.sum = sums.at(static_cast<py::ssize_t>(next++));
                    pair.sum_squares = sums.at(static_cast<py::ssize_t>(next++));
                    if (!std::isfinite(pair.sum) || !(pair.sum_squares >= 0.0) ||
                        !std::isfinite(pair.sum_squares)) {
                        reject("'weight_sums' holds a sum that is not finite or a negative sum "
                               "of squares");
                    }
                }
            }
        }
        if (next != total) {
            reject("'weight_sums' is longer than the samples' counts require");
        }
    }
    // The samples are moved into the result, so anything that checks or changes them has to come
    // before this point.
    FitResult result(num_nodes, std::move(samples));
    result.weight_prior = prior;
    result.set_training_degrees(training_degrees);
    // States written before chains kept their starts have neither entry.
    const bool has_start_columns = state.contains("start_columns");
    if (has_start_columns != state.contains("start_partitions")) {
        reject("'start_columns' and 'start_partitions' come together or not at all");
    }
    if (has_start_columns) {
        // Starts pass the same checks of columns, ranges and labels as samples. Their number is
        // taken from their own partitions, so it need not match the number of samples.
        result.starts = records_from(state["start_columns"], state["start_partitions"], n,
                                     "start_columns", "start_partitions", "start");
    }
    // States written before chains kept their move statistics have none.
    if (state.contains("move_columns")) {
        result.move_statistics = move_statistics_from(state["move_columns"]);
    }
    return result;
}

}  // namespace tarvo::bindings
