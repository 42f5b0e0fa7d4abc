// The effective settings, and the commands that change the settings.
#pragma once

#include <string>

#include "app/error.h"
#include "config/store.h"

namespace kz {

// The stored settings with the default plugins folder and database file
// filled in for blank ones, beside the config.yaml in use. Takes the lock
// only to copy; never fails.
Settings app_paths(Store& store);
Settings effective_settings(const StoreData& data);  // for a caller already holding the lock

// The paths of a configuration just read, as the program uses them: "~/"
// below the home folder, and a relative path, which no launcher's working
// folder may decide, taken from the folder of config.yaml. Only memory
// changes; config.yaml holds the full paths from its next save.
void carry_over_stored_paths(StoreData& data);

// Typed paths: "~/" is the home folder, any other relative path is refused.
Result<void> set_folder_settings(Store& store, const Settings& settings);
Result<void> set_auto_fetch_setting(Store& store, bool enabled);
Result<void> set_auto_export_setting(Store& store, bool enabled);
Result<void> set_kvr_folder_setting(Store& store, const std::string& folder);

// Blank: empty once Unicode white space is removed from both ends.
bool is_blank(std::string_view text);
std::string trim_unicode(std::string_view text);

}  // namespace kz
