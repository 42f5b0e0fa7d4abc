// Records to and from JSON (command arguments and results), driven by the
// same declarations as the YAML reader and writer.
//
// Results are compact objects with every key in declaration order; an absent
// optional value is null; a float that is not finite is null; maps are
// written with their keys in byte order. Arguments match keys exactly, ignore
// keys a record does not define (or refuse them where the record says so),
// and take JSON null only for optional fields.
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <limits>
#include <string>

#include "records/record.h"

namespace kz::json {

using Json = nlohmann::ordered_json;

// What a JSON value is, in the wording of the reader's messages:
// `string "abc"`, "integer `5`", "boolean `true`", "null", "sequence", "map".
std::string found(const nlohmann::json& value);

// "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_words(const std::vector<std::string_view>& words);

inline std::unexpected<std::string> invalid_type(const nlohmann::json& value, std::string_view expected) {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", found(value), expected));
}

template <typename T>
struct Codec;

template <typename T>
using Read = std::expected<T, std::string>;

// Results are written straight into their text, as dump(to_json(v)) would
// write them, byte for byte: a command's answer of many thousand rows is
// then no tree of as many thousand objects first. A Codec without append
// (one written by hand elsewhere) is written through its tree.
void append_text(std::string& out, std::string_view text);
void append_number(std::string& out, double value);
void append_number(std::string& out, std::int64_t value);
void append_number(std::string& out, std::uint64_t value);
void append_dumped(std::string& out, const nlohmann::ordered_json& value);

template <typename T>
void append_json(std::string& out, const T& value);

template <>
struct Codec<std::string> {
    static Json write(const std::string& v) { return v; }
    static void append(std::string& out, const std::string& v) { append_text(out, v); }
    static Read<std::string> read(const nlohmann::json& v) {
        if (!v.is_string()) return invalid_type(v, "a string");
        return v.get<std::string>();
    }
};

template <>
struct Codec<bool> {
    static Json write(bool v) { return v; }
    static void append(std::string& out, bool v) { out += v ? "true" : "false"; }
    static Read<bool> read(const nlohmann::json& v) {
        if (!v.is_boolean()) return invalid_type(v, "a boolean");
        return v.get<bool>();
    }
};

template <>
struct Codec<double> {
    static Json write(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
    static void append(std::string& out, double v) { append_number(out, v); }
    static Read<double> read(const nlohmann::json& v) {
        if (!v.is_number()) return invalid_type(v, "f64");
        return v.get<double>();
    }
};

template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
    static constexpr const char* type_name() {
        if constexpr (std::is_signed_v<T>) return sizeof(T) == 8 ? "i64" : sizeof(T) == 4 ? "i32" : "i16";
        else return sizeof(T) == 8 ? "u64" : sizeof(T) == 4 ? "u32" : sizeof(T) == 2 ? "u16" : "u8";
    }
    static Json write(T v) { return v; }
    static void append(std::string& out, T v) {
        if constexpr (std::is_signed_v<T>) append_number(out, static_cast<std::int64_t>(v));
        else append_number(out, static_cast<std::uint64_t>(v));
    }
    static Read<T> read(const nlohmann::json& v) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, type_name()));
            }
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            const auto s = v.get<std::int64_t>();
            if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (std::is_signed_v<T> && s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))) {
                return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", s, type_name()));
            }
            return static_cast<T>(s);
        }
        return invalid_type(v, type_name());
    }
};

template <Enumeration E>
struct Codec<E> {
    static Json write(E v) {
        for (const auto& [value, word] : EnumTraits<E>::words) {
            if (value == v) return std::string(word);
        }
        return nullptr;
    }
    static void append(std::string& out, E v) {
        for (const auto& [value, word] : EnumTraits<E>::words) {
            if (value == v) return append_text(out, word);
        }
        out += "null";
    }
    static Read<E> read(const nlohmann::json& v) {
        if (!v.is_string()) return invalid_type(v, "string or map");
        const auto& text = v.get_ref<const std::string&>();
        std::vector<std::string_view> words;
        for (const auto& [value, word] : EnumTraits<E>::words) {
            if (word == text) return value;
            words.push_back(word);
        }
        return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text, expected_words(words)));
    }
};

template <typename T>
struct Codec<std::optional<T>> {
    static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
    static void append(std::string& out, const std::optional<T>& v) {
        if (v) append_json(out, *v);
        else out += "null";
    }
    static Read<std::optional<T>> read(const nlohmann::json& v) {
        if (v.is_null()) return std::optional<T>{};
        auto inner = Codec<T>::read(v);
        if (!inner) return std::unexpected(inner.error());
        return std::optional<T>(std::move(*inner));
    }
};

// About how many bytes of JSON one element of a list takes, where a record
// says so (`json_size_hint` in its traits): a list's text is then made at
// about its size instead of growing, and copying itself, as it is written.
template <typename T>
constexpr std::size_t json_size_hint() {
    if constexpr (requires { RecordTraits<T>::json_size_hint; }) {
        return RecordTraits<T>::json_size_hint;
    } else {
        return 0;
    }
}

template <typename T>
struct Codec<std::vector<T>> {
    static Json write(const std::vector<T>& v) {
        Json out = Json::array();
        for (const auto& item : v) out.push_back(Codec<T>::write(item));
        return out;
    }
    static void append(std::string& out, const std::vector<T>& v) {
        if constexpr (json_size_hint<T>() > 0) out.reserve(out.size() + 2 + v.size() * json_size_hint<T>());
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            append_json(out, v[i]);
        }
        out += ']';
    }
    static Read<std::vector<T>> read(const nlohmann::json& v) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto element = Codec<T>::read(item);
            if (!element) return std::unexpected(element.error());
            out.push_back(std::move(*element));
        }
        return out;
    }
};

template <typename T>
struct Codec<std::map<std::string, T>> {
    static Json write(const std::map<std::string, T>& v) {
        Json out = Json::object();
        for (const auto& [key, item] : v) out[key] = Codec<T>::write(item);
        return out;
    }
    static void append(std::string& out, const std::map<std::string, T>& v) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v) {
            if (!first) out += ',';
            first = false;
            append_text(out, key);
            out += ':';
            append_json(out, item);
        }
        out += '}';
    }
    static Read<std::map<std::string, T>> read(const nlohmann::json& v) {
        if (!v.is_object()) return invalid_type(v, "a map");
        std::map<std::string, T> out;
        for (const auto& [key, item] : v.items()) {
            auto element = Codec<T>::read(item);
            if (!element) return std::unexpected(element.error());
            out.emplace(key, std::move(*element));
        }
        return out;
    }
};

template <Record R>
struct Codec<R> {
    static Json write(const R& record) {
        Json out = Json::object();
        for_each_field<R>([&](const auto& f) {
            const auto& v = record.*(f.member);
            using M = std::remove_cvref_t<decltype(v)>;
            if (f.omit_when_empty() && is_empty_value(v)) return;
            out[std::string(f.key)] = Codec<M>::write(v);
        });
        return out;
    }
    static void append(std::string& out, const R& record) {
        out += '{';
        bool first = true;
        for_each_field<R>([&](const auto& f) {
            const auto& v = record.*(f.member);
            if (f.omit_when_empty() && is_empty_value(v)) return;
            if (!first) out += ',';
            first = false;
            append_text(out, f.key);
            out += ':';
            append_json(out, v);
        });
        out += '}';
    }

    // Members are taken in ascending key order, so a wrongly typed member is
    // reported before a missing one; then the first missing required field.
    static Read<R> read(const nlohmann::json& v) {
        if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", RecordTraits<R>::name));
        R record{};
        std::array<bool, field_count<R>()> given{};
        std::vector<std::pair<std::string_view, const nlohmann::json*>> members;
        for (const auto& [key, item] : v.items()) members.emplace_back(key, &item);
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, item] : members) {
            std::size_t index = 0;
            bool matched = false;
            std::string failure;
            for_each_field<R>([&](const auto& f) {
                if (!matched && f.key == key) {
                    matched = true;
                    given[index] = true;
                    using M = std::remove_cvref_t<decltype(record.*(f.member))>;
                    auto value = Codec<M>::read(*item);
                    if (value) {
                        record.*(f.member) = std::move(*value);
                    } else {
                        failure = value.error();
                    }
                }
                ++index;
            });
            if (!failure.empty()) return std::unexpected(failure);
            if (!matched && refuses_unknown<R>()) {
                std::vector<std::string_view> keys;
                for_each_field<R>([&](const auto& f) { keys.push_back(f.key); });
                return std::unexpected(fmt::format("unknown field `{}`, expected {}", key, expected_words(keys)));
            }
        }
        std::size_t index = 0;
        std::string missing;
        for_each_field<R>([&](const auto& f) {
            using M = std::remove_cvref_t<decltype(record.*(f.member))>;
            if (missing.empty() && f.required() && !is_optional<M>::value && !given[index]) {
                missing = fmt::format("missing field `{}`", f.key);
            }
            ++index;
        });
        if (!missing.empty()) return std::unexpected(missing);
        return record;
    }
};

template <typename T>
Json to_json(const T& value) {
    return Codec<T>::write(value);
}

// Compact text, bytes that are not UTF-8 replaced.
std::string dump(const Json& value);

template <typename T>
void append_json(std::string& out, const T& value) {
    if constexpr (requires { Codec<T>::append(out, value); }) {
        Codec<T>::append(out, value);
    } else {
        append_dumped(out, Codec<T>::write(value));
    }
}

template <typename T>
std::string to_json_text(const T& value) {
    std::string out;
    append_json(out, value);
    return out;
}

template <typename T>
Read<T> from_json(const nlohmann::json& value) {
    return Codec<T>::read(value);
}

}  // namespace kz::json
