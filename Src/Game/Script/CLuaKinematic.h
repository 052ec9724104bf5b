#pragma once  // Src/Game/Script/CLuaKinematic.h
#include "Script/Luna.h"

#include "Battle/CKinematicData.h"

#include <cstdint>

// The script class "Kinematic": a cut scene as a script builds it, with timed camera keys and commands, handed to
// the battle's cut-scene actor by "SK". The object owns its data; the actor plays a copy, so the object may be
// collected while its cut scene plays. Script times are seconds, stored as milliseconds. Main thread only.
class CLuaKinematic final : public Luna<CLuaKinematic, LunaBase>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaKinematic> methods[];

    CLuaKinematic() = default;

    // The constructor global "Kinematic"([fadeIn [, bandsAtOnce [, fadeOut [, fadeDuration [, keepAgony,
    // bringBackDead]]]]]): on a level with a scenario node, a camera track and a player-unit track for each of its
    // four slots; then the options, each read only while the ones before it were.
    static int Construct(lua_State* state);
    // No Dump and a restore that keeps the new table: a saved cut scene comes back as a plain table.

    int AddCamKeyTP(lua_State* state);
    int AddCamKeyFix(lua_State* state);
    int AddCamKeyLinear(lua_State* state);
    int AddCmdUnitMoveTo(lua_State* state);
    int AddCmdUnitSetPos(lua_State* state);
    int AddCmdStopKinematic(lua_State* state);
    int AddLuaCmdKinematic(lua_State* state);
    int AddPlayAnimCmd(lua_State* state);
    int AddStopAnimCmd(lua_State* state);
    int AddUnitIAKinematic(lua_State* state);
    int AddPlayerUnitKinematic(lua_State* state);
    int AddPlayUnitFxCmd(lua_State* state);
    int AddPlayPosFxCmd(lua_State* state);
    int AddRotateUnitCmd(lua_State* state);
    int AddFadeInCmd(lua_State* state);
    int AddFadeOutCmd(lua_State* state);
    int AddHideWeaponCmd(lua_State* state);
    int AddShowWeaponCmd(lua_State* state);
    int AddSwapWeaponCmd(lua_State* state);

    CKinematicData& GetData() { return m_data; }
    const CKinematicData& GetData() const { return m_data; }

    // The direction of "AddRotateUnitCmd": (0, -1, 0) turned by degrees about the z axis, normalized.
    static Math::LocalVector3 RotationDirection(float degrees);

private:
    int AddCameraKey(lua_State* state, std::int32_t type, const char* missing);
    int AddUnitTrack(lua_State* state, std::int32_t warband, const char* missing);
    int AddWeaponCommand(lua_State* state, std::int32_t type);
    int AddFade(lua_State* state, std::int32_t type);

    CKinematicData m_data;
};
