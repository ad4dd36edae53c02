#pragma once
#include <functional>

namespace media {
// A source of whole numbers, uniform over the inclusive range [lo, hi].
using RandomSource = std::function<int(int lo, int hi)>;
// A new source: a Mersenne twister of its own, seeded from the system.
RandomSource default_random();
}  // namespace media
