#include "platform/Random.h"

#include <cstdlib>
#include <random>

namespace gavlin {

namespace {
// GAVLIN_RANDOM_SEED fixes the names a command draws, so that a test can
// compare a run that was interrupted and repeated with one clean run.
std::uint64_t InitialSeed() {
    if (const char* seed = std::getenv("GAVLIN_RANDOM_SEED"); seed && *seed) return std::strtoull(seed, nullptr, 10);
    return std::random_device{}();
}

std::mt19937_64& Engine() {
    static std::mt19937_64 engine{InitialSeed()};
    return engine;
}
}  // namespace

int RandomBelow(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(Engine());
}

void SeedRandomForTests(std::uint64_t seed) {
    Engine().seed(seed);
}

}  // namespace gavlin
