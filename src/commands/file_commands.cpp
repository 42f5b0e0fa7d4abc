#include "commands/file_commands.h"

#include "app/atomic_file.h"
#include "app/path_error.h"

namespace kz {

Result<std::string> read_file_bytes(const std::string& path) { return read_file(path); }

Result<void> save_text_file(const std::string& path, const std::string& text) {
    return naming_path(write_file_atomically(path, text, 0666), path);
}

}  // namespace kz
