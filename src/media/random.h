#pragma once
#include <functional>

namespace media {
// A source of whole numbers, uniform over the inclusive range [lo, hi].
using RandomSource = std::function<int(int lo, int hi)>;
// The game's source: a Mersenne twister seeded afresh from the system at each run.
RandomSource default_random();
}  // namespace media
