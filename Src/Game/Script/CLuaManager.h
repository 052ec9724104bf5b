#pragma once  // Src/Game/Script/CLuaManager.h
#include "Battle/IBattleScripts.h"
#include "Battle/KinematicSeams.h"
#include "Script/ScriptServices.h"

#include "Common/Containers/SortedKeyMap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct lua_State;
namespace Common
{
struct Dt;
}
namespace QelGui
{
class EventArgs;
}
namespace DataSheetSerializer
{
class ISerializer;
}
class CActorUnit;
class CLuaEventCallback;
class CLuaUnit;
class LuaErrorHandler;

// One argument of a screen's script hook: a number, a boolean, a unit's script object (nil for none or when it
// cannot be made) or a table of units' script objects at the keys 1, 2, ... The units are not owned.
struct HookArgument
{
    enum class Kind : std::uint8_t
    {
        Number,
        Bool,
        Unit,
        UnitTable
    };
    static HookArgument Number(double value) { return {Kind::Number, value, false, nullptr, {}}; }
    static HookArgument Bool(bool value) { return {Kind::Bool, 0.0, value, nullptr, {}}; }
    static HookArgument Unit(CActorUnit* unit) { return {Kind::Unit, 0.0, false, unit, {}}; }
    static HookArgument Units(std::span<CActorUnit* const> units) { return {Kind::UnitTable, 0.0, false, nullptr, units}; }

    Kind kind = Kind::Number;
    double number = 0.0;
    bool flag = false;
    CActorUnit* unit = nullptr;
    std::span<CActorUnit* const> units;
};

// How a hook's global is looked at before it is called.
enum class HookTest : std::uint8_t
{
    None,  // called whatever it is: a missing hook fails as a call of nil and is logged
    SkipNotFunction,  // not called (nothing logged) unless it is a function
    SkipNil  // not called (nothing logged) when it is nil
};

// One script file that ran successfully, and the modification time it had then.
struct ScriptCacheEntry
{
    static constexpr std::size_t PATH_SIZE = 128;
    char path[PATH_SIZE] = {};  // at most 127 characters
    std::int64_t modificationTime = 0;
};

// Owns the game's one Lua 5.1 state: builds it with its libraries, globals and script classes, runs script files
// (remembering those that ran unchanged), calls global functions by name, reads globals for the screens and runs
// the fixed-step tick of script timers and trigger areas. No script error leaves it: every error is written to the
// script log "Lua.log" in the user folder. Main thread only.
class CLuaManager final : public IBattleScripts, public IKinematicScripts
{
public:
    static constexpr std::int32_t NO_REFERENCE = -2;
    // The longest path the listing of AI scripts forms.
    static constexpr std::size_t MAX_AI_PATH = 260;
    static constexpr const char* AI_FOLDER = "Data/Script/AI/";

    // No state yet; opens the script log when none is open. Becomes the manager the bindings reach.
    explicit CLuaManager(ScriptServices services);
    // Release, then the log is closed.
    ~CLuaManager();
    CLuaManager(const CLuaManager&) = delete;
    CLuaManager& operator=(const CLuaManager&) = delete;

    // A new state: the libraries (base, coroutine, table, string, math, xml, debug), the global groups, the script
    // classes, the class library's two files, then the permanents tables of saved games: every value of a global
    // (and of an entry of "coroutine") to the hash of its name, and back. Problems are logged; the state exists
    // afterwards in any case.
    void Init();
    // Closes the state (every script object is collected, which deletes its game object) and empties the cache.
    void Release();

    // Runs the file unless it ran before unchanged and force is false (true then, nothing run). False, logged
    // "error Loading file '%s': %s\n", when it does not compile or run, or when the path is absolute or climbs out
    // of the game folder; such a file is not remembered. False without a state or a path.
    bool LoadFile(const char* path, bool force) override;
    // Runs every file of "Data/Script/AI/" whose name ends in ".lua", in name order, as LoadFile does.
    void LoadAIScripts() override;
    // Runs a script text (the console). Errors are logged and their text alone handed to the handler, which is
    // the current handler only during the call.
    bool LoadBuffer(const char* text, LuaErrorHandler* handler);
    // Calls the global without arguments. False without writing anything when it is nil; false, logged
    // "error exec method '%s': %s\n", when the call fails (a global that is not a function fails too).
    bool CallFunction(const char* name) override;
    // A screen's hook called inline: the global is fetched and tested, the arguments pushed, and it is called
    // with no results. A failure (a missing hook under HookTest::None included) writes the error text, a string or
    // a number or nothing, with errorFormat (one "%s", e.g. "OnClickGround error: %s\n") to the script log. True
    // when the hook ran without error; false when it was skipped, failed, or there is no state or name.
    bool CallHook(const char* name, const char* errorFormat, HookTest test, std::span<const HookArgument> arguments);
    // The field of the global table read raw (no metamethod runs), never raising. Int: a number or numeric string
    // truncated toward zero, 0 for anything else (the global no table included). Unit: the unit of a "Unit"
    // object, null for anything else.
    std::int32_t GetGlobalFieldInt(const char* table, const char* field);
    CActorUnit* GetGlobalFieldUnit(const char* table, const char* field);
    void ResetScripting() override;
    bool LoadState(std::span<const std::uint8_t> bytes) override;
    // Every live event callback and particle effect on the unit forgets it, so that none reads it or matches its
    // address again.
    void ForgetUnit(const CActorUnit* gone) override;

    // The live event callbacks, each listed while it exists.
    void AddEventCallback(CLuaEventCallback* callback);
    void RemoveEventCallback(CLuaEventCallback* callback);
    std::size_t GetEventCallbackCount() const { return m_eventCallbacks.size(); }

    // Writes the script state (the globals and what they reach) to the serializer, as one block once it is whole.
    // False, logged "error saving script state: %s\n", when something in it cannot be saved: nothing is written
    // then. True, writing nothing, without a state.
    bool Save(DataSheetSerializer::ISerializer& serializer);
    // Merges a saved script state into the live one: the saved globals are set, the others kept, and the saved
    // script objects restored. False (one log line) when the bytes are refused or without a state: nothing changed.
    // Empty bytes restore nothing.
    bool Load(const std::uint8_t* bytes, std::size_t count);

    // The readers set the out value only on success. Bool: a boolean. Int: a number or numeric string, rounded
    // to the nearest integer (halves to even); always true. Float: a number or numeric string. String: a string
    // or a number. GetSelectedUnitId: "swUnitSelected" truncated toward zero.
    bool GetGlobalBool(const char* name, bool& outValue);
    bool GetGlobalInt(const char* name, std::int32_t& outValue);
    bool GetGlobalFloat(const char* name, float& outValue);
    bool GetGlobalString(const char* name, std::string& outValue);
    bool GetSelectedUnitId(std::int32_t& outValue);
    // Sets the global to the boolean; false (nothing set) without a state or name, or when the globals refuse it.
    bool SetGlobalBool(const char* name, bool value);

    // The registry reference of the unit's "Unit" object, made on first use and kept for the life of the state;
    // -1 for no unit, no state or a failure (logged). With newTable false the table on top of the stack becomes
    // the object (only from inside a protected call).
    std::int32_t PushUnit(CActorUnit* unit, bool newTable);

    // A GUI callback's script function (registry reference) called in a protected call, with the character of
    // a pointer event as its one argument and none for other events; a failure is logged "Event callback error:
    // %s \n". Always true (handled).
    bool OnGuiEvent(QelGui::EventArgs& args, std::int32_t reference);

    // The fixed-step tick: the started timers (battle timers only while the battle fights), then, while it
    // fights, every trigger area.
    void Update(const Common::Dt& dt);

    lua_State* GetState() const { return m_state; }
    const ScriptServices& GetServices() const { return m_services; }
    std::uint32_t GetCacheCount() const { return m_cache.Count(); }

private:
    // Init's steps 2 to 4, inside a protected call.
    void OpenLibrariesAndBindings(lua_State* state);
    // Init's last steps: the permanents tables and their references, inside a protected call.
    void MakePermanentsTables(lua_State* state);
    void ClearCache();
    // CallHook's pushes, inside its protected call.
    void PushHookArgument(lua_State* state, const HookArgument& argument);
    void PushUnitObject(lua_State* state, CActorUnit* unit);
    // Pushes the global in a protected call and hands it to accept(state), whose truth is the result.
    template <typename Accept>
    bool ReadGlobal(const char* name, Accept&& accept);

    lua_State* m_state = nullptr;
    SortedKeyMap<ScriptCacheEntry*> m_cache;  // owned entries
    std::vector<CLuaEventCallback*> m_eventCallbacks;  // not owned, in the order they were made
    std::int32_t m_persistenceReference = NO_REFERENCE;
    std::int32_t m_restoreReference = NO_REFERENCE;
    ScriptServices m_services;
};

// The manager the bindings work with (the last one made and not yet destroyed), or none.
CLuaManager* GetLuaManager();

// The "Unit" object's wrapper at the stack index; raises the standard type error for "Unit" otherwise.
CLuaUnit* CheckLuaUnit(lua_State* state, int index);
// The same test without raising: null for a value that is no "Unit" object.
CLuaUnit* TestLuaUnit(lua_State* state, int index);

// printf-style into the script log, flushed; nothing when the log is not open. No prefix, time or line end.
void LuaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The script log's path while it is open, else empty.
std::string GetLuaLogPath();
