/*
 * Keeps one user's achievements and statistics in memory and saves them as a text file of key and
 * value lines. RequestCurrentStats reads the file and queues the result; until that callback has
 * run, the getters, setters and StoreStats return false. Setters then change memory only, and
 * StoreStats writes everything and queues the notifications. The state is one shared object
 * without a lock, so these calls and the callback run belong on one thread.
 */
#include "Platform/Steam/SteamUserStats.h"

#include "Platform/Steam/SteamApi.h"
#include "Platform/Steam/SteamCallbacks.h"
#include "Platform/Steam/StatsSchema.h"
#include "Platform/Win32/AtomicFile.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Files.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace
{
using Steam::StatKind;

// One slot per schema entry; the entry's kind decides which of the three fields is used.
struct StatValue
{
    bool achieved = false;
    std::int32_t intValue = 0;
    float floatValue = 0.0f;
};

using StatValues = std::array<StatValue, Steam::STAT_SCHEMA_SIZE>;

struct StatsService
{
    bool loggedOn = true;
    std::string folder;
    // Set when a successful read is delivered and cleared by ResetUserStatsService.
    bool received = false;
    StatValues values{};
    std::array<bool, Steam::STAT_SCHEMA_SIZE> storedAchieved{};  // as of the last store or reception
};

StatsService& Service()
{
    static StatsService s_service;
    return s_service;
}

constexpr std::size_t MAX_STORE_BYTES = 64 * 1024;

// The schema position of a key of the given kind, or nullopt.
std::optional<std::size_t> FindIndex(const char* name, StatKind kind)
{
    if (name == nullptr)
        return std::nullopt;
    const Steam::StatSchemaEntry* entry = Steam::FindStat(name);
    if (entry == nullptr || entry->kind != kind)
        return std::nullopt;
    // The entry points into the schema table, so the difference is its position: ID_STAT_VERSION
    // gives 52.
    return static_cast<std::size_t>(entry - Steam::GetStatsSchema().data());
}

std::string StorePath()
{
    return Service().folder + "/" + Steam::STORE_FILE_NAME;
}

// Reads the store file into values. A missing file is a user with nothing yet; a damaged one fails as a whole.
// Lines of keys the schema no longer has are skipped.
bool ReadStore(const std::string& path, StatValues& values)
{
    // Starts from zeros, so a key absent from the file reads as 0 or not achieved.
    values = StatValues{};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::Win32::FileOpen(path, "rb"), &std::fclose);
    if (!file)
        return true;
    // One byte more than the limit is requested, so a file of 65536 bytes passes and a larger one
    // shows itself by filling the extra byte.
    std::string bytes(MAX_STORE_BYTES + 1, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    if (std::ferror(file.get()) || bytes.size() > MAX_STORE_BYTES)
    {
        ::Win32::OutputDebugFormat("Steam stand-in: %s cannot be read or is larger than %zu bytes\n", path.c_str(),
            MAX_STORE_BYTES);
        return false;
    }
    std::string_view text = bytes;
    std::size_t lineNumber = 0;
    const auto nextLine = [&text, &lineNumber] {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // From "A 1\r\nB 2" the first call yields "A 1" and leaves "B 2"; the second finds no line
        // end and takes the rest, which empties text and ends the loop below.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };
    if (nextLine() != Steam::STORE_FILE_HEADER)
    {
        ::Win32::OutputDebugFormat("Steam stand-in: %s is not a statistics file\n", path.c_str());
        return false;
    }
    while (!text.empty())
    {
        const std::string_view line = nextLine();
        if (line.empty())
            continue;
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos)
        {
            ::Win32::OutputDebugFormat("Steam stand-in: %s line %zu has no value\n", path.c_str(), lineNumber);
            return false;
        }
        const std::string key(line.substr(0, blank));
        const std::string_view value = line.substr(blank + 1);
        const Steam::StatSchemaEntry* entry = Steam::FindStat(key);
        if (entry == nullptr)
        {
            ::Win32::OutputDebugFormat("Steam stand-in: %s line %zu: unknown key %s skipped\n", path.c_str(),
                lineNumber, key.c_str());
            continue;
        }
        // If a key appears twice, the later line replaces the earlier value.
        StatValue& target = values[static_cast<std::size_t>(entry - Steam::GetStatsSchema().data())];
        const char* first = value.data();
        const char* last = value.data() + value.size();
        bool ok = false;
        switch (entry->kind)
        {
        case StatKind::Achievement:
            ok = value == "0" || value == "1";
            target.achieved = value == "1";
            break;
        case StatKind::Int:
        {
            const auto result = std::from_chars(first, last, target.intValue);
            // The number must use up the whole value: "12x" stops at the x and is refused, as is a
            // number outside 32 bits.
            ok = !value.empty() && result.ec == std::errc() && result.ptr == last;
            break;
        }
        case StatKind::Float:
        {
            const auto result = std::from_chars(first, last, target.floatValue);
            // from_chars accepts "inf" and "nan", so finiteness is checked separately.
            ok = !value.empty() && result.ec == std::errc() && result.ptr == last && std::isfinite(target.floatValue);
            break;
        }
        }
        if (!ok)
        {
            ::Win32::OutputDebugFormat("Steam stand-in: %s line %zu: bad value for %s\n", path.c_str(), lineNumber,
                key.c_str());
            return false;
        }
    }
    return true;
}

// Writes every schema key in table order, zeros included, in the form ReadStore accepts. Keys that
// ReadStore skipped as unknown are therefore gone after the next store.
std::string FormatStore(const StatValues& values)
{
    std::string text = std::string(Steam::STORE_FILE_HEADER) + "\n";
    const auto schema = Steam::GetStatsSchema();
    for (std::size_t i = 0; i < schema.size(); ++i)
    {
        // Zero-filled, so the single achievement digit is already terminated; the number cases
        // keep the last byte free for their terminator. to_chars without a precision writes the
        // shortest text that reads back as the same float.
        char number[64] = {};
        switch (schema[i].kind)
        {
        case StatKind::Achievement:
            number[0] = values[i].achieved ? '1' : '0';
            break;
        case StatKind::Int:
            *std::to_chars(number, number + sizeof(number) - 1, values[i].intValue).ptr = '\0';
            break;
        case StatKind::Float:
            *std::to_chars(number, number + sizeof(number) - 1, values[i].floatValue).ptr = '\0';
            break;
        }
        text += schema[i].key;
        text += ' ';
        text += number;
        text += '\n';
    }
    return text;
}
}

namespace Steam
{
bool CSteamUser::BLoggedOn() const
{
    return Service().loggedOn;
}

bool CSteamUserStats::RequestCurrentStats()
{
    StatsService& service = Service();
    if (!service.loggedOn)
        return false;
    if (service.folder.empty())
    {
        ::Win32::OutputDebugFormat("Steam stand-in: no store folder set, statistics not requested\n");
        return false;
    }
    // Once received, the file is not read again, so changes not yet stored survive a repeated
    // request; only the callback is posted.
    if (service.received)
    {
        PostCallback(UserStatsReceived{APP_ID, RESULT_OK, USER_ID});
        return true;
    }
    // Read now, take effect on delivery: until then the values count as not received.
    auto snapshot = std::make_shared<StatValues>();
    const bool ok = ReadStore(StorePath(), *snapshot);
    // The shared snapshot keeps the values alive until delivery. A failed read leaves the current
    // values alone and reports RESULT_FAIL, although the request itself returned true.
    QueueCallback([snapshot, ok] {
        StatsService& current = Service();
        if (ok)
        {
            current.values = *snapshot;
            current.received = true;
            // Achievements found in the file count as already stored, so the next StoreStats does
            // not announce them again.
            for (std::size_t i = 0; i < current.values.size(); ++i)
                current.storedAchieved[i] = current.values[i].achieved;
        }
        const UserStatsReceived data{APP_ID, ok ? RESULT_OK : RESULT_FAIL, USER_ID};
        DispatchCallback(UserStatsReceived::CALLBACK_ID, &data);
    });
    return true;
}

bool CSteamUserStats::GetStat(const char* name, std::int32_t* data) const
{
    const auto index = FindIndex(name, StatKind::Int);
    if (!Service().received || !index || data == nullptr)
        return false;
    *data = Service().values[*index].intValue;
    return true;
}

bool CSteamUserStats::GetStat(const char* name, float* data) const
{
    const auto index = FindIndex(name, StatKind::Float);
    if (!Service().received || !index || data == nullptr)
        return false;
    *data = Service().values[*index].floatValue;
    return true;
}

bool CSteamUserStats::SetStat(const char* name, std::int32_t data)
{
    const auto index = FindIndex(name, StatKind::Int);
    if (!Service().received || !index)
        return false;
    Service().values[*index].intValue = data;
    return true;
}

bool CSteamUserStats::SetStat(const char* name, float data)
{
    const auto index = FindIndex(name, StatKind::Float);
    // A NaN or infinity is refused here because ReadStore would later reject the whole file over
    // it.
    if (!Service().received || !index || !std::isfinite(data))
        return false;
    Service().values[*index].floatValue = data;
    return true;
}

bool CSteamUserStats::GetAchievement(const char* name, bool* achieved) const
{
    const auto index = FindIndex(name, StatKind::Achievement);
    if (!Service().received || !index || achieved == nullptr)
        return false;
    *achieved = Service().values[*index].achieved;
    return true;
}

bool CSteamUserStats::SetAchievement(const char* name)
{
    const auto index = FindIndex(name, StatKind::Achievement);
    if (!Service().received || !index)
        return false;
    // Changes memory only; the file and the UserAchievementStored callback wait for StoreStats.
    Service().values[*index].achieved = true;
    return true;
}

bool CSteamUserStats::ClearAchievement(const char* name)
{
    const auto index = FindIndex(name, StatKind::Achievement);
    if (!Service().received || !index)
        return false;
    Service().values[*index].achieved = false;
    return true;
}

bool CSteamUserStats::StoreStats()
{
    StatsService& service = Service();
    if (!service.received)
        return false;
    // On failure storedAchieved stays as it was, so a later successful store still announces the
    // new achievements.
    const bool written = ::Win32::WriteFileAtomically(StorePath(), FormatStore(service.values));
    if (written)
    {
        const auto schema = GetStatsSchema();
        for (std::size_t i = 0; i < schema.size(); ++i)
        {
            // Announces only the step from not stored to stored. An achievement that is cleared,
            // stored, set and stored again is announced a second time.
            if (service.values[i].achieved && !service.storedAchieved[i])
                PostCallback(UserAchievementStored{APP_ID, schema[i].key});
            service.storedAchieved[i] = service.values[i].achieved;
        }
    }
    // Queued after the achievement callbacks, so it is delivered last; it is posted for a failed
    // write too.
    PostCallback(UserStatsStored{APP_ID, written ? RESULT_OK : RESULT_FAIL});
    return written;
}

bool CSteamUserStats::ResetAllStats(bool achievementsToo)
{
    StatsService& service = Service();
    if (!service.received)
        return false;
    // Clears every number, ID_STAT_VERSION included, in memory only; the file keeps its old values
    // until StoreStats.
    for (StatValue& value : service.values)
    {
        value.intValue = 0;
        value.floatValue = 0.0f;
        if (achievementsToo)
            value.achieved = false;
    }
    return true;
}

void SetStoreFolder(std::string folder)
{
    // Used the next time a path is built. Values already received stay in memory, so a following
    // StoreStats writes them to the new folder.
    Service().folder = std::move(folder);
}

void SetLoggedOn(bool loggedOn)
{
    // Only RequestCurrentStats and BLoggedOn consult this; statistics already received stay
    // readable and storable after logging off.
    Service().loggedOn = loggedOn;
}

void ResetUserStatsService()
{
    StatsService& service = Service();
    // Unsaved changes are lost and the next request reads the file again; the folder and the
    // logged-on flag are kept.
    service.received = false;
    service.values = StatValues{};
    service.storedAchieved = {};
}
}

Steam::CSteamUtils* SteamUtils()
{
    static Steam::CSteamUtils s_utils;
    // The started state is checked on each call, so the result is null before SteamAPI_Init and
    // again after SteamAPI_Shutdown.
    return Steam::IsStarted() ? &s_utils : nullptr;
}

Steam::CSteamUser* SteamUser()
{
    static Steam::CSteamUser s_user;
    return Steam::IsStarted() ? &s_user : nullptr;
}

Steam::CSteamUserStats* SteamUserStats()
{
    static Steam::CSteamUserStats s_userStats;
    return Steam::IsStarted() ? &s_userStats : nullptr;
}
