#include "Combat/CActorProjectile.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/BattleContext.h"
#include "Combat/CActorProjectileManager.h"
#include "SoundManager/SoundManager.h"

#include "Common/Dt.h"
#include "Common/Math/Quaternion.h"
#include "Database/DataSheet_Projectile.h"

#include <algorithm>
#include <cmath>

namespace
{
Math::LocalVector3 Scaled(const Math::LocalVector3& v, float factor)
{
    return {v.x * factor, v.y * factor, v.z * factor};
}

float SquaredLength(const Math::LocalVector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// The frame whose x axis is the unit direction and whose y axis lies level, to its left; none for a direction
// that points straight up or down (it has no level side). The side and up axes are made unit vectors: a
// direction that climbs would otherwise shrink both and the turn would scale what it turns.
bool LevelFrame(const Math::LocalVector3& direction, Math::Quaternion& frame)
{
    const float level = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (level <= 0.0f)
        return false;
    const Math::LocalVector3 side{-direction.y / level, direction.x / level, 0.0f};
    const Math::LocalVector3 up{-direction.x * direction.z / level, -direction.y * direction.z / level, level};
    frame = Math::Quaternion::FromAxes(direction, side, up);
    return true;
}
}

CActorProjectile::~CActorProjectile() = default;

// The ticket is the manager's, shared by every shot of the record: releasing it here would silence the others.
// The sound follows the projectile, and stays where it went when the projectile is deleted.
void CActorProjectile::StartFlightSound()
{
    m_flightSound = nullptr;
    CSoundManager* sound = GetBattleContext().sound;
    if (m_manager == nullptr || m_record == nullptr || m_record->m_hitSfx == nullptr || sound == nullptr)
        return;
    m_flightSound = m_manager->GetSoundTicket(m_record->m_hitSfx);
    if (m_flightSound != nullptr)
        sound->PlayOn(m_flightSound, this);
}

void CActorProjectile::Launch(ProjectileLaunch launch, CActorProjectileManager* manager)
{
    SetPosition(launch.start, true);
    if (launch.record != nullptr && launch.record->m_model != nullptr)
        CreateModel(launch.start, launch.record->m_model.get(), false, nullptr, true);
    m_manager = manager;
    m_record = launch.record;
    m_targetIsUnit = launch.targetIsUnit;
    m_targetOffset = launch.targetOffset;
    m_targetUnit = launch.targetUnit;
    m_callback = std::move(launch.callback);
    if (m_callback)
        m_callback->SetProjectile(this);
    m_flightTimeS = 0.0f;
    m_arrived = false;
    StartFlightSound();

    Math::LocalVector3 direction = GetTargetPoint().Subtract(launch.start);
    m_startDistance = direction.Length();
    m_velocity = {};
    // A shot at its own target point has no direction: it starts at rest and arrives in its first step.
    if (m_startDistance <= 0.0f || m_record == nullptr)
        return;
    direction = Scaled(direction, 1.0f / m_startDistance);
    if (m_record->m_constraintType == DataSheet_Projectile::CONSTRAINT_STRAIGHT)
    {
        m_velocity = Scaled(direction, m_record->m_speed);
        return;
    }
    const Math::LocalVector3 thrown{m_record->m_initSpeedX, m_record->m_initSpeedY, m_record->m_initSpeedZ};
    Math::Quaternion frame;
    if (LevelFrame(direction, frame))
        m_velocity = frame.Rotate(thrown);
    else
        m_velocity = Scaled(direction, m_record->m_initSpeedX);  // straight up or down: only the push counts
}

Math::LocalVector3 CActorProjectile::GetTargetPoint() const
{
    if (m_targetIsUnit && m_targetUnit != nullptr)
        return m_targetUnit->GetPosition().Add(m_targetOffset);
    return m_targetOffset;
}

bool CActorProjectile::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    if (m_arrived || m_record == nullptr)
        return true;
    const float seconds = static_cast<float>(dt.ms) / 1000.0f;
    const Math::LocalVector3 target = GetTargetPoint();
    Math::LocalVector3 direction = target.Subtract(GetPosition());
    const float distance = direction.Length();
    if (distance != 0.0f)
        direction = Scaled(direction, 1.0f / distance);

    const Math::LocalVector3 homing = Scaled(direction, m_record->m_speed);
    if (m_record->m_constraintType == DataSheet_Projectile::CONSTRAINT_STRAIGHT)
    {
        if (m_targetIsUnit)
            m_velocity = homing;
    }
    else
    {
        // Seconds over units: the shot homes fully after as many seconds as it had units to fly. Without a
        // distance to fly it homes at once.
        const float share = m_startDistance > 0.0f ? std::min(1.0f, m_flightTimeS / m_startDistance) : 1.0f;
        m_velocity = Scaled(m_velocity, 1.0f - share).Add(Scaled(homing, share));
    }

    const Math::LocalVector3 move = Scaled(m_velocity, seconds);
    const Math::LocalVector3 left = target.Subtract(GetPosition());
    if (SquaredLength(move) < SquaredLength(left))
        SetPosition(GetPosition().Add(move), false);
    else
        Arrive(target);

    Math::Quaternion facing;
    if (distance != 0.0f && LevelFrame(direction, facing))
        SetOrientation(facing);
    m_flightTimeS += seconds;
    return true;
}

void CActorProjectile::Arrive(const Math::LocalVector3& point)
{
    SetPosition(point, false);
    m_arrived = true;
    // Freed before the hit runs its course would leave the callback without its projectile; freed after.
    std::unique_ptr<ProjectileHitCallBack> callback = std::move(m_callback);
    if (callback)
        callback->Hit();
    if (m_manager != nullptr)
        m_manager->OnArrived(*this);
}

bool CActorProjectile::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    Interpolate(static_cast<float>(dt.ms));
    PlaceModel();
    return true;
}

void CActorProjectile::ForgetUnit(const CActorUnit& gone)
{
    if (m_targetUnit == &gone)
    {
        m_targetOffset = GetTargetPoint();  // lands where the unit last was
        m_targetUnit = nullptr;
    }
    if (m_callback && m_callback->ActsFor(gone))
        m_callback.reset();
    else if (m_callback)
        m_callback->ForgetUnit(gone);
}
