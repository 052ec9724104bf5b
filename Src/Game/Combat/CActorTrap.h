#pragma once  // Src/Game/Combat/CActorTrap.h
#include "Battle/CActorArea.h"

#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"

#include <cstdint>
#include <memory>

class CGameMotionActor;
class DataSheet_Skill;

// A circle on the ground that a trap skill leaves: the first unit of another side found inside sets it off and
// its skills strike that unit, at once or through projectiles; a trap that is not set off before its timer runs
// out expires. Detection effects of skill areas reveal it. Finished traps are deleted by the battle's trap update;
// projectiles on their way reach a deleted trap only through a checked handle. Owned by the battle's trap list.
// Main thread only, inside the fixed step.
class CActorTrap final : public CActorArea
{
public:
    static constexpr std::uint32_t MAX_SKILLS = 128;
    // Its projectiles start and aim this high above the trap and the unit.
    static constexpr float PROJECTILE_HEIGHT = 0.5f;

    // A handle on a trap that a projectile's callback keeps: it reads none once the trap is deleted.
    class Handle
    {
    public:
        Handle() = default;
        CActorTrap* Get() const { return m_trap ? *m_trap : nullptr; }

    private:
        friend class CActorTrap;
        explicit Handle(std::shared_ptr<CActorTrap*> trap) : m_trap(std::move(trap)) {}
        std::shared_ptr<CActorTrap*> m_trap;
    };

    // battle [opt]: the battle it watches.
    explicit CActorTrap(CActorBattle* battle);
    // Empties the skill list; handles read none from now on.
    ~CActorTrap() override;

    // A circle of the radius at the centre, active, its members found once; the skills copied in order (the
    // first MAX_SKILLS, the rest logged); timer = timerS x 1000 (0 or less: no expiry). True.
    bool Init(const Math::LocalVector3& centre, float radius, std::int32_t ownerSide, float timerS, bool critic,
              const CList<DataSheet_Skill*, 512>& skills);
    // The members updated; the timer tested first (reached: finished), then, unless set off or finished, the
    // first unit inside of another side than the owner's sets it off and the skills strike it. True.
    bool Step(const Common::Dt& dt) override;
    // Empties the skill list and deletes the markers.
    void Clear() override;
    // [opt] the trap's markers, shown to both sides where there is a render scene (none headless): MARKER_RING,
    // a ring of the trap's radius 0.1 above the centre, and MARKER_CENTRE, a 0.1 box at the centre, both in the
    // debug colour 4. Made by Init.
    static constexpr std::uint32_t MARKER_RING = 0;
    static constexpr std::uint32_t MARKER_CENTRE = 1;
    CGameMotionActor* GetMarker(std::uint32_t index) const { return index < 2 ? m_markers[index] : nullptr; }

    Handle GetHandle() const { return Handle(m_self); }
    bool IsSetOff() const { return m_setOff; }
    bool IsFinished() const { return m_finished; }
    void SetFinished() { m_finished = true; }
    bool IsDetected() const { return m_detected; }
    void SetDetected(bool detected) { m_detected = detected; }
    bool IsCritic() const { return m_critic; }
    std::int32_t GetOwnerSide() const { return m_ownerSide; }
    float GetElapsed() const { return m_elapsedMs; }
    float GetTimer() const { return m_timerMs; }
    const CList<const DataSheet_Skill*, MAX_SKILLS>& GetSkills() const { return m_skills; }

private:
    void Fire(CActorUnit& unit);
    void DeleteMarkers();

    std::shared_ptr<CActorTrap*> m_self;
    CList<const DataSheet_Skill*, MAX_SKILLS> m_skills;
    std::int32_t m_ownerSide = 0;
    bool m_setOff = false;
    bool m_finished = false;
    bool m_detected = false;
    bool m_critic = false;
    float m_elapsedMs = 0.0f;
    float m_timerMs = 0.0f;
    CGameMotionActor* m_markers[2] = {};  // owned
};
