// A YAML text parsed into nodes under fixed limits, before any typed reading.
//
// libyaml's event parser does the syntax; this layer counts what the text
// costs (nesting, nodes, events, anchors, aliases, scalar bytes, alias
// replays) and stops at the first limit, so a hostile plugin file cannot make
// a read take unbounded memory or time. Aliases are not copied: an alias node
// points at its anchored node, and what replaying it would cost is counted.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz::yaml {

struct Mark {
    std::size_t line = 0;    // from 1; 0 when unknown
    std::size_t column = 0;  // from 1
};

struct Error {
    std::string message;
    Mark mark;  // where the problem lies, when known
};

template <typename T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, Mark mark = {}) {
    return std::unexpected(Error{std::move(message), mark});
}

enum class NodeKind { Scalar, Sequence, Mapping };
enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Node {
    NodeKind kind = NodeKind::Scalar;
    ScalarStyle style = ScalarStyle::Plain;
    std::string tag;    // explicit tag as resolved by the parser, empty when none
    std::string value;  // scalar text
    Mark mark;
    std::vector<const Node*> items;                           // sequence
    std::vector<std::pair<const Node*, const Node*>> pairs;  // mapping, in document order
    std::uint64_t events = 1;  // events that replaying this node produces
    std::uint64_t bytes = 0;   // scalar bytes that replaying this node produces
    int alias_depth = 0;       // aliases nested inside aliases below this node
    bool is_alias = false;     // this entry stands for an alias of another node
    const Node* target = nullptr;  // the anchored node an alias names
};

// Follows an alias to the node it names.
inline const Node* resolved(const Node* node) {
    return node && node->is_alias ? node->target : node;
}

struct Limits {
    std::size_t input_bytes = 268'435'456;
    int depth = 64;
    std::size_t documents = 1'024;
    std::uint64_t events = 1'000'000;
    std::uint64_t nodes = 250'000;
    std::uint64_t aliases = 50'000;
    std::uint64_t anchors = 50'000;
    std::uint64_t scalar_bytes = 67'108'864;
    std::uint64_t merge_keys = 10'000;
    std::uint64_t replayed_events = 1'000'000;
    // Bytes of scalar text that aliases replay: a big scalar aliased a few
    // times costs the typed reader its size on every alias.
    std::uint64_t replayed_bytes = 16 * 1024 * 1024;
    int replay_depth = 64;
};

// Plugin files are small and come from outside (the plugin library, an AI
// assistant's reply): their reads refuse anything bigger before parsing.
inline Limits plugin_limits() {
    Limits limits;
    limits.input_bytes = 1024 * 1024;
    return limits;
}

// The refusal of an input of `bytes` past the limits; none when it fits.
std::optional<std::string> input_size_fault(std::size_t bytes, const Limits& limits);

struct Document {
    std::deque<Node> arena;     // owns every node
    const Node* root = nullptr;  // null when the stream holds no document
    bool more_documents = false;  // a second document follows the first
    std::string_view source;      // the text, for excerpts
};

// Parses the first document of `text` (a leading byte-order mark skipped) and
// notes whether another follows.
Expected<std::unique_ptr<Document>> parse(std::string_view text, const Limits& limits = {});

// The message with its position and a short excerpt of the source.
std::string describe(const Error& error, std::string_view source);

bool is_null(const Node& node);  // plain ~, null in any case, empty plain, or tagged null

}  // namespace kz::yaml
