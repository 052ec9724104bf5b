/*
 * Reads calls from a level's scenario script off the Lua stack and passes them to the running
 * battle, its warbands, the play screen or the sound manager. A typical function checks the
 * argument count and types first, then fetches the object it needs and acts, and its return value
 * is the number of results it left on the stack. The battle, the screen and the services are
 * looked up afresh in each call, so nothing found in one call is kept for the next. Objects that
 * may be missing are tested for null, and the call then ends quietly or with a log line.
 * DisplayMessage and GoToCameraBattle belong together: the first hides the in-game interface and
 * pauses, the second brings the battle camera and the interface back.
 */
#include "Script/GameplayGlobals.h"

#include "Script/CLuaDoor.h"
#include "Script/CLuaKinematic.h"
#include "Script/CLuaManager.h"
#include "Script/CLuaParticleEffect.h"
#include "Script/CLuaProp.h"
#include "Script/CLuaUnit.h"
#include "Script/CoreGlobals.h"
#include "Script/IScriptPlayScreen.h"
#include "Script/ScriptNumbers.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Battle/ScenarioEndText.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorKinematic.h"
#include "Battle/CActorWarband.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateCamera.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/SkillLaunch.h"
#include "Common/Math/Quaternion.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/LocalizedStringManager.h"
#include "Events/BattleFlowEvents.h"
#include "Events/EventSubjects.h"
#include "Rendering/CWater.h"
#include "SoundManager/SoundManager.h"
#include "World/CLevelNodeTile.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <lua.hpp>

#include <cmath>
#include <optional>
#include <string>

namespace GameplayGlobals
{
namespace
{
// Chest kinds of the script's gifts.
constexpr std::int32_t CHEST_ARMOR_RUNES = 2;
// The kinds are not in the order of the rune and glyph functions: armor runes are 2 and weapon
// runes 6, with the three glyph kinds 3 to 5 between them.
constexpr std::int32_t CHEST_WEAPON_RUNES = 6;
constexpr std::int32_t CHEST_OFFENSIVE_GLYPHS = 3;
constexpr std::int32_t CHEST_SUPPORT_GLYPHS = 4;
constexpr std::int32_t CHEST_DEFENSIVE_GLYPHS = 5;
// Family numbers as the script passes them to "GiveGlyphs". They overlap the chest kinds but
// differ from them: family 3 is shown as chest kind 4, and family 4 as kind 5.
constexpr std::int32_t SUPPORT_FAMILY = 3;
constexpr std::int32_t DEFENSIVE_FAMILY = 4;
// Given to the warband when the unit is made. The place the script asked for is applied afterwards
// by AddUnit.
const Math::LocalVector3 SPAWN_OFFSET{0.0f, 0.0f, -30.0f};

// Points into the Lua manager's own services, so use it within the call and do not store it. Null
// without a manager; single services inside may be null too, and callers test both.
const ScriptServices* Services()
{
    const CLuaManager* manager = GetLuaManager();
    return manager != nullptr ? &manager->GetServices() : nullptr;
}

// The sheets among the script services win over those of the battle context. The result can still
// be null, which callers treat like a record that was not found.
CDataSheetManager* Sheets()
{
    const ScriptServices* services = Services();
    if (services != nullptr && services->sheets != nullptr)
        return services->sheets;
    return GetBattleContext().sheets;
}

// The text of the key; the key itself without a text manager.
std::string TextOf(const char* key)
{
    // The key must not be null, since it becomes a std::string when no text is found. Callers make
    // sure of this by testing IsName before lua_tostring.
    const ScriptServices* services = Services();
    LocalizedStringManager* texts = services != nullptr && services->texts != nullptr ? services->texts
                                                                                      : GetEventContext().texts;
    const char* text = texts != nullptr ? texts->GetText(key) : nullptr;
    return text != nullptr ? text : key;
}

// Gives the screen whatever state it is in. Functions that need the play state to be current use
// CurrentPlayScreen instead.
IScriptPlayScreen* PlayScreen()
{
    const ScriptServices* services = Services();
    return services != nullptr ? services->playScreen : nullptr;
}

// The play screen while the play state is current, else none.
IScriptPlayScreen* CurrentPlayScreen()
{
    IScriptPlayScreen* screen = PlayScreen();
    return screen != nullptr && screen->IsPlayStateCurrent() ? screen : nullptr;
}

// A string or a number (as its text).
bool IsName(lua_State* state, int index)
{
    // lua_isstring also accepts numbers, and a later lua_tostring turns such a slot into a string
    // in place.
    return lua_isstring(state, index) != 0;
}

// Also accepts a string that reads as a number, such as "12", because lua_isnumber allows the
// conversion.
bool IsNumber(lua_State* state, int index)
{
    return lua_isnumber(state, index) != 0;
}

// Both ends are included: AreNumbers(state, 2, 4) tests slots 2, 3 and 4. The caller has to
// compare the argument count itself.
bool AreNumbers(lua_State* state, int first, int last)
{
    for (int i = first; i <= last; ++i)
    {
        if (!IsNumber(state, i))
            return false;
    }
    return true;
}

float FloatAt(lua_State* state, int index)
{
    return ScriptNumbers::ToFiniteFloat(state, index);
}

// Uses three slots in a row, so a point starting at slot 2 takes 2, 3 and 4 and the next argument
// is at 5. It makes no type check of its own.
Math::LocalVector3 PointAt(lua_State* state, int first)
{
    return {FloatAt(state, first), FloatAt(state, first + 1), FloatAt(state, first + 2)};
}

// The unit of the "Unit" object at the index (raising for another kind of value); none when it has gone.
CActorUnit* UnitAt(lua_State* state, int index)
{
    return CheckLuaUnit(state, index)->GetUnit();
}

// The event must be filled in before Dispatch, and nothing here touches it afterwards. Callers
// leave out a count of zero, so no chest is announced for an empty gift.
void PostChest(std::int32_t kind, std::int32_t amount)
{
    auto* event = new CEventActionChest;
    event->m_kind = kind;
    event->m_amount = amount;
    event->Dispatch();
}

// "ApplySkill" and "RemoveSkill" read (name, target [, launcher]) alike; none when the call does not fit.
struct SkillCall
{
    // In a call that was read successfully the skill and the target are set. The launcher stays
    // null when the script gave none.
    const DataSheet_Skill* skill = nullptr;
    CActorUnit* target = nullptr;
    CActorUnit* launcher = nullptr;
};
// The text in unknown is used as a format and must hold exactly one %s for the skill name, while
// invalid is logged as plain text.
std::optional<SkillCall> ReadSkillCall(lua_State* state, bool launcherMayBeNil, const char* invalid,
                                       const char* unknown)
{
    SkillCall call;
    int count = lua_gettop(state);
    // Remembers that a launcher was given but has gone. Without it the null pointer would look
    // like a call that named no launcher.
    bool goneUnit = false;
    if (count == 3)
    {
        // Where nil is not allowed, it goes to UnitAt like any other value and meets the argument
        // check there.
        if (!launcherMayBeNil || !lua_isnil(state, 3))
        {
            call.launcher = UnitAt(state, 3);
            goneUnit = call.launcher == nullptr;
        }
        // Dropping the third slot lets calls with two and three arguments share the checks below.
        // The launcher has already been read into call by then.
        lua_settop(state, 2);
        count = 2;
    }
    // A nil target is caught here and logged, before UnitAt could raise an argument error for it.
    if (count != 2 || lua_isnil(state, 2))
    {
        LuaLog("%s", invalid);
        return std::nullopt;
    }
    call.target = UnitAt(state, 2);
    if (call.target == nullptr || goneUnit || !IsName(state, 1))
    {
        LuaLog("%s", invalid);
        return std::nullopt;
    }
    // The pointer belongs to the string in slot 1 and stays valid while that slot is untouched,
    // which covers the log line below.
    const char* name = lua_tostring(state, 1);
    CDataSheetManager* sheets = Sheets();
    call.skill = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Skill>(name) : nullptr;
    if (call.skill == nullptr)
    {
        LuaLog(unknown, name);
        return std::nullopt;
    }
    return call;
}

// The cast keeps the address of the record, so the record has to outlive it. Both skill launches
// of the script go through here and so use the same two numbers.
SkillCast ScriptSkillCast(const DataSheet_Skill& skill)
{
    return SkillCast{&skill, 1, 1};
}

int ApplySkill(lua_State* state)
{
    // Here nil is a valid third argument, so a script can pass a launcher variable that may be
    // empty. The skill is launched at the target's position at the moment of the call.
    const std::optional<SkillCall> call =
        ReadSkillCall(state, true, "ApplySkill invalid arguments.", "ApplySkill cannot find skill %s\n");
    if (call)
        LaunchSkill(ScriptSkillCast(*call->skill), call->target, call->target->GetPosition(), false, true,
                    call->launcher);
    return 0;
}

int ApplySkillOnPosition(lua_State* state)
{
    if (lua_gettop(state) != 4 || !IsName(state, 1))
    {
        LuaLog("ApplySkill invalid arguments.");
        return 0;
    }
    const Math::LocalVector3 point = PointAt(state, 2);
    const char* name = lua_tostring(state, 1);
    CDataSheetManager* sheets = Sheets();
    const DataSheet_Skill* skill = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Skill>(name) : nullptr;
    if (skill == nullptr)
    {
        LuaLog("ApplySkill cannot find skill %s\n", name);
        return 0;
    }
    // Tested only after the lookup, so an unknown skill name is logged even when no battle is
    // running. The launch has neither target nor launcher, only the point.
    if (GetCurrentBattle() != nullptr)
        LaunchSkill(ScriptSkillCast(*skill), nullptr, point, false, true, nullptr);
    return 0;
}

int RemoveSkill(lua_State* state)
{
    const std::optional<SkillCall> call =
        ReadSkillCall(state, false, "RemoveSkill invalid arguments.", "RemoveSkill cannot find skill %s\n");
    // With two arguments the launcher passed on is null. Unlike "ApplySkill", an explicit nil in
    // third place is not accepted as that.
    if (call)
        RemoveSkillEffectsByRelation(call->launcher, call->target, *call->skill);
    return 0;
}

// Takes (name, x, y, z [, four orientation numbers [, active]]) and returns the unit's script
// object, or nothing when a step fails.
int SpawnUnit(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 4 || !IsName(state, 1) || !AreNumbers(state, 2, 4))
        return 0;
    CActorBattle* battle = GetCurrentBattle();
    CDataSheetManager* sheets = Sheets();
    DataSheet_Unit* record = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Unit>(lua_tostring(state, 1)) : nullptr;
    CActorWarband* local = battle != nullptr ? battle->GetLocalWarband() : nullptr;
    // The unit joins the opponent of the local warband, so a script cannot add units to the
    // player's own side this way.
    CActorWarband* warband = local != nullptr ? local->GetOpponent() : nullptr;
    if (record == nullptr || warband == nullptr)
        return 0;
    CActorUnit* unit = warband->SpawnUnit(record, SPAWN_OFFSET);
    if (unit == nullptr)
        return 0;
    Math::Quaternion orientation{};
    // The orientation is read only if all four numbers are there. With five to seven arguments, or
    // one that is no number, the default one stays and the unit is still spawned.
    if (count >= 8 && AreNumbers(state, 5, 8))
        orientation = {FloatAt(state, 5), FloatAt(state, 6), FloatAt(state, 7), FloatAt(state, 8)};
    // Units start active unless slot 9 holds a real boolean false. To reach that slot a script has
    // to fill slots 5 to 8 as well.
    const bool active = count >= 9 && lua_isboolean(state, 9) ? lua_toboolean(state, 9) != 0 : true;
    warband->AddUnit(unit, PointAt(state, 2), active, false, orientation);
    CLuaUnit::PushUnitObject(state, unit);
    return 1;
}

int EndScenario(lua_State* state)
{
    // Only a battle marked as a scenario can be ended from here. In other battles the arguments
    // are not even looked at.
    CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr || !battle->IsScenarioBattle())
        return 0;
    const int count = lua_gettop(state);
    // The end text's key, when given, must be a name.
    if (count < 1 || count > 2 || !lua_isboolean(state, 1) || (count == 2 && !IsName(state, 2)))
        return 0;
    ::EndScenario(*battle, lua_toboolean(state, 1) != 0, count == 2 ? TextOf(lua_tostring(state, 2)) : std::string());
    return 0;
}

int DisplayMessage(lua_State* state)
{
    const int count = lua_gettop(state);
    // Slot count is the last argument: with one argument both tests read slot 1, with two they
    // cover slots 1 and 2.
    if (count < 1 || count > 2 || !IsName(state, 1) || !IsName(state, count))
        return 0;
    IScriptPlayScreen* screen = CurrentPlayScreen();
    if (screen == nullptr)
        return 0;
    const ScriptServices* services = Services();
    CActorCamera* camera = services != nullptr && services->cameraActor ? services->cameraActor() : nullptr;
    // The camera gets an idle state built from its present eye and target, so it takes up the
    // message from where it already is.
    if (camera != nullptr)
        camera->ChangeState(new CStateCameraIdle(camera->m_eye, camera->m_target, true));
    if (CLuaManager* manager = GetLuaManager())
        manager->CallFunction("HideIG");
    // With two keys the first gives the message and the second the further text.
    const std::string message = TextOf(lua_tostring(state, 1));
    // Kept apart from an empty text: a missing second key reaches the script function as nil, a
    // key with a blank text as a string.
    std::optional<std::string> second;
    if (count == 2)
        second = TextOf(lua_tostring(state, 2));
    screen->SetMiniMapVisible(false);
    screen->HideAreaCursor();
    // From here on a missing function or a failed call returns before the pause, while the camera,
    // the minimap and the cursor have already been changed.
    lua_getglobal(state, "LoadDisplayMessage");
    if (!lua_isfunction(state, -1))
    {
        lua_pop(state, 1);
        return 0;
    }
    // Exactly three values must follow the function, matching the 3 given to lua_pcall. That is
    // why a missing title or second text is pushed as nil rather than left out.
    lua_pushstring(state, message.c_str());
    if (const char* title = screen->GetMapTitle())
        lua_pushstring(state, title);
    else
        lua_pushnil(state);
    if (second)
        lua_pushstring(state, second->c_str());
    else
        lua_pushnil(state);
    if (lua_pcall(state, 3, 0, 0) != 0)
    {
        lua_pop(state, 1);  // the message script's failure is dropped unlogged
        return 0;
    }
    // The pause comes last, so the battle stops only once the message function has run without an
    // error.
    if (CActorBattle* battle = GetCurrentBattle())
        battle->SetPause(true, false);
    return 0;
}

// "GiveBandage", "GiveArmorRunes", "GiveWeaponRunes": (unit, count); the warband of a unit still there.
CActorWarband* GiftWarband(lua_State* state, std::int32_t& outCount)
{
    // Set first, so the caller has a defined count on each early return.
    outCount = 0;
    if (lua_gettop(state) != 2)
        return nullptr;
    // Reading the unit before testing the number means that a wrong kind of value in slot 1
    // raises, even if slot 2 is bad too.
    CActorUnit* unit = UnitAt(state, 1);
    if (unit == nullptr || !IsNumber(state, 2))
        return nullptr;
    outCount = ScriptNumbers::ToTruncatedInteger(state, 2);
    return unit->GetWarband();
}

int GiveBandage(lua_State* state)
{
    std::int32_t count = 0;
    // The count is added with its sign: with 5 bandages, a count of -2 asks for 3.
    if (CActorWarband* warband = GiftWarband(state, count))
        warband->SetBandages(warband->GetBandages() + count);
    return 0;
}

// The extra parameter makes this unfit to be registered with Lua, so the two functions below
// supply it under the required signature.
int GiveRunes(lua_State* state, bool armor)
{
    std::int32_t count = 0;
    CActorWarband* warband = GiftWarband(state, count);
    if (warband == nullptr)
        return 0;
    // The conditional picks the field itself, not a copy, so the addition lands in the warband's
    // record.
    if (DataSheet_WarBand* record = warband->GetSheet())
        (armor ? record->m_armorBook : record->m_weaponBook) += count;
    // Depends on the count alone: the chest is also posted for a negative count and for a warband
    // without a record.
    if (count != 0)
        PostChest(armor ? CHEST_ARMOR_RUNES : CHEST_WEAPON_RUNES, count);
    return 0;
}

int GiveArmorRunes(lua_State* state)
{
    return GiveRunes(state, true);
}

int GiveWeaponRunes(lua_State* state)
{
    return GiveRunes(state, false);
}

int GetDoor(lua_State* state)
{
    if (lua_gettop(state) != 1 || !IsName(state, 1))
    {
        LuaLog("Invalid Argument for GetDoor!\n");
        return 0;
    }
    const char* name = lua_tostring(state, 1);
    CLevelNodeDoor* door = FindCurrentDoor(name);
    if (door == nullptr)
    {
        LuaLog("Cannot find door '%s'\n", name);
        return 0;
    }
    // The wrapper is made only after the door was found and is handed over at once; no pointer to
    // it is kept here. What push returns is passed on as the number of results.
    return Luna<CLuaDoor>::push(state, new CLuaDoor(door), true);
}

int GetProp(lua_State* state)
{
    if (lua_gettop(state) != 1 || !IsName(state, 1))
    {
        LuaLog("Invalid Argument for GetProp!\n");
        return 0;
    }
    const char* name = lua_tostring(state, 1);
    CLevelNodeTile* prop = FindCurrentProp(name);
    if (prop == nullptr)
    {
        LuaLog("Cannot fint prop '%s'\n", name);
        return 0;
    }
    return Luna<CLuaProp>::push(state, new CLuaProp(prop), true);
}

int StartKinematic(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // Checked before the battle is looked up, so a wrong kind of argument raises even when nothing
    // could be played.
    const CLuaKinematic* kinematic = Luna<CLuaKinematic>::check(state, 1);
    CActorBattle* battle = GetCurrentBattle();
    CActorKinematic* actor = battle != nullptr ? battle->GetKinematic() : nullptr;
    if (kinematic != nullptr && actor != nullptr)
        actor->Start(kinematic->GetData());  // plays a copy: the object may go while it plays
    return 0;
}

// Arguments are ignored, and without a battle or its kinematic actor nothing happens.
int StopKinematic(lua_State*)
{
    CActorBattle* battle = GetCurrentBattle();
    if (CActorKinematic* actor = battle != nullptr ? battle->GetKinematic() : nullptr)
        actor->Stop("", true);
    return 0;
}

// The manager is given out only while a battle exists, even if the context still holds a pointer
// to one. The four fog functions all obtain it here.
CFowInfoHolderManager* Fow()
{
    return GetCurrentBattle() != nullptr ? GetBattleContext().fow : nullptr;
}

int ShowFowOnPos(lua_State* state)
{
    CFowInfoHolderManager* fow = Fow();
    // The first three numbers are the point and the fourth is handed on with it to the new holder.
    if (fow != nullptr && lua_gettop(state) == 4 && AreNumbers(state, 1, 4))
        fow->AddPositionHolder(PointAt(state, 1), FloatAt(state, 4));
    return 0;
}

int HideFowOnPos(lua_State* state)
{
    CFowInfoHolderManager* fow = Fow();
    // A holder is named by its point alone, so a script must keep the coordinates it gave to
    // "ShowFowOnPos" in order to take it away again.
    if (fow != nullptr && lua_gettop(state) == 3 && AreNumbers(state, 1, 3))
        fow->RemovePositionHolder(PointAt(state, 1));
    return 0;
}

int FollowUnitOnFow(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // Unit holders are found again by the unit itself, so "StopFollowUnitOnFow" needs no second
    // value.
    const CActorUnit* unit = UnitAt(state, 1);
    CFowInfoHolderManager* fow = Fow();
    if (unit != nullptr && fow != nullptr && IsNumber(state, 2))
        fow->AddUnitHolder(unit, FloatAt(state, 2));
    return 0;
}

int StopFollowUnitOnFow(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const CActorUnit* unit = UnitAt(state, 1);
    CFowInfoHolderManager* fow = Fow();
    if (unit != nullptr && fow != nullptr)
        fow->RemoveUnitHolder(unit);
    return 0;
}

int SetWaterHeight(lua_State* state)
{
    if (lua_gettop(state) != 1 || !IsNumber(state, 1))
        return 0;
    // The water belongs to the current world, not to the battle, so this works without a battle as
    // long as a world with water is there.
    CWorld* world = GetCurrentWorld();
    if (CWater* water = world != nullptr ? world->GetWater() : nullptr)
        water->SetHeight(FloatAt(state, 1));
    return 0;
}

int StartFxOnPos(lua_State* state)
{
    if (lua_gettop(state) != 4 || !IsName(state, 1) || !AreNumbers(state, 2, 4))
        return 0;
    // Created after the checks, so a refused call leaves no object behind. The script receives it
    // and can pass it to "StopFx" or "SetFxOrientation".
    auto* effect = new CLuaParticleEffect;
    effect->CreateAtPosition(lua_tostring(state, 1), PointAt(state, 2));
    return Luna<CLuaParticleEffect>::push(state, effect, true);
}

int StartFxOnUnit(lua_State* state)
{
    if (lua_gettop(state) != 2 || lua_isnil(state, 2))
        return 0;
    // The unit check may raise, so it has to come before the effect is allocated; a raise
    // afterwards would leave the effect without an owner.
    CActorUnit* unit = UnitAt(state, 2);
    if (unit == nullptr || !IsName(state, 1))
        return 0;
    auto* effect = new CLuaParticleEffect;
    effect->CreateOnUnit(unit, lua_tostring(state, 1));
    return Luna<CLuaParticleEffect>::push(state, effect, true);
}

int StopFx(lua_State* state)
{
    // A nil is let through quietly, so a script may stop an effect it never started.
    if (lua_gettop(state) != 1 || lua_isnil(state, 1))
        return 0;
    if (CLuaParticleEffect* effect = Luna<CLuaParticleEffect>::check(state, 1))
        effect->Remove();
    return 0;
}

int SetFxOrientation(lua_State* state)
{
    if (lua_gettop(state) != 5)
        return 0;
    CLuaParticleEffect* effect = Luna<CLuaParticleEffect>::check(state, 1);
    if (effect == nullptr || !AreNumbers(state, 2, 5))
        return 0;
    // Worked out once, at the first call: the arctangent of 1 is a quarter of pi.
    static const float pi = 4.0f * std::atan(1.0f);
    // Slots 2 to 4 are the axis and slot 5 the angle in degrees: 90 becomes about 1.5708 radians.
    effect->SetOrientation(Math::Quaternion::FromAxisAngle(PointAt(state, 2), FloatAt(state, 5) * pi / 180.0f));
    return 0;
}

int PlayPropAnim(lua_State* state)
{
    if (lua_gettop(state) != 2 || !IsName(state, 1) || !IsName(state, 2))
    {
        LuaLog("Invalid Argument for PlayPropAnim!\n");
        return 0;
    }
    const char* name = lua_tostring(state, 1);
    CLevelNodeTile* prop = FindCurrentProp(name);
    if (prop == nullptr)
    {
        LuaLog("Cannot find prop '%s'\n", name);
        return 0;
    }
    // The animation's name is turned into the prop's own id first, so the same name may stand for
    // different ids on different props.
    prop->PlayAnim(prop->GetAnimationId(lua_tostring(state, 2)), false);
    return 0;
}

int GiveGlyphs(lua_State* state)
{
    if (lua_gettop(state) != 3 || lua_isnil(state, 1))
        return 0;
    CActorUnit* unit = UnitAt(state, 1);
    CActorWarband* warband = unit != nullptr ? unit->GetWarband() : nullptr;
    if (warband == nullptr || !AreNumbers(state, 2, 3))
        return 0;
    // The script gives the family before the count, while GiveRandomGlyphs takes the count first.
    const std::int32_t family = ScriptNumbers::ToTruncatedInteger(state, 2);
    const std::int32_t count = ScriptNumbers::ToTruncatedInteger(state, 3);
    warband->GiveRandomGlyphs(count, family);
    if (count != 0)
    {
        // Family 3 gives kind 4 and family 4 gives kind 5. Any other number, not only one certain
        // family, is shown as offensive glyphs, kind 3.
        const std::int32_t kind = family == SUPPORT_FAMILY     ? CHEST_SUPPORT_GLYPHS
                                  : family == DEFENSIVE_FAMILY ? CHEST_DEFENSIVE_GLYPHS
                                                               : CHEST_OFFENSIVE_GLYPHS;
        PostChest(kind, count);
    }
    return 0;
}

int SetPause(lua_State* state)
{
    CActorBattle* battle = GetCurrentBattle();
    // Both arguments must be real booleans. A number or nil is refused instead of being converted.
    if (battle != nullptr && lua_gettop(state) == 2 && lua_isboolean(state, 1) && lua_isboolean(state, 2))
        battle->SetPause(lua_toboolean(state, 1) != 0, lua_toboolean(state, 2) != 0);
    return 0;
}

int HighLightActivableById(lua_State* state)
{
    CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr || lua_gettop(state) != 2 || !IsNumber(state, 1) || !lua_isboolean(state, 2))
        return 0;
    // An id that no activable has is ignored without a log line.
    if (CActorActivable* activable = battle->FindActivable(ScriptNumbers::ToTruncatedInteger(state, 1)))
        activable->SetHighlight(lua_toboolean(state, 2) != 0);
    return 0;
}

int ShowObjective(lua_State* state)
{
    IScriptPlayScreen* screen = CurrentPlayScreen();
    if (screen != nullptr && lua_gettop(state) == 3 && AreNumbers(state, 1, 3))
        screen->ShowObjective(PointAt(state, 1));
    return 0;
}

int HideObjective(lua_State*)
{
    if (IScriptPlayScreen* screen = CurrentPlayScreen())
        screen->HideObjective();
    return 0;
}

int GoToCameraBattle(lua_State*)
{
    // CurrentPlayScreen would not do here, because this call depends on the GUI play state and not
    // on the play state.
    IScriptPlayScreen* screen = PlayScreen();
    if (screen == nullptr || !screen->IsGuiPlayStateCurrent())
        return 0;
    screen->EnterBattleCamera();
    if (CLuaManager* manager = GetLuaManager())
        manager->CallFunction("ShowIG");
    // Asked only after the camera switch and "ShowIG", so it is the state at that point that
    // decides about the minimap.
    if (screen->IsPlayStateCurrent())
        screen->SetMiniMapVisible(true);
    return 0;
}

int StopBriefing(lua_State*)
{
    const ScriptServices* services = Services();
    if (services != nullptr && services->soundManager != nullptr)
        services->soundManager->StopSpeakerSounds();
    return 0;
}

int GetObjectivePos(lua_State* state)
{
    IScriptPlayScreen* screen = CurrentPlayScreen();
    // Three numbers are pushed in either case, so a script can unpack them without testing for
    // nil. Use "ObjectiveVisible" to learn whether a marker is shown.
    const Math::LocalVector3 point = screen != nullptr ? screen->GetObjectivePosition() : Math::LocalVector3{};
    lua_pushnumber(state, point.x);
    lua_pushnumber(state, point.y);
    lua_pushnumber(state, point.z);
    return 3;
}

int ObjectiveVisible(lua_State* state)
{
    IScriptPlayScreen* screen = CurrentPlayScreen();
    // The screen is tested first, so without a current play state the answer is false and not a
    // missing value.
    lua_pushboolean(state, screen != nullptr && screen->IsObjectiveVisible());
    return 1;
}

// The array's size is known to the span built from it, so it needs no closing null entry. "SK"
// starts a kinematic and "KS" stops it; scripts depend on these exact names.
const luaL_Reg GLOBALS[] = {
    {"ApplySkill", &ApplySkill},
    {"ApplySkillOnPosition", &ApplySkillOnPosition},
    {"RemoveSkill", &RemoveSkill},
    {"SpawnUnit", &SpawnUnit},
    {"EndScenario", &EndScenario},
    {"DisplayMessage", &DisplayMessage},
    {"GiveBandage", &GiveBandage},
    {"GiveArmorRunes", &GiveArmorRunes},
    {"GiveWeaponRunes", &GiveWeaponRunes},
    {"GetDoor", &GetDoor},
    {"GetProp", &GetProp},
    {"SK", &StartKinematic},
    {"KS", &StopKinematic},
    {"ShowFowOnPos", &ShowFowOnPos},
    {"HideFowOnPos", &HideFowOnPos},
    {"FollowUnitOnFow", &FollowUnitOnFow},
    {"StopFollowUnitOnFow", &StopFollowUnitOnFow},
    {"SetWaterHeight", &SetWaterHeight},
    {"StartFxOnPos", &StartFxOnPos},
    {"StartFxOnUnit", &StartFxOnUnit},
    {"StopFx", &StopFx},
    {"SetFxOrientation", &SetFxOrientation},
    {"PlayPropAnim", &PlayPropAnim},
    {"GiveGlyphs", &GiveGlyphs},
    {"SetPause", &SetPause},
    {"HighLightActivableById", &HighLightActivableById},
    {"ShowObjective", &ShowObjective},
    {"HideObjective", &HideObjective},
    {"GoToCameraBattle", &GoToCameraBattle},
    {"StopBriefing", &StopBriefing},
    {"GetObjectivePos", &GetObjectivePos},
    {"ObjectiveVisible", &ObjectiveVisible},
};
}

std::span<const luaL_Reg> Globals()
{
    // The array has static storage, so the returned span stays valid for the whole run.
    return GLOBALS;
}

void Register(lua_State* state)
{
    CoreGlobals::RegisterFunctions(state, GLOBALS);
}
}
