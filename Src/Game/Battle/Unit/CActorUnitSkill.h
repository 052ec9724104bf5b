#pragma once  // Src/Game/Battle/Unit/CActorUnitSkill.h
#include "StateMachine/CActor.h"

#include <array>
#include <cstddef>

class CActorUnit;
class CSoundManager;
class DataSheet_Skill;
namespace Sdk
{
class CSoundTicket;
}

// One skill of a unit with its cooldown. Owned by its unit, stepped by it every fixed step. Main thread only.
class CActorUnitSkill : public CActor
{
public:
    // The sounds of the skill's phases, from its SkillFx record.
    enum class Sound
    {
        Warmup,
        Cast,
        Channel,
        Behaviour,
        Count,
    };

    explicit CActorUnitSkill(bool weaponSkill) : m_weaponSkill(weaponSkill) {}
    // Gives the sound tickets back to the manager that made them.
    ~CActorUnitSkill() override;

    // Takes the unit and the skill [opt: none for both], and a ticket for each sound the skill's SkillFx names
    // that the battle's sound manager loads. True.
    bool Init(CActorUnit* owner, const DataSheet_Skill* skill);
    // The machine's step, then the cooldown: once it reaches 0 the skill is ready again. True.
    bool Step(const Common::Dt& dt) override;
    // Starts a cooldown of milliseconds (the skill is not ready until it has run out).
    void StartCooldown(float milliseconds);
    // No cooldown left: ready at once.
    void ClearCooldown();

    CActorUnit* GetUnit() const { return m_owner; }
    const DataSheet_Skill* GetSkill() const { return m_skill; }
    bool IsReady() const { return m_ready; }
    bool IsWeaponSkill() const { return m_weaponSkill; }
    // A weapon skill whose slot was swapped away: it keeps its place and cooldown, and cannot be used until the
    // slot gives it again.
    bool IsWithdrawn() const { return m_withdrawn; }
    void SetWithdrawn(bool withdrawn) { m_withdrawn = withdrawn; }
    // The unit's level gives the skill now: no slot swap takes it away any more.
    void MakeLevelSkill()
    {
        m_weaponSkill = false;
        m_withdrawn = false;
    }
    float GetCooldown() const { return m_cooldownMs; }
    float GetCooldownTotal() const { return m_cooldownTotalMs; }
    // [opt] none when the record names no such sound, it does not load, or the battle has no sound manager.
    Sdk::CSoundTicket* GetSoundTicket(Sound sound) const { return m_sounds[static_cast<std::size_t>(sound)]; }

private:
    CActorUnit* m_owner = nullptr;
    const DataSheet_Skill* m_skill = nullptr;
    bool m_ready = true;
    bool m_weaponSkill;
    bool m_withdrawn = false;
    float m_cooldownMs = 0.0f;
    float m_cooldownTotalMs = 0.0f;
    std::array<Sdk::CSoundTicket*, static_cast<std::size_t>(Sound::Count)> m_sounds{};
    CSoundManager* m_soundMaker = nullptr;
};
