/*
 * Turns the codex faction list into entries and then into nested Lua tables for the faction page.
 * Enter copies the records into m_factions first, builds the global "Units" from those entries in
 * one protected call, and loads the page script last because it reads that global. The entries
 * borrow their texts and records from the data sheets, so the sheets must outlive this state.
 */
#include "Flow/CStateGuiUnits.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Unit.h"
#include "Flow/CGameActor.h"
#include "Flow/FlowScripts.h"
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

namespace
{
// Sets field of the table on top of the stack to the text; a null text leaves the field unset.
void SetTextField(lua_State* L, const char* field, const char* text)
{
    // Returning before anything is pushed keeps the Lua stack balanced.
    if (text == nullptr)
        return;
    lua_pushstring(L, text);
    // The pushed text is on top, so the table is at -2; setting the field pops the text again.
    lua_setfield(L, -2, field);
}

CLuaManager* Scripts(const CGameActor* game)
{
    return game != nullptr ? game->GetServices().scripts : nullptr;
}
}

std::int32_t CStateGuiUnits::StateOf(const DataSheet_CodexUnit& unit)
{
    // Locked wins over new: a unit with its new flag set that is not enabled is still reported as
    // locked.
    if (!unit.m_enable)
        return CodexUnitEntry::STATE_LOCKED;
    return unit.m_new ? CodexUnitEntry::STATE_NEW : CodexUnitEntry::STATE_NORMAL;
}

const char* CStateGuiUnits::StateName(std::int32_t state)
{
    switch (state)
    {
    case CodexUnitEntry::STATE_NEW:
        return "new";
    case CodexUnitEntry::STATE_LOCKED:
        return "locked";
    default:
        return "normal";
    }
}

void CStateGuiUnits::Enter(CState*)
{
    if (m_list == nullptr)
        Common::DebugPrint("CStateGuiUnits: no codex faction list; no faction is shown\n");
    // A null list counts as zero factions, so the script still runs and finds an empty "Units"
    // table.
    const std::uint32_t factionCount = m_list != nullptr ? m_list->m_factions.Num() : 0;
    for (std::uint32_t i = 0; i < factionCount && m_factions.size() < CAPACITY; ++i)
    {
        const DataSheet_CodexFaction& faction = m_list->m_factions.At(i);
        CodexFactionEntry entry;
        entry.m_name = faction.m_name.text;
        entry.m_desc = faction.m_desc.text;
        entry.m_faction = &faction;
        for (std::uint32_t u = 0; u < faction.m_units.Count() && entry.m_units.size() < CAPACITY; ++u)
        {
            const DataSheet_CodexUnit* unit = faction.m_units.At(u);
            // Null records are skipped without leaving a gap: A, null, B become entries 0 and 1,
            // which Lua sees at keys 1 and 2.
            if (unit != nullptr)
                entry.m_units.push_back(CodexUnitEntry{unit->m_unit, unit->m_desc.text, StateOf(*unit), unit});
        }
        m_factions.push_back(std::move(entry));
    }

    CLuaManager* scripts = Scripts(GetGameActor());
    lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
    if (state == nullptr)
        return;
    // The result is nested: Units[2].Units[1].Name is the name of the first listed unit of the
    // second faction.
    RunProtected(state,
                 [this](lua_State* L)
                 {
                     lua_newtable(L);
                     for (std::size_t i = 0; i < m_factions.size(); ++i)
                     {
                         const CodexFactionEntry& faction = m_factions[i];
                         lua_newtable(L);
                         SetTextField(L, "Name", faction.m_name);
                         SetTextField(L, "Desc", faction.m_desc);
                         lua_newtable(L);
                         for (std::size_t j = 0; j < faction.m_units.size(); ++j)
                         {
                             const CodexUnitEntry& unit = faction.m_units[j];
                             lua_newtable(L);
                             // Without a unit record the name is an empty string, while "Sheet"
                             // below stays unset, so a script reads it as nil.
                             SetTextField(L, "Name", unit.m_unit != nullptr ? unit.m_unit->m_name.text : "");
                             SetTextField(L, "Desc", unit.m_desc);
                             SetTextField(L, "Sheet", unit.m_unit != nullptr ? unit.m_unit->GetName() : nullptr);
                             SetTextField(L, "CodexSheet", unit.m_codexUnit->GetName());
                             SetTextField(L, "State", StateName(unit.m_state));
                             // Lua lists start at 1, hence the shift. The call pops the unit's
                             // table and leaves the "Units" list on top for the next one.
                             lua_rawseti(L, -2, static_cast<int>(j + 1));
                         }
                         lua_setfield(L, -2, "Units");
                         lua_rawseti(L, -2, static_cast<int>(i + 1));
                     }
                     lua_setglobal(L, "Units");
                 });
    scripts->LoadFile(SCRIPT, false);
}

// When another state follows, the page and the script state are left as they are.
void CStateGuiUnits::Exit(CState* next)
{
    if (next == nullptr)
        FlowScripts::ResetAndDestroyPage(Scripts(GetGameActor()), LAYOUT);
}
