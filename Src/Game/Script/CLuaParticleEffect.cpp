/*
 * Lets scripts show, move, fade and save the effects of one data record, started at a point or on
 * a unit. The object holds handles, not effects: each operation looks them up again in the running
 * battle's effect manager and skips those that have ended. Constructor and destructor keep a
 * shared list of live objects, which is walked when a unit goes so that no object keeps a pointer
 * to it. Dump writes the state to a table, and Restore starts the effects again from such a table.
 * The destructor stops nothing, so collection goes through Destroy.
 */
#include "Script/CLuaParticleEffect.h"

#include "Script/ScriptDumpFields.h"
#include "Script/ScriptNumbers.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Fx.h"
#include "World/FxLayoutPool.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::vector<CLuaParticleEffect*>& LiveEffects()
{
    static std::vector<CLuaParticleEffect*> effects;
    return effects;
}

// Dump writes and Restore reads by these names, so changing one breaks older saves. The order must
// match x, y, z and x, y, z, w in both methods.
const char* const POSITION_FIELDS[] = {"PosX", "PosY", "PosZ"};
const char* const ORIENTATION_FIELDS[] = {"OrientX", "OrientY", "OrientZ", "OrientW"};

// True for numeric strings too: lua_isnumber accepts "12" as well as 12.
bool IsNumberArgument(lua_State* state, int index)
{
    return lua_isnumber(state, index) != 0;
}
}

const char CLuaParticleEffect::className[] = "ParticleEffect";
const LunaMethodEntry<CLuaParticleEffect> CLuaParticleEffect::methods[] = {
    {"SetPosition", &CLuaParticleEffect::SetPosition},
    {"Fade", &CLuaParticleEffect::Fade},
    {"IgnorePause", &CLuaParticleEffect::IgnorePause},
    {nullptr, nullptr},
};

CLuaParticleEffect::CLuaParticleEffect()
{
    LiveEffects().push_back(this);
}

CLuaParticleEffect::~CLuaParticleEffect()
{
    std::vector<CLuaParticleEffect*>& live = LiveEffects();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Null becomes an empty name, which Prepare then refuses. A longer name is cut to 31 characters,
// and the cut name is the one looked up and saved.
void CLuaParticleEffect::SetName(const char* name)
{
    std::snprintf(m_name.data(), m_name.size(), "%s", name != nullptr ? name : "");
}

// On false one of the two out values may still be set, for example the manager when the record is
// unknown, so callers must test the result and not the pointers.
bool CLuaParticleEffect::Prepare(const DataSheet_Fx*& outRecord, CActorFxManager*& outManager) const
{
    outRecord = nullptr;
    outManager = nullptr;
    CDataSheetManager* sheets = GetBattleContext().sheets;
    CActorBattle* battle = GetCurrentBattle();
    if (sheets == nullptr || battle == nullptr || m_name[0] == '\0')
        return false;
    outRecord = sheets->GetDataSheet<DataSheet_Fx>(m_name.data());
    outManager = battle->GetFxManager();
    return outRecord != nullptr && outManager != nullptr;
}

// Name and position are stored before Prepare can fail, so Dump can still describe an object that
// got no effects. Earlier handles are dropped without a stop, so effects started before would no
// longer be reached from here.
void CLuaParticleEffect::CreateAtPosition(const char* name, const Math::LocalVector3& position)
{
    m_removed = false;
    m_unit = nullptr;
    m_effects = {};
    m_orientation = {};
    m_position = position;
    SetName(name);
    const DataSheet_Fx* record = nullptr;
    CActorFxManager* manager = nullptr;
    if (!Prepare(record, manager))
        return;
    const DataSheet_FxPosition* placements[] = {&record->m_fx1, &record->m_fx2, &record->m_fx3};
    for (std::size_t i = 0; i < m_effects.size(); ++i)
    {
        // A placement that does not start leaves its slot at the default handle; the other slots
        // are still tried.
        if (CFx* effect = manager->StartFxAt(record, *placements[i], position, Math::Quaternion{}, true, nullptr))
            m_effects[i] = effect->GetHandle();
    }
}

// Takes the unit's position at the start as well. With a null unit the name is stored, the
// position stays as it was and nothing starts.
void CLuaParticleEffect::CreateOnUnit(CActorUnit* unit, const char* name)
{
    m_removed = false;
    m_effects = {};
    m_orientation = {};
    m_unit = unit;
    SetName(name);
    if (unit != nullptr)
        m_position = unit->GetPosition();
    const DataSheet_Fx* record = nullptr;
    CActorFxManager* manager = nullptr;
    if (unit == nullptr || !Prepare(record, manager))
        return;
    const DataSheet_FxPosition* placements[] = {&record->m_fx1, &record->m_fx2, &record->m_fx3};
    for (std::size_t i = 0; i < m_effects.size(); ++i)
    {
        if (CFx* effect = manager->StartFxOnObject(record, *placements[i], unit, true, nullptr))
            m_effects[i] = effect->GetHandle();
    }
}

// Handles are resolved at each call because the manager deletes effects when they end; a kept CFx
// pointer could dangle.
template <typename Visit>
void CLuaParticleEffect::ForEachLive(Visit&& visit) const
{
    CActorBattle* battle = GetCurrentBattle();
    CActorFxManager* manager = battle != nullptr ? battle->GetFxManager() : nullptr;
    if (manager == nullptr)
        return;
    for (const FxHandle& handle : m_effects)
    {
        if (CFx* effect = manager->Find(handle))
            visit(*effect);
    }
}

std::uint32_t CLuaParticleEffect::NumLiveEffects() const
{
    std::uint32_t count = 0;
    ForEachLive([&count](CFx&) { ++count; });
    return count;
}

// Without a battle the removed flag stays unset and the handles are kept. With a battle but no
// manager the flag is set all the same.
void CLuaParticleEffect::Remove()
{
    CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr)
        return;
    m_removed = true;
    if (CActorFxManager* manager = battle->GetFxManager())
    {
        for (FxHandle& handle : m_effects)
        {
            // The effect still fades for a second after this; clearing the handle keeps later
            // calls from touching it meanwhile.
            manager->StopFx(handle, REMOVE_FADE);
            handle = {};
        }
    }
}

// Stored even with no live effect, since Dump saves the stored value. The rotation goes to the
// effect and also to its instance, when it has one.
void CLuaParticleEffect::SetOrientation(const Math::Quaternion& orientation)
{
    m_orientation = orientation;
    ForEachLive(
        [&orientation](CFx& effect)
        {
            effect.SetRotation(orientation);
            if (IFxInstance* instance = effect.GetInstance())
                instance->SetRotation(orientation);
        });
}

void CLuaParticleEffect::Destroy(CLuaParticleEffect* effect)
{
    // Must come before the delete: the handles go with the object, and the destructor only takes
    // it off the list.
    effect->Remove();
    delete effect;
}

void CLuaParticleEffect::ForgetUnit(const CActorUnit* gone)
{
    // Unlinked objects hold a null unit, so a null argument would match them all and then be
    // dereferenced.
    if (gone == nullptr)
        return;
    for (CLuaParticleEffect* effect : LiveEffects())
    {
        if (effect->m_unit == gone)
        {
            // Reads the unit, so this has to run while it is still intact. Afterwards Dump writes
            // the object as standing at a point.
            effect->m_position = gone->GetPosition();
            effect->m_unit = nullptr;
        }
    }
}

int CLuaParticleEffect::Dump(lua_State* state, CLuaParticleEffect& effect)
{
    lua_newtable(state);
    ScriptDumpFields::SetBoolean(state, "Removed", effect.m_removed);
    // A removed object needs no other field: Restore reads "Removed" first and stops there.
    if (effect.m_removed)
        return 1;
    lua_pushstring(state, effect.m_name.data());
    lua_setfield(state, -2, "DataSheet");
    const bool linked = effect.m_unit != nullptr;
    ScriptDumpFields::SetBoolean(state, "LinkToUnit", linked);
    if (linked)
    {
        ScriptDumpFields::SetNumber(state, "UnitId", effect.m_unit->GetIndex());
        ScriptDumpFields::SetNumber(state, "WarbandId", effect.m_unit->GetWarbandIndex());
        return 1;
    }
    const float position[] = {effect.m_position.x, effect.m_position.y, effect.m_position.z};
    for (std::size_t i = 0; i < 3; ++i)
        ScriptDumpFields::SetNumber(state, POSITION_FIELDS[i], position[i]);
    const float orientation[] = {effect.m_orientation.x, effect.m_orientation.y, effect.m_orientation.z,
                                 effect.m_orientation.w};
    for (std::size_t i = 0; i < 4; ++i)
        ScriptDumpFields::SetNumber(state, ORIENTATION_FIELDS[i], orientation[i]);
    return 1;
}

int CLuaParticleEffect::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    auto* effect = new CLuaParticleEffect;
    if (ScriptDumpFields::BooleanOf(state, old, "Removed"))
    {
        effect->m_removed = true;
        lua_settop(state, 2);
        return push(state, effect, false);
    }
    const std::string name = ScriptDumpFields::StringOf(state, old, "DataSheet");
    if (ScriptDumpFields::BooleanOf(state, old, "LinkToUnit"))
    {
        lua_pushstring(state, "WarbandId");
        lua_rawget(state, old);
        lua_pushstring(state, "UnitId");
        lua_rawget(state, old);
        // Stack here: "WarbandId" at -2, "UnitId" at -1. A missing field is nil and fails the
        // test, so no unit is looked up.
        const bool named = IsNumberArgument(state, -1) && IsNumberArgument(state, -2);
        const std::int32_t warbandIndex = ScriptNumbers::ToTruncatedInteger(state, -2);
        const std::int32_t unitIndex = ScriptNumbers::ToTruncatedInteger(state, -1);
        lua_pop(state, 2);
        CActorBattle* battle = GetCurrentBattle();
        // The range is tested before the cast to unsigned, which would turn -1 into 4294967295.
        const CActorWarband* warband = named && battle != nullptr ? battle->GetWarband(warbandIndex) : nullptr;
        // The unit id is a byte of the save: only 0 to 255 name a unit.
        CActorUnit* unit = warband != nullptr && unitIndex >= 0 && unitIndex <= 0xFF
                               ? warband->GetUnitByIndex(static_cast<std::uint32_t>(unitIndex))
                               : nullptr;
        if (unit != nullptr)
            effect->CreateOnUnit(unit, name.c_str());
        else
            effect->SetName(name.c_str());  // restored without effects
    }
    else
    {
        effect->CreateAtPosition(name.c_str(), {ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[0]),
                                                ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[1]),
                                                ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[2])});
        // Has to follow CreateAtPosition, which resets the stored orientation and starts the
        // effects unrotated.
        effect->SetOrientation({ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[0]),
                                ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[1]),
                                ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[2]),
                                ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[3])});
    }
    // Drops everything above the two arguments, so the new table is on top when push is told not
    // to make one.
    lua_settop(state, 2);
    return push(state, effect, false);
}

// The object itself is argument 1, so three coordinates make a stack of four. Any other count or a
// non-numeric value is ignored without a script error.
int CLuaParticleEffect::SetPosition(lua_State* state)
{
    if (lua_gettop(state) != 4 || !IsNumberArgument(state, 2) || !IsNumberArgument(state, 3) ||
        !IsNumberArgument(state, 4))
        return 0;
    m_position = {ScriptNumbers::ToFiniteFloat(state, 2), ScriptNumbers::ToFiniteFloat(state, 3),
                  ScriptNumbers::ToFiniteFloat(state, 4)};
    const Math::LocalVector3 position = m_position;
    ForEachLive([&position](CFx& effect) { effect.SetPosition(position); });
    return 0;
}

int CLuaParticleEffect::Fade(lua_State* state)
{
    if (lua_gettop(state) != 2 || !IsNumberArgument(state, 2))
        return 0;
    const float seconds = ScriptNumbers::ToFiniteFloat(state, 2);
    ForEachLive([seconds](CFx& effect) { effect.Fade(seconds); });
    // The fading effects are let go: later moves, rotations or Remove no longer reach them. The
    // object does not count as removed.
    m_effects = {};
    return 0;
}

// Acts only on effects that have an instance at this moment. Nothing is stored, so Dump does not
// carry the setting into a save.
int CLuaParticleEffect::IgnorePause(lua_State*)
{
    ForEachLive(
        [](CFx& effect)
        {
            if (IFxInstance* instance = effect.GetInstance())
                instance->SetParticlesIgnorePause();
        });
    return 0;
}
