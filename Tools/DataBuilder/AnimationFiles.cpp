/*
 * Builds the demo's animation files and models from the weapon, unit and skin sources.
 * WriteDemoAnimations reads the weapons and skin sources, then walks the unit records and gathers,
 * for each Model, the names of the animations its units can ask for. Each Model then gets an .anim
 * file and a .qef file made over the same bones, and the .anim bytes are read back and compared
 * with the gathered names. Weapon skins come last, because they are checked against the full set
 * of unit skins. The first failure ends the run, and files written before it stay on disk.
 */
#include "AnimationFiles.h"

#include "BuilderSupport.h"
#include "DemoSkeleton.h"
#include "SkinFiles.h"
#include "WeaponSkinFiles.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorWeaponSlot.h"
#include "Platform/Havok/AnimFile.h"

#include "Common/Crc32.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace DataBuilder
{
namespace
{
// Shared by all units with the same Model, so the names are a union and one that several units
// need is made once.
struct SkinUse
{
    std::set<std::string> names;  // every animation a unit of the skin needs
    // The first unit met with this Model, kept so that the read-back message can name a unit.
    std::string firstUnit;
};

// Every record of a source, database by database.
std::vector<const TiXmlElement*> Records(const TiXmlDocument& document)
{
    // The pointers lead into the document, which must outlive the returned list.
    std::vector<const TiXmlElement*> records;
    const TiXmlElement* root = document.RootElement();
    for (const TiXmlElement* database = root != nullptr ? root->FirstChildElement("Database") : nullptr;
         database != nullptr; database = database->NextSiblingElement("Database"))
    {
        for (const TiXmlElement* record = database->FirstChildElement("Record"); record != nullptr;
             record = record->NextSiblingElement("Record"))
            records.push_back(record);
    }
    return records;
}

// A missing child and a child without text both give an empty string, so callers test for empty
// and not for null. The text belongs to the element's document.
const char* ChildText(const TiXmlElement& element, const char* name)
{
    const TiXmlElement* child = element.FirstChildElement(name);
    return child != nullptr && child->GetText() != nullptr ? child->GetText() : "";
}

// Copies what the later steps need from a weapon record, so the weapon document can go once
// ReadWeapons returns.
struct WeaponUse
{
    std::int32_t type = 0;
    // Empty when the record has no Model; WriteWeaponSkins then skips the weapon.
    std::string skin;
    bool handToHand = false;
};

// Weapon record name -> weapon type, checked against the table of animation sets, skin and category.
bool ReadWeapons(const std::filesystem::path& sources, std::map<std::string, WeaponUse>& out)
{
    const std::filesystem::path path = sources / "DataSheet" / "DataSheet_Weapon.xml";
    TiXmlDocument document;
    if (!LoadXmlSource(path, document))
        return false;
    for (const TiXmlElement* record : Records(document))
    {
        const char* name = record->Attribute("name");
        const char* text = ChildText(*record, "WeaponType");
        char* end = nullptr;
        // The whole text must be a number: "12" passes, while "12a" and "1.5" leave end on a later
        // character and an empty text leaves it at the start, so all three are refused below.
        const long type = std::strtol(text, &end, 10);
        if (name == nullptr || end == text || *end != '\0')
            return Fail(path.string(), "a weapon record has no name or no whole WeaponType");
        // An overflowing number comes back from strtol as the largest or smallest long, so this
        // range check refuses it too. It has to come before the cast to 32 bits.
        if (type < 0 || type > CActorWeaponSlot::MAX_WEAPON_TYPE)
            return Fail(name, "has a WeaponType outside 0 to 20:", std::to_string(type));
        // Of two records with one name, the later replaces the earlier.
        out[name] = {static_cast<std::int32_t>(type), ChildText(*record, "Model"),
                     std::string(ChildText(*record, "WeaponCat")) == "1"};
    }
    return true;
}

// Every weapon record's skin is a demo weapon skin that hangs from bones of the demo skeleton, with a trail when
// the weapon strikes hand to hand; each weapon skin is cooked.
bool WriteWeaponSkins(const std::map<std::string, WeaponUse>& weapons, const DemoSkinSources& skins,
                      const std::map<std::string, SkinUse>& unitSkins, const std::filesystem::path& folder)
{
    const std::vector<Havok::AnimFileBone> bones = DemoSkeletonBones();
    const auto hasBone = [&](const char* name) {
        return std::any_of(bones.begin(), bones.end(), [&](const Havok::AnimFileBone& b) { return b.name == name; });
    };
    for (const auto& [name, weapon] : weapons)
    {
        // A weapon without a Model skips all the checks below, the one on its bones included.
        if (weapon.skin.empty())
            continue;
        const auto skin = std::find_if(skins.weapons.begin(), skins.weapons.end(),
                                       [&](const WeaponSkin& s) { return s.name == weapon.skin; });
        if (skin == skins.weapons.end())
            return Fail(name, "names a Model that is no weapon skin of 3D/Skins.xml:", weapon.skin);
        if (weapon.handToHand && !skin->trail)
            return Fail(name, "strikes hand to hand, but its skin has no Trail:", weapon.skin);
        // The bone may differ between the primary and the secondary hand, so the type is asked for
        // both. A null or "None" answer names no bone to look for.
        for (bool secondary : {false, true})
        {
            const char* bone = CActorWeaponSlot::GetWeaponBone(weapon.type, secondary);
            if (bone != nullptr && std::string(bone) != "None" && !hasBone(bone))
                return Fail(name, "hangs from a bone the demo skeleton lacks:", bone);
        }
    }
    // Goes over the skins of the source, not over the weapon records, so a skin that no weapon
    // names is cooked as well.
    for (const WeaponSkin& skin : skins.weapons)
    {
        // Unit skins and weapon skins go to the same folder with the same ending, so a shared name
        // would make one file overwrite the other.
        if (unitSkins.count(skin.name) != 0)
            return Fail(skin.name, "is both a unit skin and a weapon skin");
        std::vector<std::uint8_t> bytes;
        if (!CookWeaponSkinBytes(skin, bytes) || !WriteBinaryFile(folder / (skin.name + ".qef"), bytes))
            return false;
    }
    return true;
}

// Lengths and frames at 30 frames a second; an attack's tag puts its hit a little before the default third.
Havok::AnimFileAnimation MakeAnimation(const std::string& name)
{
    Havok::AnimFileAnimation animation;
    animation.name = name;
    float length = 1.0f;
    if (name == "KnockOut")
        length = 1.2f;
    else if (name == "Death")
        length = 1.5f;
    else if (name == "StandUp")
        length = 1.4f;
    else if (name == "ChargeStrike")
        length = 0.8f;
    else if (name.rfind("Attack_", 0) == 0)
        length = 0.9f;
    animation.lengthS = length;
    // Adding a half makes the cast round to the nearest frame: 0.9 s gives 27.5 and so 27 frames,
    // 1.2 s gives 36. Without it, a product just under a whole number would lose a frame.
    animation.frameCount = static_cast<std::int32_t>(length * 30.0f + 0.5f);
    // A find from position 0 tests for a prefix. The size test keeps size() - 3 from wrapping
    // round on a short name. With 27 frames the tag lands on 27 / 4 = 6, where a third would be
    // frame 9.
    if (name.rfind("Attack_", 0) == 0 && name.size() > 3 && name.compare(name.size() - 3, 3, "_01") == 0)
        animation.tags.push_back({Crc32Strings(name.c_str(), nullptr, 0), animation.frameCount / 4});
    return animation;
}
}

// No file is written until the weapons, skins and units have been read and each armour matched to
// a Model; the output folder alone is created a little earlier.
bool WriteDemoAnimations(const std::filesystem::path& sources, const std::filesystem::path& dataFolder)
{
    std::map<std::string, WeaponUse> weaponTypes;
    DemoSkinSources skinSources;
    if (!ReadWeapons(sources, weaponTypes) || !ReadDemoSkinSources(sources, skinSources))
        return false;
    const std::filesystem::path unitPath = sources / "DataSheet" / "DataSheet_Unit.xml";
    TiXmlDocument units;
    if (!LoadXmlSource(unitPath, units))
        return false;

    // The entries the animation states play, whatever the weapons.
    static const char* const STATE_ANIMATIONS[] = {"KnockOut", "Agony", "Death", "StandUp", "Heal", "Activating",
                                                   "Walk", "Charge", "ChargeStrike", "Relax_Warband", "Relax",
                                                   "HealGround"};
    // Keyed by Model. The ordered map and set put the files, and the animations inside them, in
    // name order whatever the order of the unit records.
    std::map<std::string, SkinUse> skins;
    // Without units there would be no skin to write, and the run would end without an .anim file
    // and without a message.
    if (Records(units).empty())
        return Fail(unitPath.string(), "holds no unit record");
    for (const TiXmlElement* record : Records(units))
    {
        // The question mark merely stands in for the name in messages.
        const std::string unit = record->Attribute("name") != nullptr ? record->Attribute("name") : "?";
        const std::string model = ChildText(*record, "Model");
        if (model.empty())
            return Fail(unit, "names no Model, so its animations cannot be timed");
        // Creates the entry at the first unit of a Model; later units add to it.
        SkinUse& use = skins[model];
        if (use.firstUnit.empty())
            use.firstUnit = unit;
        use.names.insert(std::begin(STATE_ANIMATIONS), std::end(STATE_ANIMATIONS));
        const char* const slots[][2] = {{"FirstSlotPrimary", "FirstSlotSecondary"},
                                        {"SecondSlotPrimary", "SecondSlotSecondary"}};
        for (const auto& slot : slots)
        {
            const std::string primary = ChildText(*record, slot[0]);
            const std::string secondary = ChildText(*record, slot[1]);
            // A slot without a primary weapon adds no names, and its secondary is not looked at.
            if (primary.empty())
                continue;
            const auto primaryType = weaponTypes.find(primary);
            const auto secondaryType = weaponTypes.find(secondary);
            // An empty secondary is allowed, so its failed lookup counts only when a name was
            // given.
            if (primaryType == weaponTypes.end() || (!secondary.empty() && secondaryType == weaponTypes.end()))
                return Fail(unit, "names a weapon the weapon records do not hold:", primary + " " + secondary);
            WeaponAnimationNames names;
            // Passes -1 for a slot without a secondary weapon, which also keeps the end iterator
            // from being dereferenced.
            CActorWeaponSlot::MakeAnimationNames(primaryType->second.type,
                                                 secondary.empty() ? -1 : secondaryType->second.type, names);
            use.names.insert({names.stance, names.skill, names.run, names.relax});
            use.names.insert(names.right.begin(), names.right.end());
            use.names.insert(names.left.begin(), names.left.end());
            use.names.insert(names.both.begin(), names.both.end());
        }
    }

    const std::filesystem::path folder = dataFolder / "3D" / "Skins";
    std::error_code error;
    // An existing folder is not an error here, so the step can run again over its own output.
    std::filesystem::create_directories(folder, error);
    if (error)
        return Fail(folder.string(), "cannot be created:", error.message());
    // Armours are looked up by Model further down, so one whose skin no unit uses would otherwise
    // be dropped silently.
    for (const auto& [skin, armour] : skinSources.armours)
    {
        if (skins.count(skin) == 0)
            return Fail(skin, "has an Armour in 3D/Skins.xml, but no unit record names it as its Model");
    }
    for (const auto& [model, use] : skins)
    {
        Havok::AnimFile file;
        // Set before the animations, because AddDemoTracks takes these bones and the model below
        // is cooked over the same list.
        file.bones = DemoSkeletonBones();
        file.boneCount = static_cast<std::uint32_t>(file.bones.size());
        for (const std::string& name : use.names)
        {
            // The animation goes into the list first, so that AddDemoTracks works on the stored
            // one and not on a copy.
            file.animations.push_back(MakeAnimation(name));
            AddDemoTracks(file.bones, file.animations.back());
        }
        std::vector<std::uint8_t> bytes;
        const std::filesystem::path path = folder / (model + ".anim");
        if (!Havok::WriteAnimFile(file, bytes))
            return Fail(path.string(), "cannot be written");
        if (!WriteBinaryFile(path, bytes))
            return false;
        std::vector<std::uint8_t> skin;
        const auto armour = skinSources.armours.find(model);
        // The .anim is passed by its path below the data folder, not by its path on disk. A Model
        // without armour passes null.
        if (!CookSkinBytes(file.bones, "3D/Skins/" + model + ".anim", skin,
                           armour != skinSources.armours.end() ? &armour->second : nullptr) ||
            !WriteBinaryFile(folder / (model + ".qef"), skin))
            return false;
        // Read back as the game reads it: every animation a unit of the skin needs must be there.
        Havok::AnimFile check;
        // Parses the bytes still in memory, the same ones that were just written.
        if (!Havok::ReadAnimFile(bytes, path.c_str(), check))
            return Fail(path.string(), "does not read back");
        // MakeAnimation sets no key, so the comparison relies on the keys found in the file that
        // was read back.
        std::set<std::uint32_t> keys;
        for (const Havok::AnimFileAnimation& animation : check.animations)
            keys.insert(animation.key);
        for (const std::string& name : use.names)
        {
            if (keys.count(AnimationKeys::MakeAnimationKey(name.c_str(), "", "")) == 0)
                return Fail(path.string(), "lacks an animation its units need:", name + " (" + use.firstUnit + ")");
        }
    }
    return WriteWeaponSkins(weaponTypes, skinSources, skins, folder);
}
}
