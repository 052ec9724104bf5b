/*
 * Plays a unit's animation sequences one at a time and falls back to the weapon slot's stance when
 * none is current. PlaySequence installs a sequence, the fixed step runs it and moves it to the
 * fading list once finished, and the frame update eases the listed ones out and drops them.
 * Deletion waits while a sequence is inside one of its own calls, and Step or Clear tries again
 * later. The frozen flag halts sequences, stances and fades together and makes PlaySequence refuse
 * new work. State changes hand ownership to the machine only once it has accepted the state.
 */
#include "Battle/Unit/CActorUnitAnim.h"

#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/IUnitAnimModel.h"
#include "Combat/UnitAnimStates.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"

CActorUnitAnim::CActorUnitAnim(CActorUnit& owner) : m_owner(owner)
{
}

CActorUnitAnim::~CActorUnitAnim()
{
    // Clear asks the owner for its animation model, so the unit must still be able to answer when
    // this component is destroyed.
    Clear();
}

bool CActorUnitAnim::Step(const Common::Dt& dt)
{
    DeleteDropped();
    CActor::Step(dt);
    // The clock runs on while frozen; a step of 50 ms adds 0.05 s.
    m_clockS += static_cast<float>(dt.ms) / 1000.0f;
    if (!m_frozen && m_current != nullptr)
    {
        if (!m_current->IsFinished())
        {
            m_current->Step(dt);
        }
        else
        {
            m_current->StopAnimations();
            // Released first because AppendFading takes ownership and may delete the sequence. No
            // fade starts here: the next update that is neither frozen nor paused finds the
            // sequence without one and starts it, and with no current sequence the stance can
            // return.
            AppendFading(m_current.release());
        }
    }
    return true;
}

bool CActorUnitAnim::Update(const Common::Dt& dt)
{
    UpdateSequences(dt);
    // Last, so that every write of this frame reaches the drawn model, frozen or paused too.
    if (IUnitAnimModel* model = m_owner.GetAnimModel())
        model->SyncControls(static_cast<float>(dt.ms) * 0.001f);
    return true;
}

void CActorUnitAnim::UpdateSequences(const Common::Dt& dt)
{
    if (m_frozen)
        return;
    const CActorBattle* battle = m_owner.GetBattle();
    if (battle != nullptr && battle->IsPaused())
        return;
    CActor::Update(dt);
    if (m_current != nullptr)
        m_current->Update(dt);
    else if (!m_owner.IsDead() && !m_fighting)
        UpdateStance();

    for (std::uint32_t i = 0; i < m_fading.Count();)
    {
        CActorAnimSequence* sequence = m_fading.At(i);
        if (!sequence->IsFadedOut())
        {
            // A sequence that finished by itself arrives without a fade and gets it here. For a
            // dead unit no new fade is started, so such a sequence stays in the list.
            if (!sequence->IsFadingOut() && !m_owner.IsDead())
                sequence->FadeOut(FADE_S);
            ++i;
            continue;
        }
        // Taken out before Drop, which may delete it. The index stays, since another entry now has
        // this place.
        m_fading.RemoveAt(i);
        Drop(sequence);
    }
}

// Each of the two slots keeps its own control once created, and the two are cross-faded instead of
// being recreated. A current slot that is neither of them changes nothing.
void CActorUnitAnim::UpdateStance()
{
    const CActorWeaponSlot* slot = m_owner.GetCurrentWeaponSlot();
    AnimControl** mine = nullptr;
    AnimControl* other = nullptr;
    if (slot != nullptr && slot == m_owner.GetWeaponSlot1())
    {
        mine = &m_stance1;
        other = m_stance2;
    }
    else if (slot != nullptr && slot == m_owner.GetWeaponSlot2())
    {
        mine = &m_stance2;
        other = m_stance1;
    }
    if (mine == nullptr)
        return;
    if (*mine != nullptr)
    {
        const AnimationFade::Status status = (*mine)->fade.status;
        // PlaySequence leaves both stances fading out, and this test is what brings the right one
        // back. A stance already in or easing in is left alone, so calling this each frame does
        // not restart its fade.
        if (status == AnimationFade::FADING_OUT || status == AnimationFade::OUT)
        {
            StartAnimFadeIn((*mine)->fade, FADE_S);
            if (other != nullptr)
                StartAnimFadeOut(other->fade, FADE_S);
        }
        return;
    }
    IUnitAnimModel* model = m_owner.GetAnimModel();
    if (model == nullptr)
        return;
    *mine = model->PlayAnimation(slot->GetRelaxKey(), true, FADE_S, 1.0f);
    if (other != nullptr)
        StartAnimFadeOut(other->fade, FADE_S);
}

void CActorUnitAnim::Clear()
{
    if (m_current != nullptr)
    {
        // Released before the signal, so a handler of the end finds no current sequence and can
        // play another without touching this one.
        CActorAnimSequence* current = m_current.release();
        current->StopAnimations();
        current->SignalAnimEnd();
        Drop(current);
    }
    if (m_current != nullptr)  // played by a handler of that end: dropped without a word
        Drop(m_current.release());
    if (IUnitAnimModel* model = m_owner.GetAnimModel())
    {
        model->StopAnimation(m_stance1);
        model->StopAnimation(m_stance2);
    }
    // Forgetting the controls makes UpdateStance create new ones when a stance is next needed.
    m_stance1 = nullptr;
    m_stance2 = nullptr;
    while (m_fading.Count() > 0)
        Drop(m_fading.RemoveAt(m_fading.Count() - 1));
    m_pending.reset();
    CActor::Clear();
    DeleteDropped();
}

bool CActorUnitAnim::PlaySequence(CActorAnimSequence* sequence)
{
    if (sequence == nullptr)
        return false;
    if (m_frozen)
    {
        // The refused sequence gets no end signal, and the caller must not use its pointer after
        // false.
        sequence->StopAnimations();
        Drop(sequence);
        return false;
    }
    if (m_stance1 != nullptr)
        StartAnimFadeOut(m_stance1->fade, FADE_S);
    if (m_stance2 != nullptr)
        StartAnimFadeOut(m_stance2->fade, FADE_S);

    // The new sequence is installed before the old one's end is signalled, so a handler already
    // sees the new one, and one that plays yet another replaces that and not the old.
    std::unique_ptr<CActorAnimSequence> previous = std::move(m_current);
    m_current.reset(sequence);
    // Incremented before use: the first sequence gets 1, which keeps 0 free to mean that none
    // plays.
    m_currentSerial = ++m_lastSerial;
    if (previous != nullptr)
    {
        previous->SetFinished(true);
        previous->SignalAnimEnd();
        previous->StopAnimations();
        previous->StopAnimations();
        previous->FadeOut(FADE_S);
        // Both overruns are read before AppendFading, which deletes the old sequence when the list
        // is full.
        const float stepOverrun = previous->GetStepOverrun();
        const float frameOverrun = previous->GetFrameOverrun();
        AppendFading(previous.release());
        // The handlers of the end may have played another sequence meanwhile: only the one still current moves.
        if (m_current.get() == sequence)
        {
            sequence->AddStepTime(stepOverrun);
            sequence->AddFrameTime(frameOverrun);
        }
    }
    return true;
}

void CActorUnitAnim::AppendFading(CActorAnimSequence* sequence)
{
    if (m_fading.Count() < MAX_FADING)
    {
        m_fading.InsertAt(m_fading.Count(), sequence);
        return;
    }
    // Clear does not reset this flag, so a component logs a full list once in its life.
    if (!m_fullLogged)
    {
        Common::DebugPrint("CActorUnitAnim: %u sequences fading, one dropped\n", MAX_FADING);
        m_fullLogged = true;
    }
    sequence->StopAnimations();
    Drop(sequence);
}

void CActorUnitAnim::Drop(CActorAnimSequence* sequence)
{
    // A handler called from within a sequence can replace that very sequence. Deleting it then
    // would return into a destroyed object, so it waits in m_dropped.
    if (sequence->IsInCall())
    {
        m_dropped.push_back(sequence);
        return;
    }
    sequence->StopAnimations();
    delete sequence;
}

void CActorUnitAnim::DeleteDropped()
{
    for (std::size_t i = 0; i < m_dropped.size();)
    {
        CActorAnimSequence* sequence = m_dropped[i];
        if (sequence->IsInCall())
        {
            ++i;
            continue;
        }
        // Erased before the delete, so the list does not hold a dangling pointer at any moment.
        m_dropped.erase(m_dropped.begin() + static_cast<std::ptrdiff_t>(i));
        sequence->StopAnimations();
        delete sequence;
    }
}

float CActorUnitAnim::GetUnitAnimationLength(std::uint32_t key) const
{
    return m_owner.GetAnimTimings().GetLength(key);
}

void CActorUnitAnim::RequestIdle()
{
    Request(std::make_unique<CStateUnitAnimIdle>(*this));
}

void CActorUnitAnim::RequestKo()
{
    Request(std::make_unique<CStateUnitAnimKo>(*this));
}

void CActorUnitAnim::RequestActivation()
{
    Request(std::make_unique<CStateUnitAnimActivation>(*this));
}

bool CActorUnitAnim::IsKo() const
{
    return IsCurrentKind(CStateUnitAnimKo::KIND);
}

void CActorUnitAnim::SetIdle()
{
    ChangeNow(std::make_unique<CStateUnitAnimIdle>(*this));
}

// Unlike Request, this neither asks CanLeave nor clears the pending state.
void CActorUnitAnim::ChangeNow(std::unique_ptr<CStateUnitAnim> state)
{
    if (ChangeState(state.get()))
        static_cast<void>(state.release());  // the machine owns it now; on refusal the unique_ptr deletes it
}

bool CActorUnitAnim::IsIdle() const
{
    return IsCurrentKind(CStateUnitAnimIdle::KIND);
}

// A flag and not a count: one Unfreeze ends any number of Freeze calls.
void CActorUnitAnim::Freeze()
{
    m_frozen = true;
    SetPlaybackSpeed(0.0f);
}

void CActorUnitAnim::Unfreeze()
{
    m_frozen = false;
    SetPlaybackSpeed(1.0f);
}

void CActorUnitAnim::SetPlaybackSpeed(float speed)
{
    if (m_current != nullptr)
    {
        // Zero pauses the sequence and any other speed merely resumes it; only the stances take
        // the value itself.
        if (speed == 0.0f)
            m_current->Pause();
        else
            m_current->Resume();
    }
    for (AnimControl* stance : {m_stance1, m_stance2})
    {
        if (stance != nullptr)
            stance->speed = speed;
    }
}

// Nothing applies the pending state later: it only remembers the last refused request, and the knocked-out state
// is left by a direct change.
void CActorUnitAnim::Request(std::unique_ptr<CStateUnitAnim> state)
{
    // An empty machine gives null here, which counts as a state that can be left.
    const auto* current = dynamic_cast<const CStateUnitAnim*>(GetCurrentState());
    if (current != nullptr && !current->CanLeave())
    {
        // A newer refused request replaces and deletes the older one.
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
    if (CActorAnimSequence* sequence = m_owner.GetCurrentSequence())
    {
        // The next step moves it to the fading list.
        sequence->SetFinished(true);
        // Signalled here because the step that moves a finished sequence to the fading list does
        // not signal its end.
        sequence->SignalAnimEnd();
        sequence->StopAnimations();
    }
    m_elapsed = 0.0f;
}
