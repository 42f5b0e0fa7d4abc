#include "commands/dispatch.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(Dispatch, UnknownNamesAreRefusedUnanswered) {
    for (const char* name : {"no_such_command", "List_accounts", "list_accounts ", "", "x"}) {
        bool answered = false;
        const bool known =
            dispatch_command({name, nlohmann::json::object()}, [&](CommandAnswer) { answered = true; });
        EXPECT_FALSE(known) << name;
        EXPECT_FALSE(answered) << name;
    }
    EXPECT_EQ(command_not_found_text("List_accounts"), "Command List_accounts not found");
}

TEST(Dispatch, ErrorAnswerIsOneJsonString) {
    const auto answer = CommandAnswer::error("Command \"x\" not found");
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.body, R"("Command \"x\" not found")");
}

}  // namespace
}  // namespace kz
