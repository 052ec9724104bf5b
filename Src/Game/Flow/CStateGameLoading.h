#pragma once  // Src/Game/Flow/CStateGameLoading.h
#include "Battle/BattleInit.h"
#include "Flow/CStateGame.h"

#include <cstdint>

class DataSheet_Map;

// Loads a battle's level and builds the battle, one phase per fixed step, waiting for the renderer's loads
// between them: 0 the loading screen and the map's camera distances, 1 the level, 2 the level tree, the light
// quality and the battle, 3 a last wait, 4 the fog-of-war reset, then 6, where loading is over and the loading
// screen takes over.
class CStateGameLoading final : public CStateGame
{
public:
    static constexpr std::size_t LEVEL_NAME_SIZE = 128;  // 127 characters and the terminator
    static constexpr std::int32_t PHASE_DONE = 6;

    // Copies the set-up, takes its map record and at most 127 characters of the map's level name.
    CStateGameLoading(const BattleInit& init, bool resetFog);

    void Enter(CState* previous) override;
    // The speakers' sounds stop.
    void Exit(CState* next) override;
    // At most one phase. True.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt&) override { return true; }

    std::int32_t GetPhase() const { return m_phase; }
    // [opt] null for a set-up without a map record.
    const DataSheet_Map* GetMap() const { return m_map; }
    const char* GetLevelName() const { return m_levelName; }
    const BattleInit& GetSetUp() const { return m_init; }
    bool IsFogReset() const { return m_resetFog; }

private:
    void EnterScreen();
    // The battle from the set-up copy on the world's level, handed to the game actor; false when none was built.
    bool BuildBattle();

    BattleInit m_init;
    const DataSheet_Map* m_map = nullptr;
    char m_levelName[LEVEL_NAME_SIZE] = {};
    std::int32_t m_phase = 0;
    bool m_resetFog = false;
};
