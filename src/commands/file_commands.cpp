#include "commands/file_commands.h"

#include "app/atomic_file.h"
#include "app/path_error.h"
#include "app/regular_file.h"
#include "reading/statement_document.h"

namespace kz {

// The page asks for statement files it shows: read as any statement is, so
// a FIFO or a link to a device never holds the window. A failure names the file.
Result<std::string> read_file_bytes(const std::string& path) {
    auto bytes = read_statement_bytes(path);
    if (!bytes) return std::unexpected(file_error_at(bytes.error(), path));
    return bytes;
}

Result<void> save_text_file(const std::string& path, const std::string& text) {
    return naming_path(write_file_atomically(path, text, 0666), path);
}

}  // namespace kz
