#pragma once  // Src/Game/Battle/CActorTotem.h
#include "Battle/Unit/CActorUnit.h"

#include "Common/Math/LocalVector3.h"

class CActorBattle;
class DataSheet_Skill;

// A unit a skill summons for its summoner's warband: built from the skill's unit record, filed with the
// warband's other active units (which step it), and aged by the battle, which kills it once its lifetime has run
// out unless it is permanent. The warband owns and deletes it with its other units (a fallen totem is deleted
// as its respawn time runs out). Main thread only.
class CActorTotem final : public CActorUnit
{
public:
    CActorTotem() = default;

    // Builds the totem of the skill for the summoner's warband at the position and lists it among the battle's
    // totems. None, with one log line, when the skill names no unit record, the summoner has no warband, the
    // battle's totem list or the warband's unit list is full, or the unit cannot be built or filed.
    static CActorTotem* Summon(CActorBattle& battle, CActorUnit& summoner, const DataSheet_Skill& skill,
                               const Math::LocalVector3& position);

    // [opt] None once the summoner has been deleted.
    CActorUnit* GetSummoner() const { return m_summoner; }
    bool IsPermanent() const { return m_permanent; }
    float GetLifetime() const { return m_lifetimeS; }
    float GetElapsed() const { return m_elapsedS; }
    void AddElapsed(float seconds) { m_elapsedS += seconds; }
    bool IsExpired() const { return m_expired; }
    void SetExpired(bool expired) { m_expired = expired; }
    // Forgets the summoner as well as what a unit forgets.
    void ForgetSummoner(const CActorUnit* gone)
    {
        if (m_summoner == gone)
            m_summoner = nullptr;
    }

private:
    CActorUnit* m_summoner = nullptr;
    bool m_permanent = false;
    float m_lifetimeS = 0.0f;
    float m_elapsedS = 0.0f;
    bool m_expired = false;
};
