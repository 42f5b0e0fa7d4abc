// Taking the plugin YAML out of an AI assistant's reply that the user pasted.
#pragma once

#include <string>
#include <string_view>

namespace kz {

// The lines of the first fenced block labelled yaml, yml or nothing, joined by
// "\n" with a final "\n"; without one, the whole reply trimmed plus "\n".
std::string extract_fenced_yaml(std::string_view reply);

}  // namespace kz
