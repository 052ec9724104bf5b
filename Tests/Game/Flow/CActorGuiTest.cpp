// The GUI actor over the GUI library on the built demo data, fed through the game's controls, with the scripts and
// the game around it faked.
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGui.h"
#include "Flow/IConsoleScripts.h"
#include "Flow/IGuiActorHost.h"

#include "Common/Dt.h"
#include "Input/CGameControls.h"
#include "Input/KeyCodes.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/Win32Controller.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/PointerObj.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "Support/GuiFrames.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"
#include "Game/SoundManager/SoundManagerFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives CActorGui without a render thread: key events go through real CGameControls to the actor,
// and the tests then read the resulting widgets, imagesets, fonts and the records kept by the two
// fakes. The fixture creates the GUI system singleton first, Start builds the actor on it with
// pointers to the fixture's own members, and TearDown drops the actor before the GUI system.
// Whatever Init reads, such as the host's width, has to be set before Start. The tests at the end
// leave this path and check the state's callback list and the menu music ticket on their own.
class FakeHost : public IGuiActorHost
{
public:
    const char* GetLanguage() const override { return m_language.c_str(); }
    std::uint32_t GetScreenWidth() const override { return m_width; }
    void RequestScreenshot() override { ++m_screenshots; }

    std::string m_language = "en";
    // 1280 is the last width that still takes the "Low_" font files, so a test that leaves it
    // alone runs on those.
    std::uint32_t m_width = 1280;
    int m_screenshots = 0;
};

// Records what it is asked to run. A chunk holding "error" reports one error; GrabKey fails while m_grabError is
// set.
class FakeScripts : public IConsoleScripts
{
public:
    // The text is recorded before the search for "error", so a failing chunk still counts as run.
    // The match is on a substring: "error()" fails, "print(1)" passes.
    bool RunChunk(const char* text, LuaErrorHandler& errors) override
    {
        m_chunks.emplace_back(text);
        if (std::string(text).find("error") == std::string::npos)
            return true;
        errors.OnLuaError("console:1: boom");
        return false;
    }
    // The call is recorded even when it is about to fail, so a test can count calls and provoke an
    // error with the same release.
    bool CallGrabKey(std::int32_t keyCode, const char* keyName, std::string& outError) override
    {
        m_grabs.emplace_back(keyCode, keyName);
        if (m_grabError.empty())
            return true;
        outError = m_grabError;
        return false;
    }

    std::vector<std::string> m_chunks;
    std::vector<std::pair<std::int32_t, std::string>> m_grabs;
    std::string m_grabError;
};

// The letter codes are taken as consecutive: A plus 23 is X, the 24th letter.
constexpr std::uint32_t KEY_X = KeyCodes::KEY_A + 23;

// A headless GUI system on the build folder's demo data, the game's controls without devices, and the actor.
class ActorGuiTest : public testing::Test
{
protected:
    // The data root's parent becomes the working folder, because the GUI files are named by
    // relative paths that start with "Data/".
    ActorGuiTest() : m_folder(std::filesystem::path(TestSupport::BuiltDataRoot()).parent_path().string()) {}
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists("Data/Gui/Looknfeel/GuiEditorProject.look")) << "build DemoData";
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        // Sizes given as a share of the screen are checked in pixels against this 1280 by 720. It
        // is independent of the width the host reports, which decides the fonts.
        m_gui->SetScreenSize(1280, 720);
        m_controls.Init(0, 0, false, 0);
    }
    void TearDown() override
    {
        // The actor goes first, while the GUI system and the controls it is tied to still exist.
        // In a test that did not call Start the pointer is null and the reset does nothing.
        m_actor.reset();
        QelGui::GuiSystem::DestroyInstance();
    }

    // Init is checked with EXPECT because gtest's ASSERT macros need a function returning void,
    // and this one returns the actor. The last service, the sound manager, is left null.
    CActorGui& Start()
    {
        m_actor = std::make_unique<CActorGui>(CActorGui::Services{&m_controls, &m_host, &m_scripts, nullptr});
        EXPECT_TRUE(m_actor->Init());
        return *m_actor;
    }
    // The key stays down until Release, which is how Alt is held around another key. The character
    // is what an edit box receives as text; 0 stands for a key that types nothing.
    void Press(std::uint32_t key, std::uint32_t character = 0)
    {
        m_controls.KeyPressed(CKeyEvent(nullptr, key, character, 0));
    }
    void Release(std::uint32_t key) { m_controls.KeyReleased(CKeyEvent(nullptr, key, 0, 0)); }
    void Tap(std::uint32_t key, std::uint32_t character = 0)
    {
        Press(key, character);
        Release(key);
    }
    // The chord toggles: a second call closes the console again. Alt has to be down before the
    // grave key is tapped, and is let go last so that no later key is taken as a chord.
    void OpenConsole()
    {
        Press(KeyCodes::KEY_LALT);
        Tap(KeyCodes::KEY_GRAVE);
        Release(KeyCodes::KEY_LALT);
    }
    // Typed into the focused object and validated with Return.
    void Enter(const std::string& line)
    {
        // Every character is sent with the same key code, since the text comes from the character
        // argument. The cast to unsigned char keeps a byte such as 0xE9 at 233; a negative char
        // would otherwise widen to 0xFFFFFFE9.
        for (char c : line)
            Tap(KEY_X, static_cast<unsigned char>(c));
        // Return carries the edit box's own enter character. For an empty line this tap is all
        // that is sent.
        Tap(KeyCodes::KEY_RETURN, QelGui::EditboxObj::ENTER_CHARACTER);
    }
    // The time covered is count times ms: Frames(50, 10) moves the GUI on by half a second.
    void Frames(int count, std::uint32_t ms) { TestSupport::RunGuiFrames(*m_gui, count, ms); }
    std::string InputText() const { return m_actor->GetConsoleInput()->GetEditText(); }
    std::string OutputText() const { return m_actor->GetConsoleOutput()->GetText(); }
    // The line height of a font file as the GUI reads it, registered under a name of its own.
    std::uint16_t LineHeightOfFile(const std::string& file)
    {
        const std::string name = "probe " + file;
        EXPECT_TRUE(m_gui->LoadFont(name.c_str(), ("Data/Gui/Fonts/" + file + ".fnt").c_str())) << file;
        return LineHeight(name.c_str());
    }
    // A name that is not registered gives 0, so a font that failed to load shows up as a wrong
    // height in the comparison and not as a null access.
    std::uint16_t LineHeight(const char* name) const
    {
        QelGui::Font* font = m_gui->FindFont(name);
        if (font == nullptr)
            return 0;
        font->Release();
        return font->GetLineHeight();
    }
    // Goes from the image part to its current state, then to the image at the actor's location. A
    // dynamic_cast of null gives null, so a missing state, a state of another type and a missing
    // image info all end in a null result.
    static const QelGui::Image* MiddleImage(QelGui::ImageObj& object)
    {
        const auto* state = dynamic_cast<const QelGui::StateImgSubObj*>(object.GetImagePart()->GetCurrentState());
        const QelGui::ImgInfo* info = state != nullptr ? state->GetImgInfo(CActorGui::IMAGE_LOCATION) : nullptr;
        return info != nullptr ? info->GetImage() : nullptr;
    }
    // Gives "imageset/image", so that images of the same name in two imagesets can be told apart.
    // A null image reads "none", and an image without an imageset starts with "?".
    static std::string Named(const QelGui::Image* image)
    {
        if (image == nullptr)
            return "none";
        return std::string(image->GetImageset() != nullptr ? image->GetImageset()->GetName() : "?") + "/" +
               image->GetName();
    }

    // Declared first, so it is constructed before the other members and destroyed after them: they
    // live entirely inside the changed working folder.
    TestSupport::ScopedWorkingFolder m_folder;
    QelGui::GuiSystem* m_gui = nullptr;
    CGameControls m_controls{false};
    FakeHost m_host;
    FakeScripts m_scripts;
    std::unique_ptr<CActorGui> m_actor;
};

TEST_F(ActorGuiTest, InitOnTheDemoDataBuildsTheCursorConsoleAndClearOverlayAndGoesIdle)
{
    CActorGui& actor = Start();
    std::vector<std::string> components;
    for (std::uint32_t i = 0; i < actor.GetComponentImagesets().Count(); ++i)
        components.emplace_back(actor.GetComponentImagesets().At(i)->GetName());
    // The order is compared as well as the names, because an image search without an imageset name
    // takes the first of these that holds the image.
    EXPECT_EQ(components, (std::vector<std::string>{"Components_1", "Components_2", "Components_3", "Components_4",
                              "Components_5", "Components_6", "Components_7"}));
    EXPECT_NE(m_gui->FindImageset("MainBG2"), nullptr);
    EXPECT_NE(m_gui->FindLook("GuiEditorProject"), nullptr);
    EXPECT_EQ(m_gui->GetFontCount(), 12u);

    auto* cursor = dynamic_cast<QelGui::PointerObj*>(m_gui->FindObject("PointerObjRoot/ArrowPointer"));
    ASSERT_NE(cursor, nullptr);
    EXPECT_FALSE(cursor->m_visible);
    ASSERT_NE(actor.GetController()->GetPointer(), nullptr);
    // The object found by its path and the one the controller moves have to be the same, otherwise
    // the mouse would drive a cursor that is not in the tree.
    EXPECT_EQ(actor.GetController()->GetPointer()->GetPointerObj(), cursor);

    auto* output = dynamic_cast<QelGui::LabelObj*>(m_gui->FindObject("DrawnObjRoot/consoleOut"));
    auto* input = dynamic_cast<QelGui::EditboxObj*>(m_gui->FindObject("DrawnObjRoot/consoleIn"));
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(output, actor.GetConsoleOutput());
    EXPECT_FALSE(output->m_visible);
    EXPECT_FALSE(input->m_visible);
    EXPECT_EQ(output->GetTextPart()->GetVerticalAlignment(), QelGui::TextSubObj::BOTTOM);
    EXPECT_FALSE(output->GetTextPart()->IsWordWrap());
    EXPECT_FLOAT_EQ(input->m_alpha, 0.75f);
    EXPECT_EQ(input->GetPixelPosition().y, 216.0f);  // 30% of 720
    EXPECT_EQ(input->GetPixelSize().y, 20.0f);
    ASSERT_NE(input->GetFont(), nullptr);
    EXPECT_STREQ(input->GetFont()->GetName(), "droid");

    auto* fade = dynamic_cast<QelGui::ImageObj*>(m_gui->FindObject("DrawnObjRoot/FadeObject"));
    ASSERT_NE(fade, nullptr);
    // The overlay stays visible at alpha 0, so a fade has nothing to switch on: it changes the
    // alpha alone.
    EXPECT_TRUE(fade->m_visible);
    EXPECT_EQ(fade->m_alpha, 0.0f);
    EXPECT_TRUE(fade->m_alwaysOnTop);
    EXPECT_EQ(Named(MiddleImage(*fade)), "Components_1/BlackBG");
    EXPECT_EQ(fade->GetPixelSize().x, 1280.0f);

    EXPECT_TRUE(actor.IsCurrentKind(CStateGui::KIND_IDLE));
    // This single registration is the one that Clear has to take back.
    EXPECT_EQ(m_controls.ListenerCount(0), 1u);
}

TEST_F(ActorGuiTest, ClearLeavesTheControlsWithoutTheListenerAndWithoutItsCaptures)
{
    CActorGui& actor = Start();
    // Both captures are pointed at the actor by hand, so Clear has something to undo. Left in
    // place they would name a listener that is no longer registered.
    m_controls.m_mouseCapture = &actor;
    m_controls.m_keyCapture = &actor;
    actor.Clear();
    EXPECT_EQ(m_controls.ListenerCount(0), 0u);
    EXPECT_EQ(m_controls.m_mouseCapture, nullptr);
    EXPECT_EQ(m_controls.m_keyCapture, nullptr);
    EXPECT_EQ(actor.GetController(), nullptr);
    // The input's event no longer reaches the deleted callback.
    QelGui::ObjEventArgs args(actor.GetConsoleInput());
    // The input object outlives Clear, since it belongs to the GUI tree. False here means that no
    // subscriber handled the event.
    EXPECT_FALSE(actor.GetConsoleInput()->FireEvent(QelGui::EditboxObj::VALID_EVENT, args));
    // A second Clear has to cope with a controller and a listener that are already gone.
    actor.Clear();
}

TEST_F(ActorGuiTest, WithoutAGuiSystemInitRefusesAndMakesNothing)
{
    // The fixture's GUI system is removed before the actor is made. A local actor is used because
    // Start expects Init to succeed.
    QelGui::GuiSystem::DestroyInstance();
    CActorGui actor(CActorGui::Services{&m_controls, &m_host, &m_scripts, nullptr});
    EXPECT_FALSE(actor.Init());
    EXPECT_EQ(m_controls.ListenerCount(0), 0u);
    EXPECT_EQ(actor.GetCurrentState(), nullptr);
}

TEST_F(ActorGuiTest, AltGraveTogglesBothConsoleObjectsAndTheInputsFocus)
{
    CActorGui& actor = Start();
    QelGui::Pointer* pointer = actor.GetController()->GetPointer();
    Tap(KeyCodes::KEY_GRAVE);  // without Alt it is a key like any other
    EXPECT_FALSE(actor.IsConsoleShown());

    OpenConsole();
    EXPECT_TRUE(actor.IsConsoleShown());
    EXPECT_TRUE(actor.GetConsoleOutput()->m_visible);
    EXPECT_TRUE(actor.GetConsoleInput()->m_visible);
    // Showing the console also moves the focus, so what is typed next lands in the input without a
    // click.
    EXPECT_EQ(pointer->GetFocused(), actor.GetConsoleInput());

    OpenConsole();
    EXPECT_FALSE(actor.IsConsoleShown());
    EXPECT_FALSE(actor.GetConsoleOutput()->m_visible);
    EXPECT_FALSE(actor.GetConsoleInput()->m_visible);
    // With the focus gone, typed characters no longer go to the hidden input.
    EXPECT_EQ(pointer->GetFocused(), nullptr);
}

TEST_F(ActorGuiTest, PrintScreenRaisesTheScreenshotRequestAndIsConsumed)
{
    Start();
    // No release is sent: the key going down is enough to raise the request.
    Press(KeyCodes::KEY_SYSRQ);
    EXPECT_EQ(m_host.m_screenshots, 1);
}

TEST_F(ActorGuiTest, AConsoleLineRunsAsAChunkAndItsScriptErrorAppearsInTheOutput)
{
    CActorGui& actor = Start();
    OpenConsole();
    Enter("print(1)");
    Enter("error()");
    EXPECT_EQ(m_scripts.m_chunks, (std::vector<std::string>{"print(1)", "error()"}));
    // Each addition starts with a newline, which is why the text begins with one. The line is
    // echoed before it runs, so the error stands below "error()".
    EXPECT_EQ(OutputText(), "\nprint(1)\nerror()\nconsole:1: boom");
    EXPECT_EQ(InputText(), "");
    // The history is indexed from the oldest line: index 0 is "print(1)" and index 1 is "error()".
    EXPECT_STREQ(actor.GetHistoryLine(1), "error()");
    // An empty line runs nothing and is not kept.
    Enter("");
    // The count stays at 2 and the next history slot stays blank, so an empty Return changes
    // neither.
    EXPECT_EQ(m_scripts.m_chunks.size(), 2u);
    EXPECT_STREQ(actor.GetHistoryLine(2), "");
}

TEST_F(ActorGuiTest, TheOutputKeepsAtMost511CharactersAndALongLineIsKeptAsItsFirst127)
{
    CActorGui& actor = Start();
    OpenConsole();
    const std::string line(200, 'a');
    Enter(line);
    // The limit of 127 belongs to the history alone; the output below shows the same line with its
    // full 200 characters.
    EXPECT_EQ(std::string(actor.GetHistoryLine(0)), line.substr(0, 127));
    for (int i = 0; i < 3; ++i)
        Enter(line);
    // Each entry adds 201 characters, the newline and 200 letters. Two entries make 402, the third
    // newline makes 403, and 511 - 402 - 1 = 108 letters still fit. The rest of the third entry
    // and the whole fourth are dropped, so the output keeps its beginning and not its end.
    const std::string full = "\n" + line + "\n" + line + "\n" + line.substr(0, 511 - 2 * 201 - 1);
    EXPECT_EQ(OutputText(), full);
    EXPECT_EQ(OutputText().size(), 511u);
}

// One row of the history table: enter the lines, tap the keys, then compare the input's text with
// what is expected.
struct HistoryCase
{
    const char* name;
    int lines;  // "line 0" ... entered in order
    std::vector<std::uint32_t> keys;  // released while the console input has the focus
    const char* shown;
};

// The key comes count times and the tail after it: three UP with a tail of DOWN gives UP, UP, UP,
// DOWN.
std::vector<std::uint32_t> Repeat(std::uint32_t key, int count, std::vector<std::uint32_t> tail = {})
{
    std::vector<std::uint32_t> keys(static_cast<std::size_t>(count), key);
    keys.insert(keys.end(), tail.begin(), tail.end());
    return keys;
}

const HistoryCase HISTORY_CASES[] = {
    {"AfterLines64TheOldestOfTheLast63IsTheEarliestRecalled", 64, Repeat(KeyCodes::KEY_UP, 63), "line 1"},
    {"UpPastTheOldestDoesNothing", 64, Repeat(KeyCodes::KEY_UP, 70), "line 1"},
    {"UpShowsTheNewestFirst", 3, {KeyCodes::KEY_UP}, "line 2"},
    {"DownAfterUpReturnsTowardsTheNewest", 3, Repeat(KeyCodes::KEY_UP, 3, {KeyCodes::KEY_DOWN}), "line 1"},
    {"DownEndsOnAnEmptyInput", 3,
        Repeat(KeyCodes::KEY_UP, 2, {KeyCodes::KEY_DOWN, KeyCodes::KEY_DOWN, KeyCodes::KEY_DOWN}), ""},
    {"UpWithoutHistoryDoesNothing", 0, {KeyCodes::KEY_UP}, ""},
};

class ActorGuiHistoryTest : public ActorGuiTest, public testing::WithParamInterface<HistoryCase>
{
};

TEST_P(ActorGuiHistoryTest, BrowsingTheRingShowsItsLineInTheInput)
{
    const HistoryCase& c = GetParam();
    CActorGui& actor = Start();
    OpenConsole();
    for (int i = 0; i < c.lines; ++i)
        Enter("line " + std::to_string(i));
    for (std::uint32_t key : c.keys)
        Tap(key);
    EXPECT_EQ(InputText(), c.shown);
    // Browsing runs nothing: the number of chunks is still the number of lines entered.
    EXPECT_EQ(m_scripts.m_chunks.size(), static_cast<std::size_t>(c.lines));
    EXPECT_TRUE(actor.IsConsoleShown());
}

// The row's name becomes the end of the test's name, so gtest needs it unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(ActorGui, ActorGuiHistoryTest, testing::ValuesIn(HISTORY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActorGuiTest, InKeyGrabModeNoKeyReachesTheGuiAndEachReleaseCallsGrabKeyOnce)
{
    CActorGui& actor = Start();
    OpenConsole();
    // Declared before the script manager, so the folder is removed after the manager that opened
    // its log in it.
    TestSupport::TempFolder user;
    ScriptServices services;
    services.userFolder = user.Path();
    CLuaManager scripts(std::move(services));  // opens the script log there
    // The console is open and its input focused at this point, so a key that slipped through to
    // the GUI would show up as text or close the console.
    actor.SetKeyGrab(true);
    Tap(KEY_X, 'x');
    Press(KeyCodes::KEY_LALT);
    Tap(KeyCodes::KEY_GRAVE);
    // Set just before the last of the three releases, so exactly one error line is expected in the
    // log.
    m_scripts.m_grabError = "bad key";
    Release(KeyCodes::KEY_LALT);
    EXPECT_EQ(InputText(), "");
    EXPECT_TRUE(actor.IsConsoleShown());
    char name[64];
    GetKeyDisplayName(name, KeyCodes::KEY_LALT);  // empty where no keyboard layout names it
    // Three releases give three calls, in the order X, grave, Alt. The presses add none, and the
    // Alt and grave chord does not toggle the console.
    ASSERT_EQ(m_scripts.m_grabs.size(), 3u);
    EXPECT_EQ(m_scripts.m_grabs[0].first, static_cast<std::int32_t>(KEY_X));
    EXPECT_EQ(m_scripts.m_grabs[1].first, static_cast<std::int32_t>(KeyCodes::KEY_GRAVE));
    EXPECT_EQ(m_scripts.m_grabs[2], std::make_pair(static_cast<std::int32_t>(KeyCodes::KEY_LALT), std::string(name)));
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log"), "OnKeyPressed error: bad key\n");

    actor.SetKeyGrab(false);
    Tap(KEY_X, 'x');
    EXPECT_EQ(InputText(), "x");
}

// A row pairs a screen width with the prefix of the font files it should load; an empty prefix
// means the full-size files.
struct ScreenCase
{
    std::uint32_t width;
    const char* prefix;
};

class ActorGuiScreenTest : public ActorGuiTest, public testing::WithParamInterface<ScreenCase>
{
};

TEST_P(ActorGuiScreenTest, TheTitleAndCodexFontsFollowTheScreenWidth)
{
    // Set before Start, because the fonts are chosen while Init runs.
    m_host.m_width = GetParam().width;
    Start();
    const char* const files[][2] = {{"Varnhold_MainTitle", "MainTitle"}, {"Varnhold_Title_01", "Title_01"},
        {"Varnhold_Title_02", "Title_02"}, {"Varnhold_Title_03", "Title_03"}, {"Varnhold_Title_04", "Title_04"},
        {"Varnhold_Codex", "Codex"}};
    for (const auto& file : files)
    {
        const std::uint16_t low = LineHeightOfFile(std::string("Low_") + file[0]);
        const std::uint16_t high = LineHeightOfFile(file[0]);
        // If both files had the same line height, the comparison below could not tell which one
        // was loaded.
        ASSERT_NE(low, high) << file[0];
        EXPECT_EQ(LineHeight(file[1]), std::string(GetParam().prefix).empty() ? high : low) << file[1];
    }
}

// The two widths sit on either side of the switch: 1280 still takes the small files, 1281 the
// large ones.
INSTANTIATE_TEST_SUITE_P(ActorGui, ActorGuiScreenTest, testing::Values(ScreenCase{1280, "Low_"}, ScreenCase{1281, ""}),
                         [](const auto& info) { return std::to_string(info.param.width); });

TEST_F(ActorGuiTest, AFontInTheLanguageFolderWinsOverTheCommonOne)
{
    // The heights are measured first, while the relative font paths still lead to the built data.
    const std::uint16_t title = LineHeightOfFile("Varnhold_Title_01");
    const std::uint16_t droid = LineHeightOfFile("DroidBold10");
    const std::uint16_t garamond = LineHeightOfFile("GaramondBold16");
    ASSERT_NE(title, droid);
    TestSupport::TempFolder data;
    const std::filesystem::path fonts = std::filesystem::current_path() / "Data/Gui/Fonts";
    // This also makes the parent "Fonts" folder, which the two copies into the common folder need.
    std::filesystem::create_directories(data / "Data/Gui/Fonts/fr");
    // The title font is stored under the droid font's French name. If "droid" then has the title's
    // height, the file came from the language folder; the common folder holds the real droid font.
    std::filesystem::copy_file(fonts / "Varnhold_Title_01.fnt", data / "Data/Gui/Fonts/fr/DroidBold10.fr.fnt");
    std::filesystem::copy_file(fonts / "DroidBold10.fnt", data / "Data/Gui/Fonts/DroidBold10.fnt");
    std::filesystem::copy_file(fonts / "GaramondBold16.fnt", data / "Data/Gui/Fonts/GaramondBold16.fnt");
    // Declared after the temporary folder, so the old working folder is back before the temporary
    // one is deleted.
    TestSupport::ScopedWorkingFolder inData(data.Path());
    m_host.m_language = "fr";
    // Init is not called: it would load the full set of fonts, and this small folder holds three
    // files.
    CActorGui actor(CActorGui::Services{nullptr, &m_host, nullptr, nullptr});
    EXPECT_TRUE(actor.LoadFont("DroidBold10", "droid"));
    EXPECT_TRUE(actor.LoadFont("GaramondBold16", "DefaultFont"));
    EXPECT_FALSE(actor.LoadFont("Varnhold_Codex", "Codex"));  // in neither folder
    EXPECT_EQ(LineHeight("droid"), title);
    EXPECT_EQ(LineHeight("DefaultFont"), garamond);
    EXPECT_FALSE(m_gui->HasFont("Codex"));
}

TEST_F(ActorGuiTest, TheFadesEaseAlongTheCubicCurveAndADurationOf0StaysWhereItStarts)
{
    CActorGui& actor = Start();
    QelGui::ImageObj* fade = actor.GetFadeObject();
    // SetFade goes from black to clear, FadeToBlack from clear to black. With a duration of 0 the
    // alpha stays at the start of the curve, 1 here and 0 below, however many frames pass.
    actor.SetFade(0.0f);
    Frames(5, 16);
    EXPECT_EQ(fade->m_alpha, 1.0f);
    actor.FadeToBlack(0.0f);
    Frames(5, 16);
    EXPECT_EQ(fade->m_alpha, 0.0f);

    actor.FadeToBlack(1.0f);
    Frames(50, 10);
    EXPECT_NEAR(fade->m_alpha, 0.125f, 1e-3f);  // 0.5 cubed
    Frames(50, 10);
    // The ease counts its time in float seconds: a hundred 10 ms frames leave it a few millionths short.
    EXPECT_NEAR(fade->m_alpha, 1.0f, 1e-5f);
    // One more frame takes the ease past its end, where the alpha is exactly 1 and no longer
    // merely close to it.
    Frames(1, 10);
    EXPECT_EQ(fade->m_alpha, 1.0f);
    actor.SetFade(1.0f);
    Frames(50, 10);
    EXPECT_NEAR(fade->m_alpha, 0.125f, 1e-3f);  // the mirrored curve: (1 - 0.5) cubed left
    // 51 frames and not 50, for the same rounding: the extra one makes sure that the end is
    // reached.
    Frames(51, 10);
    EXPECT_EQ(fade->m_alpha, 0.0f);
}

TEST_F(ActorGuiTest, ImagesComeFromTheFirstComponentImagesetHoldingThemElseFromWhiteBG)
{
    CActorGui& actor = Start();
    auto* image = dynamic_cast<QelGui::ImageObj*>(m_gui->CreateFromLook("GuiEditorProject", m_gui->GetRegistry(),
        "probe", m_gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT), "BaseImage"));
    ASSERT_NE(image, nullptr);
    // The result is 1 when the object's image was changed and 0 when it was not, either because it
    // is shown already or because there is no object.
    EXPECT_EQ(actor.SetImageFromImagesets(nullptr, image, "PointerArrow"), 1);
    EXPECT_EQ(Named(MiddleImage(*image)), "Components_3/PointerArrow");
    // An empty imageset name searches the component imagesets just as null does, and finds the
    // image that is already there.
    EXPECT_EQ(actor.SetImageFromImagesets("", image, "PointerArrow"), 0);  // shown already
    EXPECT_EQ(actor.SetImageFromImagesets(nullptr, image, "NoSuchImage"), 1);
    EXPECT_EQ(Named(MiddleImage(*image)), "WhiteBG/Img");
    // BlackBG is set first so that the empty image name after it is a real change, back to the
    // white fallback.
    EXPECT_EQ(actor.SetImageFromImagesets("Components_1", image, "BlackBG"), 1);
    EXPECT_EQ(actor.SetImageFromImagesets("Components_1", image, ""), 1);
    EXPECT_EQ(Named(MiddleImage(*image)), "WhiteBG/Img");
    EXPECT_EQ(actor.SetImageFromImagesets(nullptr, nullptr, "BlackBG"), 0);

    QelGui::ImgInfo reference;
    // The same search and fallback, written to a bare image info instead of a widget.
    actor.SetImageRef(&reference, "PointerHand");
    EXPECT_EQ(Named(reference.GetImage()), "Components_3/PointerHand");
    actor.SetImageRef(&reference, "NoSuchImage");
    EXPECT_EQ(Named(reference.GetImage()), "WhiteBG/Img");
    actor.SetImageRef(nullptr, "PointerHand");
}

TEST_F(ActorGuiTest, TheGameActorMakesTheGuiActorAndItsClearTakesItOffTheControls)
{
    CGameActor::Services services;
    services.gui = CActorGui::Services{&m_controls, &m_host, &m_scripts, nullptr};
    auto game = std::make_unique<CGameActor>(services);
    game->Init();
    ASSERT_NE(game->GetGui(), nullptr);
    EXPECT_TRUE(game->GetGui()->IsCurrentKind(CStateGui::KIND_IDLE));
    EXPECT_EQ(m_controls.ListenerCount(0), 1u);
    game->Step(Common::Dt(50));
    game->Update(Common::Dt(16));
    // Destroying the game actor destroys its GUI actor too; the controls belong to the fixture and
    // live on, so their listener count can still be read.
    game.reset();
    EXPECT_EQ(m_controls.ListenerCount(0), 0u);
}

// A handle whose functor counts its deletions.
class CountedFunctor : public QelGui::EventCallbackFunctorBase
{
public:
    explicit CountedFunctor(std::vector<int>& deleted, int id) : m_deleted(deleted), m_id(id) {}
    // Ids are added as the functors die, so the vector's order is the order of deletion.
    ~CountedFunctor() override { m_deleted.push_back(m_id); }
    bool Call(QelGui::EventArgs&) override { return false; }

private:
    std::vector<int>& m_deleted;
    int m_id;
};

TEST(StateGui, ReleaseDeletesTheOwnedCallbacksFromTheEndAndAFullListRefusesMore)
{
    std::vector<int> deleted;
    CStateGuiIdle state;
    // The ids follow the order of adding, 0, 1, 2, so deleting from the end has to record 2, 1, 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(state.AddCallback(new QelGui::EventCallbackHandle(new CountedFunctor(deleted, i))));
    EXPECT_TRUE(state.AddCallback(new QelGui::EventCallbackHandle()));  // an empty handle
    EXPECT_FALSE(state.AddCallback(nullptr));
    state.Release();
    EXPECT_EQ(deleted, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(state.GetCallbackCount(), 0u);

    std::vector<std::unique_ptr<QelGui::EventCallbackHandle>> kept;
    // Filling the list right after Release also shows that a released state can be used again with
    // its full capacity.
    for (std::uint32_t i = 0; i < CStateGui::CALLBACK_CAPACITY; ++i)
        ASSERT_TRUE(state.AddCallback(new QelGui::EventCallbackHandle()));
    auto extra = std::make_unique<QelGui::EventCallbackHandle>();
    // A refused handle must not be taken over: the unique_ptr still deletes it, and a second owner
    // would delete it twice.
    EXPECT_FALSE(state.AddCallback(extra.get()));  // the caller keeps it
    state.Release();
    EXPECT_EQ(state.GetCallbackCount(), 0u);
}

class ActorGuiMusicTest : public TestSupport::SoundManagerFixture
{
};

TEST_F(ActorGuiMusicTest, TheMenuMusicTicketIsDestroyedThroughTheSoundManagerWithTheActor)
{
    ASSERT_TRUE(Start());
    Sdk::CSoundTicket* ticket = Ticket("Music_Battle");
    ASSERT_NE(ticket, nullptr);
    const std::uint32_t before = m_manager.GetTicketGroupCount();
    auto actor = std::make_unique<CActorGui>(CActorGui::Services{nullptr, nullptr, nullptr, &m_manager});
    // Init has not run on this actor, so handing the ticket back can't depend on it.
    actor->SetMenuMusic(ticket);
    Forget(ticket);
    actor.reset();
    EXPECT_EQ(m_manager.GetTicketGroupCount(), before - 1);
}
}
