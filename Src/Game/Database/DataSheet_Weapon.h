#pragma once  // Src/Game/Database/DataSheet_Weapon.h
#include "Database/DataSheetFields.h"

class DataSheet_Fx;
class DataSheet_Projectile;
class DataSheet_Skill;
class DataSheet_Sound;

// A weapon: how it strikes, a modifier per damage type, how it looks and sounds, and the skills it may launch.
class DataSheet_Weapon : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 8;
    static constexpr std::uint32_t MAX_LIST = 512;
    // Weapon categories: a hand-to-hand weapon reaches the game design record's hand-to-hand radius, a ranged
    // one its m_range.
    static constexpr std::int32_t CAT_HAND_TO_HAND = 1;
    static constexpr std::int32_t CAT_RANGED = 2;
    DataSheet_Weapon() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_label;
    std::int32_t m_weaponType = 0;  // also picks where on the unit the model is attached
    float m_range = 0.0f;
    std::int32_t m_damage = 0;
    float m_attackSpeed = 0.0f;
    float m_accuracy = 0.0f;  // added to the hit chance
    std::int32_t m_weaponCat = 0;
    std::int32_t m_damageType = 0;
    std::int32_t m_linkedCharac = 0;  // the characteristic linked to the weapon
    DataSheet_Projectile* m_projectile = nullptr;
    float m_edgeArmorModifier = 0.0f;
    float m_bluntArmorModifier = 0.0f;
    float m_pierceArmorModifier = 0.0f;
    float m_fireArmorModifier = 0.0f;
    float m_iceArmorModifier = 0.0f;
    float m_lightningArmorModifier = 0.0f;
    float m_darknessArmorModifier = 0.0f;
    float m_natureArmorModifier = 0.0f;
    float m_poisonArmorModifier = 0.0f;
    HeapText m_model;  // the scene object "3D/Skins/<model>.fbx"; empty for no weapon model
    CList<DataSheet_Fx*, MAX_LIST> m_hitFxs;
    DataSheet_Sound* m_hitSfx = nullptr;
    HeapText m_icon;
    CList<DataSheet_Skill*, MAX_LIST> m_skills;  // launched on a successful try
    std::int32_t m_launchProbaPercent = 0;       // chance of a try, held to 0..100
    float m_cooldown = 0.0f;                     // seconds between launches
    DataSheet_Skill* m_gem = nullptr;
    DataSheet_Sound* m_whoosh = nullptr;  // swing sound
};
