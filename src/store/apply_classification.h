// Writing what the rule plugins say about stored rows into the database:
// the classification columns and the rows staged for Kavero.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "rules/classify.h"
#include "store/database.h"

namespace kz {

struct ClassificationCounts {
    std::uint64_t total = 0;
    std::uint64_t categorised = 0;
    std::uint64_t income = 0;
    std::uint64_t expense = 0;
    std::uint64_t ignored = 0;
    std::uint64_t networth = 0;
};

// Every stored row (no hash) or the rows of one statement, in one
// transaction: either every row of the run is written or none. The rows are
// read first; `before_writing`, when given, runs once they are read (while
// the rows of a whole store are still being classified) and before anything
// is written, and its failure writes nothing.
DbResult<ClassificationCounts> apply_classification(Connection& connection, const RulePlugins& plugins,
                                                    const std::optional<std::string>& file_hash,
                                                    const std::function<DbResult<void>()>& before_writing = {});

DbResult<void> delete_orphan_networth(Connection& connection);

// round(|x| * 100) / 100, halves away from zero.
double rounded_cents(double value);

}  // namespace kz
