#pragma once  // Src/Game/Flow/CStateGameEndGame.h
#include "Flow/CStateGame.h"

#include <cstdint>

// A battle has finished outside network play: the end-of-game screen over a still camera. Leaving it deletes the
// battle and empties the world.
class CStateGameEndGame final : public CStateGame
{
public:
    explicit CStateGameEndGame(std::int32_t difficulty) : CStateGame(KIND_END_GAME), m_difficulty(difficulty) {}

    // The screen, and an idle camera pushed at the camera's current eye and target.
    void Enter(CState* previous) override;
    // The render thread drained, the battle deleted, the round flag cleared, the world unloaded and initialised.
    void Exit(CState* next) override;
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }

    std::int32_t GetDifficulty() const { return m_difficulty; }

private:
    std::int32_t m_difficulty;
};
