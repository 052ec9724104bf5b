#pragma once  // Src/Game/Script/UnitDistanceList.h
#include <array>
#include <cstdint>

class CActorUnit;

// Units with their distances, at most 128, and the order that sorts them nearest first. The sort is a quicksort
// of the order array with the middle element as pivot, so equal distances come out the same on every machine.
// Not owning. Main thread only.
class UnitDistanceList
{
public:
    static constexpr std::uint32_t CAPACITY = 128;

    // False (nothing added) when the list is full.
    bool Append(CActorUnit* unit, float distance);
    std::uint32_t Num() const { return m_count; }
    // The unit at that place of the order. [Limit: position < Num()]
    CActorUnit* UnitAt(std::uint32_t position) const { return m_units[m_order[position]]; }
    float DistanceAt(std::uint32_t position) const { return m_distances[m_order[position]]; }

    // Orders the list by distance, nearest first.
    void Sort();

private:
    void SortRange(std::int32_t first, std::int32_t last);

    std::array<CActorUnit*, CAPACITY> m_units{};
    std::array<float, CAPACITY> m_distances{};
    std::array<std::uint8_t, CAPACITY> m_order{};
    std::uint32_t m_count = 0;
};

// The list sorted nearest first.
void SortUnitDistanceList(UnitDistanceList& list);
