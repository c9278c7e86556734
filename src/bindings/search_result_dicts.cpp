/*
 * Turns search results into Python dicts and reads one back, so that a result can go out to Python
 * and return as an argument. The writer for restarts extends the dict of a single result, and the
 * reader looks up the keys those two write, so a key has to change on both sides together.
 */
#include "bindings/search_result_dicts.h"

#include <vector>

#include <pybind11/stl.h>

namespace py = pybind11;

namespace tarvo::bindings {

py::dict found_dict(const SearchResult& found) {
    py::dict out;
    out["partition"] = found.partition;
    out["num_groups"] = found.num_groups;
    out["description_length"] = found.description_length;
    out["density_in"] = found.point.density_in;
    out["density_out"] = found.point.density_out;
    out["variation_in"] = found.point.variation_in;
    out["variation_out"] = found.point.variation_out;
    out["degree_correction"] = found.point.degree_correction;
    return out;
}

py::dict restarts_found_dict(const RestartsFound& found) {
    py::dict out = found_dict(found.best);
    out["restarts"] = found.restarts;
    out["regroup_rounds"] = found.regroup_rounds;
    return out;
}

RestartsFound restarts_found_from(const py::object& value, const std::string& argument) {
    RestartsFound out;
    if (value.is_none()) {
        return out;
    }
    const std::string what = "the \"restarts_found\" dict of a minimize_backend call";
    if (!py::isinstance<py::dict>(value)) {
        throw py::type_error(argument + " must be None or " + what);
    }
    const auto d = value.cast<py::dict>();
    // A missing key raises KeyError in Python, which arrives here as error_already_set, while a
    // value that is there but does not convert throws cast_error. The two become ValueError and
    // TypeError.
    try {
        out.restarts = d["restarts"].cast<int>();
        out.regroup_rounds = d["regroup_rounds"].cast<int>();
        out.best.partition = d["partition"].cast<std::vector<int>>();
        out.best.num_groups = d["num_groups"].cast<int>();
        out.best.description_length = d["description_length"].cast<double>();
        out.best.point.density_in = d["density_in"].cast<double>();
        out.best.point.density_out = d["density_out"].cast<double>();
        out.best.point.variation_in = d["variation_in"].cast<double>();
        out.best.point.variation_out = d["variation_out"].cast<double>();
        out.best.point.degree_correction = d["degree_correction"].cast<double>();
    } catch (const py::error_already_set&) {
        throw py::value_error(argument + " lacks a key of " + what);
    } catch (const py::cast_error&) {
        throw py::type_error(argument + " holds a value of the wrong type for " + what);
    }
    // Zero restarts is how None reads back, so a dict has to claim at least one.
    if (out.restarts < 1) {
        throw py::value_error(argument + "[\"restarts\"] must be at least 1");
    }
    if (out.regroup_rounds < 0) {
        throw py::value_error(argument + "[\"regroup_rounds\"] must be at least 0");
    }
    // The dict carries no concentrations, so the point updates them itself once its other values
    // are in place.
    out.best.point.update_concentrations();
    return out;
}

}  // namespace tarvo::bindings
