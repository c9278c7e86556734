// A FitResult to and from a dictionary of numpy arrays, for pickling and
// saving. The columns come from the sample column table, so that a field added
// to the record reaches the pickle and the saved files through that table.
#include "bindings/result_state.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "results/sample_columns.h"

namespace py = pybind11;

namespace tarvo::bindings {

namespace {

[[noreturn]] void reject(const std::string& problem) {
    throw py::value_error("not a valid tarvo result state: " + problem);
}

// `value` as a C-ordered array of T of the given number of dimensions. Whole
// numbers must come as integers; reals may come as integers or reals.
template <typename T>
py::array_t<T, py::array::c_style | py::array::forcecast> as_array(const py::handle& value,
                                                                    const char* name,
                                                                    py::ssize_t ndim) {
    const py::array array = py::array::ensure(value);
    if (!array) {
        PyErr_Clear();
        throw py::type_error(std::string("result state entry '") + name + "' is not an array");
    }
    const char kind = array.dtype().kind();
    const bool whole = std::is_integral_v<T>;
    const bool accepted = kind == 'i' || kind == 'u' || (!whole && kind == 'f');
    if (!accepted || array.ndim() != ndim) {
        reject(std::string("'") + name + "' must be a " + std::to_string(ndim) + "-dimensional " +
               (whole ? "integer" : "number") + " array");
    }
    return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
}

int int_entry(const py::object& value, const char* name) {
    if (!py::isinstance<py::int_>(value)) {
        throw py::type_error(std::string("result state entry '") + name + "' is not an integer");
    }
    try {
        return value.cast<int>();
    } catch (const py::cast_error&) {
        reject(std::string("'") + name + "' is out of range");
    }
}

template <typename T>
py::array_t<T> array_of(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

}  // namespace

py::dict result_state(const FitResult& result) {
    const std::size_t num_samples = result.samples.size();
    const std::size_t num_nodes = static_cast<std::size_t>(result.num_nodes);

    py::dict columns;
    for (const SampleColumn& column : kSampleColumns) {
        if (column.whole != nullptr) {
            std::vector<int> values;
            values.reserve(num_samples);
            for (const SampleState& sample : result.samples) {
                values.push_back(sample.*column.whole);
            }
            columns[column.name] = array_of(values);
        } else {
            std::vector<double> values;
            values.reserve(num_samples);
            for (const SampleState& sample : result.samples) {
                values.push_back(sample.*column.real);
            }
            columns[column.name] = array_of(values);
        }
    }

    py::array_t<int> partitions(
        {static_cast<py::ssize_t>(num_samples), static_cast<py::ssize_t>(num_nodes)});
    int* labels = partitions.mutable_data();
    std::vector<int> block_groups;
    std::vector<int> node_counts;
    std::vector<int> edge_counts;
    block_groups.reserve(num_samples);
    for (const SampleState& sample : result.samples) {
        if (sample.partition.size() != num_nodes) {
            throw py::value_error("a sample's partition does not cover the result's nodes");
        }
        labels = std::copy(sample.partition.begin(), sample.partition.end(), labels);
        block_groups.push_back(static_cast<int>(sample.node_counts.size()));
        node_counts.insert(node_counts.end(), sample.node_counts.begin(), sample.node_counts.end());
        for (const std::vector<int>& row : sample.edge_counts) {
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
    state["columns"] = columns;
    state["partitions"] = partitions;
    state["block_groups"] = array_of(block_groups);
    state["node_counts"] = array_of(node_counts);
    state["edge_counts"] = array_of(edge_counts);
    return state;
}

FitResult result_from_state(const py::dict& state) {
    const auto entry = [&state](const char* name) -> py::object {
        if (!state.contains(name)) {
            reject(std::string("no entry '") + name + "'");
        }
        return state[name];
    };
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
        reject("negative num_nodes");
    }
    const auto n = static_cast<std::size_t>(num_nodes);

    const auto partitions = as_array<int>(entry("partitions"), "partitions", 2);
    const auto num_samples = static_cast<std::size_t>(partitions.shape(0));
    if (static_cast<std::size_t>(partitions.shape(1)) != n) {
        reject("'partitions' must have one column per node");
    }
    std::vector<SampleState> samples(num_samples);

    const py::object columns_entry = entry("columns");
    if (!py::isinstance<py::dict>(columns_entry)) {
        throw py::type_error("result state entry 'columns' is not a dictionary");
    }
    const auto columns = columns_entry.cast<py::dict>();
    for (const SampleColumn& column : kSampleColumns) {
        if (!columns.contains(column.name)) {
            reject(std::string("no column '") + column.name + "'");
        }
        const py::object values = columns[column.name];
        const auto check_length = [&](py::ssize_t length) {
            if (static_cast<std::size_t>(length) != num_samples) {
                reject(std::string("column '") + column.name + "' must have one value per sample");
            }
        };
        if (column.whole != nullptr) {
            const auto array = as_array<int>(values, column.name, 1);
            check_length(array.shape(0));
            for (std::size_t k = 0; k < num_samples; ++k) {
                samples[k].*column.whole = array.at(static_cast<py::ssize_t>(k));
            }
        } else {
            const auto array = as_array<double>(values, column.name, 1);
            check_length(array.shape(0));
            for (std::size_t k = 0; k < num_samples; ++k) {
                samples[k].*column.real = array.at(static_cast<py::ssize_t>(k));
            }
        }
    }

    const int* labels = partitions.data();
    for (std::size_t k = 0; k < num_samples; ++k) {
        SampleState& sample = samples[k];
        // A chain never has more groups than nodes.
        if (sample.chain_id < 0 || sample.num_groups < 0 ||
            static_cast<std::size_t>(sample.num_groups) > std::max<std::size_t>(n, 1)) {
            reject("sample " + std::to_string(k) + " has a negative chain_id or a num_groups " +
                   "outside [0, num_nodes]");
        }
        sample.partition.assign(labels + k * n, labels + (k + 1) * n);
        for (const int label : sample.partition) {
            if (label < 0 || label >= sample.num_groups) {
                reject("sample " + std::to_string(k) + " has a group label outside [0, num_groups)");
            }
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
    std::size_t node_next = 0;
    std::size_t edge_next = 0;
    for (std::size_t k = 0; k < num_samples; ++k) {
        SampleState& sample = samples[k];
        const int groups = block_groups.at(static_cast<py::ssize_t>(k));
        if (groups != 0 && groups != sample.num_groups) {
            reject("sample " + std::to_string(k) + " keeps counts of a number of groups other " +
                   "than its num_groups");
        }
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
    if (node_next != node_total || edge_next != edge_total) {
        reject("'node_counts' or 'edge_counts' is longer than 'block_groups' requires");
    }

    const auto degrees = as_array<double>(entry("training_degrees"), "training_degrees", 1);
    const auto num_degrees = static_cast<std::size_t>(degrees.shape(0));
    if (num_degrees != 0 && num_degrees != n) {
        reject("'training_degrees' must have one value per node, or none");
    }
    FitResult result(num_nodes, std::move(samples));
    result.set_training_degrees(std::vector<double>(degrees.data(), degrees.data() + num_degrees));
    return result;
}

}  // namespace tarvo::bindings
