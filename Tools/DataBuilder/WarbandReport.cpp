/*
 * Looks up one warband by its record name in a built data folder and prints it as text. The string
 * manager is set up first and handed to the sheet manager, whose records then lead to the units
 * and their gear. Small helpers turn missing records, missing texts and numbers outside a word
 * list into placeholders, so a gap in the data still gives a full line.
 */
#include "WarbandReport.h"

#include "BuilderSupport.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/LocalizedStringManager.h"

namespace DataBuilder
{
namespace
{
// The dash stands in for an empty slot, since printing a null pointer with %s is undefined.
const char* NameOf(const CDataSheet* record)
{
    return record != nullptr ? record->GetName() : "-";
}

const char* TextOf(const TextKeyValue& text)
{
    return text.text != nullptr ? text.text : "-";
}

// Picks the word at index value: 2 in the faction list gives "Tyrrak". A negative value or one
// past the list gives "?".
const char* Pick(std::int32_t value, std::initializer_list<const char*> words)
{
    return value >= 0 && static_cast<std::size_t>(value) < words.size() ? words.begin()[value] : "?";
}
}

bool PrintWarband(const std::filesystem::path& dataFolder, const std::string& warbandName,
    const std::string& language, std::FILE* out)
{
    // The managers read "<root>Data/...": the root is the folder that holds the Data folder.
    const std::string root = std::filesystem::absolute(dataFolder).parent_path().string() + "/";
    // Declared before the sheets, which are given a pointer to it, so that it is destroyed after
    // them.
    LocalizedStringManager texts;
    CDataSheetManager sheets;
    texts.Init(language.c_str(), root);
    sheets.Init(&texts, root);
    const DataSheet_WarBand* warband = sheets.GetDataSheet<DataSheet_WarBand>(warbandName.c_str());
    if (warband == nullptr)
        return Fail(dataFolder.string(), "holds no warband named", warbandName);

    std::fprintf(out, "%s: faction %d (%s), gold %d, armour runes %d, weapon runes %d, %u units\n",
        warband->GetName(), warband->m_race, Pick(warband->m_race, {"?", "Veskar", "Tyrrak", "Ukra", "Hrolmar"}),
        warband->m_gold, warband->m_armorBook, warband->m_weaponBook, warband->m_units.Count());
    for (std::uint32_t i = 0; i < warband->m_units.Count(); ++i)
    {
        const DataSheet_Unit* unit = warband->m_units.At(i);
        // An empty place is still printed, so the numbers keep matching the places in the list.
        if (unit == nullptr)
        {
            std::fprintf(out, "  %u. (none)\n", i + 1);
            continue;
        }
        std::fprintf(out, "  %u. %s (%s): level %d, %s, %s; armour %s; slot 1 %s / %s; slot 2 %s / %s\n", i + 1,
            TextOf(unit->m_name), unit->GetName(), unit->m_level,
            Pick(unit->m_role, {"no role", "fighter", "mage", "support", "tank"}),
            Pick(unit->m_competenceType, {"?", "stamina", "mana", "faith"}), NameOf(unit->m_armor),
            NameOf(unit->m_firstSlotPrimary), NameOf(unit->m_firstSlotSecondary), NameOf(unit->m_secondSlotPrimary),
            NameOf(unit->m_secondSlotSecondary));
    }
    return true;
}
}
