#include "app/path_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace kz {
namespace {

TEST(PathError, AnIoErrorNamesItsPathBeforeItsReason) {
    EXPECT_EQ(io_error_at("/x/backup.zip", std::error_code(ENOENT, std::generic_category())).text(),
              std::string("I/O error: /x/backup.zip: ") + std::strerror(ENOENT));
    EXPECT_EQ(error_at_path(AppError::io_errno(ENOTDIR), "/x").kind(), ErrorKind::Io);
    // Callers that tell a missing file from a failure still can.
    EXPECT_EQ(error_at_path(AppError::io_errno(ENOENT), "/x").io_code(), std::errc::no_such_file_or_directory);
    // Errors of the program's own say what they are about already.
    EXPECT_EQ(error_at_path(AppError::invalid("Email account not found"), "/x").text(), "Email account not found");
    const Result<int> failed = std::unexpected(AppError::io_errno(EACCES));
    EXPECT_EQ(naming_path(failed, "/y").error().text(), std::string("I/O error: /y: ") + std::strerror(EACCES));
    EXPECT_EQ(naming_path(Result<int>(4), "/y").value(), 4);
}

}  // namespace
}  // namespace kz
