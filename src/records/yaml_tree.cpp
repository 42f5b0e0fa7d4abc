/*
 * Turns libyaml's event stream into a tree of nodes held in one arena, and words errors with an
 * excerpt of the text. The builder pulls one event at a time and recurses into collections; each
 * finished node knows what replaying it would cost, and an alias adds that cost to running totals
 * instead of copying. The first breached limit or syntax error ends the parse, and no document is
 * returned. Nodes refer to each other by raw pointers into the arena, so they live only as long as
 * their Document, whose source is in turn a view of the caller's text.
 */
#include "records/yaml_tree.h"

#include <yaml.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/unicode_text.h"

namespace kz::yaml {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

Mark mark_of(const yaml_mark_t& m) { return {m.line + 1, m.column + 1}; }

ScalarStyle style_of(yaml_scalar_style_t s) {
    switch (s) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
        case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
        case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
        default: return ScalarStyle::Plain;
    }
}

// Owns one libyaml event for the time it is looked at.
struct Event {
    yaml_event_t raw{};
    // Set only after a successful parse call, so the destructor never frees an event that was not
    // filled. Events are passed by reference, since a copy would free the same data twice.
    bool held = false;
    ~Event() {
        if (held) yaml_event_delete(&raw);
    }
};

// Good for one run: the parser position, the anchors and all the counters carry on from event to
// event and are not reset.
class Builder {
public:
    Builder(std::string_view text, const Limits& limits) : limits_(limits) {
        yaml_parser_initialize(&parser_);
        // libyaml keeps a pointer to the text, not a copy, so the text must outlive the builder.
        // Setting the encoding turns off libyaml's own detection of it.
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    }
    ~Builder() { yaml_parser_delete(&parser_); }

    Expected<std::unique_ptr<Document>> run() {
        auto doc = std::make_unique<Document>();
        doc_ = doc.get();
        Event e;
        if (!next(e)) return std::unexpected(error_);  // STREAM-START
        for (;;) {
            Event ev;
            if (!next(ev)) return std::unexpected(error_);
            if (ev.raw.type == YAML_STREAM_END_EVENT) break;
            if (ev.raw.type != YAML_DOCUMENT_START_EVENT) return fail("unexpected event", mark_of(ev.raw.start_mark));
            // The loop gets here a second time only if another document starts. Its content is not
            // built, and the stream's end is not awaited.
            if (doc->root) {
                // A second document: only its presence matters.
                doc->more_documents = true;
                break;
            }
            Event first;
            if (!next(first)) return std::unexpected(error_);
            auto root = node(first, 0);
            if (!root) return std::unexpected(root.error());
            doc->root = *root;
            Event end;
            // Must be taken off the stream here, or the next turn of the loop would meet it where
            // it expects a document start or the stream end.
            if (!next(end)) return std::unexpected(error_);  // DOCUMENT-END
            anchors_.clear();
        }
        return doc;
    }

private:
    bool next(Event& e) {
        if (!yaml_parser_parse(&parser_, &e.raw)) {
            std::string problem = parser_.problem ? parser_.problem : "malformed YAML";
            // The context comes first, as in "while parsing a block mapping, did not find expected
            // key".
            if (parser_.context) problem = std::string(parser_.context) + ", " + problem;
            error_ = Error{problem, mark_of(parser_.problem_mark)};
            return false;
        }
        e.held = true;
        // Stream and document events count too: the text "a: 1" costs 8 events, of which the
        // mapping itself makes 4. The event is already marked as held, so one that breaks the
        // limit is still freed.
        if (++events_ > limits_.events) {
            error_ = Error{fmt::format("budget breached: events {} > {}", events_, limits_.events),
                           mark_of(e.raw.start_mark)};
            return false;
        }
        return true;
    }

    Expected<Node*> new_node(NodeKind kind, const yaml_event_t& ev, const unsigned char* tag) {
        if (++nodes_ > limits_.nodes) {
            return fail(fmt::format("budget breached: nodes {} > {}", nodes_, limits_.nodes),
                        mark_of(ev.start_mark));
        }
        // A deque does not move its elements when it grows at the end, so the pointers handed out
        // stay valid while more nodes are added.
        Node& n = doc_->arena.emplace_back();
        n.kind = kind;
        n.mark = mark_of(ev.start_mark);
        if (tag) n.tag = reinterpret_cast<const char*>(tag);
        return &n;
    }

    Expected<void> remember_anchor(const unsigned char* anchor, const Node* node, Mark mark) {
        if (!anchor) return {};
        if (++anchor_count_ > limits_.anchors) {
            return fail(fmt::format("budget breached: anchors {} > {}", anchor_count_, limits_.anchors), mark);
        }
        // A name used again replaces the earlier entry: later aliases get the new node, while
        // earlier ones keep the old. Each definition counts towards the limit.
        anchors_[reinterpret_cast<const char*>(anchor)] = node;
        return {};
    }

    Expected<const Node*> alias(const yaml_event_t& ev) {
        const Mark mark = mark_of(ev.start_mark);
        auto it = anchors_.find(reinterpret_cast<const char*>(ev.data.alias.anchor));
        if (it == anchors_.end()) return fail("alias references unknown anchor", mark);
        if (++alias_count_ > limits_.aliases) {
            return fail(fmt::format("budget breached: aliases {} > {}", alias_count_, limits_.aliases), mark);
        }
        // Many aliases of few anchors are the shape of an expansion attack.
        if (alias_count_ >= 100 && alias_count_ > 10 * anchor_count_) {
            return fail(fmt::format("budget breached: aliases {} > 10 x anchors {}", alias_count_, anchor_count_),
                        mark);
        }
        const Node* target = it->second;
        // The target's bytes already include those of aliases inside it. With the default limit of
        // 16 MiB, a 1 MiB scalar can be aliased 16 times, and the 17th alias fails.
        replayed_bytes_ += target->bytes;
        if (replayed_bytes_ > limits_.replayed_bytes) {
            return fail(fmt::format("alias replay limit exceeded: total_replayed_bytes={} > {}", replayed_bytes_,
                                    limits_.replayed_bytes),
                        mark);
        }
        // Nested aliases multiply: [x, x] makes 4 events, a list of two aliases to it 10, and a
        // list of two aliases to that one 22. Adding the full cost at each alias catches this
        // growth without expanding anything.
        replayed_ += target->events;
        if (replayed_ > limits_.replayed_events) {
            return fail(fmt::format("alias replay limit exceeded: total_replayed_events={} > {}", replayed_,
                                    limits_.replayed_events),
                        mark);
        }
        const int depth = target->alias_depth + 1;
        if (depth > limits_.replay_depth) {
            return fail(fmt::format("alias replay stack depth exceeded: depth={} > {}", depth, limits_.replay_depth),
                        mark);
        }
        if (++nodes_ > limits_.nodes) {
            return fail(fmt::format("budget breached: nodes {} > {}", nodes_, limits_.nodes), mark);
        }
        Node& n = doc_->arena.emplace_back();
        // Kind and costs are copied so that the parent can add them up as for any child, but tag,
        // text and children stay empty and must be read through resolved(). One step is enough
        // there, because only scalars and collections are ever remembered as anchors.
        n.is_alias = true;
        n.target = target;
        n.kind = target->kind;
        n.mark = mark;
        n.events = target->events;
        n.bytes = target->bytes;
        n.alias_depth = depth;
        return &n;
    }

    // Takes an event already pulled and consumes the rest of that node, up to and including a
    // collection's end event.
    Expected<const Node*> node(Event& ev, int depth) {
        const yaml_event_t& raw = ev.raw;
        switch (raw.type) {
            case YAML_ALIAS_EVENT: return alias(raw);
            case YAML_SCALAR_EVENT: {
                auto n = new_node(NodeKind::Scalar, raw, raw.data.scalar.tag);
                if (!n) return std::unexpected(n.error());
                scalar_bytes_ += raw.data.scalar.length;
                // Checked before the text is copied into the node, so a scalar past the limit is
                // not stored.
                if (scalar_bytes_ > limits_.scalar_bytes) {
                    return fail(fmt::format("budget breached: scalar bytes {} > {}", scalar_bytes_,
                                            limits_.scalar_bytes),
                                (*n)->mark);
                }
                (*n)->value.assign(reinterpret_cast<const char*>(raw.data.scalar.value), raw.data.scalar.length);
                (*n)->bytes = raw.data.scalar.length;
                (*n)->style = style_of(raw.data.scalar.style);
                if (auto a = remember_anchor(raw.data.scalar.anchor, *n, (*n)->mark); !a) return std::unexpected(a.error());
                return *n;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                const bool mapping = raw.type == YAML_MAPPING_START_EVENT;
                // The root has depth 0, so under the default limit 64 nested collections pass and
                // the 65th fails. This also bounds the recursion.
                if (depth + 1 > limits_.depth) {
                    return fail(fmt::format("budget breached: nesting depth {} > {}", depth + 1, limits_.depth),
                                mark_of(raw.start_mark));
                }
                auto created = new_node(mapping ? NodeKind::Mapping : NodeKind::Sequence, raw,
                                        mapping ? raw.data.mapping_start.tag : raw.data.sequence_start.tag);
                if (!created) return std::unexpected(created.error());
                Node* n = *created;
                const unsigned char* anchor = mapping ? raw.data.mapping_start.anchor : raw.data.sequence_start.anchor;
                const yaml_event_type_t end_type = mapping ? YAML_MAPPING_END_EVENT : YAML_SEQUENCE_END_EVENT;
                for (;;) {
                    Event child;
                    if (!next(child)) return std::unexpected(error_);
                    if (child.raw.type == end_type) break;
                    auto key_or_item = node(child, depth + 1);
                    if (!key_or_item) return key_or_item;
                    if (!mapping) {
                        n->items.push_back(*key_or_item);
                        add_cost(*n, **key_or_item);
                        continue;
                    }
                    // No test for the mapping's end is needed here, since libyaml reports a
                    // missing value as an empty plain scalar, which later reads as null.
                    Event value_event;
                    if (!next(value_event)) return std::unexpected(error_);
                    auto value = node(value_event, depth + 1);
                    if (!value) return value;
                    // Repeated keys are kept as they come; walk_mapping is what refuses them.
                    n->pairs.emplace_back(*key_or_item, *value);
                    add_cost(*n, **key_or_item);
                    add_cost(*n, **value);
                }
                n->events += 1;  // the end event
                // The anchor is known only once the node is complete; an alias
                // inside its own node is therefore an unknown anchor.
                if (auto a = remember_anchor(anchor, n, n->mark); !a) return std::unexpected(a.error());
                return n;
            }
            default:
                return fail("unexpected event", mark_of(raw.start_mark));
        }
    }

    static void add_cost(Node& parent, const Node& child) {
        parent.events += child.events;
        parent.bytes += child.bytes;
        // Depth is the deepest chain below the node, so siblings take the maximum where events and
        // bytes are summed.
        parent.alias_depth = std::max(parent.alias_depth, child.alias_depth);
    }

    const Limits& limits_;
    yaml_parser_t parser_{};
    Document* doc_ = nullptr;
    Error error_;
    std::map<std::string, const Node*> anchors_;
    std::uint64_t events_ = 0, nodes_ = 0, anchor_count_ = 0, alias_count_ = 0, scalar_bytes_ = 0,
                  replayed_ = 0, replayed_bytes_ = 0;
};

}  // namespace

std::optional<std::string> input_size_fault(std::size_t bytes, const Limits& limits) {
    if (bytes <= limits.input_bytes) return std::nullopt;
    return fmt::format("budget breached: input bytes {} > {}", bytes, limits.input_bytes);
}

Expected<std::unique_ptr<Document>> parse(std::string_view text, const Limits& limits) {
    // Removed first, so the mark does not count towards the size, and positions on the first line
    // match the text kept as source.
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (auto fault = input_size_fault(text.size(), limits)) return fail(std::move(*fault));
    Builder builder(text, limits);
    auto doc = builder.run();
    if (doc) (*doc)->source = text;
    return doc;
}

bool is_null(const Node& node) {
    const Node& n = *resolved(&node);
    if (n.kind != NodeKind::Scalar) return false;
    // An explicit null tag decides alone, whatever the text or quoting. After it, another tag or a
    // quoted style rules null out.
    if (n.tag == "tag:yaml.org,2002:null") return true;
    if (n.style != ScalarStyle::Plain || !n.tag.empty()) return false;
    if (n.value.empty() || n.value == "~") return true;
    if (n.value.size() != 4) return false;
    return ascii_lower(n.value) == "null";
}

std::string describe(const Error& error, std::string_view source) {
    if (error.mark.line == 0) return error.message;
    std::string out = fmt::format("{} at line {}, column {}", error.message, error.mark.line, error.mark.column);
    // The offending line, cropped around the column, with a caret under it.
    std::size_t start = 0;
    for (std::size_t line = 1; line < error.mark.line && start != std::string_view::npos; ++line) {
        start = source.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos || start >= source.size()) return out;
    std::size_t end = source.find('\n', start);
    std::string_view line = source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t col = error.mark.column > 0 ? error.mark.column - 1 : 0;
    // Keeps at most 32 characters before the column: column 50 gives col 49 and from 17, so the
    // excerpt starts at offset 17 and the caret follows 32 spaces. Column 10 gives from 0 and 9
    // spaces.
    const std::size_t from = col > 32 ? col - 32 : 0;
    // The minimum keeps substr from throwing when the column lies beyond the end of the line.
    std::string_view shown = line.substr(std::min(from, line.size()), 64);
    out += fmt::format(":\n  {}\n  {}^", shown, std::string(col - from, ' '));
    return out;
}

}  // namespace kz::yaml
