// Records are declared once: their keys, members, required flags and write
// rules sit in one table, and the YAML reader, the YAML writer and the JSON
// reader and writer are all driven by it.
//
//   template <> struct RecordTraits<Author> {
//       static constexpr std::string_view name = "Author";   // "struct Author" in messages
//       static constexpr bool refuse_unknown = true;           // unknown keys fail the read
//       static constexpr auto fields = std::make_tuple(
//           field("name", &Author::name, kRequired),
//           field("link", &Author::link, kOmitWhenEmpty));
//   };
//
// A field that is not given keeps the value the record's default constructor
// gave it, so defaults are written as member initialisers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kz {

enum FieldFlags : unsigned {
    kNone = 0,
    kRequired = 1u << 0,        // the read fails when the key is missing
    kOmitWhenEmpty = 1u << 1,   // an empty text or list, or an absent value, is not written
};

template <typename R, typename M>
struct Field {
    std::string_view key;
    M R::*member;
    unsigned flags = kNone;

    bool required() const { return flags & kRequired; }
    bool omit_when_empty() const { return flags & kOmitWhenEmpty; }
};

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member, unsigned flags = kNone) {
    return {key, member, flags};
}

// Specialised for every record.
template <typename R>
struct RecordTraits;

template <typename R>
concept Record = requires {
    RecordTraits<R>::name;
    RecordTraits<R>::fields;
};

// Specialised for every enumeration: its words in declaration order.
//   template <> struct EnumTraits<SignIn> {
//       static constexpr std::string_view name = "SignIn";
//       static constexpr std::array<std::pair<SignIn, std::string_view>, 2> words{...};
//   };
template <typename E>
struct EnumTraits;

template <typename E>
concept Enumeration = std::is_enum_v<E> && requires { EnumTraits<E>::words; };

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

template <typename T>
struct is_string_map : std::false_type {};
template <typename T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

// What kOmitWhenEmpty leaves out: an absent value, an empty text or list.
template <typename M>
bool is_empty_value(const M& v) {
    if constexpr (is_optional<M>::value) {
        return !v.has_value();
    } else if constexpr (requires { v.empty(); }) {
        return v.empty();
    } else {
        return false;
    }
}

// Calls f(field) for each field of R, in declaration order.
template <Record R, typename F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... fs) { (f(fs), ...); }, RecordTraits<R>::fields);
}

template <Record R>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<R>::fields)>>;
}

// The keys of R joined by ", " (for "unknown field" messages).
template <Record R>
std::string field_list() {
    std::string out;
    for_each_field<R>([&](const auto& f) {
        if (!out.empty()) out += ", ";
        out += f.key;
    });
    return out;
}

template <Record R>
constexpr bool refuses_unknown() {
    if constexpr (requires { RecordTraits<R>::refuse_unknown; }) {
        return RecordTraits<R>::refuse_unknown;
    } else {
        return false;
    }
}

}  // namespace kz
