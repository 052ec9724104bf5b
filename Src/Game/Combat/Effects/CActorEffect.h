#pragma once  // Src/Game/Combat/Effects/CActorEffect.h
#include "Battle/CActorFxManager.h"
#include "StateMachine/CActor.h"

#include <array>
#include <cstdint>

class CActorUnit;
class DataSheet_Effect;
class DataSheet_Skill;
class DataSheet_Sound;
namespace Sdk
{
class CSoundTicket;
}

// What an effect is made from; the target is the unit whose manager creates it.
struct EffectInit
{
    const DataSheet_Effect* record = nullptr;
    const DataSheet_Skill* skill = nullptr;  // [opt]
    bool resisted = false;
    bool critic = false;
    bool subEffect = false;
    bool alwaysApplied = false;
    std::int32_t skillLevel = 1;
    CActorUnit* launcher = nullptr;  // [opt]
    CActorUnit* target = nullptr;
};

// A timed change on one unit (its target): the base of every effect class. It holds the record, the launcher and
// the target, the value and duration computed once at Init, and the tick clock that the manager advances every
// fixed step. The classes override Start, Stop, Apply and the revert (Clear); the base's End posts the end event.
//
// Owned by its target's effect manager, which creates, steps and destroys it; destroying it ends it (its end event,
// unless it was discarded before it ever started). The launcher is forgotten when that unit goes (ForgetUnit), so
// it is never followed once deleted. Main thread only.
class CActorEffect : public CActor
{
public:
    // Effect types read outside their class.
    static constexpr std::int32_t TYPE_MODIFIER = 19;
    static constexpr std::int32_t TYPE_HINDER = 20;
    static constexpr std::int32_t TYPE_AFRAID = 24;
    static constexpr std::int32_t TYPE_IMMUNITY = 28;
    static constexpr std::int32_t TYPE_INTERDICT = 29;
    static constexpr std::int32_t TYPE_CHARM = 30;
    static constexpr std::int32_t TYPE_SLEEP = 31;
    static constexpr std::int32_t TYPE_REVERSED = 32;
    static constexpr std::int32_t TYPE_PROVOKED = 34;
    static constexpr std::int32_t TYPE_INVISIBILITY = 35;
    static constexpr std::int32_t TYPE_DETECTION = 36;
    static constexpr std::int32_t TYPE_WEAPON_SKILL_ADDER = 38;
    static constexpr std::int32_t TYPE_NO_MANA_REGEN = 42;
    static constexpr std::int32_t TYPE_NO_STAMINA_REGEN = 43;
    static constexpr std::int32_t TYPE_NO_FAITH_REGEN = 44;

    CActorEffect() = default;
    // The base End (not the classes' revert: their destructors have run theirs).
    ~CActorEffect() override;

    // The base: End. The classes: the revert of what they changed on the target, without notification.
    void Clear() override;
    // Advances the tick clock by the elapsed milliseconds; true when a tick fell due and the effect is started.
    bool Step(const Common::Dt& dt) override;

    // Copies the record, derives the flags and computes value then duration (posting their compute events). True.
    // record and target must not be null.
    virtual bool Init(const EffectInit& init);
    using CActor::Init;
    // Puts the effect in force: started, its create event, its visuals on the target.
    virtual void Start();
    // Takes it out of force (suspension).
    virtual void Stop();
    // The critic children and the consequence effects; the classes add their start-time work.
    virtual void Apply();
    // Same record Type and Category.
    virtual bool IsSameKind(const CActorEffect& other) const;
    // Re-imposes the effect's condition; the base does nothing.
    virtual void Reassert() {}
    // A sub-effect of this one ended; the base does nothing.
    virtual void OnChildEnded(CActorEffect*) {}
    // Ends the effect while it stays alive (moved to another unit): the revert, then End. The base: nothing.
    virtual void Finish() {}

    void ComputeValue();
    void ComputeDuration();
    // 1.0 without a launcher or skill, or when the skill's category links no characteristic.
    float GetLinkedCharacMultiplier() const;
    // Seconds; -1 for an endless or passive effect.
    float GetRemainingTime() const;
    // Makes the effect run out at its manager's next look.
    void Expire();
    // Seconds; the tick period follows, the ticks done stay.
    void SetDuration(float seconds);

    // Still running: ticks left, or endless, or passive.
    bool IsRunning() const { return m_ticksDone < m_tickCount || m_endless || m_passive; }
    // No lasting life of its own: the record's duration 0 or less, neither endless nor passive.
    bool IsInstant() const;

    std::int32_t GetType() const;
    std::int32_t GetCategory() const;
    const DataSheet_Effect* GetRecord() const { return m_record; }
    const DataSheet_Skill* GetSkill() const { return m_skill; }
    std::int32_t GetSkillLevel() const { return m_skillLevel; }
    CActorUnit* GetTarget() const { return m_target; }
    void SetTarget(CActorUnit* target) { m_target = target; }
    CActorUnit* GetLauncher() const { return m_launcher; }
    // The launcher went: the effect has none from now on.
    void ForgetLauncher() { m_launcher = nullptr; }
    CActorEffect* GetFather() const { return m_father; }
    void SetFather(CActorEffect* father) { m_father = father; }

    float GetValue() const { return m_value; }
    float GetDuration() const { return m_duration; }
    float GetTickPeriod() const { return m_tickPeriodMs; }
    std::int32_t GetTickCount() const { return m_tickCount; }
    std::int32_t GetTicksDone() const { return m_ticksDone; }
    float GetTimeSinceTick() const { return m_timeSinceTickMs; }
    float GetPerTickAmount() const { return m_perTickAmount; }

    bool IsEndless() const { return m_endless; }
    void SetEndless(bool endless) { m_endless = endless; }
    bool IsPassive() const { return m_passive; }
    void SetPassive(bool passive) { m_passive = passive; }
    bool IsCritic() const { return m_critic; }
    bool IsResisted() const { return m_resisted; }
    bool IsSubEffect() const { return m_subEffect; }
    bool IsStarted() const { return m_started; }
    bool TookEffect() const { return m_tookEffect; }
    bool IsHeldByFather() const { return m_heldByFather; }
    void SetHeldByFather(bool held) { m_heldByFather = held; }
    bool IsAlwaysApplied() const { return m_alwaysApplied; }
    bool IsAreaEffect() const { return m_areaEffect; }

    // The effect never started and goes without an end event (refused by a full manager or an immunity).
    void DiscardQuietly() { m_quiet = true; }
    // [opt] the effect's own sound ticket while it holds one.
    Sdk::CSoundTicket* GetSoundTicket() const { return m_soundTicket; }

    // The effect sounds of the process, made on first use over the battle context's sound manager: one preloaded
    // ticket per sound record (which keeps its files loaded), and the tickets of instant effects whose sounds are
    // left to play out. Without a sound manager nothing is made. Main thread only.
    //
    // A new ticket of the record for one effect to own; null without a record, a sound manager, or when the
    // record's sounds cannot be loaded.
    static Sdk::CSoundTicket* GetEffectSoundTicket(const DataSheet_Sound* sound);
    // True when the record's sounds are (now) held by the cache.
    static bool PreloadEffectSound(const DataSheet_Sound* sound);
    // Takes the ticket over until its sound has ended. Beyond MAX_DEFERRED_SOUNDS tickets waiting, the sound
    // manager is asked to release the ticket itself once its sound ends.
    static void DeferEffectSoundRelease(Sdk::CSoundTicket* ticket);
    // Destroys the deferred tickets whose sounds no longer play (the battle's frame update).
    static void ReleaseFinishedEffectSounds();
    // Destroys every ticket of the cache, deferred ones included (the battle's destruction).
    static void ReleaseEffectSoundCache();
    static std::uint32_t NumCachedEffectSounds();
    static std::uint32_t NumDeferredEffectSounds();
    static constexpr std::uint32_t MAX_DEFERRED_SOUNDS = 32;

protected:
    // The end event and the father's notice; once per call.
    void End();

    float m_tickPeriodMs = 0.0f;
    std::int32_t m_tickCount = 0;
    std::int32_t m_ticksDone = 0;
    float m_timeSinceTickMs = 0.0f;
    float m_perTickAmount = 0.0f;
    float m_value = 0.0f;
    float m_duration = 0.0f;  // seconds
    CActorUnit* m_target = nullptr;
    CActorUnit* m_launcher = nullptr;
    const DataSheet_Effect* m_record = nullptr;
    const DataSheet_Skill* m_skill = nullptr;
    std::int32_t m_skillLevel = 1;
    bool m_endless = false;
    bool m_critic = false;
    bool m_resisted = false;
    bool m_subEffect = false;
    bool m_started = false;
    bool m_tookEffect = false;
    bool m_heldByFather = false;
    bool m_alwaysApplied = false;
    bool m_passive = false;
    std::array<FxHandle, 3> m_visuals{};  // "Fx 1" to "Fx 3" while they run
    CActorEffect* m_father = nullptr;
    bool m_areaEffect = false;
    bool m_quiet = false;
    Sdk::CSoundTicket* m_soundTicket = nullptr;  // owned

private:
    void StopVisuals(float fadeSeconds);
    // Releases the ticket with its sound stopped, and forgets it.
    void ReleaseSound();
    // Whether the skill's own type keeps its effects from scaling (skills of a type other than 2).
    bool IsFixedBySkill() const;
};
