// The menus' road on the game executable, headless, driven by input scripts: the profile page, each options page,
// the load page and every side screen reached from the home page and left back to it.
#include "Config/CGameConfig.h"
#include "Input/KeyCodes.h"

#include "Game/Shell/ScriptedGame.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
using namespace ScriptedGame;

// The lines of a script, each of which the runner reports done.
int LineCount(const std::string& script)
{
    return static_cast<int>(std::count(script.begin(), script.end(), '\n'));
}

// Typing a name into the box that has the focus.
std::string Type(const std::string& letters)
{
    std::string lines;
    for (char letter : letters)
        lines += std::string("key ") + static_cast<char>(letter - 'a' + 'A') + "\n";
    return lines;
}

const std::string PROFILES = "DrawnObjRoot/ProfilePage/";
const std::string HOME = "DrawnObjRoot/HomePage/";

// A profile made under a typed name from the profile page, which leads to the home page.
std::string MakeProfile(const std::string& name)
{
    return "click left " + PROFILES + "NameProfile\n" + "click left " + PROFILES + "ProfileName\n" + Type(name) +
           "wait gui " + PROFILES + "ProfileName text \"" + name + "\"\n" + "click left " + PROFILES + "NewProfile\n" +
           "wait gui " + HOME + "NewGame\n";
}

// The first run on a fresh user folder, whose start makes the profile "Default": two profiles made, the first
// deleted once asked and the second picked (the list is in byte order); on the options pages FXAA switched on,
// the overall volume lowered, French chosen and a key grabbed for Attack, accepted with the restart left for
// later; the load page opened and closed; Quit.
const std::string FIRST_RUN =
    std::string("limit 120\n") + ScriptedGame::CLOCK_STEPS +
    "wait state CStateGuiMainMenu\n"
    "wait gui " + PROFILES + "NameProfile\n" + MakeProfile("ann") + "click left " + HOME + "Profiles\n" +
    MakeProfile("bob") + "click left " + HOME + "Profiles\n" +
    "wait gui " + PROFILES + "Profile1 text \"Default\"\n"
    "wait gui " + PROFILES + "Profile2 text \"ann\"\n"
    "wait gui " + PROFILES + "Profile3 text \"bob\"\n"
    "click left " + PROFILES + "Delete2\n"
    "click left DrawnObjRoot/ButtonBGBlack/Yes\n"
    "wait gui " + PROFILES + "Profile2 text \"bob\"\n"
    "click left " + PROFILES + "Profile2\n"
    "wait gui " + HOME + "NewGame text \"New game\"\n"
    "click left " + HOME + "Options\n"
    "click left DrawnObjRoot/OptionMenu/TabVideo\n"
    "click left DrawnObjRoot/OptionVideo/FXAA\n"
    "click left DrawnObjRoot/OptionMenu/TabSound\n"
    "click left DrawnObjRoot/OptionSound/Volume/DecreaseButton__auto__\n"
    "wait gui DrawnObjRoot/OptionSound/VolumeValue text \"95 %\"\n"
    "click left DrawnObjRoot/OptionMenu/TabGame\n"
    "click left DrawnObjRoot/OptionGame/LangFr\n"
    "click left DrawnObjRoot/OptionMenu/TabShortCut\n"
    "click left DrawnObjRoot/OptionShortCut/KeyAttack\n"
    "wait gui DrawnObjRoot/OptionShortCut/KeyAttack text \"Press a key\"\n"
    "key P\n"
    "wait gui DrawnObjRoot/OptionShortCut/KeyAttack text \"P\"\n"
    "click left DrawnObjRoot/OptionMenu/Accept\n"
    "click left DrawnObjRoot/om_ButtonBGBlack/No\n"
    "wait gui " + HOME + "Load\n"
    "click left " + HOME + "Load\n"
    "wait gui " + HOME + "LoadMenu/Back\n"
    "click left " + HOME + "LoadMenu/Back\n"
    "wait gui " + HOME + "Quit\n"
    "click left " + HOME + "Quit\n";

// Back on the home page after a side screen.
const std::string BACK_HOME = "wait state CStateGuiMainMenu\nwait gui " + HOME + "Quit\n";

std::string OpenFromHome(const char* button)
{
    return "wait gui " + HOME + button + "\nclick left " + HOME + button + "\n";
}

const std::string PAINTER = HOME + "ArmyPainterMain/";

// The channel box of the army painter emptied and given a value.
std::string EnterChannel(const char* box, const char* digits)
{
    std::string lines = "click left " + PAINTER + box + "\nkey End\n";
    // More than the box can hold of 0 ... 255.
    for (int i = 0; i < 5; ++i)
        lines += "key Backspace\n";
    for (const char* digit = digits; *digit != '\0'; ++digit)
        lines += std::string("key ") + *digit + "\n";
    return lines;
}

// The second run on the same user folder: the home page in French, then the side screens: a codex chapter opened,
// the gallery's popup and second page, a unit's sheet among the faction units, the credits left with Escape, in the
// army painter the first colour set to pure red and a scheme saved under a typed name and listed, each left back to
// the home page; then the animation viewer, left by ending its battle through the end-of-game page; Quit.
const std::string SECOND_RUN =
    std::string("limit 120\n") + ScriptedGame::CLOCK_STEPS +
    "wait state CStateGuiMainMenu\n"
    "wait gui " + HOME + "NewGame text \"Nouvelle partie\"\n"
    "wait gui " + HOME + "Quit text \"Quitter\"\n" +
    OpenFromHome("Codex") +
    "wait state CStateGuiCodex\n"
    "click left DrawnObjRoot/CodexLayout/Title_1_1\n"
    "wait gui DrawnObjRoot/CodexLayout/Page_1_1/Paragraph_1\n"
    "click left DrawnObjRoot/CodexLayout/Back\n" +
    BACK_HOME + OpenFromHome("Gallery") +
    "wait state CStateGuiGallery\n"
    "click left DrawnObjRoot/GalleryLayout/Thumbs/Thumb_1\n"
    "wait gui DrawnObjRoot/GalleryLayout/Popup/Picture_1\n"
    "click left DrawnObjRoot/GalleryLayout/Popup/Close\n"
    "click left DrawnObjRoot/GalleryLayout/NextPage\n"
    "wait gui DrawnObjRoot/GalleryLayout/Thumbs/Thumb_16\n"
    "click left DrawnObjRoot/GalleryLayout/Back\n" +
    BACK_HOME + OpenFromHome("Factions") +
    "wait state CStateGuiUnits\n"
    "click left DrawnObjRoot/FactionsLayout/Unit_1_1\n"
    "wait gui DrawnObjRoot/FactionsLayout/Sheet_1_1/Desc\n"
    "click left DrawnObjRoot/FactionsLayout/Back\n" +
    BACK_HOME + OpenFromHome("Credits") +
    "wait state CStateGuiCredits\n"
    "key Escape\n" +
    BACK_HOME + OpenFromHome("ArmyPainter") +
    "wait state CStateGuiArmyPainter\n"
    "wait gui " + PAINTER + "ButtonCol0\n"
    "click left " + PAINTER + "ButtonCol0\n"
    "wait steps 5\n" +
    EnterChannel("EditColorR", "255") + EnterChannel("EditColorG", "0") + EnterChannel("EditColorB", "0") +
    "wait gui " + PAINTER + "EditColorB text \"0\"\n"
    "click left " + PAINTER + "ButtonSendColor\n"
    "wait steps 5\n"
    "click left " + PAINTER + "EditSchemeName\n" + Type("red") +
    "wait gui " + PAINTER + "EditSchemeName text \"red\"\n"
    "click left " + PAINTER + "ButtonSave\n"
    "wait gui " + PAINTER + "ListboxSchemes/ItemsContainer__auto__/Item__auto__0/Label__auto__ text \"red\"\n"
    "click left " + PAINTER + "ButtonBack\n" +
    BACK_HOME + OpenFromHome("AnimViewer") +
    "wait state CStateGuiAnimViewer\n"
    "wait gui DrawnObjRoot/GuiAnimViewer/UnitSelection/ItemsContainer__auto__/Item__auto__0\n"
    "wait steps 10\n"
    "click left DrawnObjRoot/GuiAnimViewer/Leave\n"
    "wait state CStateGuiEndGame\n"
    "wait gui DrawnObjRoot/EndGame/MainMenu\n"
    "click left DrawnObjRoot/EndGame/MainMenu\n" +
    BACK_HOME +
    "click left " + HOME + "Quit\n";

// A sanitized game's run through many screens, each loading its own pictures and levels.
constexpr int MENUS_RUN_SECONDS = 150;

TEST(InputScriptMenus, EveryMenuPageAndSideScreenIsReachedFromTheHomePageAndTheOptionsTakeEffectAtTheNextStart)
{
    TestSupport::TempFolder user;
    const GameRun first = RunGame(FIRST_RUN, user, MENUS_RUN_SECONDS);
    ExpectAllLinesDone(first, LineCount(FIRST_RUN));
    EXPECT_EQ(first.output.find("timed out"), std::string::npos) << Tail(first.output);
    ASSERT_EQ(first.exitCode, 0) << Tail(first.output);
    const fs::path profiles = fs::path(user.Path()) / "Profiles";
    EXPECT_FALSE(fs::exists(profiles / "ann"));
    EXPECT_TRUE(fs::exists(profiles / "bob"));

    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile((user / "Config.xml").c_str()));
    CGameConfig written;
    written.ReadFrom(document.RootElement(), CGameConfig::SECTION_ALL, nullptr);
    EXPECT_TRUE(written.m_video.fxaa);
    EXPECT_NEAR(written.m_sounds.overall, 0.95f, 1e-4f);
    EXPECT_NE(written.m_keys[0].code, 32) << "the shipped Attack key";
    EXPECT_NE(written.m_keys[0].code, static_cast<std::int32_t>(KeyCodes::KEY_NONE));
    const TiXmlElement* language = document.RootElement()->FirstChildElement("Lang");
    ASSERT_NE(language, nullptr);
    EXPECT_STREQ(language->GetText(), "fr");
    EXPECT_TRUE(written.m_profile.defaultProfile);
    EXPECT_EQ(written.m_profile.profileName, "bob");

    const GameRun second = RunGame(SECOND_RUN, user, MENUS_RUN_SECONDS);
    ExpectAllLinesDone(second, LineCount(SECOND_RUN));
    EXPECT_EQ(second.output.find("timed out"), std::string::npos) << Tail(second.output);
    EXPECT_EQ(second.exitCode, 0) << Tail(second.output);
    EXPECT_TRUE(fs::exists(profiles / "bob" / "Saves" / "codex"));
    // The scheme's first colour, three floats of the army painter's file.
    const std::string scheme = TestSupport::TempFolder::ReadFile(profiles / "bob" / "Saves" / "ArmyPainter" / "red");
    ASSERT_EQ(scheme.size(), 72u);
    float red[3] = {};
    std::memcpy(red, scheme.data(), sizeof(red));
    EXPECT_EQ(red[0], 1.0f);
    EXPECT_EQ(red[1], 0.0f);
    EXPECT_EQ(red[2], 0.0f);
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log").find("error"), std::string::npos)
        << TestSupport::TempFolder::ReadFile(user / "Lua.log");
}
}
