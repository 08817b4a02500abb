// Seeded samples for the property checks: a generator that gives the same
// sequence on every run and platform, and the sample's size and seed, read
// from the environment so that scripts/properties.sh can run a longer one.
//   ARRAYMON_PROPERTY_SEED   the seed (decimal or 0x hex)
//   ARRAYMON_NAME_SAMPLE     random names of each kind (name_rule)
//   ARRAYMON_TREE_SAMPLE     random trees (removal_property)
//   ARRAYMON_TREE_REPLAY     the number of the one tree to run again
#ifndef ARRAYMON_FSTOOL_TESTS_PROPERTYSAMPLE_H
#define ARRAYMON_FSTOOL_TESTS_PROPERTYSAMPLE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

const uint32_t DEFAULT_PROPERTY_SEED = 0x5EED0011u;

// A setting from the environment; fallback when it is unset or no number.
inline uint32_t ReadSampleSetting(const char* name, uint32_t fallback)
{
    const char* text = getenv(name);
    if (text == 0 || text[0] == '\0')
        return fallback;
    char* end = 0;
    unsigned long value = strtoul(text, &end, 0);
    return *end == '\0' ? static_cast<uint32_t>(value) : fallback;
}

inline uint32_t ReadSampleSeed()
{
    return ReadSampleSetting("ARRAYMON_PROPERTY_SEED", DEFAULT_PROPERTY_SEED);
}

// The seed of case number index of a sample, so that one case can be run
// again from the sample's seed and its number.
inline uint32_t MixSeed(uint32_t seed, uint32_t index)
{
    uint32_t z = seed + 0x9E3779B9u * (index + 1);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

class SampleRandom {
public:
    explicit SampleRandom(uint32_t seed) : state_(MixSeed(seed, 0) | 1u) {}
    uint32_t Next()
    {
        // xorshift32: never 0 from a non-zero state.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A number in [0, count); 0 for a count of 0.
    uint32_t Below(uint32_t count) { return count == 0 ? 0 : Next() % count; }
    // A number in [low, high].
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(N)];
    }

private:
    uint32_t state_;
};

// The bytes of text as hex, "" for none: "54 6F 6F 6C 95".
inline std::string HexBytes(const std::string& text)
{
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        char byte[4];
        sprintf(byte, "%s%02X", i == 0 ? "" : " ", static_cast<unsigned char>(text[i]));
        hex += byte;
    }
    return hex;
}

#endif
