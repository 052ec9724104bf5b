#pragma once  // Src/Game/Script/CLuaActivable.h
#include "Script/Luna.h"

#include "Battle/CActorActivable.h"

#include <cstdint>

// The object behind an "Activable" script object: the battle activable a scenario script made (a push button, a
// maintained button, a switch or a chest), and the script function run with its argument at each of its state
// changes. The battle owns the activable; the two keep pointers to each other, and whichever goes first tells the
// other. An object made from too few numbers, or of an unknown type, holds none, and its methods do nothing. Main
// thread only.
class CLuaActivable final : public Luna<CLuaActivable>, public IActivableScript
{
public:
    static constexpr std::int32_t NO_REFERENCE = -2;
    // The constructor's numbers: 16, and two more for a chest's bandage bounds.
    static constexpr int ARGUMENT_COUNT = 16;
    static const char className[];
    static const LunaMethodEntry<CLuaActivable> methods[];

    // The "Activable" global: position (3), orientation (4), operating point (3), tile GUID, activation time,
    // once (1 is true), free opening (1 is true), state, type, then for a chest the maximum and minimum bandages.
    static int Construct(lua_State* state);
    // __gc: the activable lets go of this object first, then the references are freed.
    static void Destroy(CLuaActivable* object);
    // The "dump" table: the activable's place, orientation, operating point, state, GUID, activation time, flags,
    // type, usability, the callback and its argument by value, and a chest's bounds. Empty without activable.
    // Returns 1.
    static int Dump(lua_State* state, CLuaActivable& object);
    // Activable_UnPersist(old, new): a new activable from the dump (numbers that are not finite read as 0), listed
    // in the running battle, with its callback and argument. A dump without type holds none.
    static int Restore(lua_State* state);

    // Runs the callback with its argument; a raising callback is logged and the state change stands.
    void CallActivationCallback();

    // IActivableScript.
    void OnActivation(CActorActivable& activable) override;
    void OnActivableGone() override;

    CActorActivable* GetActivable() const { return m_activable; }

private:
    explicit CLuaActivable(lua_State* state);
    ~CLuaActivable() = default;
    // The activable of the init's type, listed in the battle, with this object as its script object; none when
    // the type is unknown or no battle takes it. One not usable has its outline switched off.
    void CreateActivable(ActivableInit init, bool canUse, std::uint32_t chestMaxBandages,
                         std::uint32_t chestMinBandages);
    void ReleaseReferences();

    int GetState(lua_State* state);
    int SetState(lua_State* state);
    int GetUser(lua_State* state);
    int SetActivationCallback(lua_State* state);
    // Disabling also switches the outline off; enabling leaves it off.
    int Enable(lua_State* state);

    lua_State* m_state;
    CActorActivable* m_activable = nullptr;
    std::int32_t m_callbackReference = NO_REFERENCE;
    std::int32_t m_argumentReference = NO_REFERENCE;
};
