#pragma once  // Src/libs/QelRenderer/Resources/InputLayoutMap.h
#include <cstdint>

#include "QelRenderer/Core/TMap.h"

namespace QelRenderer
{
class InputLayout;

// One entry of a scene node's layout map: the layout and three words its owner keeps with it.
struct InputLayoutMapData
{
    InputLayout* layout = nullptr;
    std::uintptr_t words[3] = {};
};

// A scene node's map from layout id to its entry. Used by one thread at a time (the node's owner); the maps and
// their entries come from two process-wide pools, each with its own lock, made on first use.
class InputLayoutMap
{
public:
    InputLayoutMap() = default;
    // Frees the entries still in the map.
    ~InputLayoutMap();
    InputLayoutMap(const InputLayoutMap&) = delete;
    InputLayoutMap& operator=(const InputLayoutMap&) = delete;

    // The entry of a layout id; null when there is none.
    InputLayoutMapData* Find(std::int32_t layoutId) const;
    // The entry of the layout, made (from the entry pool) when there is none; null for a null layout or when
    // memory is exhausted.
    InputLayoutMapData* FindOrAdd(InputLayout* layout);
    // Frees the entry of a layout id; false when there is none.
    bool Remove(std::int32_t layoutId);
    std::uint32_t Count() const { return m_entries.Count(); }
    // Calls visit(entry) for every entry, in layout-id order.
    template <typename TVisitor>
    void ForEach(TVisitor&& visit) const
    {
        for (const auto& pair : m_entries.Pairs())
            visit(*pair.value);
    }

private:
    TMap<std::int32_t, InputLayoutMapData*> m_entries;
};

// From and back to the process-wide pools (any thread); null when memory is exhausted. Null is ignored by the
// frees.
InputLayoutMap* NewInputLayoutMap();
void FreeInputLayoutMap(InputLayoutMap* map);
InputLayoutMapData* NewInputLayoutMapData();
void FreeInputLayoutMapData(InputLayoutMapData* data);
// Records of the two pools now handed out.
std::int32_t InputLayoutMapsInUse();
std::int32_t InputLayoutMapDataInUse();
}
