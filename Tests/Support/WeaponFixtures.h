#pragma once  // Tests/Support/WeaponFixtures.h
#include "Database/DataSheet_Weapon.h"

#include <cstdint>

// Test weapons for fights: a one-handed sword (type 2, hand to hand, Force-linked, edge damage) and a bow (type 9,
// distance, Agility-linked, pierce damage), both of accuracy 0 unless a test changes it.
inline void FillTestSword(DataSheet_Weapon& sword, std::int32_t damage, float attackSpeed)
{
    sword.m_weaponType = 2;
    sword.m_weaponCat = 1;
    sword.m_damage = damage;
    sword.m_attackSpeed = attackSpeed;
    sword.m_linkedCharac = 2;
    sword.m_damageType = 1;
}

inline void FillTestBow(DataSheet_Weapon& bow, std::int32_t damage, float attackSpeed, float range)
{
    bow.m_weaponType = 9;
    bow.m_weaponCat = 2;
    bow.m_damage = damage;
    bow.m_attackSpeed = attackSpeed;
    bow.m_range = range;
    bow.m_linkedCharac = 4;
    bow.m_damageType = 3;
}
