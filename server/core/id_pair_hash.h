// Hash of a pair of row ids (item and warehouse, say) for unordered maps keyed by the pair.
// Ids are any 64-bit values; the arithmetic is unsigned, so no id overflows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace vantri {

using IdPair = std::pair<std::int64_t, std::int64_t>;

struct IdPairHash {
    std::size_t operator()(const IdPair& p) const {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(p.first) * 1'000'003u ^
                                          static_cast<std::uint64_t>(p.second));
    }
};

}  // namespace vantri
