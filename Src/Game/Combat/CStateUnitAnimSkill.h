#pragma once  // Src/Game/Combat/CStateUnitAnimSkill.h
#include "Battle/Unit/CActorUnitAnim.h"

#include <cstdint>

class CActorAnimSequence;

// The animation state of a skill in use: one sequence of the skill's preparation, cast and maintenance
// animations. Every length, cast tag and frame count comes from the unit's timing table, never from a model, so
// the cast moment falls on the same fixed step drawn or headless: a key the table lacks counts as length 0 with
// no tag, and a frame count of 0 as no tag (the cast moment is then the cast's length). It can be left at once.
// Owned by the unit's animation machine; main thread.
class CStateUnitAnimSkill final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 10;
    static constexpr std::int32_t NO_KEY = -1;
    // The cast animation name that stands for the current weapon slot's own skill animation.
    static constexpr const char* WEAPON_SKILL_ANIM = "WeaponSkillAnim";

    explicit CStateUnitAnimSkill(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    // Clears the keys, lengths and the sequence handle, then Setup.
    void Enter(CState* previous) override;
    // Builds and plays the sequence of the unit's current skill use (nothing when the action state is no skill
    // use with a skill). Without any of the three animations, the skill launches at once and finishes.
    void Setup();

    float GetPreparationLength() const { return m_preparationS; }
    float GetCastLength() const { return m_castS; }
    float GetMaintainLength() const { return m_maintainS; }
    float GetCastMoment() const { return m_castMomentS; }
    std::int32_t GetPreparationKey() const { return m_preparationKey; }
    std::int32_t GetCastKey() const { return m_castKey; }
    std::int32_t GetMaintainKey() const { return m_maintainKey; }
    // [opt] The sequence Setup played, while it is still the component's current one; none once it was replaced
    // (replaced sequences are deleted at a moment of the frame updates, so no pointer to it is kept).
    CActorAnimSequence* GetSequence() const;

private:
    std::uint32_t m_sequenceSerial = 0;  // 0: none
    float m_preparationS = 0.0f;
    float m_castS = 0.0f;
    float m_maintainS = 0.0f;
    float m_castMomentS = 0.0f;
    std::int32_t m_preparationKey = NO_KEY;
    std::int32_t m_castKey = NO_KEY;
    std::int32_t m_maintainKey = NO_KEY;
};
