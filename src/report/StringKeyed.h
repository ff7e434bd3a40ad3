#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// A map keyed by text that is looked up with the bytes of a line as they lie in the
// block: no string is made for a lookup, which is most of what a lookup would cost.
struct StringViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <typename Value>
using StringKeyed = std::unordered_map<std::string, Value, StringViewHash, std::equal_to<>>;
