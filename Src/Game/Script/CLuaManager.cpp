/*
 * Owns the game's Lua state: builds it with libraries and bindings, runs files and text in it,
 * calls hooks, reads globals for the engine, saves and restores it, and steps timers and trigger
 * areas. The constructor opens only the log; Init makes the state, and without one the calls
 * return early. Files, buffers and hooks run under RunProtected or lua_pcall, so their errors end
 * as text in the log that LuaLog writes. Init also keeps two mirrored tables in the registry, one
 * for Save and one for Load, which let both agree on values stored by name. Log, panic handler and
 * current manager are file-scope state shared with the free functions.
 */
#include "Script/CLuaManager.h"

#include "Script/CLuaActivable.h"
#include "Script/CLuaDoor.h"
#include "Script/CLuaBaseObj.h"
#include "Script/CLuaEventCallback.h"
#include "Script/CLuaEventViews.h"
#include "Script/CLuaKinematic.h"
#include "Script/CLuaParticleEffect.h"
#include "Script/CLuaProp.h"
#include "Script/CLuaSound.h"
#include "Script/CLuaTimer.h"
#include "Script/CLuaTriggerArea.h"
#include "Script/CLuaUnit.h"
#include "Script/CLuaUnitSheet.h"
#include "Script/CoreGlobals.h"
#include "Script/GameplayGlobals.h"
#include "Script/LuaErrorHandler.h"
#include "Script/LuaProtected.h"
#include "Script/LuaXml.h"
#include "Script/MusicGlobals.h"
#include "Script/MenuGlobals.h"
#include "Script/ScriptFileAccess.h"
#include "Script/Luna.h"
#include "Script/ScriptNumbers.h"
#include "Script/ScriptStateStream.h"
#include "Script/ScriptUDim.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Crc32.h"
#include "Common/CrtRandom.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheetSerializer.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Unicode.h"
#include "QelGui/Core/EventArgs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// The longest log path, in UTF-16 characters, that the file calls of the original platform take.
constexpr std::size_t MAX_LOG_PATH = 260;

std::FILE* g_log = nullptr;
// Empty exactly while g_log is null: both are set and cleared together.
std::string g_logPath;
// Not owned, and read only by LuaPanic. LoadBuffer sets it for the length of its run; LoadFile
// clears it.
LuaErrorHandler* g_errorHandler = nullptr;
CLuaManager* g_manager = nullptr;

// The log is truncated only once this process holds it alone: a second game must not empty the first one's log.
void OpenScriptLog(const std::string& userFolder)
{
    // A log that is already open stays in use, whatever folder a later call names.
    if (g_log != nullptr || userFolder.empty())
        return;
    const std::string path = userFolder + "/Lua.log";
    // The limit counts UTF-16 units, not the bytes of the UTF-8 path: an accented letter may take
    // two bytes but one unit. A path of 259 units passes and one of 260 is refused, hence the "-
    // 1" in the message.
    if (::Win32::Utf8ToUtf16(path).size() >= MAX_LOG_PATH)
    {
        Common::DebugPrint("Script log not opened: %s is longer than %zu characters\n", path.c_str(),
                           MAX_LOG_PATH - 1);
        return;
    }
    // Mode "a+" opens without emptying the file. With "w" the contents would be gone before the
    // lock below could be tried.
    std::FILE* file = ::Win32::FileOpen(path, "a+");
    if (file == nullptr)
    {
        Common::DebugPrint("Script log not opened: %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking the start of the game. The order
    // of the two calls matters: the || leaves the file untouched when the lock is refused. After
    // the truncation, append mode writes from the start of the empty file.
    if (::flock(::fileno(file), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(::fileno(file), 0) != 0)
    {
        Common::DebugPrint("Script log not opened: %s is held by another game\n", path.c_str());
        std::fclose(file);
        return;
    }
    g_log = file;
    g_logPath = path;
}

void CloseScriptLog()
{
    if (g_log == nullptr)
        return;
    std::fclose(g_log);  // releases the lock
    g_log = nullptr;
    g_logPath.clear();
}

// An error raised outside any protected call; the interpreter ends the process when this returns.
int LuaPanic(lua_State* state)
{
    // The error value is on top of the stack here, and the text is used before anything pops it.
    const char* text = LuaErrorText(state);
    LuaLog("LUA ERROR:\n%s\n", text);
    if (g_errorHandler != nullptr)
        g_errorHandler->OnLuaError(text);
    return 0;
}

// The file's modification time in nanoseconds; false when its status cannot be read.
bool ReadModificationTime(const char* path, std::int64_t& outTime)
{
    struct stat status = {};
    // On failure outTime keeps the caller's value; LoadFile starts it at 0 and also looks at the
    // returned flag.
    if (::stat(::Win32::ResolvePath(path).c_str(), &status) != 0)
        return false;
    // The seconds are widened before the multiplication so that it is done in 64 bits: 5 s and 20
    // ns give 5000000020, already too large for 32 bits.
    outTime = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

// math.random and math.randomseed with the interpreter's own formulas over the Windows runtime's generator, so
// that scripts draw the same numbers on every machine.
int ScriptRandom(lua_State* state)
{
    // The remainder keeps r in [0, 1): a draw equal to CRT_RAND_MAX becomes 0 rather than 1, which
    // would push the results below past their upper bound. The draw comes before the arguments are
    // checked, so a call that then fails still advances the sequence.
    const double r = static_cast<double>(Common::CrtRand() % Common::CRT_RAND_MAX) /
                     static_cast<double>(Common::CRT_RAND_MAX);
    switch (lua_gettop(state))
    {
    case 0:
        lua_pushnumber(state, r);
        break;
    case 1:
    {
        const std::int32_t upper = ScriptNumbers::NearestInteger(luaL_checknumber(state, 1));
        luaL_argcheck(state, 1 <= upper, 1, "interval is empty");
        // With upper 6, r = 0.5 gives floor(3) + 1 = 4; r = 0 gives 1, and r just under 1 gives 6.
        lua_pushnumber(state, std::floor(r * upper) + 1);
        break;
    }
    case 2:
    {
        const std::int32_t lower = ScriptNumbers::NearestInteger(luaL_checknumber(state, 1));
        const std::int32_t upper = ScriptNumbers::NearestInteger(luaL_checknumber(state, 2));
        luaL_argcheck(state, lower <= upper, 2, "interval is empty");
        // Widening to double before the subtraction keeps a range such as -2000000000 to
        // 2000000000 from overflowing an int. With 3 and 5, r = 0.5 gives floor(0.5 * 3) + 3 = 4.
        lua_pushnumber(state, std::floor(r * (static_cast<double>(upper) - lower + 1)) + lower);
        break;
    }
    default:
        return luaL_error(state, "wrong number of arguments");
    }
    return 1;
}

int ScriptRandomSeed(lua_State* state)
{
    Common::CrtSrand(static_cast<std::uint32_t>(ScriptNumbers::NearestInteger(luaL_checknumber(state, 1))));
    return 0;
}

// Calls the opener as a Lua function with the library name as its argument and drops its results.
// lua_call lets an error through, so this belongs inside a protected call, as Init arranges.
void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// A constructor global, then the class.
template <typename T>
void RegisterClassWithConstructor(lua_State* state, lua_CFunction constructor)
{
    lua_pushcfunction(state, constructor);
    lua_setglobal(state, T::className);
    Luna<T>::Register(state);
}

// An entry of a walk copy: the pointer and the serial it had, so an object deleted during the walk, and one made
// since at the same address, are both told apart from the one copied.
template <typename T>
struct WalkEntry
{
    T* object;
    std::uint64_t serial;
};

// Takes the entries in list order. The serial has to be read now, while the object is known to be
// alive; StillListed compares it later.
template <typename T, typename List>
std::vector<WalkEntry<T>> CopyForWalk(const List& list)
{
    std::vector<WalkEntry<T>> copy;
    copy.reserve(list.Count());
    for (std::uint32_t i = 0; i < list.Count(); ++i)
        copy.push_back({list.At(i), list.At(i)->GetSerial()});
    return copy;
}

// The copied pointer may dangle, so it is only compared by address until the list is seen to hold
// it; only then is GetSerial called through it. A matching address with another serial means a new
// object in the old one's place, and the entry counts as gone.
template <typename T, typename List>
bool StillListed(const List& list, const WalkEntry<T>& entry)
{
    for (std::uint32_t i = 0; i < list.Count(); ++i)
    {
        if (list.At(i) == entry.object)
            return entry.object->GetSerial() == entry.serial;
    }
    return false;
}
}

// The text belongs to the Lua value on top of the stack, so callers must use it before popping
// that value. A number is turned into a string in place; a table, nil or boolean gives the fixed
// text.
const char* LuaErrorText(lua_State* state)
{
    const char* text = lua_tostring(state, -1);
    return text != nullptr ? text : "(error object is not a string)";
}

void LuaLog(const char* format, ...)
{
    if (g_log == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(g_log, format, arguments);
    va_end(arguments);
    // Flushed after each message, so the text has left the process's buffer even if the game dies
    // right after it.
    std::fflush(g_log);
}

std::string GetLuaLogPath()
{
    return g_logPath;
}

CLuaManager* GetLuaManager()
{
    return g_manager;
}

CLuaUnit* CheckLuaUnit(lua_State* state, int index)
{
    return Luna<CLuaUnit>::check(state, index);
}

CLuaUnit* TestLuaUnit(lua_State* state, int index)
{
    return Luna<CLuaUnit>::test(state, index);
}

CLuaManager::CLuaManager(ScriptServices services) : m_services(std::move(services))
{
    // Reads m_services, not the parameter, which has been moved from by now.
    OpenScriptLog(m_services.userFolder);
    g_manager = this;
}

CLuaManager::~CLuaManager()
{
    // The state goes before the log is closed, so that whatever finalizers log during Release
    // still reaches the file.
    Release();
    CloseScriptLog();
    // A manager made later has taken over g_manager, and the end of this one must not clear it.
    if (g_manager == this)
        g_manager = nullptr;
}

// The order is fixed: libraries and bindings first, then the two class scripts that build on them,
// and the permanents tables last, so that the globals those scripts define are in the tables too.
// A failed step is logged and the next one still runs.
void CLuaManager::Init()
{
    if (m_state != nullptr)
        Release();
    // Numbers of the previous state's registry would name other values in the new one.
    m_persistenceReference = NO_REFERENCE;
    m_restoreReference = NO_REFERENCE;
    m_state = luaL_newstate();
    if (m_state == nullptr)
    {
        LuaLog("error Init: the script state cannot be made\n");
        return;
    }
    lua_atpanic(m_state, &LuaPanic);
    std::string error;
    if (!RunProtected(m_state, [this](lua_State* state) { OpenLibrariesAndBindings(state); }, &error))
        LuaLog("error Init: %s\n", error.c_str());
    lua_settop(m_state, 0);
    // Release has emptied the cache, so even without force these files run in the new state.
    LoadFile("Data/Script/MiddleClass/middleclass.lua", false);
    LoadFile("Data/Script/MiddleClass/Stateful.lua", false);
    lua_settop(m_state, 0);
    if (!RunProtected(m_state, [this](lua_State* state) { MakePermanentsTables(state); }, &error))
        LuaLog("error Init: %s\n", error.c_str());
}

namespace
{
// persistence[value] = the hash of the key's text after the prefix, for every entry of the table at the index
// whose key is a string or a number. A library's functions take their qualified names ("coroutine.yield"), so that
// none shares the key of a global of its short name.
void AddPermanents(lua_State* state, int persistence, int table, const std::string& prefix = "")
{
    // Both table arguments must be absolute or pseudo-indices: the pushes below move the top, so a
    // relative index would come to name another slot. The nil starts the lua_next walk.
    lua_pushnil(state);
    while (lua_next(state, table) != 0)
    {
        const int keyType = lua_type(state, -2);
        // NaN cannot be a key; nil is never a value.
        const bool nan = lua_type(state, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(state, -1));
        if ((keyType == LUA_TSTRING || keyType == LUA_TNUMBER) && !nan)
        {
            lua_pushvalue(state, -2);  // a copy: lua_tostring turns a number key into a string
            // The hash is stored as a Lua number, which holds a 32-bit integer exactly. When two
            // names share one value, they share one entry, and the name visited last supplies its
            // key.
            const std::int32_t key = ScriptStateStream::GlobalNameKey((prefix + lua_tostring(state, -1)).c_str());
            lua_pop(state, 1);
            lua_pushvalue(state, -1);
            lua_pushnumber(state, key);
            lua_rawset(state, persistence);
        }
        // Drops the value and leaves the key, which lua_next needs to find the next entry.
        lua_pop(state, 1);
    }
}
}

// Builds persistence (value to key) for Save and its mirror, restore (key to value), for Load. If
// "print" hashed to 7, the first would hold print -> 7 and the second 7 -> print. Both must come
// from the same walk, or a loaded key would name something else.
void CLuaManager::MakePermanentsTables(lua_State* state)
{
    lua_newtable(state);
    const int persistence = lua_gettop(state);
    AddPermanents(state, persistence, LUA_GLOBALSINDEX);
    lua_getglobal(state, LUA_COLIBNAME);
    if (lua_istable(state, -1))
        AddPermanents(state, persistence, lua_gettop(state), LUA_COLIBNAME ".");
    lua_pop(state, 1);
    // The globals are written by content.
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    // The globals table is itself a global, "_G", so the walk above entered it. Assigning nil
    // takes it out again; left in, it would be stored as a mere key and the script's variables
    // would be lost from the save.
    lua_pushnil(state);
    lua_rawset(state, persistence);

    lua_newtable(state);
    const int restore = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, persistence) != 0)
    {
        // Copies the object above its number, so that rawset reads the number as key and the
        // object as value. It pops both and leaves the object as the key for lua_next.
        lua_pushvalue(state, -2);
        lua_rawset(state, restore);
    }
    // luaL_ref pops the top of the stack, so restore, pushed last, is referenced first. Swapping
    // these two lines would swap the tables between Save and Load.
    m_restoreReference = luaL_ref(state, LUA_REGISTRYINDEX);
    m_persistenceReference = luaL_ref(state, LUA_REGISTRYINDEX);
}

void CLuaManager::OpenLibrariesAndBindings(lua_State* state)
{
    OpenLibrary(state, luaopen_base, "");  // with coroutine
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    // Must follow luaopen_math, which fills the table with its own random and randomseed; these
    // two replace them.
    lua_getglobal(state, LUA_MATHLIBNAME);
    lua_pushcfunction(state, &ScriptRandom);
    lua_setfield(state, -2, "random");
    lua_pushcfunction(state, &ScriptRandomSeed);
    lua_setfield(state, -2, "randomseed");
    lua_pop(state, 1);
    OpenLibrary(state, &LuaXml::Open, LuaXml::LIBRARY_NAME);
    OpenLibrary(state, luaopen_debug, LUA_DBLIBNAME);
    lua_settop(state, 0);

    CLuaEventCallback::RegisterGlobals(state);
    GameplayGlobals::Register(state);
    MenuGlobals::Register(state);
    CoreGlobals::Register(state);
    // The lobby bindings are optional: an empty function object would throw if called.
    if (m_services.registerLobbyFunctions)
        m_services.registerLobbyFunctions(state);

    RegisterClassWithConstructor<CLuaActivable>(state, &CLuaActivable::Construct);
    RegisterClassWithConstructor<CLuaTimer>(state, &CLuaTimer::Construct);
    RegisterClassWithConstructor<CLuaTriggerArea>(state, &CLuaTriggerArea::Construct);
    RegisterClassWithConstructor<CLuaKinematic>(state, &CLuaKinematic::Construct);
    Luna<CLuaUnit>::Register(state);
    Luna<CLuaDoor>::Register(state);
    Luna<CLuaProp>::Register(state);
    Luna<CLuaEventCallback>::Register(state);
    Luna<CLuaParticleEffect>::Register(state);
    RegisterClassWithConstructor<CLuaSound>(state, &CLuaSound::Construct);
    MusicGlobals::Register(state);
    RegisterUDimClasses(state);
    RegisterGuiObjectClasses(state);
    RegisterClassWithConstructor<CLuaUnitSheet>(state, &CLuaUnitSheet::Construct);
    RegisterEventViewClasses(state);
}

// The cache holds raw pointers to entries that LoadFile made with new, so they are deleted here
// before the map forgets them. With the map empty, each file runs again on its next LoadFile.
void CLuaManager::ClearCache()
{
    for (const auto& pair : m_cache.Pairs())
        delete pair.m_value;
    m_cache.Clear();
}

// Can be called repeatedly: without a state only the cache is cleared. What needs a live state,
// the registry reference and the scripts of GUI objects, is released before lua_close, and m_state
// is nulled last.
void CLuaManager::Release()
{
    if (m_state != nullptr && m_persistenceReference >= 0)
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_persistenceReference);
    ClearCache();
    if (m_state == nullptr)
        return;
    ReleaseGuiObjectScripts(m_state);
    // A full collection while the state is whole. An error raised by a finalizer stops at the
    // protected call instead of reaching LuaPanic.
    RunProtected(m_state, [](lua_State* state) { lua_gc(state, LUA_GCCOLLECT, 0); });
    lua_close(m_state);
    m_state = nullptr;
}

// Calls the function held in the registry under the reference. Pointer events pass their character
// as the only argument, other events pass none. An error in the callback, or a reference to
// something that cannot be called, is logged, and the result is true in every case.
bool CLuaManager::OnGuiEvent(QelGui::EventArgs& args, std::int32_t reference)
{
    if (m_state == nullptr)
        return true;
    const auto* pointer = dynamic_cast<const QelGui::PointerEventArgs*>(&args);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, reference);
    int arguments = 0;
    if (pointer != nullptr)
    {
        lua_pushnumber(m_state, pointer->m_character);
        arguments = 1;
    }
    if (lua_pcall(m_state, arguments, 0, 0) != 0)
    {
        LuaLog("Event callback error: %s \n", LuaErrorText(m_state));
        lua_pop(m_state, 1);
    }
    return true;
}

void CLuaManager::ResetScripting()
{
    Release();
    Init();
}

// The stream is made whole in memory first: a save whose script state fails part-way writes nothing.
bool CLuaManager::Save(DataSheetSerializer::ISerializer& serializer)
{
    // Nothing to store is a success: no bytes are written, and Load in turn accepts a count of 0.
    if (m_state == nullptr)
        return true;
    std::vector<std::uint8_t> bytes;
    std::string error;
    const bool written = RunProtected(
        m_state,
        [this, &bytes](lua_State* state)
        {
            // The permanents table goes below the globals table on the stack that Write receives.
            // If Init failed to make it, an empty table stands in and no value is stored by key.
            if (m_persistenceReference >= 0)
                lua_rawgeti(state, LUA_REGISTRYINDEX, m_persistenceReference);
            else
                lua_newtable(state);
            lua_pushvalue(state, LUA_GLOBALSINDEX);
            ScriptStateStream::Write(state, bytes);
        },
        &error);
    if (!written)
    {
        LuaLog("error saving script state: %s\n", error.c_str());
        return false;
    }
    // SerializeBytes takes a 32-bit count; a larger size would turn into a wrong one in the cast.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    {
        LuaLog("error saving script state: %zu bytes\n", bytes.size());
        return false;
    }
    if (!bytes.empty())
        serializer.SerializeBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return !serializer.HasFailed();
}

bool CLuaManager::Load(const std::uint8_t* bytes, std::size_t count)
{
    // Tested before the state and the pointer, so an empty span, whose data may be null, succeeds.
    if (count == 0)
        return true;
    if (m_state == nullptr || bytes == nullptr)
    {
        LuaLog("error loading script state: no script state\n");
        return false;
    }
    bool read = false;
    std::string error;
    const bool ran = RunProtected(
        m_state,
        [this, bytes, count, &read](lua_State* state)
        {
            if (m_restoreReference >= 0)
                lua_rawgeti(state, LUA_REGISTRYINDEX, m_restoreReference);
            else
                lua_newtable(state);
            read = ScriptStateStream::Read(state, std::span<const std::uint8_t>(bytes, count));
        },
        &error);
    lua_gc(m_state, LUA_GCRESTART, 0);  // an error inside the read leaves the collector stopped
    if (!ran)
        LuaLog("error loading script state: %s\n", error.c_str());
    // Two separate failures: ran is false when an error was raised, read is false when the reader
    // itself refused the data.
    return ran && read;
}

bool CLuaManager::LoadState(std::span<const std::uint8_t> bytes)
{
    return Load(bytes.data(), bytes.size());
}

void CLuaManager::ForgetUnit(const CActorUnit* gone)
{
    // Walks the live vector, so ForgetUnit of a callback must not lead to AddEventCallback or
    // RemoveEventCallback, which would invalidate the iteration.
    for (CLuaEventCallback* callback : m_eventCallbacks)
        callback->ForgetUnit(gone);
    CLuaParticleEffect::ForgetUnit(gone);
}

// The pointer is stored without ownership or a check for duplicates. RemoveEventCallback erases
// each copy of it and accepts one that is not listed.
void CLuaManager::AddEventCallback(CLuaEventCallback* callback)
{
    m_eventCallbacks.push_back(callback);
}

void CLuaManager::RemoveEventCallback(CLuaEventCallback* callback)
{
    std::erase(m_eventCallbacks, callback);
}

// Runs a file unless the cache shows that this version has already run; force skips that test.
// True means run now or earlier, false means a bad argument, no state, or an error that was
// logged. A first load that fails adds no cache entry, so the next call tries again.
bool CLuaManager::LoadFile(const char* path, bool force)
{
    if (path == nullptr || path[0] == '\0' || m_state == nullptr)
        return false;
    const std::uint32_t key = Common::HashString(path);
    std::int64_t modificationTime = 0;
    // The time is taken before the contents are read. If the file changes in between, the older
    // time is remembered and the next call sees a difference and loads it again.
    const bool statusRead = ReadModificationTime(path, modificationTime);
    if (!force && statusRead)
    {
        ScriptCacheEntry* const* entry = m_cache.Find(key);
        // Tests for equality, not for a newer time, so a file replaced by an older copy runs again
        // too.
        if (entry != nullptr && (*entry)->modificationTime == modificationTime)
            return true;
    }

    g_errorHandler = nullptr;
    if (ScriptFileAccess::IsOutsideGameFolder(path))
    {
        LuaLog("error Loading file '%s': %s\n", path, "path leaves the game folder");
        return false;
    }
    std::string bytes;
    std::string error;
    if (!ScriptFileAccess::ReadWhole(path, 0, bytes, error))
    {
        LuaLog("error Loading file '%s': %s\n", path, error.c_str());
        return false;
    }
    // The leading "@" tells Lua that the chunk name is a file name, so messages read as path and
    // line instead of quoting the source.
    const std::string chunkName = std::string("@") + path;
    // Either failure leaves exactly one error value on the stack, so one branch can report and pop
    // it for both.
    if (luaL_loadbuffer(m_state, bytes.data(), bytes.size(), chunkName.c_str()) != 0 ||
        lua_pcall(m_state, 0, 0, 0) != 0)
    {
        LuaLog("error Loading file '%s': %s\n", path, LuaErrorText(m_state));
        lua_pop(m_state, 1);
        return false;
    }
    // Looked up again: the script may have run other files (require), which insert into the cache.
    ScriptCacheEntry* const* found = m_cache.Find(key);
    ScriptCacheEntry* entry = found != nullptr ? *found : nullptr;
    if (entry == nullptr)
    {
        entry = new ScriptCacheEntry;
        // Cut to the size of the field if need be; lookups go by the hash key, so this does not
        // affect them.
        std::snprintf(entry->path, sizeof(entry->path), "%s", path);
        m_cache.Set(key, entry);
    }
    entry->modificationTime = modificationTime;
    return true;
}

// Runs the scripts of the AI folder in sorted name order, because readdir promises no order and
// later scripts may depend on earlier ones. A script that fails is logged by LoadFile and the rest
// still run.
void CLuaManager::LoadAIScripts()
{
    const std::string folder = ::Win32::ResolvePath(AI_FOLDER);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
    {
        std::perror("Couldn't open the directory");
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        names.emplace_back(entry->d_name);
    ::closedir(listing);
    std::sort(names.begin(), names.end());  // byte order, as the original platform lists
    for (const std::string& name : names)
    {
        // The first ".lua" must also be the end of the name. "a.lua" has it at 1, and 1 + 4 equals
        // the length 5; "a.lua.bak" and "a.lua.lua" also have it at 1 but are longer, so they are
        // skipped. The match is case-sensitive.
        const std::size_t suffix = name.find(".lua");
        if (suffix == std::string::npos || suffix + 4 != name.size())
            continue;
        const std::string path = AI_FOLDER + name;
        if (path.size() > MAX_AI_PATH)
        {
            LuaLog("AI script skipped: the path of '%s' passes %zu characters\n", name.c_str(), MAX_AI_PATH);
            continue;
        }
        LoadFile(path.c_str(), false);
    }
}

// Runs text as a chunk, with the text itself as the chunk name. Nothing is cached, so the same
// text runs on each call. Errors go to the log and, when given, to the handler.
bool CLuaManager::LoadBuffer(const char* text, LuaErrorHandler* handler)
{
    if (text == nullptr || m_state == nullptr)
        return false;
    g_errorHandler = handler;
    const char* format = nullptr;
    if (luaL_loadbuffer(m_state, text, std::strlen(text), text) != 0)
        format = "error Loading buffer '%s': %s\n";
    else if (lua_pcall(m_state, 0, 0, 0) != 0)
        format = "error Loading Buffer '%s': %s\n";
    if (format != nullptr)
    {
        const char* error = LuaErrorText(m_state);
        LuaLog(format, text, error);
        // The handler must be called before the pop below, as the error text lives in the value on
        // the stack.
        if (handler != nullptr)
            handler->OnLuaError(error);
        lua_pop(m_state, 1);
    }
    // The handler is the caller's and may not outlive this call, so a later panic must not find
    // it.
    g_errorHandler = nullptr;
    return format == nullptr;
}

// True only if the global existed and ran without error. A nil global gives false without a log
// line; a value that cannot be called raises and is logged. Results of the function are dropped.
bool CLuaManager::CallFunction(const char* name)
{
    if (name == nullptr || m_state == nullptr)
        return false;
    bool defined = false;
    std::string error;
    const bool ran = RunProtected(
        m_state,
        [name, &defined](lua_State* state)
        {
            lua_getglobal(state, name);
            defined = !lua_isnil(state, -1);
            if (defined)
                lua_call(state, 0, 0);
        },
        &error);
    if (!ran)
        LuaLog("error exec method '%s': %s\n", name, error.c_str());
    return ran && defined;
}

// The whole call runs inside a protected call of its own, so that an allocation or a metamethod of the globals
// table raising while the hook is fetched or its arguments pushed is logged like the hook's own error.
bool CLuaManager::CallHook(const char* name, const char* errorFormat, HookTest test,
    std::span<const HookArgument> arguments)
{
    if (name == nullptr || m_state == nullptr)
        return false;
    bool skipped = false;
    bool failed = false;
    std::string error;
    const bool ran = RunProtected(
        m_state,
        [&](lua_State* state)
        {
            lua_getglobal(state, name);
            // The test decides what happens to a global that is neither nil nor a function, say 5:
            // SkipNotFunction passes over it silently, while SkipNil lets the call go ahead and
            // fail with a logged error.
            if ((test == HookTest::SkipNotFunction && !lua_isfunction(state, -1)) ||
                (test == HookTest::SkipNil && lua_isnil(state, -1)))
            {
                skipped = true;
                return;
            }
            // The spare slots leave room for the unit that is pushed above its table while a
            // UnitTable argument is filled. With 3 arguments, a table in the third slot needs a
            // fourth for each unit.
            luaL_checkstack(state, static_cast<int>(arguments.size()) + 2, "too many hook arguments");
            for (const HookArgument& argument : arguments)
                PushHookArgument(state, argument);
            // The inner pcall keeps the hook's error value on the stack, where its type can be
            // looked at. The outer protected call catches what is raised before this point.
            if (lua_pcall(state, static_cast<int>(arguments.size()), 0, 0) != 0)
            {
                // A string, or a number as text; any other error value has no text.
                failed = true;
                const char* text = lua_isstring(state, -1) ? lua_tostring(state, -1) : nullptr;
                error = text != nullptr ? text : "";
            }
        },
        &error);
    if ((!ran || failed) && errorFormat != nullptr)
        LuaLog(errorFormat, error.c_str());
    return ran && !failed && !skipped;
}

// Pushes exactly one value on every path; CallHook passes the number of arguments to lua_pcall and
// relies on it. A String with null text leaves the switch and becomes nil.
void CLuaManager::PushHookArgument(lua_State* state, const HookArgument& argument)
{
    switch (argument.kind)
    {
    case HookArgument::Kind::Number:
        lua_pushnumber(state, argument.number);
        return;
    case HookArgument::Kind::Bool:
        lua_pushboolean(state, argument.flag ? 1 : 0);
        return;
    case HookArgument::Kind::Unit:
        PushUnitObject(state, argument.unit);
        return;
    case HookArgument::Kind::UnitTable:
    {
        lua_createtable(state, static_cast<int>(argument.units.size()), 0);
        int key = 1;
        for (CActorUnit* unit : argument.units)
        {
            // A unit without an object pushes nil but still uses up its key: A, null, B becomes
            // [1] = A, [3] = B, so positions match the input.
            PushUnitObject(state, unit);
            lua_rawseti(state, -2, key++);
        }
        return;
    }
    case HookArgument::Kind::String:
        if (argument.text != nullptr)
        {
            lua_pushstring(state, argument.text);
            return;
        }
        break;
    }
    lua_pushnil(state);
}

void CLuaManager::PushUnitObject(lua_State* state, CActorUnit* unit)
{
    // PushUnit returns a registry reference and leaves nothing on the stack; a null unit or a
    // failure gives -1, which becomes nil.
    const std::int32_t reference = PushUnit(unit, true);
    if (reference >= 0)
        lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    else
        lua_pushnil(state);
}

bool CLuaManager::SetGlobalBool(const char* name, bool value)
{
    if (m_state == nullptr || name == nullptr)
        return false;
    // Assigning a global can run a metamethod of the globals table or fail to allocate, hence the
    // protected call; its outcome is the result.
    return RunProtected(m_state,
                        [&](lua_State* state)
                        {
                            lua_pushboolean(state, value ? 1 : 0);
                            lua_setglobal(state, name);
                        });
}

namespace
{
// Pushes the field of the global table with raw reads (no metamethod runs) and hands the state to accept with the
// field on top; nothing when the global is no table. Inside a protected call, so nothing raises out.
template <typename Accept>
void ReadGlobalFieldRaw(lua_State* state, const char* table, const char* field, Accept&& accept)
{
    RunProtected(state,
                 [&](lua_State* inner)
                 {
                     lua_pushstring(inner, table);
                     lua_rawget(inner, LUA_GLOBALSINDEX);
                     if (!lua_istable(inner, -1))
                         return;
                     lua_pushstring(inner, field);
                     lua_rawget(inner, -2);
                     accept(inner);
                 });
}
}

std::int32_t CLuaManager::GetGlobalFieldInt(const char* table, const char* field)
{
    std::int32_t value = 0;
    if (m_state == nullptr || table == nullptr || field == nullptr)
        return value;
    ReadGlobalFieldRaw(m_state, table, field,
                       [&](lua_State* state)
                       {
                           // lua_isnumber also accepts a string that reads as a number, such as
                           // "12".
                           if (!lua_isnumber(state, -1))
                               return;
                           const double number = lua_tonumber(state, -1);
                           // Truncation of a value outside the int range is undefined: such values read as 0.
                           if (number > -2147483649.0 && number < 2147483648.0)
                               value = static_cast<std::int32_t>(number);
                       });
    return value;
}

CActorUnit* CLuaManager::GetGlobalFieldUnit(const char* table, const char* field)
{
    CActorUnit* unit = nullptr;
    if (m_state == nullptr || table == nullptr || field == nullptr)
        return unit;
    ReadGlobalFieldRaw(m_state, table, field,
                       [&](lua_State* state)
                       {
                           if (const CLuaUnit* wrapper = TestLuaUnit(state, -1))
                               unit = wrapper->GetUnit();
                       });
    return unit;
}

// Shared by the getters below: accept sees the global on top of the stack and returns whether it
// took the value. If fetching it raises, read stays false and nothing is logged.
template <typename Accept>
bool CLuaManager::ReadGlobal(const char* name, Accept&& accept)
{
    if (m_state == nullptr || name == nullptr)
        return false;
    bool read = false;
    RunProtected(m_state,
                 [&](lua_State* state)
                 {
                     lua_getglobal(state, name);
                     read = accept(state);
                 });
    return read;
}

bool CLuaManager::GetGlobalBool(const char* name, bool& outValue)
{
    return ReadGlobal(name,
                      [&](lua_State* state)
                      {
                          // Takes real booleans only: 0, "true" and nil leave outValue as it was,
                          // although Lua itself would treat the first two as true.
                          if (!lua_isboolean(state, -1))
                              return false;
                          outValue = lua_toboolean(state, -1) != 0;
                          return true;
                      });
}

bool CLuaManager::GetGlobalInt(const char* name, std::int32_t& outValue)
{
    // The result of the read is dropped. A missing or non-numeric global leaves outValue
    // untouched, so callers must set it to their default beforehand.
    ReadGlobal(name,
               [&](lua_State* state)
               {
                   if (!lua_isnumber(state, -1))
                       return false;
                   outValue = ScriptNumbers::ToNearestInteger(state, -1);
                   return true;
               });
    return true;  // callers read integers through their default
}

bool CLuaManager::GetGlobalFloat(const char* name, float& outValue)
{
    return ReadGlobal(name,
                      [&](lua_State* state)
                      {
                          if (!lua_isnumber(state, -1))
                              return false;
                          outValue = static_cast<float>(lua_tonumber(state, -1));
                          return true;
                      });
}

bool CLuaManager::GetGlobalString(const char* name, std::string& outValue)
{
    return ReadGlobal(name,
                      [&](lua_State* state)
                      {
                          if (!lua_isstring(state, -1))
                              return false;
                          std::size_t length = 0;
                          // Copied with its length, so zero bytes inside the string survive. The
                          // copy is made while the value is on the stack, since Lua owns the text.
                          // Numbers are accepted and arrive as text.
                          const char* text = lua_tolstring(state, -1, &length);
                          outValue.assign(text, length);
                          return true;
                      });
}

bool CLuaManager::GetSelectedUnitId(std::int32_t& outValue)
{
    return ReadGlobal("swUnitSelected",
                      [&](lua_State* state)
                      {
                          if (!lua_isnumber(state, -1))
                              return false;
                          // Converts through ToTruncatedInteger, unlike GetGlobalInt, which uses
                          // ToNearestInteger; the two are not interchangeable for a value with a
                          // fraction.
                          outValue = ScriptNumbers::ToTruncatedInteger(state, -1);
                          return true;
                      });
}

// Returns the registry reference of the unit's script object, or -1 for a null unit or no state. A
// unit that already has a wrapper gives back that wrapper's reference, so scripts keep meeting the
// same object; otherwise MakeObject creates one.
std::int32_t CLuaManager::PushUnit(CActorUnit* unit, bool newTable)
{
    if (unit == nullptr || m_state == nullptr)
        return -1;
    if (auto* wrapper = dynamic_cast<CLuaUnit*>(unit->GetScriptObject()))
        return wrapper->GetSelfReference();
    if (!newTable)
        return CLuaUnit::MakeObject(m_state, unit, false);  // the caller's table, inside the caller's protected call
    std::int32_t reference = -1;
    std::string error;
    if (!RunProtected(m_state, [&](lua_State* state) { reference = CLuaUnit::MakeObject(state, unit, true); }, &error))
        LuaLog("error PushUnit: %s\n", error.c_str());
    return reference;
}

// A callback may allocate, and the collector may then delete an unreferenced timer or area while the walk holds
// it: the collector is stopped for the walks (a script can still force a collection), the walks go over copies,
// and an entry that is no longer listed is skipped. An object made during the walk first steps in the next tick.
void CLuaManager::Update(const Common::Dt& dt)
{
    if (m_state == nullptr)
        return;
    // Judged once, before any callback runs: a timer that pauses or ends the battle does not
    // change which timers and areas step in this tick.
    const CActorBattle* battle = GetCurrentBattle();
    const bool fighting = battle != nullptr && !battle->IsPaused() && battle->IsFighting();
    lua_gc(m_state, LUA_GCSTOP, 0);

    auto& timers = LuaTimerList();
    for (const WalkEntry<CLuaTimer>& entry : CopyForWalk<CLuaTimer>(timers))
    {
        if (!StillListed(timers, entry))
            continue;
        // Battle timers stand still unless a battle is being fought; the others run on in menus
        // and during a pause.
        if (!entry.object->IsBattleTimer() || fighting)
            CLuaTimer::StepListed(*entry.object, dt);
    }

    if (fighting)
    {
        auto& areas = LuaTriggerAreaList();
        // Copied only now, after the timer walk, so an area made by a timer callback above already
        // steps in this tick, and one deleted there is not in the copy.
        for (const WalkEntry<CLuaTriggerArea>& entry : CopyForWalk<CLuaTriggerArea>(areas))
        {
            if (StillListed(areas, entry))
                CLuaTriggerArea::StepListed(*entry.object, dt);
        }
    }
    // Reached on each normal path once the collector was stopped. A return added between the stop
    // and this line would leave automatic collection off.
    lua_gc(m_state, LUA_GCRESTART, 0);
}
