#pragma once  // Src/Game/Combat/AnimTimingTable.h
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Havok
{
struct AnimFile;
}

// A tag of an animation: a key and the value stored under it (the hit frame of an attack, for instance).
struct AnimTag
{
    std::uint32_t key = 0;
    std::int32_t value = 0;
};

// What the rules need to know of one animation of a skin: its length, its frames and its tags.
struct AnimTiming
{
    float lengthS = 0.0f;
    std::int32_t frameCount = 0;
    std::vector<AnimTag> tags;
};

// The timing of every animation of one skin, by animation key. Loaded before a battle's first step and read by the
// fixed step, so every peer times its rules alike whether or not a model is drawn. Main thread only.
class CAnimTimingTable
{
public:
    // Replaces what the key held.
    void Set(std::uint32_t key, AnimTiming timing) { m_timings[key] = std::move(timing); }
    // [opt] none for a key the skin does not have.
    const AnimTiming* Find(std::uint32_t key) const;
    // 0 for a key the skin does not have.
    float GetLength(std::uint32_t key) const;
    std::int32_t GetFrameCount(std::uint32_t key) const;
    std::size_t Count() const { return m_timings.size(); }
    bool IsEmpty() const { return m_timings.empty(); }

    // The table of a unit without one: empty, every length 0.
    static const CAnimTimingTable& Empty();

private:
    std::map<std::uint32_t, AnimTiming> m_timings;
};

// The animations of a read ".anim" file, by the keys of their names.
CAnimTimingTable MakeAnimTimingTable(const Havok::AnimFile& file);
// Reads "3D/Skins/<model>.anim" through the asset path mapper below assetRoot ("" for the working folder) into
// out. False, with out empty and one log line, when the model has no name, the file cannot be read or is refused.
// Main thread, before the steps that read the table.
bool LoadAnimTimingTable(const std::string& assetRoot, const char* model, CAnimTimingTable& out);

// The value of the first tag with the key; false (value 0) when none has it.
bool FindAnimTag(std::span<const AnimTag> tags, std::uint32_t key, std::int32_t& outValue);

// The moment an attack animation strikes, in frames: its tag when the table has one, else a third of its frames.
// A tag found, or the default taken with a table, is kept for the next asks.
struct HitTimeLookup
{
    static constexpr double DEFAULT_SHARE = 0.3333300054073334;

    const CAnimTimingTable* table = nullptr;  // [opt] none: the default, not kept
    std::int32_t length = 0;                  // frames
    std::uint32_t tagKey = 0;
    std::int32_t result = 0;
    bool found = false;

    std::int32_t Get();
};
