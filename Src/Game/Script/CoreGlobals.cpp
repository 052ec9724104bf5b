/*
 * Gives scripts their global functions and constant tables. Register publishes both into a Lua
 * state; each function then checks its arguments and looks up the current battle or the script
 * manager's services at the time of the call, so nothing is cached here. Failed checks mostly end
 * quietly with no result instead of a script error. The codex functions share one path: a finder
 * turns 1-based script indices into pointers to a record's flags, then Unlock or MarkAsRead
 * changes the flag, saves the codex and, for an unlock, posts an achievement event.
 */
#include "Script/CoreGlobals.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptNumbers.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/SaveGameRecords.h"
#include "Events/BattleFlowEvents.h"
#include "Platform/Win32/Messages.h"

#include <lua.hpp>

namespace CoreGlobals
{
namespace
{
// Scripts must spell the keys exactly as here: EFailedAction.SaveSucess reads 28, while any other
// spelling reads nil. Renaming an entry therefore breaks scripts without an error at load time.
const EnumEntry FAILED_ACTIONS[] = {
    {"None", 0}, {"Undefined", 1}, {"CooldownNotFinished", 2}, {"NotEnoughLife", 3}, {"NotEnoughMana", 4},
    {"NotEnoughFaith", 5}, {"NotEnoughStamina", 6}, {"Silenced", 7}, {"Disarmed", 8}, {"WrongWeaponSlot", 9},
    {"SkillCatInterdict", 10}, {"CantTargetSelf", 11}, {"CantTargetAlly", 12}, {"CantTargetEnemy", 13},
    {"CantTargetCover", 14}, {"CantTargetKO", 15}, {"TargetTooClose", 16}, {"CantSelectUnit", 17},
    {"NotEnoughtBandanges", 18}, {"OnlyKoTarget", 19}, {"NeedTarget", 20}, {"OutOfMap", 21}, {"Stun", 22},
    {"Root", 23}, {"CantReachTarget", 24}, {"OneAtTime", 25}, {"MaxQueuedReach", 26}, {"CantSaveOnFight", 27},
    {"SaveSucess", 28}, {"SkillConditionsFail", 29}, {"TargetImmun", 30}, {"GroundSkill", 31},
    {"TargetAgonyOrDead", 32}, {"CantUseSkillOnFight", 33}, {"EventFailCharmed", 34}, {"EventFailSleep", 35},
    {"EventFailReversed", 36}, {"EventFailFear", 37}, {"EventFailProvocked", 38},
};
// The values have gaps (nothing is named between Hit = 1 and ActionFailed = 5), so they cannot be
// used as a dense index range.
const EnumEntry EVENTS[] = {
    {"Hit", 1}, {"ActionFailed", 5}, {"ChestAction", 6}, {"TakeDamage", 14}, {"AgonyTest", 17},
    {"AgonyEnd", 19}, {"Death", 23}, {"Command", 25}, {"Provocation", 29}, {"Achievement", 35},
};
const EnumEntry EASE_MODES[] = {{"EaseIn", 0}, {"EaseOut", 1}, {"EaseInOut", 2}};
const EnumEntry UNIT_TYPES[] = {{"EMartial", 1}, {"EMagic", 2}, {"EDivine", 3}};
const EnumEntry CHARACTERISTICS[] = {
    {"EForceCharac", 2}, {"EConstitutionCharac", 3}, {"EAgilityCharac", 4},
    {"EVivacityCharac", 5}, {"EIntelligenceCharac", 6}, {"EWisdomCharac", 7},
};
const EnumEntry KEYS[] = {
    {"Attack", 0}, {"PickUp", 1}, {"Skill1", 2}, {"Skill2", 3}, {"Skill3", 4}, {"Skill4", 5}, {"Skill5", 6},
    {"Skill6", 7}, {"Pause", 8}, {"StopAction", 9}, {"Move", 10}, {"SwapWeaponSlot", 11},
    {"SelectAllUnits", 12}, {"MiniMap", 13}, {"UnitSheet", 14}, {"PosMode", 15}, {"CharacWindow", 16},
    {"CameraUp", 17}, {"CameraDown", 18}, {"CameraLeft", 19}, {"CameraRight", 20}, {"SelectUnit1", 21},
    {"SelectUnit2", 22}, {"SelectUnit3", 23}, {"SelectUnit4", 24}, {"SuppActionList", 25},
    {"ChangeActionListMode", 26},
};
// Pairs the global name that scripts see with its entries. A new enumeration needs both an array
// above and a row here, since Register and EnumTables work from this list alone.
const EnumTable TABLES[] = {
    {"EFailedAction", FAILED_ACTIONS}, {"Event", EVENTS},
    {"EaseMode", EASE_MODES},          {"EUnitType", UNIT_TYPES},
    {"CharacType", CHARACTERISTICS},   {"KeyToBind", KEYS},
};

// Stored in the achievement event as its kind, where it tells a receiver which one of the event's
// entry fields was filled.
enum AchievementKind : std::int32_t
{
    ACHIEVEMENT_UNIT = 0,
    ACHIEVEMENT_CHAPTER = 1,
    ACHIEVEMENT_IMAGE = 2,
    ACHIEVEMENT_CHALLENGE_MAP = 3,
};

// Null when there is no script manager. The pointer refers to the manager's own object, so callers
// use it within the call and do not keep it.
const ScriptServices* Services()
{
    const CLuaManager* manager = GetLuaManager();
    return manager != nullptr ? &manager->GetServices() : nullptr;
}

// Folds "no manager" and "no sheet manager" into one null, so that the finders need a single test.
CDataSheetManager* Sheets()
{
    const ScriptServices* services = Services();
    return services != nullptr ? services->sheets : nullptr;
}

// An index past the top of the stack has the type LUA_TNONE and so fails too, which makes this
// usable on a missing argument.
bool IsStringOrNumber(lua_State* state, int index)
{
    const int type = lua_type(state, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// Pieces go out verbatim: script texts never become a format.
void WritePiece(const char* text)
{
    LuaLog("%s", text);
    OutputDebugLocked(text);
}

// The argument count is taken before tostring is pushed, so the arguments stay at 1..count and the
// function sits at count + 1. Each turn pushes a copy of both, calls, and pops the one result,
// which brings the stack back to that shape. For example, print(1, "a") writes "1", a tab, "a" and
// a line end; DebugLog leaves out the line end.
int WriteArguments(lua_State* state, bool lineEnd)
{
    const int count = lua_gettop(state);
    lua_getglobal(state, "tostring");
    for (int i = 1; i <= count; ++i)
    {
        lua_pushvalue(state, -1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        const char* text = lua_tostring(state, -1);
        // A script may have replaced the global tostring, so its result is not certain to be text.
        // The error leaves the function at once; pieces already written stay written.
        if (text == nullptr)
            return luaL_error(state, "'tostring' must return a string to 'print'");
        if (i > 1)
            WritePiece("\t");
        WritePiece(text);
        // The text belongs to Lua and is sure to live only while its value is on the stack, so the
        // pop has to follow the write.
        lua_pop(state, 1);
    }
    if (lineEnd)
        WritePiece("\n");
    return 0;
}

int Print(lua_State* state)
{
    return WriteArguments(state, true);
}

int DebugLog(lua_State* state)
{
    return WriteArguments(state, false);
}

// Returns no value, unlike the standard require: a script that assigns the result gets nil and has
// to reach the loaded code through globals.
int Require(lua_State* state)
{
    const int count = lua_gettop(state);
    CLuaManager* manager = GetLuaManager();
    if ((count != 1 && count != 2) || !IsStringOrNumber(state, 1) || manager == nullptr)
        return 0;
    // Only the boolean true forces; a 1 or a "true" as second argument counts as not forced.
    const bool force = count == 2 && lua_isboolean(state, 2) && lua_toboolean(state, 2) != 0;
    manager->LoadFile(lua_tostring(state, 1), force);
    return 0;
}

int Save(lua_State* state)
{
    const ScriptServices* services = Services();
    if (lua_gettop(state) != 1 || !IsStringOrNumber(state, 1) || services == nullptr || services->saves == nullptr)
        return 0;
    // Stays null outside a battle, or when the local warband or its sheet is missing; the save is
    // still requested, without a warband record name.
    const char* warbandRecord = nullptr;
    const CActorBattle* battle = GetCurrentBattle();
    const CActorWarband* warband = battle != nullptr ? battle->GetLocalWarband() : nullptr;
    if (warband != nullptr && warband->GetSheet() != nullptr)
        warbandRecord = warband->GetSheet()->GetName();
    services->saves->Save(lua_tostring(state, 1), warbandRecord);
    return 0;
}

int Load(lua_State* state)
{
    const ScriptServices* services = Services();
    if (lua_gettop(state) != 1 || !IsStringOrNumber(state, 1) || services == nullptr || services->saves == nullptr)
        return 0;
    services->saves->LoadGame(lua_tostring(state, 1));
    return 0;
}

// Pairs with PopCamFar, which must be called with no arguments at all: PopCamFar(1) does nothing
// and leaves the pushed distance in place.
int PushCamFar(lua_State* state)
{
    const ScriptServices* services = Services();
    if (lua_gettop(state) == 1 && lua_isnumber(state, 1) && services != nullptr && services->camera != nullptr)
        services->camera->PushFarDistance(static_cast<float>(lua_tonumber(state, 1)));
    return 0;
}

int PopCamFar(lua_State* state)
{
    const ScriptServices* services = Services();
    if (lua_gettop(state) == 0 && services != nullptr && services->camera != nullptr)
        services->camera->PopFarDistance();
    return 0;
}

int ChangeDifficulty(lua_State* state)
{
    CActorBattle* battle = GetCurrentBattle();
    if (lua_gettop(state) != 1 || !lua_isnumber(state, 1) || battle == nullptr)
        return 0;
    const std::int32_t difficulty = ScriptNumbers::ToTruncatedInteger(state, 1);
    // The range is tested on the converted integer, not on the script's own number. Anything
    // outside 0 to 2 leaves the battle's difficulty as it was.
    if (difficulty >= 0 && difficulty <= 2)
        battle->SetDifficulty(difficulty);
    return 0;
}

int RequestBattle(lua_State*)
{
    const ScriptServices* services = Services();
    // The callback is optional and is tested before the call, as in SetGamma and Cheat; without it
    // the script call has no effect.
    if (services != nullptr && services->requestBattleStart)
        services->requestBattleStart();
    return 0;
}

// Posting the quit message returns at once, so the calling script runs on; the program ends when
// its message loop reads the message.
int QuitGame(lua_State*)
{
    ::Win32::PostQuitMessage(0);
    return 0;
}

int SetGamma(lua_State* state)
{
    const ScriptServices* services = Services();
    if (lua_gettop(state) == 1 && lua_isnumber(state, 1) && services != nullptr && services->setGamma)
        services->setGamma(static_cast<float>(lua_tonumber(state, 1)));
    return 0;
}

int Cheat(lua_State*)
{
    const ScriptServices* services = Services();
    if (services != nullptr && services->setCheat)
        services->setCheat();
    return 0;
}

// Outside a battle no value is returned, which a script reads as nil and can tell apart from
// difficulty 0.
int GetDifficulty(lua_State* state)
{
    const CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr)
        return 0;
    lua_pushnumber(state, battle->GetDifficulty());
    return 1;
}

// Without a save service the changed flags remain in memory only.
void WriteCodex()
{
    const ScriptServices* services = Services();
    if (services != nullptr && services->saves != nullptr)
        services->saves->SaveCodex();
}

// Fills just the one entry field that belongs to the kind, so a new kind needs its own case or its
// event goes out without a text. The event is handed over by Dispatch and must not be touched
// afterwards.
void PostAchievement(AchievementKind kind, const char* entry)
{
    auto* event = new CEventAchievement;
    event->m_kind = kind;
    switch (kind)
    {
    case ACHIEVEMENT_UNIT:
        event->m_unitEntry = entry;
        break;
    case ACHIEVEMENT_CHAPTER:
        event->m_chapterEntry = entry;
        break;
    case ACHIEVEMENT_IMAGE:
        event->m_imageEntry = entry;
        break;
    case ACHIEVEMENT_CHALLENGE_MAP:
        event->m_challengeEntry = entry;
        break;
    }
    event->Dispatch();  // the history takes the event
}

// Only a null text falls back to the record name; an empty one is returned as it is.
const char* TextOr(const TextKeyValue& text, const CDataSheet& record)
{
    return text.text != nullptr ? text.text : record.GetName();
}

// Two 1-based indices: the first numeric, the second passing lua_isnumber.
bool ReadTwoIndices(lua_State* state, std::int32_t& outFirst, std::int32_t& outSecond)
{
    if (lua_gettop(state) != 2 || !lua_isnumber(state, 1) || !lua_isnumber(state, 2))
        return false;
    outFirst = ScriptNumbers::ToNearestInteger(state, 1);
    outSecond = ScriptNumbers::ToNearestInteger(state, 2);
    // Only the lower bound can be checked here; each finder compares with the size of its own
    // list.
    return outFirst >= 1 && outSecond >= 1;
}

// One 1-based index, converted without a type test (a non-number reads as 0, which is refused).
bool ReadOneIndex(lua_State* state, std::int32_t& outIndex)
{
    if (lua_gettop(state) != 1)
        return false;
    outIndex = ScriptNumbers::ToNearestInteger(state, 1);
    return outIndex >= 1;
}

// The flag pair of a codex entry, with the text its achievement names.
struct CodexFlags
{
    // Points into the codex record itself, so writing through it changes the record. Null, the
    // default, means that no entry was found.
    bool* isNew = nullptr;
    bool* unlocked = nullptr;
    const char* entry = nullptr;
};

CodexFlags FindChapter(lua_State* state)
{
    std::int32_t faction = 0;
    std::int32_t chapter = 0;
    CDataSheetManager* sheets = Sheets();
    DataSheet_CodexListChapter* list = sheets != nullptr ? sheets->GetCodexChapterList() : nullptr;
    // The order matters: the indices are read before the faction is compared with the list size.
    // As they are at least 1 by then, the unsigned casts cannot wrap.
    if (list == nullptr || !ReadTwoIndices(state, faction, chapter) ||
        static_cast<std::uint32_t>(faction) > list->m_chapters.Num())
        return {};
    DataSheet_CodexChapter& factionChapters = list->m_chapters.At(faction - 1);
    if (static_cast<std::uint32_t>(chapter) > factionChapters.m_subChapters.Num())
        return {};
    // Faction 2, chapter 3 leads to At(1) and then At(2). The record is bound by reference because
    // the addresses of its flags are returned; a local copy would leave them dangling.
    DataSheet_CodexSubChapter& record = factionChapters.m_subChapters.At(chapter - 1);
    return {&record.m_new, &record.m_enable, TextOr(record.m_title, record)};
}

CodexFlags FindImage(lua_State* state)
{
    std::int32_t index = 0;
    CDataSheetManager* sheets = Sheets();
    DataSheet_CodexGallery* gallery = sheets != nullptr ? sheets->GetCodexGallery() : nullptr;
    if (gallery == nullptr || !ReadOneIndex(state, index) || static_cast<std::uint32_t>(index) > gallery->m_images.Num())
        return {};
    DataSheet_CodexImage& record = gallery->m_images.At(index - 1);
    return {&record.m_new, &record.m_enable, TextOr(record.m_text, record)};
}

CodexFlags FindCodexUnit(lua_State* state)
{
    std::int32_t faction = 0;
    std::int32_t unit = 0;
    CDataSheetManager* sheets = Sheets();
    DataSheet_CodexListFaction* list = sheets != nullptr ? sheets->GetCodexFactionList() : nullptr;
    if (list == nullptr || !ReadTwoIndices(state, faction, unit) ||
        static_cast<std::uint32_t>(faction) > list->m_factions.Num())
        return {};
    DataSheet_CodexFaction& factionUnits = list->m_factions.At(faction - 1);
    if (static_cast<std::uint32_t>(unit) > factionUnits.m_units.Count())
        return {};
    DataSheet_CodexUnit* record = factionUnits.m_units.At(unit - 1);
    // The unit list holds pointers, unlike the chapter and image lists, so a slot within range can
    // still be empty.
    if (record == nullptr)
        return {};
    // Names the linked unit record when there is one, else the codex entry's own record.
    const char* entry = record->m_unit != nullptr ? record->m_unit->GetName() : record->GetName();
    return {&record->m_new, &record->m_enable, entry};
}

// A failed lookup and an already unlocked entry both end here quietly, so repeating an unlock
// neither saves again nor posts a second achievement. The flag is set before WriteCodex so that
// the save sees the new value.
int Unlock(const CodexFlags& flags, AchievementKind kind)
{
    if (flags.unlocked == nullptr || *flags.unlocked)
        return 0;
    *flags.unlocked = true;
    WriteCodex();
    PostAchievement(kind, flags.entry);
    return 0;
}

// Does not look at the unlocked flag, so a locked entry can be marked as well. An entry already
// read causes no further save.
int MarkAsRead(const CodexFlags& flags)
{
    if (flags.isNew == nullptr || !*flags.isNew)
        return 0;
    *flags.isNew = false;
    WriteCodex();
    return 0;
}

int UnlockCodexChapter(lua_State* state)
{
    // The kind must match the finder, since it decides which event field carries the entry's text;
    // the image and unit versions follow the same pattern.
    return Unlock(FindChapter(state), ACHIEVEMENT_CHAPTER);
}

int CodexChapterAsRead(lua_State* state)
{
    return MarkAsRead(FindChapter(state));
}

int UnlockCodexImage(lua_State* state)
{
    return Unlock(FindImage(state), ACHIEVEMENT_IMAGE);
}

int CodexImageAsRead(lua_State* state)
{
    return MarkAsRead(FindImage(state));
}

int UnlockCodexUnit(lua_State* state)
{
    return Unlock(FindCodexUnit(state), ACHIEVEMENT_UNIT);
}

int CodexUnitAsRead(lua_State* state)
{
    return MarkAsRead(FindCodexUnit(state));
}

// Unlike the codex unlocks, this one posts its event on every valid call.
int UnlockChallengeMap(lua_State* state)
{
    CDataSheetManager* sheets = Sheets();
    MapList* maps = sheets != nullptr ? sheets->GetDataSheet<MapList>(SaveGameRecords::CHALLENGE_MAP_LIST) : nullptr;
    if (maps == nullptr || lua_gettop(state) != 1 || !lua_isnumber(state, 1))
        return 0;
    const std::int32_t index = ScriptNumbers::ToNearestInteger(state, 1);
    // The first test is needed for 0, which would pass the unsigned comparison and lead to At(-1).
    if (index < 1 || static_cast<std::uint32_t>(index) > maps->m_maps.Count())
        return 0;
    DataSheet_Map* map = maps->m_maps.At(index - 1);
    if (map == nullptr)
        return 0;
    map->m_unlocked = true;
    // The map's flag goes out through the codex save as well, so it must be set before this call.
    WriteCodex();
    PostAchievement(ACHIEVEMENT_CHALLENGE_MAP, map->GetName());
    return 0;
}

// The names on the left are the script interface and need not match the C++ ones: RequestBattle is
// "RB" and Cheat is "cheat".
const luaL_Reg GLOBALS[] = {
    {"print", &Print},
    {"DebugLog", &DebugLog},
    {"require", &Require},
    {"Save", &Save},
    {"Load", &Load},
    {"PushCamFar", &PushCamFar},
    {"PopCamFar", &PopCamFar},
    {"ChangeDifficulty", &ChangeDifficulty},
    {"RB", &RequestBattle},
    {"QuitGame", &QuitGame},
    {"SetGamma", &SetGamma},
    {"UnlockCodexChapter", &UnlockCodexChapter},
    {"cheat", &Cheat},
    {"CodexChapterAsRead", &CodexChapterAsRead},
    {"CodexImageAsRead", &CodexImageAsRead},
    {"UnlockCodexImage", &UnlockCodexImage},
    {"UnlockCodexUnit", &UnlockCodexUnit},
    {"CodexUnitAsRead", &CodexUnitAsRead},
    {"UnlockChallengeMap", &UnlockChallengeMap},
    {"GetDifficulty", &GetDifficulty},
};
}

// The span views static storage, so it stays valid for the whole run.
std::span<const EnumTable> EnumTables()
{
    return TABLES;
}

// Goes by the length of the span, so the list must not end in the null entry that Lua's own
// registration arrays use. Each setglobal pops the function just pushed, which leaves the stack
// unchanged.
void RegisterFunctions(lua_State* state, std::span<const luaL_Reg> functions)
{
    for (const luaL_Reg& function : functions)
    {
        lua_pushcfunction(state, function.func);
        lua_setglobal(state, function.name);
    }
}

// Setting a global overwrites it, so print and require replace the standard ones only if the Lua
// libraries were opened before; opened later, they would take the names back. A repeated call
// builds fresh constant tables and drops changes that scripts made to the old ones.
void Register(lua_State* state)
{
    RegisterFunctions(state, GLOBALS);
    for (const EnumTable& table : TABLES)
    {
        lua_newtable(state);
        for (const EnumEntry& entry : table.entries)
        {
            lua_pushnumber(state, entry.value);
            // The value lies on top of the table, hence -2. setfield pops the value and leaves the
            // table on top for the next entry and for the final setglobal, which pops it.
            lua_setfield(state, -2, entry.name);
        }
        lua_setglobal(state, table.name);
    }
}
}
