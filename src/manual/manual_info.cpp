/*
 * Gathers what is known of the manual items file into one record for display. The text is read
 * first, then parsed, and only a list without problems is expanded into summaries, so `items` and
 * `errors` are never both filled.
 */
#include "manual/manual_info.h"

#include "manual/manual_file.h"
#include "store/database.h"

namespace kz {

namespace fs = std::filesystem;

ManualItemsInfo read_manual_items_info(const fs::path& plugins_dir, std::string_view month) {
    const fs::path file = manual_items_path(plugins_dir);
    ManualItemsInfo info;
    info.path = path_text(file);
    // Asked separately from the read, so a file that is there but unreadable shows as existing,
    // together with its error.
    info.exists = manual_items_exist(file);
    const ManualFileText read = read_manual_items_text(file);
    switch (read.state) {
        case ManualFileText::State::Missing:
            break;
        case ManualFileText::State::Unreadable:
            // Said here as well, since the update keeps the stored items while
            // the file stays unreadable.
            info.errors.push_back(read.text);
            break;
        case ManualFileText::State::Read:
            if (auto items = parse_manual_items(read.text)) {
                info.items = collect_manual_item_summaries(*items, month);
            } else {
                info.errors = std::move(items.error());
            }
            break;
    }
    return info;
}

// Problems of the file travel inside the info, so the Result returned here always holds a value.
Result<ManualItemsInfo> manual_items_info_for_store(const fs::path& plugins_dir, std::string_view month) {
    return read_manual_items_info(plugins_dir, month);
}

}  // namespace kz
