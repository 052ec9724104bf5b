#pragma once  // Tools/DataBuilder/RecordRules.h
#include <set>
#include <string>
#include <utility>
#include <vector>

class CDataSheet;

namespace DataBuilder
{
// Checks the values of one read record that the field tables cannot express: a skill's StatKey names an integer
// statistic of the platform's schema (or is empty), a weapon's LaunchProbaPercent is 0..100 and its Cooldown not
// negative, an effect's Type is 2..44, a glyph's Category 2..4, every channel of an army colour 0..1, a camera
// shake's ShakeFile is one of shakeFiles (paths as the game names them, "Data/Camera/<file>.xml"), a unit's seven
// Charac_*CostLimit are above 0 and its DeathStat and AgonyStat (integer) and BattleTimeStat (float) name
// statistics of that kind (or are empty), an armour's ArmorType is 1..3, a map's LevelName is 1..127 characters,
// a warband holds at most the 32 units a battle command can name, a codex picture paragraph's Image is at most 123
// characters.
// False with one message on the standard error naming where; records of other classes pass.
bool CheckRecordRules(const CDataSheet& record, const std::set<std::string>& shakeFiles, const std::string& where);

// A record read from the sources and where it came from ("<source>: <name>"), for the checks over all of them.
using RecordSite = std::pair<const CDataSheet*, std::string>;

// Checks what only the whole set of records shows. When any unit exists, "main.gd" must exist; its
// ArmorDamageModifier holds the 27 entries of damage types 1..9 by armour types 1..3 (armour fastest), each
// entry's types matching its position; its LinkedCharacOfSkill holds at index Category - 2 an entry with that
// SkillCat for every skill's Category; XpArray holds at least as many entries as the highest unit Level and
// EquipmentEvoUnlockLvl as the longest evolution list of any unit. No warband's glyph stock is longer than the
// matching glyph catalogue of "main.gd". False with one message on the standard error naming where.
bool CheckRecordSet(const std::vector<RecordSite>& records);
}
