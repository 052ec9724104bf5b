#pragma once  // Tools/DataBuilder/RecordRules.h
#include <set>
#include <string>

class CDataSheet;

namespace DataBuilder
{
// Checks the values of one read record that the field tables cannot express: a skill's StatKey names an integer
// statistic of the platform's schema (or is empty), a weapon's LaunchProbaPercent is 0..100 and its Cooldown not
// negative, an effect's Type is 2..44, a glyph's Category 2..4, every channel of an army colour 0..1, and a camera
// shake's ShakeFile is one of shakeFiles (paths as the game names them, "Data/Camera/<file>.xml").
// False with one message on the standard error naming where; records of other classes pass.
bool CheckRecordRules(const CDataSheet& record, const std::set<std::string>& shakeFiles, const std::string& where);
}
