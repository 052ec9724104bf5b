#include "Battle/Unit/CActorUnitAnim.h"

#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"

namespace
{
// Durations at or below float epsilon fade at once.
constexpr float MIN_FADE_DURATION_S = 1.1920929e-7f;
constexpr float INSTANT_FADE_RATE = 3.40282e38f;

float FadeRate(float duration)
{
    return duration > MIN_FADE_DURATION_S ? 1.0f / duration : INSTANT_FADE_RATE;
}
}

float StartAnimFadeIn(AnimationFade& control, float duration)
{
    if (control.status == AnimationFade::FADING_OUT || control.status == AnimationFade::OUT)
        control.progress = 1.0f - control.progress;
    control.rate = FadeRate(duration);
    control.status = control.progress == 1.0f ? AnimationFade::IN : AnimationFade::FADING_IN;
    return duration * (1.0f - control.progress);
}

float StartAnimFadeOut(AnimationFade& control, float duration)
{
    if (control.status == AnimationFade::FADING_IN || control.status == AnimationFade::IN)
        control.progress = 1.0f - control.progress;
    control.rate = FadeRate(duration);
    control.status = control.progress == 1.0f ? AnimationFade::OUT : AnimationFade::FADING_OUT;
    return duration * (1.0f - control.progress);
}

CActorUnitAnim::CActorUnitAnim(CActorUnit& owner) : m_owner(owner)
{
}

CActorUnitAnim::~CActorUnitAnim()
{
    Clear();
}

bool CActorUnitAnim::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    m_clockS += static_cast<float>(dt.ms) / 1000.0f;
    return true;
}

bool CActorUnitAnim::Update(const Common::Dt& dt)
{
    if (m_frozen)
        return true;
    const CActorBattle* battle = m_owner.GetBattle();
    if (battle != nullptr && battle->IsPaused())
        return true;
    return CActor::Update(dt);
}

void CActorUnitAnim::Clear()
{
    CActor::Clear();
    m_pending.reset();
}

void CActorUnitAnim::RequestIdle()
{
    Request(std::make_unique<CStateUnitAnimIdle>(*this));
}

void CActorUnitAnim::SetIdle()
{
    auto* state = new CStateUnitAnimIdle(*this);
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

bool CActorUnitAnim::IsIdle() const
{
    return IsCurrentKind(CStateUnitAnimIdle::KIND);
}

void CActorUnitAnim::Freeze()
{
    m_frozen = true;
}

void CActorUnitAnim::Unfreeze()
{
    m_frozen = false;
}

// Nothing applies the pending state later: it only remembers the last refused request, and the knocked-out state
// is left by a direct change.
void CActorUnitAnim::Request(std::unique_ptr<CStateUnitAnim> state)
{
    const auto* current = dynamic_cast<const CStateUnitAnim*>(GetCurrentState());
    if (current != nullptr && !current->CanLeave())
    {
        m_pending = std::move(state);
        return;
    }
    m_pending.reset();
    if (ChangeState(state.get()))
        static_cast<void>(state.release());  // the machine owns it now; on refusal the unique_ptr deletes it
}

bool CStateUnitAnim::Step(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnitAnim::Update(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnitAnim::CanLeave() const
{
    return true;
}

void CStateUnitAnimIdle::Enter(CState* /*previous*/)
{
    m_owner.ResetClock();
    m_elapsed = 0.0f;
}
