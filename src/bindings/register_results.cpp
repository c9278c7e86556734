// The Python class FitResult: a fit's samples with their summaries, the
// coincidence matrix as a numpy array and the samples as a pandas table.
// Instances come only from fit_backend.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/fit_result_native.h"
#include "bindings/registrations.h"

namespace py = pybind11;

namespace tarvo::bindings {

namespace {

py::dict summary_dict(const FitResultNative& result) {
    const FitSummary s = result.summary();
    py::dict d;
    d["num_samples"] = s.num_samples;
    d["mean_num_groups"] = s.mean_num_groups;
    d["var_num_groups"] = s.var_num_groups;
    d["mean_description_length"] = s.mean_description_length;
    d["best_description_length"] = s.best_description_length;
    return d;
}

py::object samples_df(const FitResultNative& result) {
    const char* const scalar_columns[] = {
        "sample_id", "chain_id", "description_length", "num_groups", "density_in",
        "density_out", "variation_in", "variation_out", "degree_correction", "H_b",
        "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b"};
    std::vector<py::list> columns(std::size(scalar_columns) + static_cast<std::size_t>(result.num_nodes));
    for (std::size_t id = 0; id < result.samples.size(); ++id) {
        const SampleState& s = result.samples[id];
        std::size_t c = 0;
        columns[c++].append(id);
        columns[c++].append(s.chain_id);
        columns[c++].append(s.description_length);
        columns[c++].append(s.num_groups);
        for (const double value : {s.density_in, s.density_out, s.variation_in, s.variation_out,
                                   s.degree_correction, s.H_b, s.H_M, s.H_k, s.H_A_G_k_M_b,
                                   s.H_A_G_b}) {
            columns[c++].append(value);
        }
        for (int i = 0; i < result.num_nodes; ++i) {
            columns[c++].append(s.partition[i]);
        }
    }
    py::dict table;
    std::size_t c = 0;
    for (const char* name : scalar_columns) {
        table[name] = columns[c++];
    }
    for (int i = 0; i < result.num_nodes; ++i) {
        table[py::str("node_" + std::to_string(i) + "_group")] = columns[c++];
    }
    return py::module_::import("pandas").attr("DataFrame")(table);
}

py::array_t<double> coincidence_array(const FitResultNative& result) {
    const std::vector<double> values = result.coincidence_matrix();
    const auto n = static_cast<py::ssize_t>(result.num_nodes);
    py::array_t<double> array({n, n});
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

template <typename T>
py::array_t<T> to_array(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

py::tuple coincidence_pairs(const FitResultNative& result, double min_share) {
    const CoincidencePairs pairs = result.coincidence_pairs(min_share);
    return py::make_tuple(to_array(pairs.first), to_array(pairs.second), to_array(pairs.share));
}

py::array_t<double> edge_scores_array(const FitResultNative& result,
                                      const std::vector<int>& first,
                                      const std::vector<int>& second) {
    return to_array(result.edge_scores(first, second));
}

}  // namespace

void register_results(py::module_& m) {
    py::class_<FitResultNative>(m, "FitResult", R"doc(
The samples of a fit and their summaries. Returned by fit_backend; not built
directly.
)doc")
        .def_property_readonly("mdl_value", &FitResultNative::mdl_value,
                               "Smallest description length of any sample (NaN without samples).")
        .def_property_readonly("mdl_partition", &FitResultNative::mdl_partition,
                               "Partition of the minimum-description-length sample.")
        .def_property_readonly("summary", &summary_dict,
                               "Number of samples, mean and variance of the number of groups, "
                               "mean and best description length.")
        .def("samples_df", &samples_df,
             "All samples as a pandas DataFrame: one row per sample, parameters, terms and the "
             "group of every node (node_<i>_group).")
        .def("consensus_partition", &FitResultNative::consensus_partition,
             "The sampled partition with the smallest Binder loss against all samples (exact "
             "costs; the first on a tie), in O(S^2 N) time without an N x N matrix.")
        .def("coincidence_matrix", &coincidence_array,
             "N x N float64 array: the fraction of samples that put nodes i and j in one group.")
        .def("coincidence_pairs", &coincidence_pairs, py::arg("min_share"),
             R"doc(The coincidence matrix in sparse form, without building it: the pairs
i < j of nodes that at least min_share (in (0, 1]) of the samples put in one
group, as three arrays (i, j, share), sorted by i, then j.)doc")
        .def("log_posterior_predictive", &FitResultNative::log_posterior_predictive,
             py::arg("test_edges"), py::arg("f") = py::none(),
             "Log posterior predictive probability of held-out (u, v, weight) edges, averaged "
             "over the samples; f scales the expected test weight (default: derived from the "
             "first sample, which needs store_posterior_predictive_data=True).")
        .def("edge_scores", &edge_scores_array, py::arg("first"), py::arg("second"),
             R"doc(
For link prediction: the log posterior predictive of one unit of weight
between nodes first[i] and second[i] (distinct node indices), for every i:
the score log_posterior_predictive gives the single test edge
(first[i], second[i], 1), computed for all pairs and samples at once.
Needs store_posterior_predictive_data=True. Returns a float64 array.
)doc");
}

}  // namespace tarvo::bindings
