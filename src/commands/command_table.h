// The 66 commands: each declared once with its name, how it runs, the keys
// of its arguments and its body. The argument kinds come from the body's
// parameter types, so decoding is written once for all commands.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>
#include <variant>

#include "app/error.h"
#include "commands/app_context.h"
#include "commands/arguments.h"
#include "commands/dispatch.h"
#include "records/json_record.h"

namespace kz {

enum class Runs { Inline, Sync, Async };

// Raw bytes answered as they are, not as JSON.
struct RawBytes {
    std::string bytes;
};

// A result already written as JSON text (a list written as it was read),
// answered as it is.
struct JsonText {
    std::string text;
};

// The empty result, answered as null.
using Nothing = std::monostate;

using CommandHandler = std::function<CommandAnswer(const CommandCall&, AppContext&)>;

struct CommandSpec {
    std::string_view name;
    Runs runs;
    // What a job that ends without an answer (it threw) becomes.
    ErrorKind join_failure = ErrorKind::Invalid;
    CommandHandler handler;
    // A synchronous command that writes for long (a backup, a restore, every
    // row classified again): answered from a job of its own rather than on
    // the thread that delivers every page's commands. Such jobs take turns,
    // in call order, as they did when they ran on that thread.
    bool writes_long = false;
};

std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

namespace command_detail {

// Taken by value, so that a text of many megabytes is moved into the answer
// rather than copied into fresh memory.
template <typename T>
CommandAnswer answer_of(T value) {
    if constexpr (std::is_same_v<T, RawBytes>) {
        return CommandAnswer::bytes(std::move(value.bytes));
    } else if constexpr (std::is_same_v<T, JsonText>) {
        return CommandAnswer::json(std::move(value.text));
    } else if constexpr (std::is_same_v<T, Nothing>) {
        return CommandAnswer::json("null");
    } else if constexpr (std::is_same_v<T, json::Json>) {
        return CommandAnswer::json(json::dump(value));
    } else {
        return CommandAnswer::json(json::to_json_text(value));
    }
}

template <typename F>
struct body_traits : body_traits<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct body_traits<R (C::*)(AppContext&, A...) const> {
    using result = R;
    using args = std::tuple<std::remove_cvref_t<A>...>;
};

template <typename Tuple, std::size_t... I>
std::expected<Tuple, std::string> decode_all(const CommandCall& call, std::span<const std::string_view> keys,
                                             std::index_sequence<I...>) {
    std::tuple<std::optional<std::tuple_element_t<I, Tuple>>...> parts;
    std::string failure;
    const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        if (!failure.empty()) return;  // the first bad argument is the one reported
        auto v = decode_argument<std::tuple_element_t<K, Tuple>>(call, keys[K]);
        if (v) {
            std::get<K>(parts) = std::move(*v);
        } else {
            failure = v.error();
        }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
    (void)one;  // a command without arguments never calls it
    if (!failure.empty()) return std::unexpected(failure);
    return Tuple(std::move(*std::get<I>(parts))...);
}

}  // namespace command_detail

// A command whose body takes (AppContext&, arguments...) and returns Result<T>.
template <std::size_t N, typename F>
CommandSpec command(std::string_view name, Runs runs, std::array<std::string_view, N> keys, F body,
                    ErrorKind join_failure = ErrorKind::Invalid) {
    using Traits = command_detail::body_traits<F>;
    using Args = typename Traits::args;
    static_assert(std::tuple_size_v<Args> == N, "one key per argument");
    CommandHandler handler = [keys, body](const CommandCall& call, AppContext& app) -> CommandAnswer {
        auto args = command_detail::decode_all<Args>(call, keys, std::make_index_sequence<N>{});
        if (!args) return CommandAnswer::error(args.error());
        auto result = std::apply([&](auto&&... a) { return body(app, std::move(a)...); }, std::move(*args));
        if (!result) return CommandAnswer::error(result.error().text());
        return command_detail::answer_of(std::move(*result));
    };
    return CommandSpec{name, runs, join_failure, std::move(handler)};
}

}  // namespace kz
