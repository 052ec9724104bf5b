#pragma once  // Src/Game/Script/CLuaParticleEffect.h
#include "Script/Luna.h"

#include "Battle/CActorFxManager.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <array>
#include <cstdint>

class CActorUnit;
class DataSheet_Fx;

// The script class "ParticleEffect": the three effects of a visual-effect record shown at a point or on a unit.
// The battle's effect manager owns the effects and deletes them when they end; the object keeps handles that
// detect a deleted effect. A unit that goes first is forgotten (ForgetUnit), so the object then stands for an
// effect at the unit's last position. Every live object is listed. Main thread only.
class CLuaParticleEffect final : public Luna<CLuaParticleEffect, LunaBase>
{
public:
    static constexpr std::size_t NAME_SIZE = 32;  // at most 31 characters
    static constexpr float REMOVE_FADE = 1.0f;
    static const char className[];
    static const LunaMethodEntry<CLuaParticleEffect> methods[];

    CLuaParticleEffect();
    ~CLuaParticleEffect();
    CLuaParticleEffect(const CLuaParticleEffect&) = delete;
    CLuaParticleEffect& operator=(const CLuaParticleEffect&) = delete;

    // The record's three placements started at the point with the identity rotation, persistent. Without a
    // record, a battle or its effect manager the object has no effects. name [opt]: cut to 31 characters.
    void CreateAtPosition(const char* name, const Math::LocalVector3& position);
    // The same, started on the unit [opt] and linked to it.
    void CreateOnUnit(CActorUnit* unit, const char* name);
    // Nothing without a battle; otherwise removed, and each live effect stopped with a fade of 1 s.
    void Remove();
    // Stored, and set as the rotation of each live effect.
    void SetOrientation(const Math::Quaternion& orientation);

    // __gc: Remove, then deleted.
    static void Destroy(CLuaParticleEffect* effect);
    // "Removed"; unless removed "DataSheet", "LinkToUnit", then "UnitId" and "WarbandId" for a linked effect,
    // else "PosX", "PosY", "PosZ", "OrientX", "OrientY", "OrientZ", "OrientW". Returns 1.
    static int Dump(lua_State* state, CLuaParticleEffect& effect);
    // ParticleEffect_UnPersist(old, new): the effect started again as old describes it, into new. A unit that
    // "WarbandId" and "UnitId" do not name in the running battle gives an object without effects.
    static int Restore(lua_State* state);
    // Every listed object linked to the unit keeps its last position and links to none from then on.
    static void ForgetUnit(const CActorUnit* gone);

    int SetPosition(lua_State* state);
    int Fade(lua_State* state);
    int IgnorePause(lua_State* state);

    const char* GetName() const { return m_name.data(); }
    const Math::LocalVector3& GetPosition() const { return m_position; }
    const Math::Quaternion& GetOrientation() const { return m_orientation; }
    CActorUnit* GetUnit() const { return m_unit; }
    bool IsRemoved() const { return m_removed; }
    // The live effects: those whose handles are set and that the manager still holds.
    std::uint32_t NumLiveEffects() const;

private:
    void SetName(const char* name);
    // The record of the name, and the manager of the running battle; false (nothing made) without either.
    bool Prepare(const DataSheet_Fx*& outRecord, CActorFxManager*& outManager) const;
    // Calls visit(CFx&) for each live effect.
    template <typename Visit>
    void ForEachLive(Visit&& visit) const;

    std::array<char, NAME_SIZE> m_name{};
    Math::LocalVector3 m_position{};
    Math::Quaternion m_orientation{};
    CActorUnit* m_unit = nullptr;  // cleared when the unit goes
    bool m_removed = false;
    std::array<FxHandle, 3> m_effects{};
};
