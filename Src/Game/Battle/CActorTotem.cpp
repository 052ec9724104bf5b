/*
 * Builds a totem as an ordinary unit of its summoner's warband and lists it with the battle for
 * ageing. The checks run first, then the unit is initialised, filed with the warband and listed.
 * The local unique_ptr owns it until the filing is confirmed, so a failure before that releases
 * and deletes it here.
 */
#include "Battle/CActorTotem.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"

#include <memory>

CActorTotem* CActorTotem::Summon(CActorBattle& battle, CActorUnit& summoner, const DataSheet_Skill& skill,
                                 const Math::LocalVector3& position)
{
    CActorWarband* warband = summoner.GetWarband();
    if (skill.m_unitSheet == nullptr || warband == nullptr)
    {
        Common::DebugPrint("CActorTotem::Summon: skill \"%s\" names no unit or its summoner has no warband, no "
                           "totem\n",
                           skill.GetName());
        return nullptr;
    }
    // A totem that found a full list would never be stepped, aged or deleted: none is made.
    if (!battle.HasRoomForTotem() || warband->NumUnits() > CActorWarband::MAX_UNIT_INDEX ||
        warband->GetActiveUnits().Count() >= CActorWarband::MAX_ACTIVE)
    {
        Common::DebugPrint("CActorTotem::Summon: no room for the totem of \"%s\" (%u totems, %u units in warband "
                           "%d)\n",
                           skill.GetName(), battle.GetTotemCount(), warband->NumUnits(), warband->GetIndex());
        return nullptr;
    }

    auto totem = std::make_unique<CActorTotem>();
    totem->m_summoner = &summoner;
    totem->m_permanent = skill.m_endlessTotem;
    totem->m_lifetimeS = skill.m_duration;
    UnitInit init;
    // The current unit count is the next index: a warband of 5 units gives the totem index 5. The
    // room check above keeps it within MAX_UNIT_INDEX.
    init.index = static_cast<std::uint8_t>(warband->NumUnits());
    init.record = skill.m_unitSheet;
    init.warband = warband;
    init.position = position;
    init.startState = static_cast<std::int32_t>(UnitBattleCode::Available);
    if (!totem->Init(init))
    {
        totem->Release();
        return nullptr;
    }
    totem->SetTotem(true);
    totem->SetScripted(summoner.IsScripted());
    warband->AddUnit(totem.get(), position, true, false, summoner.GetOrientation());
    // Looking the index up again shows whether AddUnit filed the totem; ownership may pass on only
    // if it did.
    if (warband->GetUnitByIndex(init.index) != totem.get())
    {
        totem->Release();
        return nullptr;  // AddUnit has logged why
    }
    CActorTotem* summoned = totem.release();  // the warband's now
    // Room in this list was checked before the totem was built.
    battle.AddTotem(summoned);
    summoned->PlaySoundOn(SoundSlot::Hit);
    summoned->PlaySoundOn(SoundSlot::Agony);
    return summoned;
}
