/*
 * Runs extract_fenced_yaml over a table of replies, each paired with the exact text expected back,
 * so blank lines, trailing blanks and the last line end all count.
 */
#include "library/ai_reply.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// A reply with no usable block comes back whole, trimmed and ended with one newline: "  name: x\n"
// gives "name: x\n". In the "```yaml extra" row the closing fence must not be taken for an
// unlabelled opening one, or the answer would be "name: b\n".
TEST(AiReply, ExtractsTheFirstYamlBlock) {
    struct Case {
        const char* what;
        const char* reply;
        const char* yaml;
    } const cases[] = {
        {"no fence", "  name: x\n", "name: x\n"},
        {"empty reply", "", "\n"},
        {"blank reply", " \n\t", "\n"},
        {"prose around a yaml block", "Here:\n```yaml\nname: x\nrules: []\n```\nNotes after.", "name: x\nrules: []\n"},
        {"json block skipped", "```json\n{}\n```\n```yaml\nname: y\n```", "name: y\n"},
        {"more than the language skips", "```yaml extra\nname: a\n```\nname: b", "```yaml extra\nname: a\n```\nname: b\n"},
        {"other letter case", "```YAML\nname: c\n```", "name: c\n"},
        {"four backticks, indented", "  ````yml\nname: d\n  ````", "name: d\n"},
        {"unlabelled fence", "```\nname: e\n```", "name: e\n"},
        {"any fence ends the block", "```yaml\nname: f\n```json\nmore", "name: f\n"},
        {"closed empty block", "```yaml\n```", "\n"},
        {"block opened on the last line", "text\n```yaml", "text\n```yaml\n"},
        {"never closed", "```yaml\nname: g\n  indented: 1  ", "name: g\n  indented: 1  \n"},
        {"blank line before the close stays", "```yaml\nname: h\n\n```", "name: h\n\n"},
        {"CRLF replies", "```yaml\r\nname: i\r\nrules: []\r\n```\r\n", "name: i\nrules: []\n"},
    };
    // The row's label goes into the failure message, since the loop gives no other sign of which
    // reply failed.
    for (const auto& c : cases) EXPECT_EQ(extract_fenced_yaml(c.reply), c.yaml) << c.what;
}

}  // namespace
}  // namespace kz
