#include "media/random.h"

#include <memory>
#include <random>

namespace media {
RandomSource default_random() {
  // Each source its own engine, so that no two runs (nor two sources) pause
  // between obstacles alike.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [e = engine](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*e); };
}
}  // namespace media
