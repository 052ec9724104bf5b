#pragma once  // Src/Game/Battle/CActorScenarioCheckPoint.h
#include "Battle/CActorArea.h"
#include "Battle/CActorFxManager.h"

#include "Common/Math/LocalVector3.h"

#include <array>

class CLevelNodeScenarioCheckPoint;

// A check point of a scenario: a circle of the node's radius around it. The first free unit of a side that is not
// scripted to enter it passes it: its warband is restored, its dead slot units come back at the respawn
// positions, it receives the check point's experience and the game is saved as "AutoSave". A passed point loses
// its marker effect. Units in it carry the in-check-point flag. Made by its node's battle-start hook, owned by the
// battle, stepped only out of fight. Main thread only.
class CActorScenarioCheckPoint final : public CActorArea
{
public:
    static constexpr const char* MARKER_FX = "Env_Sanctuary_disabled.fx";
    static constexpr const char* RESTARTED_MARKER_FX = "Env_Sanctuary_Disabled.fx";
    static constexpr const char* AUTOSAVE_NAME = "AutoSave";
    static constexpr float RESPAWN_LIFT = 2.0f;  // on y, where the dead slot units first come back

    // The circle at the node, the marker started there, the respawn positions the node's three offsets from it;
    // units already inside enter. The node must outlive the check point.
    CActorScenarioCheckPoint(CActorBattle& battle, const CLevelNodeScenarioCheckPoint& node);
    ~CActorScenarioCheckPoint() override;

    void OnUnitEntered(CActorUnit& unit) override;
    void OnUnitLeft(CActorUnit& unit) override;
    // The saved state: not passed restarts the marker when none runs, passed releases it.
    void SetState(bool notPassed);

    bool IsNotPassed() const { return m_notPassed; }
    const Math::LocalVector3& GetRespawnPosition(std::size_t index) const { return m_respawn[index]; }  // [< 3]
    FxHandle GetMarker() const { return m_marker; }

private:
    void Pass(CActorUnit& unit);
    void StartMarker(const char* layout);
    void ReleaseMarker();

    CActorBattle& m_owner;
    Math::LocalVector3 m_position;
    bool m_notPassed = true;
    std::array<Math::LocalVector3, 3> m_respawn{};
    FxHandle m_marker;
};
