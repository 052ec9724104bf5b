/*
 * Tracks how strongly one side holds a point and turns that number into captures and victory
 * points. Influence changes in two ways: InfluenceTick acts for the occupying unit, and Step's
 * clock runs NaturalLossTick while nobody is there. Both end in CaptureCheck, which compares the
 * influence with the neutral and maximum levels and flips m_captured. Ownership is separate from
 * capture and passes to another side only on a tick that finds the influence at 0.
 */
#include "Battle/CActorControlPoint.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "World/CLevelNodeControlPoint.h"

#include "Common/Dt.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* REASON_INFLUENCED = "Influenced";
constexpr const char* REASON_NATURAL_LOSS = "Natural lose";
}

CActorControlPoint::CActorControlPoint(CActorBattle& battle, const CLevelNodeControlPoint& node)
    : m_id(node.GetId()), m_battle(battle), m_node(node)
{
    if (const GameDesignData* design = battle.GetGameDesignData())
    {
        // Read before the owner is handled below, because an owned point starts at the maximum
        // influence. Without design data these values stay 0.
        m_maxInfluence = design->m_maxControlPointInfluence;
        m_neutralInfluence = design->m_neutralControlPointInfluence;
        m_naturalLoss = design->m_neutralPointInfluenceLost;
        m_gainPerTick = design->m_influenceByTick;
        m_tickTime = design->m_ticksTimeInfluence;
    }
    const std::int32_t owner = node.GetOwnerWarband();
    if (owner >= 0)
    {
        m_owner = owner;
        m_captured = 1;
        // The starting capture is set directly and not through CaptureCheck, so it awards no
        // victory points.
        m_influence = m_maxInfluence;
    }
}

const Math::LocalVector3& CActorControlPoint::GetPosition() const
{
    return m_node.GetPosition();
}

bool CActorControlPoint::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    if (m_busy)
    {
        m_tickTimerMs = 0.0f;
        return true;
    }
    m_tickTimerMs += static_cast<float>(dt.ms);
    if (m_tickTimerMs >= m_tickTime * 1000.0f)
    {
        // The timer restarts from 0 and drops the remainder, so a step causes at most one tick.
        // With a tick time of 1 second and steps of 300 ms, the tick comes at 1200 ms.
        m_tickTimerMs = 0.0f;
        NaturalLossTick();
    }
    return true;
}

void CActorControlPoint::NaturalLossTick()
{
    // A captured point does not decay, nor does an uncaptured one at or above the neutral level.
    if (m_captured == 0 && m_influence > 0.0f && m_influence < m_neutralInfluence)
    {
        m_influence = std::max(m_influence - m_naturalLoss, 0.0f);
        // The event carries the full rate even where the floor at 0 cut the actual loss short.
        PostChange(-m_naturalLoss, REASON_NATURAL_LOSS);
    }
    CaptureCheck();
}

float CActorControlPoint::InfluenceTick()
{
    if (m_influencer == nullptr)
        return 0.0f;
    const std::int32_t side = m_influencer->GetWarbandIndex();
    const float gain = m_gainPerTick;
    if (side == m_owner)
    {
        if (m_influence < m_maxInfluence)
        {
            m_influence = std::min(m_influence + gain, m_maxInfluence);
            PostChange(gain, REASON_INFLUENCED);
        }
        CaptureCheck();
        return gain;
    }
    if (m_influence > 0.0f)
    {
        // Below the neutral level the point also loses influence by itself; the larger loss applies.
        if (m_influence >= m_neutralInfluence || m_naturalLoss <= gain)
        {
            m_influence = std::max(m_influence - gain, 0.0f);
            PostChange(-gain, REASON_INFLUENCED);
            CaptureCheck();
        }
        else
        {
            NaturalLossTick();
        }
        return -gain;
    }
    // Changing hands uses up this tick: the new owner starts at 0 and gains influence from its
    // next tick on.
    m_previousOwner = m_owner;
    m_owner = side;
    CaptureCheck();
    return 0.0f;
}

void CActorControlPoint::CaptureCheck()
{
    // The flag makes each crossing count once. With levels 50 and 100, falling from 52 to 48
    // clears it and falling further does nothing; it is set again only at 100, so between the two
    // levels it keeps its last value.
    if (m_influence >= 0.0f && m_influence < m_neutralInfluence && m_captured != 0)
    {
        m_captured = 0;
        if (m_owner != NO_SIDE && m_previousOwner != NO_SIDE)
        {
            const GameDesignData* design = m_battle.GetGameDesignData();
            Award(m_owner, design != nullptr ? design->m_neutralizationBonus : 0);
            Award(m_previousOwner, design != nullptr ? design->m_lossVictoryMalus : 0);
        }
    }
    else if (m_influence == m_maxInfluence && m_captured == 0)
    {
        // The exact float comparison works because InfluenceTick caps with std::min, which stores
        // the maximum itself.
        m_captured = 1;
        const GameDesignData* design = m_battle.GetGameDesignData();
        Award(m_owner, design != nullptr ? design->m_captureVictoryBonus : 0);
    }
}

void CActorControlPoint::Award(std::int32_t side, std::int32_t points) const
{
    // A side without a warband, such as NO_SIDE, is passed over if the lookup gives null.
    if (CActorWarband* warband = m_battle.GetWarband(side))
        warband->AddVictoryPoints(points);
}

void CActorControlPoint::PostChange(float change, const char* reason) const
{
    auto* event = new CEventControlPoint;
    event->m_controlPoint = static_cast<std::int32_t>(m_id);
    event->m_influenceChange = change;
    std::strncpy(event->m_reason, reason, sizeof(event->m_reason) - 1);
    event->Dispatch();  // the history takes the event
}

void CActorControlPoint::Occupy(CActorUnit* unit)
{
    // A newcomer simply replaces the earlier influencer, with no release needed in between.
    m_busy = true;
    m_influencer = unit;
}

void CActorControlPoint::Release(const CActorUnit* unit)
{
    // A unit that leaves after another has taken its place must not free the point under the
    // newcomer. The timer was held at 0 meanwhile, so natural loss waits a full tick time after
    // the release.
    if (unit == nullptr || m_influencer != unit)
        return;
    m_busy = false;
    m_influencer = nullptr;
}

const IEventUnit* CActorControlPoint::GetEventCaptor() const
{
    return m_influencer;
}
