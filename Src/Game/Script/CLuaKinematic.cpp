#include "Script/CLuaKinematic.h"

#include "Script/CLuaManager.h"
#include "Script/CLuaUnit.h"
#include "Script/ScriptNumbers.h"

#include "Battle/Unit/CActorUnit.h"
#include "Common/Math/Quaternion.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/IScenarioNode.h"
#include "World/WorldContext.h"

#include <cmath>

namespace
{
constexpr float MS_PER_SECOND = 1000.0f;
constexpr std::int32_t GLOBAL_TRACK = 0;

// The methods read their arguments from the last one backwards, each taking what it reads off the stack.
float PopSeconds(lua_State* state)
{
    const float seconds = ScriptNumbers::ToFiniteFloat(state, -1);
    lua_pop(state, 1);
    return seconds;
}

float PopTimeMs(lua_State* state)
{
    return PopSeconds(state) * MS_PER_SECOND;
}

std::int32_t PopInteger(lua_State* state)
{
    const std::int32_t value = ScriptNumbers::ToTruncatedInteger(state, -1);
    lua_pop(state, 1);
    return value;
}

bool PopTruth(lua_State* state)
{
    const bool truth = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return truth;
}

// Text of a string or number; the empty string for anything else.
void PopText(lua_State* state, KinematicCommand& command)
{
    command.SetText(lua_isstring(state, -1) ? lua_tostring(state, -1) : "");
    lua_pop(state, 1);
}

// Three numbers off the top of the stack when at least three values remain and the top three are numbers (a
// numeric string counts); the origin, with nothing taken, otherwise.
Math::LocalVector3 ReadScriptPoint(lua_State* state)
{
    if (lua_gettop(state) < 3 || !lua_isnumber(state, -1) || !lua_isnumber(state, -2) || !lua_isnumber(state, -3))
        return {};
    const Math::LocalVector3 point{ScriptNumbers::ToFiniteFloat(state, -3), ScriptNumbers::ToFiniteFloat(state, -2),
                                   ScriptNumbers::ToFiniteFloat(state, -1)};
    lua_pop(state, 3);
    return point;
}

KinematicCommand MakeCommand(std::int32_t type, float timeMs)
{
    KinematicCommand command;
    command.type = type;
    command.time = timeMs;
    return command;
}

// The option at the index when it is a boolean; false (nothing read) otherwise.
bool ReadBooleanOption(lua_State* state, int index, bool& outValue)
{
    if (!lua_isboolean(state, index))
        return false;
    outValue = lua_toboolean(state, index) != 0;
    return true;
}
}

const char CLuaKinematic::className[] = "Kinematic";
const LunaMethodEntry<CLuaKinematic> CLuaKinematic::methods[] = {
    {"AddCamKeyTP", &CLuaKinematic::AddCamKeyTP},
    {"AddCamKeyFix", &CLuaKinematic::AddCamKeyFix},
    {"AddCamKeyLinear", &CLuaKinematic::AddCamKeyLinear},
    {"AddCmdUnitMoveTo", &CLuaKinematic::AddCmdUnitMoveTo},
    {"AddCmdUnitSetPos", &CLuaKinematic::AddCmdUnitSetPos},
    {"AddCmdStopKinematic", &CLuaKinematic::AddCmdStopKinematic},
    {"AddLuaCmdKinematic", &CLuaKinematic::AddLuaCmdKinematic},
    {"AddPlayAnimCmd", &CLuaKinematic::AddPlayAnimCmd},
    {"AddStopAnimCmd", &CLuaKinematic::AddStopAnimCmd},
    {"AddUnitIAKinematic", &CLuaKinematic::AddUnitIAKinematic},
    {"AddPlayerUnitKinematic", &CLuaKinematic::AddPlayerUnitKinematic},
    {"AddPlayUnitFxCmd", &CLuaKinematic::AddPlayUnitFxCmd},
    {"AddPlayPosFxCmd", &CLuaKinematic::AddPlayPosFxCmd},
    {"AddRotateUnitCmd", &CLuaKinematic::AddRotateUnitCmd},
    {"AddFadeInCmd", &CLuaKinematic::AddFadeInCmd},
    {"AddFadeOutCmd", &CLuaKinematic::AddFadeOutCmd},
    {"AddHideWeaponCmd", &CLuaKinematic::AddHideWeaponCmd},
    {"AddShowWeaponCmd", &CLuaKinematic::AddShowWeaponCmd},
    {"AddSwapWeaponCmd", &CLuaKinematic::AddSwapWeaponCmd},
    {nullptr, nullptr},
};

int CLuaKinematic::Construct(lua_State* state)
{
    auto* kinematic = new CLuaKinematic;
    CKinematicData& data = kinematic->m_data;
    CWorld* world = GetCurrentWorld();
    const CLevel* level = world != nullptr ? world->GetLevel() : nullptr;
    if (const IScenarioNode* scenario = level != nullptr ? level->GetScenarioNode() : nullptr)
    {
        data.m_cameraTrackIndex = data.AddCameraTrack();
        for (std::int32_t slot = 0; slot < IScenarioNode::SLOT_COUNT; ++slot)
            data.AddTrack(scenario->GetSlotUnitIndex(slot), 0);
    }
    const int count = lua_gettop(state);
    if (ReadBooleanOption(state, 1, data.m_fadeAtStart) && ReadBooleanOption(state, 2, data.m_secondFade) &&
        ReadBooleanOption(state, 3, data.m_fadeAtEnd) && count >= 4 && lua_isnumber(state, 4))
    {
        data.m_fadeDuration = ScriptNumbers::ToFiniteFloat(state, 4);
        if (count == 6 && lua_isboolean(state, 5) && lua_isboolean(state, 6))
        {
            data.m_keepKnockedOut = lua_toboolean(state, 5) != 0;
            data.m_bringBackDead = lua_toboolean(state, 6) != 0;
        }
    }
    return push(state, kinematic, true);
}

Math::LocalVector3 CLuaKinematic::RotationDirection(float degrees)
{
    static const float pi = 4.0f * std::atan(1.0f);
    Math::Quaternion rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, degrees * (pi / 180.0f));
    rotation.Normalize();
    Math::LocalVector3 direction = rotation.Rotate({0.0f, -1.0f, 0.0f});
    direction.Normalize();
    return direction;
}

int CLuaKinematic::AddCameraKey(lua_State* state, std::int32_t type, const char* missing)
{
    if (lua_gettop(state) < 7)
    {
        LuaLog("%s", missing);
        return 0;
    }
    KinematicCommand command = MakeCommand(type, PopTimeMs(state));
    command.target = ReadScriptPoint(state);
    command.position = ReadScriptPoint(state);
    // Only the camera track the constructor made takes keys: on a level without a scenario there is none.
    if (m_data.GetCameraTrack(m_data.m_cameraTrackIndex) != nullptr)
        m_data.AddCommand(m_data.m_cameraTrackIndex, command);
    return 0;
}

int CLuaKinematic::AddCamKeyTP(lua_State* state)
{
    return AddCameraKey(state, KinematicCommand::CAMERA_JUMP, "Missing arg AddCamKeyTP");
}

int CLuaKinematic::AddCamKeyFix(lua_State* state)
{
    return AddCameraKey(state, KinematicCommand::CAMERA_FIX, "Missing arg AddCamKeyFix");
}

int CLuaKinematic::AddCamKeyLinear(lua_State* state)
{
    return AddCameraKey(state, KinematicCommand::CAMERA_LINEAR, "Missing arg AddCamKeyLinear");
}

int CLuaKinematic::AddCmdUnitMoveTo(lua_State* state)
{
    if (lua_gettop(state) < 5)
    {
        LuaLog("Missing arg AddCmdUnitMoveTo");
        return 0;
    }
    KinematicCommand command = MakeCommand(KinematicCommand::MOVE_TO, PopTimeMs(state));
    command.flag = PopTruth(state) ? 0 : 1;  // the inverse of the script's flag
    command.position = ReadScriptPoint(state);
    m_data.AddCommand(PopInteger(state), command);
    return 0;
}

int CLuaKinematic::AddCmdUnitSetPos(lua_State* state)
{
    if (lua_gettop(state) < 5)
    {
        LuaLog("Missing arg AddCmdUnitSetPos");
        return 0;
    }
    KinematicCommand command = MakeCommand(KinematicCommand::SET_POSITION, PopTimeMs(state));
    command.position = ReadScriptPoint(state);
    m_data.AddCommand(PopInteger(state), command);
    return 0;
}

// The name and the flag are optional: read by their places.
int CLuaKinematic::AddCmdStopKinematic(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 2)
    {
        LuaLog("Missing arg AddCmdStopKinematic");
        return 0;
    }
    const float timeMs = ScriptNumbers::ToFiniteFloat(state, 2) * MS_PER_SECOND;
    KinematicCommand stop = MakeCommand(KinematicCommand::STOP, timeMs);
    stop.SetText(count >= 3 && lua_isstring(state, 3) ? lua_tostring(state, 3) : "");
    stop.flag = count >= 4 && !lua_toboolean(state, 4) ? 0 : 1;
    m_data.AddCommand(GLOBAL_TRACK, stop);
    if (m_data.m_fadeAtEnd)
    {
        KinematicCommand fade =
            MakeCommand(KinematicCommand::FADE_TO_BLACK, timeMs - m_data.m_fadeDuration * MS_PER_SECOND);
        fade.duration = m_data.m_fadeDuration;
        m_data.AddCommand(GLOBAL_TRACK, fade);
    }
    return 0;
}

int CLuaKinematic::AddLuaCmdKinematic(lua_State* state)
{
    if (lua_gettop(state) < 2)
    {
        LuaLog("Missing arg AddLuaCmdKinematic");
        return 0;
    }
    KinematicCommand command = MakeCommand(KinematicCommand::SCRIPT, PopTimeMs(state));
    PopText(state, command);
    m_data.AddCommand(GLOBAL_TRACK, command);
    return 0;
}

int CLuaKinematic::AddPlayAnimCmd(lua_State* state)
{
    if (lua_gettop(state) < 3)
    {
        LuaLog("Missing arg AddPlayAnimCmd");
        return 0;
    }
    KinematicCommand command = MakeCommand(KinematicCommand::PLAY_ANIM, PopTimeMs(state));
    const std::int32_t key = PopInteger(state);
    PopText(state, command);
    m_data.AddCommand(key, command);
    return 0;
}

int CLuaKinematic::AddStopAnimCmd(lua_State* state)
{
    if (lua_gettop(state) < 2)
    {
        LuaLog("Missing arg AddStopAnimCmd");
        return 0;
    }
    const KinematicCommand command = MakeCommand(KinematicCommand::STOP_ANIM, PopTimeMs(state));
    m_data.AddCommand(PopInteger(state), command);
    return 0;
}

int CLuaKinematic::AddUnitTrack(lua_State* state, std::int32_t warband, const char* missing)
{
    if (lua_gettop(state) != 2)
    {
        LuaLog("%s", missing);
        lua_pushnumber(state, -1);
        return 1;
    }
    const CActorUnit* unit = CheckLuaUnit(state, 2)->GetUnit();
    // A unit that has gone is a bad argument: no track.
    lua_pushnumber(state, unit != nullptr ? m_data.AddTrack(unit->GetIndex(), warband) : -1);
    return 1;
}

int CLuaKinematic::AddUnitIAKinematic(lua_State* state)
{
    return AddUnitTrack(state, 1, "Missing arg AddUnitIAKinematic");
}

int CLuaKinematic::AddPlayerUnitKinematic(lua_State* state)
{
    return AddUnitTrack(state, 0, "Missing arg AddPlayerUnitKinematic");
}

int CLuaKinematic::AddPlayUnitFxCmd(lua_State* state)
{
    if (lua_gettop(state) < 3)
    {
        LuaLog("Missing arg AddPlayUnitFxCmd");
        return 0;
    }
    KinematicCommand command = MakeCommand(KinematicCommand::UNIT_FX, PopTimeMs(state));
    const std::int32_t key = PopInteger(state);
    PopText(state, command);
    m_data.AddCommand(key, command);
    return 0;
}

int CLuaKinematic::AddPlayPosFxCmd(lua_State* state)
{
    if (lua_gettop(state) < 5)
    {
        LuaLog("Missing arg AddPlayPosFxCmd");
        return 0;
    }
    KinematicCommand command = MakeCommand(KinematicCommand::POSITION_FX, PopTimeMs(state));
    command.position = ReadScriptPoint(state);
    PopText(state, command);
    m_data.AddCommand(GLOBAL_TRACK, command);
    return 0;
}

int CLuaKinematic::AddRotateUnitCmd(lua_State* state)
{
    if (lua_gettop(state) < 3)
    {
        LuaLog("Missing arg AddRotateUnitCmd");
        return 0;
    }
    KinematicCommand command = MakeCommand(KinematicCommand::ROTATE, PopTimeMs(state));
    command.position = RotationDirection(PopSeconds(state));  // the angle, in degrees
    m_data.AddCommand(PopInteger(state), command);
    return 0;
}

int CLuaKinematic::AddFade(lua_State* state, std::int32_t type)
{
    if (lua_gettop(state) < 2)
        return 0;
    KinematicCommand command = MakeCommand(type, PopTimeMs(state));
    command.duration = PopSeconds(state);
    m_data.AddCommand(GLOBAL_TRACK, command);
    return 0;
}

int CLuaKinematic::AddFadeInCmd(lua_State* state)
{
    return AddFade(state, KinematicCommand::FADE_TO_BLACK);
}

int CLuaKinematic::AddFadeOutCmd(lua_State* state)
{
    return AddFade(state, KinematicCommand::FADE_BACK);
}

int CLuaKinematic::AddWeaponCommand(lua_State* state, std::int32_t type)
{
    if (lua_gettop(state) < 3)
        return 0;
    const KinematicCommand command = MakeCommand(type, PopTimeMs(state));
    m_data.AddCommand(PopInteger(state), command);
    return 0;
}

int CLuaKinematic::AddHideWeaponCmd(lua_State* state)
{
    return AddWeaponCommand(state, KinematicCommand::HIDE_WEAPONS);
}

int CLuaKinematic::AddShowWeaponCmd(lua_State* state)
{
    return AddWeaponCommand(state, KinematicCommand::SHOW_WEAPONS);
}

int CLuaKinematic::AddSwapWeaponCmd(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    KinematicCommand command = MakeCommand(KinematicCommand::SWAP_WEAPONS, PopTimeMs(state));
    command.flag = PopTruth(state) ? 1 : 0;
    m_data.AddCommand(PopInteger(state), command);
    return 0;
}
