/*
 * Lists the fields of a weapon record as names bound to members, so that code holding only the
 * base class can go through them by way of GetFieldTable. The header merely forward-declares the
 * effect, projectile, skill and sound classes a weapon points to; their own headers are included
 * here. Nothing is kept beyond the one constant table.
 */
#include "Database/DataSheet_Weapon.h"

#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Sound.h"

namespace
{
using W = DataSheet_Weapon;
// Renaming a member leaves its field name alone, and the two can differ: "Hit Fxs" and "Hit Sfx"
// contain a space. A member without an entry stays unknown to code that works from the table.
// Label, Model and Icon, the three HeapText members, are the ones marked Tagged::No.
const DataSheetField FIELDS[] = {
    Field<&W::m_label>("Label", Tagged::No),
    Field<&W::m_weaponType>("WeaponType", Tagged::Yes),
    Field<&W::m_range>("Range", Tagged::Yes),
    Field<&W::m_damage>("Damage", Tagged::Yes),
    Field<&W::m_attackSpeed>("AttackSpeed", Tagged::Yes),
    Field<&W::m_accuracy>("Accuracy", Tagged::Yes),
    Field<&W::m_weaponCat>("WeaponCat", Tagged::Yes),
    Field<&W::m_damageType>("DamageType", Tagged::Yes),
    Field<&W::m_linkedCharac>("LinkedCharac", Tagged::Yes),
    Field<&W::m_projectile>("Projectile", Tagged::Yes),
    Field<&W::m_edgeArmorModifier>("EdgeArmorModifier", Tagged::Yes),
    Field<&W::m_bluntArmorModifier>("BluntArmorModifier", Tagged::Yes),
    Field<&W::m_pierceArmorModifier>("PierceArmorModifier", Tagged::Yes),
    Field<&W::m_fireArmorModifier>("FireArmorModifier", Tagged::Yes),
    Field<&W::m_iceArmorModifier>("IceArmorModifier", Tagged::Yes),
    Field<&W::m_lightningArmorModifier>("LightningArmorModifier", Tagged::Yes),
    Field<&W::m_darknessArmorModifier>("DarknessArmorModifier", Tagged::Yes),
    Field<&W::m_natureArmorModifier>("NatureArmorModifier", Tagged::Yes),
    Field<&W::m_poisonArmorModifier>("PoisonArmorModifier", Tagged::Yes),
    Field<&W::m_model>("Model", Tagged::No),
    Field<&W::m_hitFxs>("Hit Fxs", Tagged::Yes),
    Field<&W::m_hitSfx>("Hit Sfx", Tagged::Yes),
    Field<&W::m_icon>("Icon", Tagged::No),
    Field<&W::m_skills>("Skills", Tagged::Yes),
    Field<&W::m_launchProbaPercent>("LaunchProbaPercent", Tagged::Yes),
    Field<&W::m_cooldown>("Cooldown", Tagged::Yes),
    Field<&W::m_gem>("Gem", Tagged::Yes),
    Field<&W::m_whoosh>("Whoosh", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_Weapon::GetFieldTable() const
{
    // The span views a static array, so it does not depend on the life of the weapon it was asked
    // from.
    return FIELDS;
}
