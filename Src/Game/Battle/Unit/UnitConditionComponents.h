#pragma once  // Src/Game/Battle/Unit/UnitConditionComponents.h
#include "StateMachine/CActor.h"
#include "StateMachine/CState.h"

class CActorUnit;

// The unit's physical condition (available, reversed). Its step advances the mental component only while the
// unit is physically available. Owned by its unit. Main thread only.
class CActorUnitPhysic : public CActor
{
public:
    explicit CActorUnitPhysic(CActorUnit& owner) : m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    CActorUnit& GetUnit() const { return m_owner; }

    bool IsAvailable() const;
    void SetAvailable();
    // Knocked over (the reversed state).
    bool IsReversed() const;

private:
    CActorUnit& m_owner;
};

// The unit's mental condition (available, feared, provoked). Its step advances the action machine only while
// the unit is mentally available. Owned by its unit. Main thread only.
class CActorUnitMental : public CActor
{
public:
    explicit CActorUnitMental(CActorUnit& owner) : m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    CActorUnit& GetUnit() const { return m_owner; }

    bool IsAvailable() const;
    void SetAvailable();
    bool IsFeared() const;
    bool IsProvoked() const;

private:
    CActorUnit& m_owner;
};

class CStateUnitPhysic : public CState
{
public:
    explicit CStateUnitPhysic(CActorUnitPhysic& owner, std::int32_t kind = 0) : CState(kind), m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

protected:
    CActorUnitPhysic& m_owner;
};

// Nothing hinders the unit's body.
class CStateUnitPhysicAvailable final : public CStateUnitPhysic
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitPhysicAvailable(CActorUnitPhysic& owner) : CStateUnitPhysic(owner, KIND) {}
};

class CStateUnitMental : public CState
{
public:
    explicit CStateUnitMental(CActorUnitMental& owner, std::int32_t kind = 0) : CState(kind), m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

protected:
    CActorUnitMental& m_owner;
};

// Nothing hinders the unit's mind.
class CStateUnitMentalAvailable final : public CStateUnitMental
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitMentalAvailable(CActorUnitMental& owner) : CStateUnitMental(owner, KIND) {}
};
