// The units' portraits on the demo screens: the selection's panel of the play screen, the unit sheet opened over
// it and the warband page between two maps each show the unit record's avatar from its faction's picture
// imageset, and the image they show is the one that imageset holds.
#include "DemoScreenFixture.h"

#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameCampaignWarband.h"
#include "Flow/CStateGuiCampaignWarband.h"
#include "Flow/CStateGuiPlay.h"
#include "Flow/CStateGuiUnitSheet.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"

#include "QelGui/Draw/Imageset.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/Widgets/ImageObj.h"

#include <string>
#include <vector>

namespace UnitPortraits
{
using DemoScreens::FIXED_STEP;

constexpr const char* FACTION_PICTURES[] = {"VeskarPicture", "TyrrakPicture", "UkraPicture", "HrolmarPicture"};

// Where a portrait is and whose it should be.
struct PortraitCase
{
    std::string path;
    const DataSheet_Unit* record;
};

class UnitPortraitsTest : public DemoScreens::DemoScreenTest
{
protected:
    // The image the object shows in the middle of its current state; null for none or for another kind of object.
    const QelGui::Image* Shown(const std::string& path)
    {
        auto* image = dynamic_cast<QelGui::ImageObj*>(Find(path));
        const QelGui::ImgSubObj* part = image != nullptr ? image->GetImagePart() : nullptr;
        const auto* state =
            part != nullptr ? dynamic_cast<const QelGui::StateImgSubObj*>(part->GetCurrentState()) : nullptr;
        const QelGui::ImgInfo* info = state != nullptr ? state->GetImgInfo(QelGui::StateImgSubObj::MIDDLE) : nullptr;
        return info != nullptr ? info->GetImage() : nullptr;
    }
    // Each portrait is shown and is its record's avatar, found in the loaded imageset of the record's faction.
    void ExpectPortraits(const std::vector<PortraitCase>& cases)
    {
        ASSERT_FALSE(cases.empty());
        for (const PortraitCase& c : cases)
        {
            SCOPED_TRACE(c.path);
            ASSERT_NE(c.record, nullptr);
            ASSERT_NE(c.record->m_avatar, nullptr);
            ASSERT_GE(c.record->m_race, 1);
            ASSERT_LE(c.record->m_race, 4);
            QelGui::BaseObj* object = Find(c.path);
            ASSERT_NE(object, nullptr);
            EXPECT_TRUE(object->m_visible);
            const QelGui::Imageset* set = m_gui->FindImageset(FACTION_PICTURES[c.record->m_race - 1]);
            ASSERT_NE(set, nullptr) << "the faction's pictures are loaded";
            const QelGui::Image* avatar = set->FindImage(c.record->m_avatar.get());
            ASSERT_NE(avatar, nullptr) << c.record->m_avatar.get() << " resolves in " << set->GetName();
            EXPECT_EQ(Shown(c.path), avatar) << c.record->GetName();
        }
    }
    void PlayOnTheSecondMap()
    {
        Start();
        StartMapBattle("Map_Camp02_Gatehold", "CAMP_Enemy_Map2.warband");
        GameFrames(2);
        ASSERT_NE(GuiState<CStateGuiPlay>(), nullptr);
    }
    std::vector<CActorUnit*> OwnUnits()
    {
        std::vector<CActorUnit*> units;
        const auto& list = m_game->GetBattle()->GetWarband(0)->GetActiveUnits();
        for (std::uint32_t i = 0; i < list.Count(); ++i)
            units.push_back(list.At(i));
        return units;
    }
};

// The panel's lines show the selected units' portraits and hide the others; a smaller selection hides the lines
// it left.
TEST_F(UnitPortraitsTest, TheSelectionPanelShowsEachSelectedUnitsPortrait)
{
    PlayOnTheSecondMap();
    const std::vector<CActorUnit*> own = OwnUnits();
    ASSERT_GE(own.size(), 3u);
    const std::string panel = "DrawnObjRoot/IGLayout/Selection/Portrait";
    for (int line = 1; line <= 4; ++line)
        EXPECT_FALSE(Find(panel + std::to_string(line))->m_visible) << "nothing selected yet, line " << line;

    Run("OnSelectAllies({GetPlayerUnit(1), GetPlayerUnit(2), GetPlayerUnit(3)})");
    GameFrames(2);
    ExpectPortraits({{panel + "1", own[0]->GetRecord()}, {panel + "2", own[1]->GetRecord()},
                     {panel + "3", own[2]->GetRecord()}});
    EXPECT_FALSE(Find(panel + "4")->m_visible);

    Run("OnSelectAllies({GetPlayerUnit(3)})");
    GameFrames(2);
    ExpectPortraits({{panel + "1", own[2]->GetRecord()}});
    EXPECT_FALSE(Find(panel + "2")->m_visible);
    ExpectNoScriptError();
}

// Each skill button of the first selected unit shows its skill's icon, found in the skills' imageset, inside the
// button; a slot without a skill, or a skill without an icon, shows none. The campaign's units start below their
// evolutions' levels, so each is granted its record's skills (the last one also a skill without an icon), and
// every own unit is selected in turn.
TEST_F(UnitPortraitsTest, TheSkillButtonsShowTheFirstUnitsSkillIcons)
{
    PlayOnTheSecondMap();
    const std::vector<CActorUnit*> own = OwnUnits();
    const QelGui::Imageset* icons = m_gui->FindImageset("VeskarSkills");
    ASSERT_NE(icons, nullptr) << "the skills' icons are loaded";
    const DataSheet_Skill* iconless = m_sheets.GetDataSheet<DataSheet_Skill>("Skill_Lullaby");
    ASSERT_NE(iconless, nullptr);
    ASSERT_TRUE(iconless->m_image == nullptr || iconless->m_image[0] == '\0');
    std::size_t shown = 0;
    for (std::size_t index = 0; index < own.size(); ++index)
    {
        const auto& skills = own[index]->GetRecord()->m_skills;
        for (std::uint32_t i = 0; i < skills.Count() && i < 5; ++i)
            ASSERT_NE(own[index]->GrantSkill(skills.At(i)), nullptr);
        if (index + 1 == own.size())
            ASSERT_NE(own[index]->GrantSkill(iconless), nullptr);
        Run(("OnSelectAllies({GetPlayerUnit(" + std::to_string(index + 1) + ")})").c_str());
        GameFrames(2);
        for (std::int32_t slot = 1; slot <= 6; ++slot)
        {
            const std::string button = "DrawnObjRoot/IGLayout/Selection/Skill" + std::to_string(slot);
            SCOPED_TRACE(own[index]->GetRecord()->GetName() + std::string(", ") + button);
            QelGui::BaseObj* icon = Find(button + "/Icon");
            ASSERT_NE(icon, nullptr);
            const CActorUnitSkill* held = own[index]->GetSkillForAction(CActorUnit::FIRST_SKILL_ACTION + slot - 1);
            EXPECT_EQ(Find(button)->m_visible, held != nullptr);
            const char* image = held != nullptr ? held->GetSkill()->m_image.get() : nullptr;
            if (image != nullptr && image[0] == '\0')
                image = nullptr;  // none
            EXPECT_EQ(icon->m_visible, image != nullptr);
            if (image == nullptr)
                continue;
            ++shown;
            ASSERT_NE(icons->FindImage(image), nullptr) << image;
            EXPECT_EQ(Shown(button + "/Icon"), icons->FindImage(image)) << image;
            const QelGui::Vector2 at = icon->GetPixelPosition(), size = icon->GetPixelSize();
            const QelGui::Vector2 frameAt = Find(button)->GetPixelPosition(), frame = Find(button)->GetPixelSize();
            EXPECT_GE(at.x, frameAt.x);
            EXPECT_GE(at.y, frameAt.y);
            EXPECT_LE(at.x + size.x, frameAt.x + frame.x);
            EXPECT_LE(at.y + size.y, frameAt.y + frame.y);
        }
    }
    EXPECT_GE(shown, own.size()) << "every own unit holds a skill with an icon";
    ExpectNoScriptError();
}

// The unit sheet opened from the battle shows the portrait of the unit it was opened for.
TEST_F(UnitPortraitsTest, TheUnitSheetShowsItsUnitsPortrait)
{
    PlayOnTheSecondMap();
    const std::vector<CActorUnit*> own = OwnUnits();
    ASSERT_GE(own.size(), 2u);
    Run("UnitForUnitSheet = GetPlayerUnit(2) GoToUnitSheetState()");
    GameFrames(2);
    ASSERT_NE(GuiState<CStateGuiUnitSheet>(), nullptr);
    ExpectPortraits({{"DrawnObjRoot/UnitSheet/Portrait", own[1]->GetRecord()}});
    ExpectNoScriptError();
}

// The warband page has a portrait beside each placed unit's button.
TEST_F(UnitPortraitsTest, TheWarbandPageShowsAPortraitForEachPlacedUnit)
{
    Start();
    ChangeStateOrDelete(*m_game,
                        new CStateGameCampaignScenario(m_sheets.GetOrLoadMap("Map_Camp02_Gatehold"), 1));
    Run("bGoToLoading = true");
    m_game->Step(FIXED_STEP);
    auto* screen = GuiState<CStateGuiCampaignWarband>();
    ASSERT_NE(screen, nullptr);
    std::vector<PortraitCase> cases;
    for (std::uint32_t i = 0; i < CStateGuiCampaignWarband::PLACEMENT_COUNT; ++i)
    {
        if (screen->GetPlacement(i).present)
            cases.push_back({"DrawnObjRoot/SelectionWarband/PortraitImage_" + std::to_string(i + 1),
                             screen->GetWarband()->m_units.At(i)});
    }
    ExpectPortraits(cases);
    ExpectNoScriptError();
}
}
