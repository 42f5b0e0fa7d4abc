#include "reading/parse_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace kz {
namespace {

// A parsed row's optional amounts hold exactly what std::optional<double>
// would: none, either zero and every finite or infinite number.
TEST(OptionalAmount, HoldsWhatAnOptionalNumberHolds) {
    const std::optional<double> values[] = {std::nullopt, 0.0, -0.0, 12.5, -1e300,
                                            std::numeric_limits<double>::infinity()};
    for (const std::optional<double>& v : values) {
        SCOPED_TRACE(v ? std::to_string(*v) : "none");
        OptionalAmount a = v;
        EXPECT_EQ(a.has_value(), v.has_value());
        EXPECT_EQ(std::optional<double>(a), v);
        EXPECT_TRUE(a == v);
        EXPECT_EQ(a, OptionalAmount(v));
        if (v) {
            EXPECT_EQ(std::signbit(*a), std::signbit(*v));
            EXPECT_EQ(a.value(), *v);
            EXPECT_FALSE(a == OptionalAmount());
        } else {
            EXPECT_THROW(a.value(), std::bad_optional_access);
            EXPECT_EQ(a.value_or(7), 7);
        }
        a.reset();
        EXPECT_FALSE(a.has_value());
    }
}

}  // namespace
}  // namespace kz
