#pragma once  // Src/Game/Script/CLuaUnit.h
#include "Script/Luna.h"

#include "Battle/Unit/IUnitScriptObject.h"

#include <cstdint>
#include <memory>

class CActorController;
class GPCommand;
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

    // Pushes the unit's script object, or nil for no unit (or no state). May raise for memory.
    static void PushUnitObject(lua_State* state, CActorUnit* unit);

    CActorUnit* GetUnit() const { return m_unit; }
    CActorController* GetController() const { return m_controller; }
    std::int32_t GetSelfReference() const { return m_selfReference; }
    void SetSelfReference(std::int32_t reference) { m_selfReference = reference; }

private:
    ~CLuaUnit() = default;

    // The methods, in the order of the method table. Each takes the object as stack value 1 and returns its
    // count of results; an object without unit answers what its method gives for no unit, or nothing.
    int HP(lua_State* state);
    int MaxHP(lua_State* state);
    int Energy(lua_State* state);
    int MaxEnergy(lua_State* state);
    int Level(lua_State* state);
    int MoveTo(lua_State* state);
    int Name(lua_State* state);
    int UseSkill(lua_State* state);
    int UseActivable(lua_State* state);
    int Attack(lua_State* state);
    int Stop(lua_State* state);
    int PickUp(lua_State* state);
    int CanUseSkill(lua_State* state);
    int SwapSlot(lua_State* state);
    int UsingMeleeSlot(lua_State* state);
    int GetArmorType(lua_State* state);
    int GetFirstCommandType(lua_State* state);
    int GetNbQueuedCommands(lua_State* state);
    int GetClass(lua_State* state);
    int GetAllyInArea(lua_State* state);
    int GetEnemyInArea(lua_State* state);
    int GetEnergyType(lua_State* state);
    int IsInWeaponRange(lua_State* state);
    int GetSkillEnergy(lua_State* state);
    int GetSkillCd(lua_State* state);
    // The name text of the skill in slot n, for the skills bar; nil when the slot holds none.
    int GetSkillName(lua_State* state);
    // The icon name of the skill in slot n (an image of the skills' imageset); nil when the slot holds none or
    // the skill has no icon.
    int GetSkillImage(lua_State* state);
    int GetTarget(lua_State* state);
    int GetPosition(lua_State* state);
    int SetPosition(lua_State* state);
    int GetWarband(lua_State* state);
    int GetUnitIndex(lua_State* state);
    int RemoveSkill(lua_State* state);
    int FirstSlotSelected(lua_State* state);
    int GetDataSheetName(lua_State* state);
    int GetCurrentWeaponSlotImages(lua_State* state);
    int GetEffects(lua_State* state);
    int EffectExist(lua_State* state);
    int GetStatsInfos(lua_State* state);
    int GetCooldown(lua_State* state);
    int SetSelected(lua_State* state);
    int IsInAgony(lua_State* state);
    int GetAmbidextryCount(lua_State* state);
    int GetActionTimers(lua_State* state);
    int GetActionIcons(lua_State* state);
    int SetHovered(lua_State* state);
    int RemoveQueuedAction(lua_State* state);
    int GetNbBandages(lua_State* state);
    int SwitchStance(lua_State* state);
    int GetStance(lua_State* state);
    int CenterOnUnit(lua_State* state);
    int CanBeReplaced(lua_State* state);
    int SetTargetMarker(lua_State* state);
    int ForceCloak(lua_State* state);
    int GetWeaponsInfos(lua_State* state);
    int Zogzog(lua_State* state);
    int OffensiveZogzog(lua_State* state);
    int GetEnemyInAreaByDist(lua_State* state);
    int ChangeUnitAvailability(lua_State* state);
    int IsInvisible(lua_State* state);
    int RemoveNonPassiveEffects(lua_State* state);

    // Hands the command to the controller kept in the object (deleted when there is none).
    void File(std::unique_ptr<GPCommand> command) const;
    // The three area queries: the kept units as a new array, or no value for a range not above 0.
    int PushUnitsInArea(lua_State* state, bool allies, bool byDistance) const;
    // The description of one order into the table on top of the stack (the "GetActionIcons" entries).
    void FillOrderDescription(lua_State* state, const GPCommand* command, bool current) const;
    int PlayVoice(lua_State* state, int slot) const;

    lua_State* m_state = nullptr;
    CActorUnit* m_unit = nullptr;
    CActorController* m_controller = nullptr;
    std::int32_t m_selfReference = NO_REFERENCE;
    std::int32_t m_firstSlotWeaponsReference = NO_REFERENCE;
    std::int32_t m_secondSlotWeaponsReference = NO_REFERENCE;
    std::int32_t m_ordersReference = NO_REFERENCE;
};
