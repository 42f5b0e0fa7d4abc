/*
 * Creates the starting manual items file on request and gives back its path. The path is looked at
 * first, and only when nothing stands there are the guides written, the folder made and the text
 * stored, in that order. A failure at one step ends the call before the next.
 */
#include "manual/starting_file.h"

#include "app/atomic_file.h"
#include "app/path_error.h"
#include "app/private_folders.h"
#include "manual/manual_file.h"
#include "store/database.h"

namespace kz {

namespace fs = std::filesystem;

// Every line but the last starts with #, so a YAML reader sees only the empty list. The example's
// first months would be 20000 for 2026-04 and 25000 for 2026-05.
const std::string_view kManualItemsStartingText =
    "# Manual items: amounts that don't arrive by email.\n"
    "# Each item gives one row per month from `start` (to `end`, or up to this month)\n"
    "# on Update data / Sync. Assets and liabilities are balances (net worth);\n"
    "# income and expenses are amounts for the month.\n"
    "#\n"
    "#   name:        shown as the description (each name only once)\n"
    "#   kind:        asset | liability | income | expense\n"
    "#   type:        income: active | passive; expense: essential | non-essential\n"
    "#                (not for assets and liabilities)\n"
    "#   category:    as in Kavero; subcategory: optional\n"
    "#   start:       first month, e.g. 2026-04; end: optional last month\n"
    "#   amount:      the balance or amount in the first month\n"
    "#   increment:   added every month after that (negative to go down); default 0\n"
    "#   changes:     optional; from a month on, a new amount and/or increment\n"
    "#\n"
    "# Rules don't re-classify these rows; tags in your rule plugins still set the\n"
    "# emergency fund, goal and account (match on the name or category).\n"
    "#\n"
    "# Example (remove the # in front of the lines to use it):\n"
    "#\n"
    "# items:\n"
    "#   - name: Chit fund\n"
    "#     kind: asset\n"
    "#     category: Chit fund\n"
    "#     start: 2026-04\n"
    "#     amount: 20000\n"
    "#     increment: 5000\n"
    "#     changes:\n"
    "#       - { from: 2027-04, increment: 6000 }\n"
    "#   - name: House rent received\n"
    "#     kind: income\n"
    "#     type: passive\n"
    "#     category: Rent\n"
    "#     start: 2026-01\n"
    "#     amount: 15000\n"
    "items: []\n";

Result<std::string> create_manual_items_template(const fs::path& plugins_dir,
                                                 const WriteFormatGuides& write_format_guides) {
    const fs::path file = manual_items_path(plugins_dir);
    std::error_code ec;
    // The link itself is examined, not its target: a symbolic link that leads nowhere counts as
    // present and is left alone.
    const auto status = fs::symlink_status(file, ec);
    // A missing file can also set `ec`, so that case is let through; other errors, such as a
    // folder that may not be searched, end the call before anything is written.
    if (status.type() != fs::file_type::not_found && ec) return std::unexpected(io_error_at(file.string(), ec));
    if (status.type() == fs::file_type::not_found) {
        // An empty function skips the guides; the items file is still created.
        if (write_format_guides) TRY(write_format_guides(plugins_dir));
        create_private_directories(plugins_dir, ec);
        if (ec) return std::unexpected(io_error_at(plugins_dir.string(), ec));
        TRY(naming_path(write_new_file_atomically(file, kManualItemsStartingText), file.string()));
    }
    return path_text(file);
}

}  // namespace kz
