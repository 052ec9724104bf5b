#pragma once  // Src/Game/Flow/CStateGuiUnits.h
#include "Flow/CStateGui.h"

#include <cstdint>
#include <span>
#include <vector>

class DataSheet_CodexFaction;
class DataSheet_CodexListFaction;
class DataSheet_CodexUnit;
class DataSheet_Unit;

// A codex unit as the faction units page lists it. The texts and records belong to the data sheets.
struct CodexUnitEntry
{
    static constexpr std::int32_t STATE_NORMAL = 0;
    static constexpr std::int32_t STATE_NEW = 1;
    static constexpr std::int32_t STATE_LOCKED = 2;

    const DataSheet_Unit* m_unit = nullptr;  // [opt]
    const char* m_desc = nullptr;            // [opt]
    std::int32_t m_state = STATE_NORMAL;
    const DataSheet_CodexUnit* m_codexUnit = nullptr;
};

// A faction of the page with its units, in the record's order.
struct CodexFactionEntry
{
    const char* m_name = nullptr;  // [opt]
    const char* m_desc = nullptr;  // [opt]
    std::vector<CodexUnitEntry> m_units;
    const DataSheet_CodexFaction* m_faction = nullptr;
};

// The faction units page: the factions and their units (a state each: "normal", "new" or "locked") handed to
// "Data/Script/GuiLua/Factions.lua" as the global "Units". Main thread.
class CStateGuiUnits final : public CStateGui
{
public:
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/Factions.lua";
    static constexpr const char* LAYOUT = "DrawnObjRoot/FactionsLayout";
    // Factions, and units a faction: a full list takes no more.
    static constexpr std::uint32_t CAPACITY = 128;

    // factions [opt]: the codex faction list, not owned; null lists no faction (logged at Enter).
    explicit CStateGuiUnits(const DataSheet_CodexListFaction* factions) : CStateGui(KIND_UNITS), m_list(factions) {}

    // The entries (null records skipped), the global "Units", then the script unless it ran unchanged (a failure is
    // logged by the script manager).
    void Enter(CState* previous) override;
    // Without a next state: script reset and the layout destroyed.
    void Exit(CState* next) override;

    std::span<const CodexFactionEntry> GetFactions() const { return m_factions; }
    // The state of the codex unit: locked until enabled, then new while its new flag is set, else normal.
    static std::int32_t StateOf(const DataSheet_CodexUnit& unit);
    // "normal", "new" or "locked".
    static const char* StateName(std::int32_t state);

private:
    const DataSheet_CodexListFaction* m_list;
    std::vector<CodexFactionEntry> m_factions;
};
