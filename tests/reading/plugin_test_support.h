// Building checked plugins from their text in the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "reading/parse_output.h"
#include "reading/parser_validation.h"

namespace kz {

inline void PrintTo(const UnmatchedLine& u, std::ostream* os) {
    *os << "{" << (u.page ? std::to_string(*u.page) : "-") << ", \"" << u.text << "\", \"" << u.reason << "\"}";
}

}  // namespace kz

namespace kz::testing {

inline LoadedParserPlugin loaded_plugin(const std::string& text) {
    auto r = compile_parser_plugin(text);
    if (!r) {
        ADD_FAILURE() << "plugin refused: " << r.error().front();
        return {};
    }
    return std::move(*r);
}

}  // namespace kz::testing
