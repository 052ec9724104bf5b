#include "Combat/AnimTimingTable.h"

const AnimTiming* CAnimTimingTable::Find(std::uint32_t key) const
{
    const auto it = m_timings.find(key);
    return it != m_timings.end() ? &it->second : nullptr;
}

float CAnimTimingTable::GetLength(std::uint32_t key) const
{
    const AnimTiming* timing = Find(key);
    return timing != nullptr ? timing->lengthS : 0.0f;
}

std::int32_t CAnimTimingTable::GetFrameCount(std::uint32_t key) const
{
    const AnimTiming* timing = Find(key);
    return timing != nullptr ? timing->frameCount : 0;
}

const CAnimTimingTable& CAnimTimingTable::Empty()
{
    static const CAnimTimingTable empty;
    return empty;
}

bool FindAnimTag(std::span<const AnimTag> tags, std::uint32_t key, std::int32_t& outValue)
{
    outValue = 0;
    for (const AnimTag& tag : tags)
    {
        if (tag.key == key)
        {
            outValue = tag.value;
            return true;
        }
    }
    return false;
}

std::int32_t HitTimeLookup::Get()
{
    if (found)
        return result;
    const auto fallback = static_cast<std::int32_t>(static_cast<double>(length) * DEFAULT_SHARE);
    if (table == nullptr)
        return fallback;
    // The tags of the animation whose key is looked up travel with that animation's timing.
    const AnimTiming* timing = table->Find(tagKey);
    std::int32_t value = 0;
    if (timing != nullptr && FindAnimTag(timing->tags, tagKey, value))
    {
        found = true;
        result = value;
        return result;
    }
    result = fallback;
    return result;
}
