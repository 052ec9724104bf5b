#pragma once  // Src/Game/Combat/CActorAnimSequenceAttack.h
#include "Combat/CActorAnimSequence.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

class CAnimTimingTable;

// One attack animation of the current slot: its control, frames and hit frame. Owned by the attack sequence.
struct AttackAnimInfo
{
    CActorUnit* unit = nullptr;
    AnimControl* control = nullptr;  // [opt]
    std::int32_t frameCount = 0;
    std::int32_t animation = -1;
    std::int32_t hitFrame = 0;
    bool hitFrameKnown = false;

    // The tag of the animation in the skin's table when there is one (kept), else a third of the frames.
    std::int32_t GetHitFrame();
};

// The timing of one attack, in milliseconds.
struct AttackRecord
{
    float periodMs = 0.0f;
    float playTimeMs = 0.0f;
    float animationLengthMs = 0.0f;
    float startTimeMs = 0.0f;
    std::int32_t animation = -1;
    AttackAnimInfo* info = nullptr;  // [opt] not owned
    bool started = false;
    bool stanceReturned = false;
};

// The endless cycle of a fighting unit's attacks: one per attack period, each an animation picked with the shared
// generator from the current slot's list that the attack component chooses, placed so that its hit falls on the
// period's end. The step side tells the action state when a swing's animation is done; the frame side blends the
// controls. Its entry list stays empty and it never finishes by itself. Main thread only.
class CActorAnimSequenceAttack final : public CActorAnimSequence
{
public:
    static constexpr float STANCE_FADE_S = 0.4f;
    // The swing sounds start this long before the period's end (the hit); the voice joins one swing in this many
    // of a hundred.
    static constexpr float SWING_SOUND_LEAD_MS = 100.0f;
    static constexpr int VOICE_CHANCE = 20;

    explicit CActorAnimSequenceAttack(CActorUnit& owner);
    ~CActorAnimSequenceAttack() override;

    void Clear() override;
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;
    void FadeOut(float seconds) override;
    bool IsFadedOut() const override;
    bool IsFadingOut() const override;
    void Pause() override;
    void Resume() override;

    // The attack speed changed: the timings of attack n are computed again, its pick kept.
    void Resynchronise(std::int32_t attackNumber);

    std::int32_t GetListChoice() const { return m_listChoice; }
    // The weapon trails' strength at timerMs into a swing of playTimeMs: up from a quarter to 45 % of the swing,
    // down to 0 at 60 %.
    static float GetTrailStrength(float timerMs, float playTimeMs);
    std::int32_t GetStepAttackNumber() const { return m_stepAttackNumber; }
    const AttackRecord& GetStepRecord() const { return m_stepRecord; }
    // The frame side's attack and its time into the period.
    const AttackRecord& GetFrameRecord() const { return m_frameRecord; }
    float GetFrameElapsed() const { return m_frameElapsedMs; }
    const AttackRecord& GetRing(std::uint32_t index) const { return m_ring[index % 3]; }
    std::size_t GetInfoCount(std::uint32_t list) const { return list < 3 ? m_maps[list].size() : 0; }
    bool IsCycleArmed() const { return m_cycleArmed; }
    // The step side's time since its swing began, against the copy taken then; the frame side's likewise.
    float GetStepTimer() const { return m_stepTimerMs; }
    const AttackRecord& GetStepCopy() const { return m_stepCopy; }
    float GetFrameTimer() const { return m_frameTimerMs; }
    const AttackRecord& GetFrameCopy() const { return m_frameCopy; }
    std::int32_t GetFrameAttackNumber() const { return m_frameAttackNumber; }
    // [opt] the owner's timing table, whose tags place the hits; none for a unit without one.
    const CAnimTimingTable* GetTagTable() const;

private:
    void Release();
    void Prepare(AttackRecord& record);
    void ComputeTimings(AttackRecord& record) const;
    // A swing's sounds: the unit's voice by its presentation generator, then the current slot's two whooshes.
    void PlaySwingSounds();

    std::array<std::map<std::int32_t, std::unique_ptr<AttackAnimInfo>>, 3> m_maps;
    AnimControl* m_stanceControl = nullptr;
    AnimControl* m_currentControl = nullptr;
    bool m_cycleArmed = false;
    bool m_soundsPending = false;
    std::int32_t m_listChoice = 0;
    std::array<AttackRecord, 3> m_ring;
    std::int32_t m_stepAttackNumber = 0;
    AttackRecord m_stepRecord;
    AttackRecord m_stepCopy;
    float m_stepTimerMs = 0.0f;
    float m_stepElapsedMs = 0.0f;
    std::int32_t m_frameAttackNumber = 0;
    AttackRecord m_frameRecord;
    AttackRecord m_frameCopy;
    float m_frameTimerMs = 0.0f;
    float m_frameElapsedMs = 0.0f;
    bool m_released = false;
};
