// The options screen of the main menu over the demo scripts: each page driven by pointer presses on its objects
// through the GUI input controller, Accept writing the configuration file, Cancel keeping the live values.
#include "DemoScreenFixture.h"

#include "Config/CGameConfig.h"
#include "Flow/CStateGame.h"
#include "Input/KeyCodes.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/CheckboxObj.h"
#include "QelGui/Widgets/LabelObj.h"

#include <tinyxml.h>

#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <tuple>
#include <vector>

namespace OptionScreens
{
// Runs each test against its own main menu and user folder, and judges the options screen through
// three views of the configuration: the live one, the working copy the pages edit, and the file on
// disk. Clicks on the pages change the working copy at once. Accept runs the callback installed
// here, which carries the working values into the live ones, while Cancel leaves the live values
// alone. The tests open the screen first, change something, close it, and end by checking that the
// home page is back and that no script failed.
class OptionScreensTest : public DemoScreens::DemoScreenTest
{
protected:
    OptionScreensTest()
    {
        // The fixture supplies the step that makes accepted values live. Without it Accept would
        // leave the live configuration as it was, and the tests that compare the two would fail.
        m_applyConfig = []()
        {
            CGameConfig& live = CGameConfig::Get();
            const CGameConfig& working = CGameConfig::GetWorkingCopy();
            live.m_video = working.m_video;
            live.m_keys = working.m_keys;
            live.m_sounds = working.m_sounds;
            live.m_game = working.m_game;
            // The language goes through its setter, while the other four sections are copied
            // whole.
            live.SetLanguage(working.GetLanguage());
        };
    }
    // The main menu at its home page, the options screen opened from it.
    void OpenOptions()
    {
        // The order matters: the frame after the start comes before the first click, and a profile
        // is made before the home page's Options button is pressed.
        Start();
        Frames(1, 16);
        Click("DrawnObjRoot/ProfilePage/NewProfile");
        Click("DrawnObjRoot/HomePage/Options");
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on and its own checks fail as well.
        ASSERT_NE(m_gui->FindObject("DrawnObjRoot/OptionMenu"), nullptr);
    }
    // The configuration file of the user folder, read back.
    CGameConfig Written()
    {
        // If the file is missing or has no root element, the result is a default-constructed
        // configuration with a failure already recorded. EXPECT is used because a fatal assertion
        // cannot stand in a function that returns a value.
        CGameConfig written;
        TiXmlDocument document;
        EXPECT_TRUE(document.LoadFile((m_user / "Config.xml").c_str()));
        if (document.RootElement() != nullptr)
            written.ReadFrom(document.RootElement(), CGameConfig::SECTION_ALL, nullptr);
        return written;
    }
    void ExpectClosedWithoutScriptErrors()
    {
        EXPECT_EQ(Find("DrawnObjRoot/OptionMenu"), nullptr);
        EXPECT_EQ(Find("DrawnObjRoot/om_ImgBGBlack"), nullptr);
        // Fatal, because the next line dereferences the page.
        ASSERT_NE(Find("DrawnObjRoot/HomePage"), nullptr);
        EXPECT_TRUE(Find("DrawnObjRoot/HomePage")->m_visible) << "the home page is back";
        ExpectNoScriptError();
    }

    // Built from the folders of the base class, so they exist before it and are destroyed after
    // it.
    DemoScreens::ScopedUserConfig m_config{m_folder.Path(), m_user.Path()};
};

TEST_F(OptionScreensTest, TheHomePagesOptionsButtonCoversItWithTheVideoPageAndTheTabsSwitchPages)
{
    OpenOptions();
    EXPECT_FALSE(Find("DrawnObjRoot/HomePage")->m_visible);
    EXPECT_NE(Find("DrawnObjRoot/OptionVideo/FullScreen"), nullptr) << "the first page";
    // The video page is shown at the start, so its tab comes last. That way each of the four
    // clicks has to change the page, and the last one proves that the first page can be reached
    // again.
    const std::array<std::pair<const char*, const char*>, 4> tabs = {{{"TabSound", "OptionSound/Music"},
        {"TabGame", "OptionGame/ExpertMode"}, {"TabShortCut", "OptionShortCut/KeyAttack"},
        {"TabVideo", "OptionVideo/VSync"}}};
    for (const auto& [tab, object] : tabs)
    {
        SCOPED_TRACE(tab);
        Click(std::string("DrawnObjRoot/OptionMenu/") + tab);
        EXPECT_NE(Find(std::string("DrawnObjRoot/") + object), nullptr);
        int shown = 0;
        for (const char* page : {"OptionVideo", "OptionSound", "OptionGame", "OptionShortCut"})
        {
            // This name hides the path of the outer loop inside the inner one. After the inner
            // loop, the same name means the path again.
            QelGui::BaseObj* object = Find(std::string("DrawnObjRoot/") + page);
            ASSERT_NE(object, nullptr) << page;
            shown += object->m_visible ? 1 : 0;
        }
        EXPECT_EQ(shown, 1) << "one page at a time";
        // One visible page could still be the wrong one. The parent of the tab's own object is the
        // page that has to be visible.
        EXPECT_TRUE(Find(std::string("DrawnObjRoot/") + object)->GetParent()->m_visible);
    }
    Click("DrawnObjRoot/OptionMenu/Cancel");
    ExpectClosedWithoutScriptErrors();
}

// A change made on its page, then accepted or cancelled: accepted it is live and in the file, cancelled the live
// and working values stay those of before.
struct ChangeCase
{
    const char* name;
    const char* tab;
    std::vector<std::string> clicks;
    // Tells whether a configuration holds the change. The same predicate is put to the live
    // values, the working copy and the file, so it has to be false before the clicks.
    std::function<bool(const CGameConfig&)> changed;
};

// One click is expected to bring Music to 0.95 and two clicks to bring Volume to 0.9. The float
// values are compared within 0.0001, since steps of this kind do not add up exactly.
const ChangeCase CHANGE_CASES[] = {
    {"Volume", "TabSound",
        {"DrawnObjRoot/OptionSound/Volume/DecreaseButton__auto__",
            "DrawnObjRoot/OptionSound/Volume/DecreaseButton__auto__"},
        [](const CGameConfig& config) { return std::fabs(config.m_sounds.overall - 0.9f) < 1e-4f; }},
    {"Music", "TabSound", {"DrawnObjRoot/OptionSound/Music/DecreaseButton__auto__"},
        [](const CGameConfig& config) { return std::fabs(config.m_sounds.music - 0.95f) < 1e-4f; }},
    {"VSync", "TabVideo", {"DrawnObjRoot/OptionVideo/VSync"},
        [](const CGameConfig& config) { return !config.m_video.vsync; }},
    {"ExpertMode", "TabGame", {"DrawnObjRoot/OptionGame/ExpertMode"},
        [](const CGameConfig& config) { return config.m_game.expertMode; }},
    {"CameraSpeed", "TabGame", {"DrawnObjRoot/OptionGame/CamMouseSpeed/IncreaseButton__auto__"},
        [](const CGameConfig& config) { return std::fabs(config.m_game.cameraMouse - 0.55f) < 1e-4f; }},
};

// The tuple holds the row in the table of changes and whether the screen is accepted.
class OptionChangeTest : public OptionScreensTest, public testing::WithParamInterface<std::tuple<int, bool>>
{
};

TEST_P(OptionChangeTest, AcceptAppliesAndWritesTheChangeAndCancelKeepsTheLiveValues)
{
    const ChangeCase& test = CHANGE_CASES[std::get<0>(GetParam())];
    const bool accept = std::get<1>(GetParam());
    OpenOptions();
    // If the change already held before the clicks, the later checks would pass without proving
    // anything.
    ASSERT_FALSE(test.changed(CGameConfig::Get()));
    Click(std::string("DrawnObjRoot/OptionMenu/") + test.tab);
    for (const std::string& click : test.clicks)
        Click(click);
    EXPECT_TRUE(test.changed(CGameConfig::GetWorkingCopy())) << "the working copy changes at once";
    // Until Accept the edit stays in the working copy.
    EXPECT_FALSE(test.changed(CGameConfig::Get()));
    Click(accept ? "DrawnObjRoot/OptionMenu/Accept" : "DrawnObjRoot/OptionMenu/Cancel");
    EXPECT_EQ(test.changed(CGameConfig::Get()), accept);
    // After Cancel the working copy has to be back at the old value too, or the dropped edit would
    // show up the next time the screen is used.
    EXPECT_EQ(test.changed(CGameConfig::GetWorkingCopy()), accept);
    if (accept)
    {
        EXPECT_TRUE(test.changed(Written()));
    }
    EXPECT_EQ(m_restartRequests, 0);
    ExpectClosedWithoutScriptErrors();
}

// Five changes with two endings give ten tests. Row 0 with true is named "VolumeAccepted", so each
// row needs a unique name of letters and digits.
INSTANTIATE_TEST_SUITE_P(Pages, OptionChangeTest,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(CHANGE_CASES))), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<int, bool>>& info)
    {
        return std::string(CHANGE_CASES[std::get<0>(info.param)].name) +
               (std::get<1>(info.param) ? "Accepted" : "Cancelled");
    });

TEST_F(OptionScreensTest, AKeyGrabbedForAttackIsShownInTheListAndWrittenOnAccept)
{
    OpenOptions();
    Click("DrawnObjRoot/OptionMenu/TabShortCut");
    // Copied as a number, so it still holds the old code after the live configuration changes.
    const std::int32_t before = CGameConfig::Get().m_keys[0].code;
    const std::uint32_t grabbed = KeyCodes::KEY_Z;
    ASSERT_NE(before, static_cast<std::int32_t>(grabbed));
    Click("DrawnObjRoot/OptionShortCut/KeyAttack");
    EXPECT_EQ(TextOf("DrawnObjRoot/OptionShortCut/KeyAttack"), "Press a key");
    // The key goes through the game controls as a press and a release, and a frame runs before the
    // button's text is read.
    m_controls.KeyPressed(CKeyEvent(nullptr, grabbed, 0, 0));
    m_controls.KeyReleased(CKeyEvent(nullptr, grabbed, 0, 0));
    Frames(1, 16);
    std::array<char, 32> name{};
    // The expected text comes from the same naming function, so the test does not depend on how
    // the key is spelled.
    GetKeyDisplayName(name, grabbed);
    EXPECT_EQ(TextOf("DrawnObjRoot/OptionShortCut/KeyAttack"), name.data());
    EXPECT_EQ(CGameConfig::GetWorkingCopy().m_keys[0].code, static_cast<std::int32_t>(grabbed));
    EXPECT_EQ(CGameConfig::Get().m_keys[0].code, before);
    // The next key goes to the page again, not to another binding.
    m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_M, 0, 0));
    m_controls.KeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_M, 0, 0));
    EXPECT_EQ(CGameConfig::GetWorkingCopy().m_keys[0].code, static_cast<std::int32_t>(grabbed));
    Click("DrawnObjRoot/OptionMenu/Accept");
    EXPECT_EQ(CGameConfig::Get().m_keys[0].code, static_cast<std::int32_t>(grabbed));
    EXPECT_EQ(Written().m_keys[0].code, static_cast<std::int32_t>(grabbed));
    ExpectClosedWithoutScriptErrors();
}

// The battle's fixed keys stand on the page with the bound ones.
TEST_F(OptionScreensTest, TheShortcutsPageShowsTheQuickSaveAndQuickLoadKeys)
{
    OpenOptions();
    Click("DrawnObjRoot/OptionMenu/TabShortCut");
    EXPECT_EQ(TextOf("DrawnObjRoot/OptionShortCut/NameQuickSave"), "Quick save");
    EXPECT_EQ(TextOf("DrawnObjRoot/OptionShortCut/KeyQuickSave"), "F5");
    EXPECT_EQ(TextOf("DrawnObjRoot/OptionShortCut/NameQuickLoad"), "Quick load");
    EXPECT_EQ(TextOf("DrawnObjRoot/OptionShortCut/KeyQuickLoad"), "F9");
    // Their rows start a row above the menu's Accept and Cancel (at 1280 x 720 "Quick load" once ran into Cancel),
    // and below the column's last action.
    Frames(1, 16);
    // Screen y grows downwards, so a smaller value is higher up.
    const float buttonsTop = Find("DrawnObjRoot/OptionMenu/Accept")->GetPixelPosition().y;
    const float lastAction = Find("DrawnObjRoot/OptionShortCut/NameChangeActionListMode")->GetPixelPosition().y;
    for (const char* name : {"NameQuickSave", "KeyQuickSave", "NameQuickLoad", "KeyQuickLoad"})
    {
        SCOPED_TRACE(name);
        const float top = Find(std::string("DrawnObjRoot/OptionShortCut/") + name)->GetPixelPosition().y;
        EXPECT_GT(top, lastAction);
        // The margin is 3 percent of a height of 720, which is 21.6 pixels. With buttons at y 600,
        // for example, a row has to start above 578.4.
        EXPECT_LT(top, buttonsTop - 0.03f * 720.0f);
    }
    ExpectNoScriptError();
}

class OptionLanguageTest : public OptionScreensTest, public testing::WithParamInterface<bool>
{
};

TEST_P(OptionLanguageTest, ANewLanguageAsksForARestartAndIsKeptEitherWay)
{
    const bool restart = GetParam();
    OpenOptions();
    Click("DrawnObjRoot/OptionMenu/TabGame");
    Click("DrawnObjRoot/OptionGame/LangFr");
    EXPECT_EQ(CGameConfig::Get().GetLanguage(), std::string("en"));
    Click("DrawnObjRoot/OptionMenu/Accept");
    // Accept does not close the screen when the language has changed. The answer buttons clicked
    // below belong to this object, so without it the test stops.
    ASSERT_NE(Find("DrawnObjRoot/om_ButtonBGBlack"), nullptr) << "the question";
    EXPECT_NE(Find("DrawnObjRoot/OptionMenu"), nullptr) << "the screen stays until it is answered";
    Click(restart ? "DrawnObjRoot/om_ButtonBGBlack/Yes" : "DrawnObjRoot/om_ButtonBGBlack/No");
    EXPECT_EQ(Find("DrawnObjRoot/om_ButtonBGBlack"), nullptr);
    EXPECT_EQ(CGameConfig::Get().GetLanguage(), std::string("fr"));
    // The next start takes the language from the file.
    EXPECT_NE(TestSupport::TempFolder::ReadFile(m_user / "Config.xml").find("<Lang>fr</Lang>"), std::string::npos);
    // The answer decides only whether a restart is requested. The language is live and saved in
    // both cases.
    EXPECT_EQ(m_restartRequests, restart ? 1 : 0);
    ExpectClosedWithoutScriptErrors();
}

INSTANTIATE_TEST_SUITE_P(Answers, OptionLanguageTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "RestartNow" : "RestartLater"; });

TEST_F(OptionScreensTest, CancelAfterANewLanguageKeepsTheLiveOne)
{
    OpenOptions();
    Click("DrawnObjRoot/OptionMenu/TabGame");
    Click("DrawnObjRoot/OptionGame/LangFr");
    Click("DrawnObjRoot/OptionMenu/Cancel");
    EXPECT_EQ(CGameConfig::Get().GetLanguage(), std::string("en"));
    EXPECT_EQ(CGameConfig::GetWorkingCopy().GetLanguage(), std::string("en"));
    // Nothing may be applied on Cancel, not even the old values over themselves.
    EXPECT_EQ(m_configApplied, 0);
    ExpectClosedWithoutScriptErrors();
}
}
