#pragma once  // Src/Game/Database/DataSheet_Sound.h
#include "Database/DataSheetFields.h"

// A sound: its sources and how the sound manager plays them. Times other than the waits, and the codes of
// "KillMode" and "Priority", are the sound manager's.
class DataSheet_Sound : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 2;
    static constexpr std::uint32_t MAX_FILES = 128;
    DataSheet_Sound() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_label;
    CList<std::string, MAX_FILES> m_files;  // the manager picks one by "ListMode"
    std::int32_t m_dimensions = 0;          // "2D/3D": 1 a 2D sound, 2 a positioned 3D sound
    float m_distanceMin = 0.0f;             // full volume (3D)
    float m_distanceMax = 0.0f;             // silence (3D)
    float m_volume = 0.0f;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
    bool m_playInFow = false;  // also played when its source is in the fog of war
    bool m_loop = false;
    std::int32_t m_priority = 0;
    std::int32_t m_maxInstances = 0;
    std::int32_t m_killMode = 0;  // what happens when "MaxInstances" play
    std::int32_t m_bus = 0;       // 2, 3, 4: the three other buses; any other value the default bus
    bool m_stepLoop = false;      // "Step/Loop": steps through the sources, looping
    std::int32_t m_listMode = 0;  // 2 and 3 pick a source in two other ways than the default
    float m_minWait = 0.0f;       // seconds between repetitions
    float m_maxWait = 0.0f;
};
