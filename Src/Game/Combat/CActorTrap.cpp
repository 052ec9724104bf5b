#include "Combat/CActorTrap.h"

#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"
#include "Combat/SkillLaunch.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Skill.h"
#include "Database/GameDesignData.h"
#include "Rendering/CGameMotionActor.h"

namespace
{
constexpr float MARKER_RAISE = 0.1f;
constexpr float MARKER_BOX_SIZE = 0.1f;
constexpr std::int32_t MARKER_COLOUR = MotionActorDesc::COLOUR_MAGENTA;  // the debug colour 4
// The hit of one of a trap's projectile skills. It keeps a handle on its trap, which may be deleted before the
// projectile lands, and a copy of the trap's position: the first arrival finishes the trap, and a hit whose trap
// is gone still applies at the copied position. A target deleted first (a fallen totem) is forgotten: the hit
// applies there without a target unit.
class TrapHitCallBack final : public ProjectileHitCallBack
{
public:
    TrapHitCallBack(const DataSheet_Skill& skill, CActorUnit& target, const CActorTrap& trap)
        : m_skill(&skill), m_target(&target), m_trap(trap.GetHandle()), m_trapPosition(trap.GetPosition()),
          m_critic(trap.IsCritic())
    {
    }

    void Hit() override
    {
        ApplySkillHit(MakeSkillCast(*m_skill), nullptr, m_target, m_trapPosition, m_critic);
        if (CActorTrap* trap = m_trap.Get())
            trap->SetFinished();
    }
    bool ActsFor(const CActorUnit&) const override { return false; }
    void ForgetUnit(const CActorUnit& gone) override
    {
        if (m_target == &gone)
            m_target = nullptr;
    }

private:
    const DataSheet_Skill* m_skill;
    CActorUnit* m_target;
    CActorTrap::Handle m_trap;
    Math::LocalVector3 m_trapPosition;
    bool m_critic;
};
}

CActorTrap::CActorTrap(CActorBattle* battle) : CActorArea(battle), m_self(std::make_shared<CActorTrap*>(this)) {}

CActorTrap::~CActorTrap()
{
    *m_self = nullptr;
    m_skills.Clear();
    DeleteMarkers();
}

void CActorTrap::DeleteMarkers()
{
    for (CGameMotionActor*& marker : m_markers)
    {
        CGameMotionActor::Delete(marker);
        marker = nullptr;
    }
}

bool CActorTrap::Init(const Math::LocalVector3& centre, float radius, std::int32_t ownerSide, float timerS,
                      bool critic, const CList<DataSheet_Skill*, 512>& skills)
{
    SetShape(std::make_unique<CAreaCircle>(centre, radius), nullptr, true, true, true);
    m_skills.Clear();
    for (std::uint32_t i = 0; i < skills.Count(); ++i)
    {
        if (m_skills.Count() >= MAX_SKILLS)
        {
            Common::DebugPrint("CActorTrap::Init: %u trap skills, the first %u are kept\n", skills.Count(),
                               MAX_SKILLS);
            break;
        }
        m_skills.InsertAt(m_skills.Count(), skills.At(i));
    }
    m_ownerSide = ownerSide;
    m_timerMs = timerS * 1000.0f;
    m_critic = critic;
    m_elapsedMs = 0.0f;
    // Presentation only: the markers are seen by both sides and read by nothing.
    DeleteMarkers();
    MotionActorDesc ring;
    ring.kind = MotionActorDesc::KIND_RING;
    ring.size = radius;
    ring.debugColour = MARKER_COLOUR;
    ring.position = Math::FixedVector3::FromLocal(centre.Add({0.0f, 0.0f, MARKER_RAISE}));
    m_markers[MARKER_RING] = CGameMotionActor::Create(ring);
    MotionActorDesc box;
    box.kind = MotionActorDesc::KIND_DEBUG_BOX;
    box.size = MARKER_BOX_SIZE;
    box.debugColour = MARKER_COLOUR;
    box.position = Math::FixedVector3::FromLocal(centre);
    m_markers[MARKER_CENTRE] = CGameMotionActor::Create(box);
    return true;
}

bool CActorTrap::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    FollowAttached();
    UpdateMembers(true, true);
    // The timer is tested before anyone inside: a trap reached by its timer on the step an enemy enters expires.
    if (m_timerMs > 0.0f)
    {
        if (m_elapsedMs >= m_timerMs)
            m_finished = true;
        else
            m_elapsedMs += static_cast<float>(dt.ms);
    }
    if (m_setOff || m_finished)
        return true;
    const UnitList& units = GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        CActorUnit* unit = units.At(i);
        if (unit->GetWarbandIndex() == m_ownerSide)
            continue;
        m_setOff = true;
        Fire(*unit);
        break;
    }
    return true;
}

void CActorTrap::Fire(CActorUnit& unit)
{
    CActorBattle* battle = GetBattle();
    CActorProjectileManager* projectiles = battle != nullptr ? battle->GetProjectileManager() : nullptr;
    const GameDesignData* design = battle != nullptr ? battle->GetGameDesignData() : nullptr;
    // The list is walked by a copy: a skill's hit may reach this trap (an area of the skill reveals it) but never
    // changes its skills; the copy keeps the walk independent of that.
    const CList<const DataSheet_Skill*, MAX_SKILLS> skills = m_skills;
    for (std::uint32_t i = 0; i < skills.Count(); ++i)
    {
        const DataSheet_Skill* skill = skills.At(i);
        if (skill == nullptr)
            continue;
        const DataSheet_Projectile* record = skill->m_projectile;
        if (record == nullptr && design != nullptr)
            record = &design->m_defaultProjectile;
        if (skill->m_isProjectile && projectiles != nullptr && record != nullptr)
        {
            const Math::LocalVector3 centre = GetPosition();
            ProjectileLaunch launch;
            launch.start = {centre.x, centre.y, centre.z + PROJECTILE_HEIGHT};
            launch.record = record;
            launch.targetIsUnit = true;
            launch.targetOffset = {0.0f, 0.0f, PROJECTILE_HEIGHT};
            launch.targetUnit = &unit;
            launch.callback = std::make_unique<TrapHitCallBack>(*skill, unit, *this);
            projectiles->Launch(std::make_unique<CActorProjectile>(), std::move(launch));
            continue;
        }
        ApplySkillHit(MakeSkillCast(*skill), nullptr, &unit, GetPosition(), m_critic);
        m_finished = true;
    }
}

void CActorTrap::Clear()
{
    CActorArea::Clear();
    m_skills.Clear();
    DeleteMarkers();
}
