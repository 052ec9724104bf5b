#pragma once  // Src/Game/Battle/CStateBattleKinematic.h
#include "Battle/CStateBattle.h"

#include <cstdint>

// The battle while a scripted cut scene plays: only the projectiles and the visual effects go on (and the cut
// scene's own actor, once it exists); the warbands are not stepped, so units keep their poses and their order
// queues. The battle's crowd is told a cut scene runs from Enter to Exit, whatever state follows. The scripted
// cut scenes push and leave it. Main thread only.
class CStateBattleKinematic : public CStateBattle
{
public:
    // Clears the finished marker and sets the crowd's avoidance-off switch; one debug line.
    void Enter(CState* previous) override;
    // Clears the crowd's switch; one debug line.
    void Exit(CState* next) override;
    bool Update(const Common::Dt& dt) override;
    // Steps the battle's projectiles, then its visual effects.
    bool TurnStep(const Common::Dt& dt) override;

    // 1 once the cut scene has ended: its actor is neither stepped nor updated any more.
    std::int32_t GetFinishedMarker() const { return m_finished; }
    void SetFinishedMarker(std::int32_t marker) { m_finished = marker; }

private:
    std::int32_t m_finished = 0;
};
