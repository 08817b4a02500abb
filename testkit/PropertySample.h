// Seeded samples for the property checks: a generator that gives the same
// sequence on every run and platform, and the sample's size and seed, read
// from the environment so that scripts/properties.sh can run a longer one.
//   ARRAYMON_PROPERTY_SEED   the seed (decimal or 0x hex)
//   ARRAYMON_NAME_SAMPLE     random names of each kind (name_rule)
//   ARRAYMON_TREE_SAMPLE     random trees (removal_property)
//   ARRAYMON_TREE_REPLAY     the number of the one tree to run again
#ifndef ARRAYMON_TESTKIT_PROPERTYSAMPLE_H
#define ARRAYMON_TESTKIT_PROPERTYSAMPLE_H

#include <gtest/gtest.h>

#include <stdint.h>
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

// What a tree sample runs: the seed, the number of trees, and the one tree
// to replay, if any.
struct TreeSample {
    uint32_t seed;
    uint32_t count;
    bool replay;
    uint32_t replayIndex;
};

inline TreeSample ReadTreeSample(uint32_t defaultCount)
{
    TreeSample sample;
    sample.seed = ReadSampleSeed();
    sample.count = ReadSampleSetting("ARRAYMON_TREE_SAMPLE", defaultCount);
    sample.replay = getenv("ARRAYMON_TREE_REPLAY") != 0;
    sample.replayIndex = ReadSampleSetting("ARRAYMON_TREE_REPLAY", 0);
    return sample;
}

// The failures of a sample: every one counted, the first few reported in
// full.
class SampleFailures {
public:
    explicit SampleFailures(long shown) : shown_(shown), count_(0) {}
    // Reports one failure; false once as many as are shown have been.
    bool Report(const std::string& message)
    {
        if (++count_ <= shown_)
            ADD_FAILURE() << message;
        return count_ < shown_;
    }
    long Count() const { return count_; }

private:
    long shown_;
    long count_;
};

#endif
