/*
 * Checks how model_settings turns a model name and a degree-correction flag into settings, and how
 * it refuses names it does not know. The table holds the expected settings by lower-case name; the
 * parameterized tests run each row with the flag off and on, in lower and in upper case, and hand
 * the result to expect_settings. The other tests cover mixed case and refusals, where the whole
 * text of the std::invalid_argument is compared with a message put together from the name and
 * kAccepted.
 */
#include "fit/model_settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace {

using tarvo::model_settings;
using tarvo::ModelSettings;

// NaN is unequal to itself, so an expectation that may hold this value has to go through
// expect_variation; a plain EXPECT_EQ would fail even on the right result.
constexpr double kDrawn = std::numeric_limits<double>::quiet_NaN();

// The value of degree_correction has no column because it follows from the flag, not from the row;
// a row only says whether that value is fixed. The name is passed to model_settings and also
// becomes part of the test name.
struct NamedSettings {
    const char* name;
    bool assortative;
    double variation_in;
    bool variation_in_fixed;
    double variation_out;
    bool variation_out_fixed;
    bool degree_correction_fixed;
};

const NamedSettings kTable[] = {
    {"tarvo", true, kDrawn, false, kDrawn, false, true},
    {"general_canonical", true, kDrawn, false, kDrawn, false, true},
    {"general_unified", true, kDrawn, false, kDrawn, false, true},
    {"simple_tarvo", true, 0.5, true, 0.5, true, true},
    {"general_tarvo", true, kDrawn, false, kDrawn, false, true},
    {"hybrid_tarvo", true, 0.5, true, 0.0, true, true},
    {"planted_partition", true, 0.0, true, 0.0, true, true},
    {"traditional_sbm", false, 0.5, true, 0.5, true, true},
    {"traditional_dcsbm", false, 0.5, true, 0.5, true, true},
    {"traditional_gdcsbm", false, 0.5, true, 0.5, true, false},
    {"microcanonical_sbm", false, 0.5, true, 0.5, true, true},
    {"microcanonical_dcsbm", false, 0.5, true, 0.5, true, true},
};

// A drawn value is a NaN; any other must match exactly.
void expect_variation(double actual, double expected, const char* field) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << field << " = " << actual;
    } else {
        EXPECT_EQ(actual, expected) << field;
    }
}

void expect_settings(const ModelSettings& s, const NamedSettings& expected,
                     bool degree_correction) {
    EXPECT_EQ(s.assortative, expected.assortative);
    expect_variation(s.variation_in, expected.variation_in, "variation_in");
    EXPECT_EQ(s.variation_in_fixed, expected.variation_in_fixed);
    expect_variation(s.variation_out, expected.variation_out, "variation_out");
    EXPECT_EQ(s.variation_out_fixed, expected.variation_out_fixed);
    // The flag alone picks the value. For traditional_gdcsbm with the flag on, 0.5 is expected
    // together with degree_correction_fixed false; with the flag off the value is 0.0 and still
    // not fixed.
    EXPECT_EQ(s.degree_correction, degree_correction ? 0.5 : 0.0);
    EXPECT_EQ(s.degree_correction_fixed, expected.degree_correction_fixed);
}

class ModelSettingsTable
    : public testing::TestWithParam<std::tuple<NamedSettings, bool>> {};

TEST_P(ModelSettingsTable, NameSelectsItsRow) {
    const auto& [row, degree_correction] = GetParam();
    expect_settings(model_settings(row.name, degree_correction), row, degree_correction);
}

// Letter case is ignored byte by byte.
TEST_P(ModelSettingsTable, UpperCaseNameSelectsTheSameRow) {
    const auto& [row, degree_correction] = GetParam();
    std::string upper = row.name;
    for (char& c : upper) {
        // std::toupper is defined only for EOF and values that fit an unsigned char, so a plain
        // char that may be negative is converted first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    expect_settings(model_settings(upper, degree_correction), row, degree_correction);
}

// Twelve rows combined with both flag values give 24 cases for each TEST_P.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelSettingsTable, testing::Combine(testing::ValuesIn(kTable), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<NamedSettings, bool>>& param_info) {
        // GoogleTest needs unique names made of letters, digits and underscores, so a new row
        // needs a name of that form not used before. The row tarvo yields tarvo_no_dc and
        // tarvo_dc.
        return std::string(std::get<0>(param_info.param).name) +
               (std::get<1>(param_info.param) ? "_dc" : "_no_dc");
    });

TEST(ModelSettings, MixedCaseNamesAsWrittenInTheAcceptedList) {
    for (const char* name : {"Planted_Partition", "MICROCANONICAL_DCSBM", "traditional_GDCSBM",
                             "Traditional_SBM", "TaRvO"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(model_settings(name, true));
    }
    // This is the one row of the table whose degree correction is not fixed, so a mixed-case name
    // that landed on another row would show here.
    EXPECT_FALSE(model_settings("Traditional_GDCSBM", false).degree_correction_fixed);
    EXPECT_EQ(model_settings("Traditional_GDCSBM", false).degree_correction, 0.0);
}

// Starts with the quote that closes the name, so a test only has to put the opening words and the
// name in front of it.
const std::string kAccepted =
    "'. Accepted: tarvo, general_canonical, general_unified, simple_tarvo, general_tarvo, "
    "hybrid_tarvo, planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
    "microcanonical_SBM, microcanonical_DCSBM";

// The message quotes the name exactly as passed; only whole names match.
TEST(ModelSettings, UnknownNameListsTheAcceptedOnes) {
    for (const std::string name :
         {"Foo", "", "tarvo ", " tarvo", "tarv", "planted-partition", "SBM", "tarvo\n"}) {
        SCOPED_TRACE("'" + name + "'");
        try {
            model_settings(name, true);
            // Reached only when no exception came. It records the failure without leaving the
            // test, so the remaining names are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "unknown model '" + name + kAccepted);
        }
    }
}

// Bytes that are not UTF-8 are shown escaped, so the message stays text;
// UTF-8 names are quoted as given.
TEST(ModelSettings, UnknownNameThatIsNotUtf8IsShownEscaped) {
    // Each pair is the name passed and its form in the message. 0xff occurs nowhere in UTF-8, 0xc3
    // needs a continuation byte that "(" is not, and 0xe2 0x82 is a three-byte sequence cut short;
    // the complete pair 0xc3 0xa9 stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"tarvo\xff", "tarvo\\xff"},
        {"\xc3(", "\\xc3("},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe2\x82", "\\xe2\\x82"},
    };
    for (const auto& [name, shown] : cases) {
        try {
            model_settings(name, true);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "unknown model '" + shown + kAccepted);
        }
    }
}

// A name with an embedded NUL byte is not truncated to a valid one.
TEST(ModelSettings, EmbeddedNulDoesNotMatch) {
    // The length is given because the constructor without it stops at the NUL and would yield the
    // accepted name tarvo: five letters, the NUL and the x make 7.
    const std::string name("tarvo\0x", 7);
    EXPECT_THROW(model_settings(name, false), std::invalid_argument);
}

}  // namespace
