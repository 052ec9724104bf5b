#pragma once  // Src/Game/Battle/CStateBattleKinematic.h
#include "Battle/CStateBattle.h"

#include <cstdint>

// The battle while a cut scene plays: the cut scene's actor (which steps the warbands itself), the projectiles
// and the visual effects go on in place of the fight. The battle's crowd is told a cut scene runs from Enter to
// Exit, whatever state follows. The cut scenes enter and leave it. Main thread only.
class CStateBattleKinematic : public CStateBattle
{
public:
    // Clears the finished marker and sets the crowd's avoidance-off switch; one debug line.
    void Enter(CState* previous) override;
    // Clears the crowd's switch; one debug line.
    void Exit(CState* next) override;
    // The cut scene's frame update, unless finished.
    bool Update(const Common::Dt& dt) override;
    // Steps the cut scene (unless finished), then the battle's projectiles and its visual effects.
    bool TurnStep(const Common::Dt& dt) override;

    // 1 once the cut scene has ended: its actor is neither stepped nor updated any more.
    std::int32_t GetFinishedMarker() const { return m_finished; }
    void SetFinishedMarker(std::int32_t marker) { m_finished = marker; }

private:
    std::int32_t m_finished = 0;
};
