#pragma once  // Src/Game/Shell/CStatsAndAchievements.h
#include "Battle/IBattleStatistics.h"
#include "Platform/Steam/SteamCallbacks.h"
#include "Platform/Steam/SteamUserStats.h"

#include <cstdint>

// The game's side of the Steam user statistics and achievements: asks for the current values when made, becomes
// ready when they arrive, and lets game code unlock achievements and change statistics. Every change marks the
// values for storing; CGame::Update stores them (StoreStats) once per frame while IsReady and IsStoreNeeded, then
// calls ClearStoreNeeded. Without Steam, or without a logged-on user, it never becomes ready and every change is a
// no-op returning false; changes before ready are dropped. Callbacks arrive only while CGame::Update dispatches
// Steam callbacks. One instance, owned by CGame. Main thread only.
class CStatsAndAchievements final : public IBattleStatistics
{
public:
    // The layout version of the statistics: a user whose stored "ID_STAT_VERSION" differs has every statistic and
    // achievement reset once.
    static constexpr std::int32_t STAT_VERSION = 2;

    // Registers the callbacks; with Steam takes the application id as game id, and with a logged-on user asks for
    // the current values.
    CStatsAndAchievements();
    ~CStatsAndAchievements() = default;  // the callback members unregister themselves
    CStatsAndAchievements(const CStatsAndAchievements&) = delete;
    CStatsAndAchievements& operator=(const CStatsAndAchievements&) = delete;

    // When ready and the achievement is known and not yet achieved: sets it and marks the store. Always returns
    // false, whatever happened: callers must not rely on the result.
    bool UnlockAchievement(const char* key) override;
    // When ready: sets the integer statistic to value, or with add to its current value + value (the sum is
    // held at the 32-bit limits); true and the store marked when the statistic was set. False, nothing changed,
    // when not ready or the statistic cannot be read or set.
    bool UpdateIntStat(const char* key, std::int32_t value, bool add) override;
    // When ready: adds delta to the float statistic; true and the store marked when it was set.
    bool AddToFloatStat(const char* key, float delta) override;

    bool IsReady() const override { return m_ready; }
    bool IsStoreNeeded() const { return m_storeNeeded; }
    // For callers that change values through SteamUserStats themselves.
    void MarkStoreNeeded() { m_storeNeeded = true; }
    void ClearStoreNeeded() { m_storeNeeded = false; }
    // The application id, 0 without Steam.
    std::uint64_t GetGameId() const { return m_gameId; }

private:
    void OnUserStatsReceived(Steam::UserStatsReceived* data);
    void OnUserStatsStored(Steam::UserStatsStored* data);
    void OnAchievementStored(Steam::UserAchievementStored* data);

    std::uint64_t m_gameId = 0;
    bool m_ready = false;
    bool m_storeNeeded = false;
    Steam::CCallback<CStatsAndAchievements, Steam::UserStatsReceived> m_statsReceived;
    Steam::CCallback<CStatsAndAchievements, Steam::UserStatsStored> m_statsStored;
    Steam::CCallback<CStatsAndAchievements, Steam::UserAchievementStored> m_achievementStored;
};
