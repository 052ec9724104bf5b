#pragma once  // Src/Game/Battle/IBattleStatistics.h
#include <cstdint>

// The player's statistics and achievements as the battle updates them; the game object hands over its Steam
// statistics. Main thread only.
class IBattleStatistics
{
public:
    // The statistics were received and can be written.
    virtual bool IsReady() const = 0;
    virtual bool UnlockAchievement(const char* key) = 0;
    // Adds value to (add) or sets an integer statistic, and asks for the statistics to be stored.
    virtual bool UpdateIntStat(const char* key, std::int32_t value, bool add) = 0;
    virtual bool AddToFloatStat(const char* key, float delta) = 0;

protected:
    ~IBattleStatistics() = default;
};
