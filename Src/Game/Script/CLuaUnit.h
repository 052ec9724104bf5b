#pragma once  // Src/Game/Script/CLuaUnit.h
#include "Script/Luna.h"

#include "Battle/Unit/IUnitScriptObject.h"

#include <cstdint>

class CActorController;
class CActorUnit;

// The object behind a unit's "Unit" script object: one per unit for the life of the script state, made by
// CLuaManager::PushUnit and held by the registry reference it stores. The unit keeps a pointer to it; a unit that
// is deleted first leaves it holding no unit, and the object's collection detaches it from a unit that still holds
// it. Main thread only.
class CLuaUnit final : public Luna<CLuaUnit, LunaBase>, public IUnitScriptObject
{
public:
    static constexpr std::int32_t NO_REFERENCE = -2;
    static const char className[];
    static const LunaMethodEntry<CLuaUnit> methods[];

    // Takes the unit from the top of the stack (a light userdata) and pops it; the controller is the one of the
    // unit's warband. All references none.
    explicit CLuaUnit(lua_State* state);
    CLuaUnit(const CLuaUnit&) = delete;
    CLuaUnit& operator=(const CLuaUnit&) = delete;

    // __gc: the own reference freed, detached from its unit, deleted.
    static void Destroy(CLuaUnit* wrapper);
    // Makes the unit's object (a new table, or the table on top of the stack without newTable), references it,
    // attaches it to the unit (which frees the reference of a previous object) and returns the reference; the
    // stack is as before. May raise.
    static std::int32_t MakeObject(lua_State* state, CActorUnit* unit, bool newTable);
    // The "dump" method's table: "IsDead" (boolean), "UnitId" (the unit's index in its warband) and "WarbandId"
    // (its warband's index in the battle); an empty table for an object without unit. Returns 1.
    static int Dump(lua_State* state, CLuaUnit& wrapper);
    // Unit_UnPersist(old, new): new becomes the object of the unit that "WarbandId" and "UnitId" name in the
    // running battle; a unit that already has an object is given this one, and the previous object holds no unit
    // from then on, so that every saved reference names the unit through one object. Nil (a plain table for the
    // restore) when they name no unit.
    static int Restore(lua_State* state);

    // IUnitScriptObject.
    void ReleaseScriptReference() override;
    void OnUnitGone() override;

    CActorUnit* GetUnit() const { return m_unit; }
    CActorController* GetController() const { return m_controller; }
    std::int32_t GetSelfReference() const { return m_selfReference; }
    void SetSelfReference(std::int32_t reference) { m_selfReference = reference; }

private:
    ~CLuaUnit() = default;

    lua_State* m_state = nullptr;
    CActorUnit* m_unit = nullptr;
    CActorController* m_controller = nullptr;
    std::int32_t m_selfReference = NO_REFERENCE;
    std::int32_t m_firstSlotWeaponsReference = NO_REFERENCE;
    std::int32_t m_secondSlotWeaponsReference = NO_REFERENCE;
    std::int32_t m_ordersReference = NO_REFERENCE;
};
