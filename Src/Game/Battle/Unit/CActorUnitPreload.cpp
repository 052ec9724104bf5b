// The preloading of the effect layouts and effect sounds a unit's skills may show and play: presentation only, read
// by no simulation code.
#include "Battle/Unit/CActorUnit.h"

#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/Effects/CActorEffect.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_SkillFx.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <set>

namespace
{
// One PreloadSkills call: the world's cache [opt] and the effects already walked, so that effects naming each other
// are each walked once.
struct EffectPreload
{
    CWorld* world;
    std::set<const DataSheet_Effect*> done;

    void Fx(const DataSheet_Fx* fx)
    {
        if (fx == nullptr || world == nullptr)
            return;
        for (const DataSheet_FxPosition* placement : {&fx->m_fx1, &fx->m_fx2, &fx->m_fx3})
            world->PreloadFxLayout(placement->m_layout.get());
    }

    void Effect(const DataSheet_Effect* effect)
    {
        if (effect == nullptr || !done.insert(effect).second)
            return;
        Fx(effect->m_fx);
        // Memory sounds arrive from the loading thread frames later: loaded only at the effect's first
        // application, that play would be refused.
        CActorEffect::PreloadEffectSound(effect->m_sfx);
        for (std::uint32_t i = 0; i < effect->m_childEffects.Count(); ++i)
            Effect(effect->m_childEffects.At(i));
        for (std::uint32_t i = 0; i < effect->m_consequenceEffects.Count(); ++i)
            Effect(effect->m_consequenceEffects.At(i));
    }

    void EffectList(const DataSheet_Skill::EffectLinkList& list)
    {
        for (std::uint32_t i = 0; i < list.Num(); ++i)
            Effect(list.At(i).m_effect);
    }
};
}

void CActorUnit::PreloadSkills()
{
    EffectPreload preload{GetCurrentWorld(), {}};
    const std::uint32_t count =
        std::min<std::uint32_t>(m_skills.Count(), static_cast<std::uint32_t>(LAST_SKILL_ACTION - FIRST_SKILL_ACTION + 1));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const DataSheet_Skill* skill = m_skills.At(i) != nullptr ? m_skills.At(i)->GetSkill() : nullptr;
        if (skill == nullptr)
            continue;
        for (const DataSheet_Skill::EffectLinkList* list : {&skill->m_effectsTarget, &skill->m_effectsLauncher,
                                                            &skill->m_effectsEnemy, &skill->m_effectsAlly,
                                                            &skill->m_effectsCover})
            preload.EffectList(*list);
        if (const DataSheet_Projectile* projectile = skill->m_projectile)
        {
            for (std::uint32_t f = 0; f < projectile->m_hitFxs.Count(); ++f)
                preload.Fx(projectile->m_hitFxs.At(f));
        }
        if (const DataSheet_SkillFx* fx = skill->m_skillFx)
        {
            for (const DataSheet_Fx* entry : {fx->m_warmupFx, fx->m_castFx, fx->m_channelFx, fx->m_behaviourFx})
                preload.Fx(entry);
        }
    }
}
