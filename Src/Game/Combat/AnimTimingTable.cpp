/*
 * Loads and serves the animation timings of a skin. LoadAnimTimingTable maps the path, reads the
 * bytes and parses them, and MakeAnimTimingTable copies the result into a table by key.
 * HitTimeLookup then asks that table for an attack's strike frame.
 */
#include "Combat/AnimTimingTable.h"

#include "Database/DataFileRegistry.h"
#include "Platform/Havok/AnimFile.h"

#include "Common/AssetPathMapper.h"
#include "Common/DebugOutput.h"

#include <cstdio>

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
    // One shared instance that lives until the program ends, so callers may keep the reference.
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
    // The cast cuts the fraction off, and the share lies just under a third: 30 frames give 9, not
    // 10.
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
    // The default leaves found false, so the next call searches the table again.
    result = fallback;
    return result;
}

CAnimTimingTable MakeAnimTimingTable(const Havok::AnimFile& file)
{
    CAnimTimingTable table;
    for (const Havok::AnimFileAnimation& animation : file.animations)
    {
        AnimTiming timing;
        timing.lengthS = animation.lengthS;
        timing.frameCount = animation.frameCount;
        for (const Havok::AnimFileTag& tag : animation.tags)
            timing.tags.push_back({tag.key, tag.value});
        // Each pass fills a fresh timing, so it can be moved in; when two animations share a key,
        // the later one stays.
        table.Set(animation.key, std::move(timing));
    }
    return table;
}

bool LoadAnimTimingTable(const std::string& assetRoot, const char* model, CAnimTimingTable& out)
{
    // Cleared before the first check, so each failing return leaves an empty table and no timings
    // of an earlier model.
    out = CAnimTimingTable{};
    if (model == nullptr || model[0] == '\0')
    {
        Common::DebugPrint("LoadAnimTimingTable: a unit without a model has no animation timing\n");
        return false;
    }
    AssetRequest request;
    std::snprintf(request.m_path, sizeof(request.m_path), "3D/Skins/%s.anim", model);
    if (!AssetPathMapper::GetInstance().MapAssetPath(request))
        return false;  // logged by the mapper
    const std::string path = assetRoot + request.m_path;
    std::vector<std::uint8_t> bytes;
    if (!DataFileRegistry::ReadWholeFile(path, bytes))
        return false;  // logged there
    Havok::AnimFile file;
    if (!Havok::ReadAnimFile(bytes, path.c_str(), file))
        return false;
    out = MakeAnimTimingTable(file);
    return true;
}
