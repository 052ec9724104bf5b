// The codex, gallery and faction units screens over the real script manager, GUI system (headless), data sheets,
// world and save manager, with records built in code where the demo holds too few.
#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CGameScreens.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameSideScreens.h"
#include "Flow/CStateGameUnits.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiCodex.h"
#include "Flow/CStateGuiGallery.h"
#include "Flow/CStateGuiUnits.h"

#include "Battle/BattleContext.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Unit.h"
#include "Database/LocalizedStringManager.h"
#include "Input/CGameControls.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Draw/Imageset.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScreenFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace CodexScreens
{
namespace fs = std::filesystem;
// The same step goes into each direct Update and Step call in these tests, so what a test sees
// depends on how many calls it makes.
const Common::Dt FRAME(50);

// The length plus one takes the terminator along: "Codex/Founding.dds" has 18 characters and fills
// 19. The returned HeapText owns the buffer. The text must not be null, since strlen reads it
// straight away; AddParagraph tests for that before it calls.
HeapText Heap(const char* text)
{
    HeapText copy(new char[std::strlen(text) + 1]);
    std::memcpy(copy.get(), text, std::strlen(text) + 1);
    return copy;
}

// A working folder whose Data links the build's, with Data/Script/GuiLua a folder of links a test may replace.
class CodexScreensTest : public testing::Test
{
protected:
    // The current world and the battle context are process-wide, so both are saved here, before
    // the body replaces them, and the destructor puts them back for the tests that follow.
    CodexScreensTest() : m_previousWorld(GetCurrentWorld()), m_previousContext(GetBattleContext())
    {
        TestSupport::LinkBuiltDataWithOwnScreenScripts(m_folder.Path());
        // Scripts are opened by the relative path Data/Script/GuiLua/..., as the error texts in
        // the log show. The working folder must therefore be m_folder for a file written by
        // WriteScript to be the one that gets loaded.
        m_cwd = std::make_unique<TestSupport::ScopedWorkingFolder>(m_folder.Path());

        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        // Pointed at an empty folder and given no texts, so it finds no records. Start takes it
        // for the rows that want a game without codex data.
        m_emptySheets.Init(nullptr, m_empty.Path() + "/");
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        m_controls.Init(0, 0, false, 0);
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        // The script manager gets plain addresses of the fixture's members, so the save manager
        // has to exist first. m_screens is handed over while it still has no game actor; Start
        // supplies that later.
        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        scripts.saves = m_saves.get();
        scripts.screens = &m_screens;
        scripts.userFolder = m_user.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        GetBattleContext().sheets = &m_sheets;
    }
    ~CodexScreensTest() override
    {
        // The save manager's host refers to the actor and the screens point at it, so both links
        // are cut before the actor goes. The actor in turn was given the script manager's address
        // and is destroyed before it. The GUI system goes after both, and the saved globals return
        // last.
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_game.reset();
        m_lua.reset();
        QelGui::GuiSystem::DestroyInstance();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    // A fatal assertion in SetUp makes GoogleTest skip the test body, which a constructor cannot
    // do. Without built data each test would otherwise go on with missing records and fail in
    // confusing ways.
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    // A null argument means the shipped sheets. Only the actor's services get the other sheets:
    // the script manager, the save manager and the battle context keep m_sheets whatever is
    // passed. A test that starts more than one game calls Stop between them.
    CGameActor& Start(CDataSheetManager* sheets = nullptr)
    {
        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = sheets != nullptr ? sheets : &m_sheets;
        services.gui.controls = &m_controls;
        services.saves = m_saves.get();
        services.scripts = m_lua.get();
        services.texts = &m_texts;
        services.controls = &m_controls;
        // Loading is reported as finished at every query, so no test has to wait for it.
        services.loadingFinished = []() { return true; };
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        // The host holds a reference to the actor, so it is built once the actor has been made and
        // initialised, and only then given to the save manager.
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        m_saves->SetHost(m_host.get());
        m_screens.SetGameActor(m_game.get());
        GetBattleContext().fow = m_game->GetFowManager();
        return *m_game;
    }
    void Stop()
    {
        // Same order as in the destructor: the save manager and the screens let go of the actor
        // before it is destroyed. Without this, the next Start would replace the actor while both
        // still pointed at the old one.
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_game.reset();
    }
    CActorGui& Gui() { return *m_game->GetGui(); }
    template <typename T>
    T* Screen()
    {
        // The cast gives null when the GUI actor has no state or one of another class, so a single
        // null check in the test covers both.
        return dynamic_cast<T*>(Gui().GetCurrentState());
    }
    // The screen made the GUI actor's state, as its game state does.
    template <typename T>
    T* Show(T* screen)
    {
        // The pointer returned is read back from the GUI actor and is not the argument, so a
        // refused change gives null or whatever other T is current. Start must have run, because
        // Gui() dereferences m_game.
        EXPECT_TRUE(ChangeStateOrDelete(Gui(), screen));
        return Screen<T>();
    }
    void Run(const char* chunk)
    {
        // A script error is turned into a test failure carrying Lua's own message. The handler
        // lives on the stack, just long enough for the one LoadBuffer call.
        struct Errors : LuaErrorHandler
        {
            void OnLuaError(const char* text) override { ADD_FAILURE() << text; }
        } errors;
        // A failed assertion returns from Run only, and the calling test goes on. Later checks of
        // the same test may therefore fail as a consequence of the first failure.
        ASSERT_TRUE(m_lua->LoadBuffer(chunk, &errors)) << chunk;
    }
    std::string Global(const char* name)
    {
        // The string stays empty when the global does not exist, so the exit tests can compare
        // with "" to see that the script state was reset.
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    // The value of a script expression as text ("nil" for none).
    std::string Eval(const std::string& expression)
    {
        // The result travels through a global called evaluated, which each call overwrites.
        // Eval("#Units") runs "evaluated = tostring(#Units)" and returns "3" for three factions;
        // tostring lets numbers, booleans and nil all come back as text.
        Run(("evaluated = tostring(" + expression + ")").c_str());
        return Global("evaluated");
    }
    // A null text only removes the file, which is how a test gets a missing script.
    void WriteScript(const char* file, const char* text)
    {
        const fs::path path = fs::path(m_folder.Path()) / "Data/Script/GuiLua" / file;
        // The entry is a link to the build's own script. Removing it first deletes just the link;
        // writing through it would change the build's file for every later test.
        fs::remove(path);
        if (text != nullptr)
            TestSupport::TempFolder::WriteFile(path.string(), text);
    }
    std::string LuaLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }
    std::string CodexFile() const { return m_user / "Profiles/Default/Saves/codex"; }
    bool HasImageset(const std::string& name) const { return m_gui->FindImageset(name.c_str()) != nullptr; }

    TestSupport::TempFolder m_folder;
    TestSupport::TempFolder m_user;
    TestSupport::TempFolder m_empty;
    // Declared after m_folder, so it is destroyed before it: the working folder is given up before
    // the temporary folder it names goes away.
    std::unique_ptr<TestSupport::ScopedWorkingFolder> m_cwd;
    CWorld* m_previousWorld;
    BattleContext m_previousContext;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CDataSheetManager m_emptySheets;  // lacks every codex record
    CWorld m_world;
    QelGui::GuiSystem* m_gui = nullptr;
    CGameControls m_controls{false};
    std::unique_ptr<CSaveManager> m_saves;
    CGameScreens m_screens;
    std::unique_ptr<CLuaManager> m_lua;
    std::unique_ptr<CGameActor> m_game;
    std::unique_ptr<CGameSaveHost> m_host;
};

// ---- The codex

DataSheet_CodexParagraph& AddParagraph(DataSheet_CodexSubChapter& title, const char* text, const char* image)
{
    // Text and picture may each be null, and a paragraph may have both, one or neither. The tests
    // use this to show that a picture wins over its text and that a paragraph with neither is left
    // out.
    DataSheet_CodexParagraph& paragraph = *title.m_paragraphs.AppendNew();
    paragraph.m_text.text = text;
    if (image != nullptr)
        paragraph.m_image = Heap(image);
    return paragraph;
}

// The two flags give three states in the screen: enabled and new is "new", enabled and not new is
// "normal", and not enabled is "locked" whatever isNew says.
DataSheet_CodexSubChapter& AddTitle(DataSheet_CodexChapter& chapter, const char* name, bool enable, bool isNew)
{
    DataSheet_CodexSubChapter& title = *chapter.m_subChapters.AppendNew();
    title.m_title.text = name;
    title.m_enable = enable;
    title.m_new = isNew;
    return title;
}

// One chapter: a new title with a picture and a text, a read title with a text, a locked one with a paragraph.
struct Book
{
    Book()
    {
        DataSheet_CodexChapter& chapter = *list.m_chapters.AppendNew();
        chapter.m_title.text = "Lore";
        DataSheet_CodexSubChapter& first = AddTitle(chapter, "Dawn", true, true);
        // The caption must not show up in the script's table: this paragraph's Text becomes
        // "IMG:Codex/Founding.dds", as the picture takes precedence.
        AddParagraph(first, "a picture's caption", "Codex/Founding.dds");
        AddParagraph(first, "First light.", nullptr);
        AddParagraph(AddTitle(chapter, "Noon", true, false), "High sun.", nullptr);
        // Both locked and new, to show that locked wins. The paragraph is there so the test can
        // check that a locked title hands none of its text to the script.
        AddParagraph(AddTitle(chapter, "Dusk", false, true), "Unseen.", nullptr);
    }
    DataSheet_CodexListChapter list;
};

TEST_F(CodexScreensTest, TheBookListsStatesTextsAndPicturesAndFitsAPictureOnceItsTextureHasLoaded)
{
    Start();
    Book book;
    // Registered before the screen is shown, under the name the screen builds from chapter 1,
    // title 1, paragraph 1 and "_tex". The screen's imageset then uses this texture, whose known
    // size of 64 by 32 is what the rectangle is checked against.
    TestSupport::LoadedTexture texture(*m_gui, "Chapter_1_Title_1_1_tex", 64, 32);
    CStateGuiCodex* codex = Show(new CStateGuiCodex(&book.list));
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(Eval("Chapters[1].Name .. '|' .. #Chapters[1] .. '|' .. #Chapters"), "Lore|3|1");
    // The tables nest as chapter, title, paragraph, each counted from 1. The name and the state
    // sit beside the numbered entries, so # counts only the titles or paragraphs.
    EXPECT_EQ(Eval("Chapters[1][1].Title .. '|' .. Chapters[1][1].State .. '|' .. Chapters[1][1][1].Text .. '|' .. "
                   "Chapters[1][1][2].Text .. '|' .. #Chapters[1][1]"),
              "Dawn|new|IMG:Codex/Founding.dds|First light.|2");
    EXPECT_EQ(Eval("Chapters[1][2].State .. '|' .. Chapters[1][2][1].Text"), "normal|High sun.");
    EXPECT_EQ(Eval("Chapters[1][3].Title .. '|' .. Chapters[1][3].State .. '|' .. #Chapters[1][3]"), "Dusk|locked|0");

    QelGui::Imageset* picture = m_gui->FindImageset("Chapter_1_Title_1_1");
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->GetTexture()->GetName(), "Chapter_1_Title_1_1_tex");
    ASSERT_EQ(codex->GetImagesets().size(), 1u) << "no imageset for a text";
    EXPECT_EQ(codex->GetImagesets()[0], "Chapter_1_Title_1_1");
    const QelGui::Image* image = picture->FindImage("Chapter_1_Title_1_1_tex");
    ASSERT_NE(image, nullptr);
    // Entering the screen creates the image with an empty rectangle. It takes the texture's size
    // only in the Update that follows, even though the texture was ready from the start.
    EXPECT_EQ(image->GetRect().right, 0.0f);
    Gui().Update(FRAME);
    EXPECT_EQ(image->GetRect().left, 0.0f);
    EXPECT_EQ(image->GetRect().top, 0.0f);
    EXPECT_EQ(image->GetRect().right, 64.0f);
    EXPECT_EQ(image->GetRect().bottom, 32.0f);
    Run("ShowPages()");
    EXPECT_NE(m_gui->FindObject("DrawnObjRoot/CodexLayout/Title_1_1"), nullptr) << "the demo page lists the titles";
    ChangeStateToGuiIdle(Gui());
    // Changing state only retires the old screen; the next Step destroys it. What the destructor
    // does can therefore be checked only after this call.
    Gui().Step(FRAME);  // the retired screen goes
    EXPECT_FALSE(HasImageset("Chapter_1_Title_1_1")) << "the destructor deletes what the screen made";
}

TEST_F(CodexScreensTest, APictureWhoseImagesetExistsMakesNoneAndTheDestructorLeavesIt)
{
    Book book;
    TestSupport::LoadedTexture other(*m_gui, "Other_tex", 16, 16);
    // Takes the name the screen would choose for its first picture, but with another texture, so
    // that reuse and creation can be told apart.
    ASSERT_NE(m_gui->CreateImageset("Other_tex", "Chapter_1_Title_1_1", nullptr), nullptr);
    {
        CStateGuiCodex codex(&book.list);
        codex.Enter(nullptr);  // outside a machine: no script, the book and its pictures all the same
        // The list names only the imagesets this screen made itself. An empty list is why the
        // destructor leaves the existing one alone.
        EXPECT_TRUE(codex.GetImagesets().empty());
        // The existing imageset is not altered either: no image for the codex picture has been
        // added to it.
        EXPECT_EQ(m_gui->FindImageset("Chapter_1_Title_1_1")->FindImage("Chapter_1_Title_1_1_tex"), nullptr);
        ASSERT_EQ(codex.GetChapters().size(), 1u);
        EXPECT_EQ(codex.GetChapters()[0].titles[0].paragraphs[0], "IMG:Codex/Founding.dds");
    }
    EXPECT_TRUE(HasImageset("Chapter_1_Title_1_1"));
    // The test made this imageset and the screen did not take it over, so the test has to delete
    // it.
    m_gui->DeleteImageset("Chapter_1_Title_1_1");
}

TEST_F(CodexScreensTest, PicturesAreNumberedByChapterTitleAndParagraphAndEveryOneIsDeletedWithTheScreen)
{
    DataSheet_CodexListChapter list;
    for (int c = 0; c < 2; ++c)
    {
        DataSheet_CodexChapter& chapter = *list.m_chapters.AppendNew();
        chapter.m_title.text = c == 0 ? "First" : "Second";
        DataSheet_CodexSubChapter& title = AddTitle(chapter, "Only", true, false);
        // A locked title still uses up its number, so the title "Pictures" after it is number 3 in
        // the imageset names.
        AddTitle(chapter, "Locked", false, false);
        DataSheet_CodexSubChapter& second = AddTitle(chapter, "Pictures", true, false);
        AddParagraph(title, "text", nullptr);
        // The dropped paragraph takes no number. In this title the text is paragraph 1 and the
        // picture paragraph 2, which gives "Chapter_1_Title_3_2" and not "..._3_3".
        AddParagraph(second, nullptr, nullptr);  // neither text nor picture: left out
        AddParagraph(second, "text", nullptr);
        AddParagraph(second, nullptr, "Gallery/Picture_01.dds");
    }
    // A picture path past the 127 characters of its text is cut; the paragraph stays a picture.
    AddParagraph(list.m_chapters.At(0).m_subChapters.At(0), nullptr, std::string(200, 'p').c_str());
    // Counted before the screen exists, so the test can show that entering adds exactly three
    // imagesets and that leaving the block takes the same three away.
    const std::uint32_t before = m_gui->GetImagesetCount();
    {
        CStateGuiCodex codex(&list);
        codex.Enter(nullptr);
        const std::vector<std::string> made(codex.GetImagesets().begin(), codex.GetImagesets().end());
        // The order follows the book. Title 1 of chapter 1 has a picture only because of the long
        // path appended after its text, hence "Chapter_1_Title_1_2"; chapter 2 has no such entry
        // and contributes just its third title.
        EXPECT_EQ(made, (std::vector<std::string>{"Chapter_1_Title_1_2", "Chapter_1_Title_3_2", "Chapter_2_Title_3_2"}));
        // The limit covers the prefix too: of 127 characters "IMG:" takes 4, which leaves 123 of
        // the 200 in the path.
        EXPECT_EQ(codex.GetChapters()[0].titles[0].paragraphs[1], "IMG:" + std::string(123, 'p'));
        EXPECT_EQ(codex.GetChapters()[0].titles[2].paragraphs.size(), 2u);
        EXPECT_EQ(m_gui->GetImagesetCount(), before + 3);
    }
    EXPECT_EQ(m_gui->GetImagesetCount(), before);
}

TEST_F(CodexScreensTest, StepMarksATitleReadOnlyWhenChapterAndTitleBothDifferFromTheLastRead)
{
    DataSheet_CodexListChapter list;
    for (const char* name : {"First", "Second"})
    {
        DataSheet_CodexChapter& chapter = *list.m_chapters.AppendNew();
        chapter.m_title.text = name;
        for (const char* title : {"A", "B"})
            AddTitle(chapter, title, true, true);
    }
    // Row two marks chapter 1, title 2. In row three title 2 equals the last read title, so
    // nothing is marked. The rows outside the book mark nothing, yet they move the last read pair:
    // after (-1, 1) the pair (2, 2) differs in both numbers, so row eight marks the very title
    // that row three could not. Row nine repeats chapter 2 and is passed over.
    struct Case
    {
        const char* script;
        const char* states;  // chapter 1's titles, then chapter 2's
    };
    // Each row steps after the ones above it.
    const Case cases[] = {
        {"", "new new new new"},
        {"iReadChapter = 1 iReadTitle = 2", "new normal new new"},
        {"iReadChapter = 2 iReadTitle = 2", "new normal new new"},  // the title is the last read one
        {"iReadChapter = 0 iReadTitle = 1", "new normal new new"},
        {"iReadChapter = 99 iReadTitle = 2", "new normal new new"},  // outside the book
        {"iReadChapter = 2 iReadTitle = 99", "new normal new new"},
        {"iReadChapter = -1 iReadTitle = 1", "new normal new new"},
        {"iReadChapter = 2 iReadTitle = 2", "new normal new normal"},
        {"iReadChapter = 2 iReadTitle = 1", "new normal new normal"},  // the chapter is the last read one
        {"iReadChapter = 1 iReadTitle = 2", "new normal new normal"},
    };
    // An empty page leaves iReadChapter and iReadTitle unset, so the first row shows a Step with
    // no title read, and afterwards only the rows choose the numbers.
    WriteScript("Codex.lua", "-- no page\n");
    Start();
    CStateGuiCodex* codex = Show(new CStateGuiCodex(&list));
    ASSERT_NE(codex, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // Globals last from row to row, and each row after the first sets both numbers, so no row
        // runs with half of an earlier pair.
        Run(c.script);
        EXPECT_TRUE(codex->Step(FRAME));
        std::string states;
        for (const CStateGuiCodex::Chapter& chapter : codex->GetChapters())
            for (const CStateGuiCodex::Title& title : chapter.titles)
                states += (states.empty() ? "" : " ") + title.state;
        EXPECT_EQ(states, c.states);
    }
    // Step changes the state in the screen's own copy. This title was marked "normal" in the
    // second row, while its record still says new.
    EXPECT_TRUE(list.m_chapters.At(0).m_subChapters.At(1).m_new) << "the records are the script's business";
}

TEST_F(CodexScreensTest, ExitWithoutANextStateResetsScriptingAndDestroysThePageAndEveryExitSavesTheCodex)
{
    Start();
    Book book;
    CStateGuiCodex* codex = Show(new CStateGuiCodex(&book.list));
    ASSERT_NE(m_gui->FindObject(CStateGuiCodex::LAYOUT), nullptr);
    // The folder starts without a codex file, so finding one later proves that leaving the screen
    // wrote it.
    ASSERT_FALSE(fs::exists(CodexFile()));
    // Leaving for another screen keeps the page and the script state.
    Run("marker = 'kept'");
    // This exit has a next state, the idle one. The codex is saved, but the layout and the
    // script's globals stay.
    ChangeStateToGuiIdle(Gui());
    EXPECT_TRUE(fs::exists(CodexFile()));
    EXPECT_NE(m_gui->FindObject(CStateGuiCodex::LAYOUT), nullptr);
    EXPECT_EQ(Global("marker"), "kept");
    // Leaving for nothing.
    fs::remove(CodexFile());
    // The pointer is still good here because no Step has run since the change to idle, and only a
    // Step destroys a retired screen. Calling Exit by hand with null takes the branch that resets
    // the script state.
    codex->Exit(nullptr);
    EXPECT_TRUE(fs::exists(CodexFile()));
    EXPECT_EQ(m_gui->FindObject(CStateGuiCodex::LAYOUT), nullptr);
    EXPECT_EQ(Global("marker"), "");
}

// ---- The gallery

// count images, those numbered in unlocked (1-based) unlocked, every one a picture file of its own.
struct Gallery
{
    // Numbers in the sets that lie beyond count match no image and have no effect, so one set can
    // serve galleries of different sizes.
    Gallery(std::uint32_t count, std::set<std::uint32_t> unlocked, std::set<std::uint32_t> isNew = {})
    {
        for (std::uint32_t n = 1; n <= count; ++n)
        {
            DataSheet_CodexImage& image = *record.m_images.AppendNew();
            image.m_enable = unlocked.count(n) != 0;
            image.m_new = isNew.count(n) != 0;
            // The files do not exist, so no picture finishes loading by itself. A test that needs
            // a loaded one registers a LoadedTexture under the popup's texture name.
            image.m_image = Heap(("Gallery/Missing_" + std::to_string(n) + ".dds").c_str());
        }
    }
    DataSheet_CodexGallery record;
};

TEST_F(CodexScreensTest, TheGallerysGlobalsCountItsPagesOfFifteenAndHoldEachImagesTwoFlags)
{
    // With an empty page the globals checked below can only come from the screen, not from the
    // demo script.
    WriteScript("Gallery.lua", "-- no page\n");
    Start();
    struct Case
    {
        std::uint32_t count;
        const char* pages;
    };
    // Pages are rounded up: 15 images fill one page, 16 need a second and 31 a third, while an
    // empty gallery has no page at all.
    for (const Case& c : {Case{0, "0"}, Case{15, "1"}, Case{16, "2"}, Case{31, "3"}})
    {
        SCOPED_TRACE(c.count);
        Gallery gallery(c.count, {1, 3}, {3, 4});
        CStateGuiGallery* screen = Show(new CStateGuiGallery(&gallery.record));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetImageCount(), c.count);
        EXPECT_EQ(Global("uiNbImages"), std::to_string(c.count));
        EXPECT_EQ(Global("uiNbPages"), c.pages);
        EXPECT_EQ(Eval("#ImagesInfos"), std::to_string(c.count));
        ChangeStateToGuiIdle(Gui());
        // Destroys the retired screen while this row's record still exists, since a gallery screen
        // reads the record it was given.
        Gui().Step(FRAME);
    }
    Gallery gallery(4, {1, 3}, {3, 4});
    Show(new CStateGuiGallery(&gallery.record));
    std::string flags;
    for (int n = 1; n <= 4; ++n)
        flags += Eval("tostring(ImagesInfos[" + std::to_string(n) + "].IsValid) .. '/' .. tostring(ImagesInfos[" +
                      std::to_string(n) + "].IsNew)") + " ";
    // The flags are independent. Image 4 is locked and still reports new, unlike a codex title,
    // where locked hides new.
    EXPECT_EQ(flags, "true/false false/false true/true false/true ");
}

TEST_F(CodexScreensTest, TheWalksVisitEachImageOnceTheStartLastAndPassOverNumbersOutsideTheGallery)
{
    // From 3 with 2 and 5 unlocked, the walk back meets 2 at once, and the walk on passes 4 and
    // stops at 5. From 5 in the same gallery of six, the walk on goes 6, 1, 2 and the walk back 4,
    // 3, 2, so both give 2. The start itself is tried last, so when it is the only unlocked image
    // both walks return it.
    struct Case
    {
        const char* name;
        std::uint32_t count;
        std::set<std::uint32_t> unlocked;
        // Signed, because the number comes from a script and may be anything. From 0, 1000 or -3
        // with 2 and 4 of five unlocked, the answers are the same: 4 going back and 2 going on, as
        // if the walk began just outside the gallery.
        std::int32_t start;
        // Zero means that no image is unlocked. It cannot be mistaken for a result, as images are
        // counted from 1.
        std::uint32_t previous;
        std::uint32_t next;
    };
    const Case cases[] = {
        {"all unlocked, from the first", 5, {1, 2, 3, 4, 5}, 1, 5, 2},
        {"all unlocked, from the last", 5, {1, 2, 3, 4, 5}, 5, 4, 1},
        {"past locked ones", 6, {2, 5}, 3, 2, 5},
        {"round the end", 6, {2, 5}, 5, 2, 2},
        {"only the start", 5, {3}, 3, 3, 3},
        {"none unlocked", 5, {}, 2, 0, 0},
        {"a start of 0", 5, {2, 4}, 0, 4, 2},
        {"a start past the count", 5, {2, 4}, 1000, 4, 2},
        {"a negative start", 5, {2, 4}, -3, 4, 2},
        {"an empty gallery", 0, {}, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Gallery gallery(c.count, c.unlocked);
        // The screen is never entered: the walks need only the record taken by the constructor, so
        // no game and no script are required.
        const CStateGuiGallery screen(&gallery.record);
        EXPECT_EQ(screen.PrevUnlocked(c.start), c.previous);
        EXPECT_EQ(screen.NextUnlocked(c.start), c.next);
    }
    // A null record behaves like an empty gallery, with a count of 0 and walks that return 0.
    const CStateGuiGallery none(nullptr);
    EXPECT_EQ(none.GetImageCount(), 0u);
    EXPECT_EQ(none.NextUnlocked(1), 0u);
    // A list shortened after the count was taken (a codex file read since): its missing images count as locked.
    Gallery shrunk(5, {1, 2, 3, 4, 5});
    // The count of 5 is taken here and is not read again when the list shrinks to three. Going
    // back from 1 the walk tries 5 and 4, finds no record for either and stops at 3; going on from
    // 3 it passes the same two and reaches 1.
    const CStateGuiGallery screen(&shrunk.record);
    shrunk.record.m_images.RemoveLast();
    shrunk.record.m_images.RemoveLast();
    EXPECT_EQ(screen.GetImageCount(), 5u);
    EXPECT_EQ(screen.PrevUnlocked(1), 3u);
    EXPECT_EQ(screen.NextUnlocked(3), 1u);
}

TEST_F(CodexScreensTest, ThePopupShownAndItsUnlockedNeighboursAreHeldAndTheOthersGoOnceNothingShowsThem)
{
    WriteScript("Gallery.lua", "-- no page\n");
    Start();
    Gallery gallery(7, {1, 2, 3, 4, 5});
    CStateGuiGallery* screen = Show(new CStateGuiGallery(&gallery.record));
    ASSERT_NE(screen, nullptr);
    // Gives the numbers of the registered popups as one string, "234" for popups 2, 3 and 4. The
    // loop runs one past the seven images, so an imageset made beyond the end would show up as
    // well.
    auto held = [&]
    {
        std::string names;
        for (std::uint32_t n = 1; n <= 8; ++n)
            names += HasImageset(CStateGuiGallery::PopupImagesetName(n)) ? std::to_string(n) : "";
        return names;
    };
    // No popup: nothing made, and a popup of an earlier visit stays.
    TestSupport::LoadedTexture earlier(*m_gui, "GalleryGalleryPopups_7_popup", 8, 8);
    // Made by the test under the popup name of image 7, which is locked here and so cannot become
    // a neighbour.
    ASSERT_NE(m_gui->CreateImagesetFromTexture(earlier.m_record, "GalleryGalleryPopups_7"), nullptr);
    // iCurPopup has not been set by any script yet. An unset number and the 0 set next both mean
    // no popup, and in that case nothing is made and nothing is swept away.
    Gui().Update(FRAME);
    EXPECT_EQ(held(), "7");
    Run("iCurPopup = 0");
    Gui().Update(FRAME);
    EXPECT_EQ(held(), "7");

    Run("iCurPopup = 3");
    Gui().Update(FRAME);
    EXPECT_EQ(held(), "234") << "7 is no neighbour: its imageset goes";
    QelGui::Imageset* second = m_gui->FindImageset("GalleryGalleryPopups_2");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->GetTexture(), nullptr);
    EXPECT_STREQ(second->GetTexture()->GetName(), "GalleryGalleryPopups_2_popup");
    EXPECT_NE(second->FindImage("GalleryGalleryPopups_2_popup"), nullptr);

    // An object still shows 4: its popup stays until the object goes.
    Run("shown = AddObjFromLook('Shown', 'GuiEditorProject', 'BaseImage') "
        "shown:SetImage('GalleryGalleryPopups_4', 'GalleryGalleryPopups_4_popup')");
    // From 1 the walk back passes the locked 7 and 6 and reaches 5, and the walk on gives 2, so 1,
    // 2 and 5 are wanted. Popup 3 is neither wanted nor shown and goes; 4 is unwanted too, but the
    // object above still draws it.
    Run("iCurPopup = 1");
    Gui().Update(FRAME);
    EXPECT_EQ(held(), "1245");
    m_gui->DestroyObject(m_gui->FindObject("DrawnObjRoot/Shown"));
    Gui().Update(FRAME);
    EXPECT_EQ(held(), "125");
    EXPECT_EQ(m_gui->FindImageset("GalleryGalleryPopups_2"), second) << "a held popup is made once";
    Run("iCurPopup = 0");
    ChangeStateToGuiIdle(Gui());
    // Popups outlive the gallery screen, so the three still registered are deleted by the test.
    for (std::uint32_t n : {1u, 2u, 5u})
        m_gui->DeleteImageset(CStateGuiGallery::PopupImagesetName(n).c_str());
}

TEST_F(CodexScreensTest, HeldPopupsFollowTheUnlockedImagesAndAStartOutsideTheGalleryHoldsOnlyItsNeighbours)
{
    WriteScript("Gallery.lua", "-- no page\n");
    Start();
    // The shown popup is held even if its image is locked, and its neighbours come from the same
    // walks as above. With 1 and 5 unlocked and 3 shown, that gives "135". A number outside the
    // gallery gets no popup of its own, but the walks still start from it: 1000 with 2 and 4
    // unlocked holds "24".
    struct Case
    {
        const char* name;
        std::set<std::uint32_t> unlocked;
        const char* current;
        const char* held;
    };
    const Case cases[] = {
        {"only the shown one unlocked", {3}, "3", "3"},
        {"a locked one shown, none unlocked", {}, "4", "4"},
        {"a locked one shown between unlocked ones", {1, 5}, "3", "135"},
        {"a number past the gallery", {2, 4}, "1000", "24"},
        {"a negative number", {2, 4}, "-3", "24"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Gallery gallery(5, c.unlocked);
        Show(new CStateGuiGallery(&gallery.record));
        Run((std::string("iCurPopup = ") + c.current).c_str());
        Gui().Update(FRAME);
        std::string names;
        for (std::uint32_t n = 1; n <= 5; ++n)
            names += HasImageset(CStateGuiGallery::PopupImagesetName(n)) ? std::to_string(n) : "";
        EXPECT_EQ(names, c.held);
        EXPECT_FALSE(HasImageset("GalleryGalleryPopups_1000"));
        // Going to the idle state keeps the script's globals, so without this the next row's
        // screen would start with this row's popup number.
        Run("iCurPopup = 0");
        ChangeStateToGuiIdle(Gui());
        Gui().Step(FRAME);
        // The popups stay registered after the screen is gone. Deleting them gives the next row an
        // empty start, so its string shows only what it made itself.
        for (std::uint32_t n = 1; n <= 5; ++n)
            m_gui->DeleteImageset(CStateGuiGallery::PopupImagesetName(n).c_str());
    }
}

TEST_F(CodexScreensTest, ALoadedPopupGetsTheWholeTextureAMissingPictureNoneAndASecondVisitReusesBoth)
{
    WriteScript("Gallery.lua", "-- no page\n");
    Start();
    Gallery gallery(2, {1, 2});
    // A size of 0 by 0 is a picture still loading; Finish gives it its real size later. This lets
    // the test make the imageset first and have the texture complete afterwards.
    TestSupport::LoadedTexture loaded(*m_gui, "GalleryGalleryPopups_1_popup", 0, 0);
    Show(new CStateGuiGallery(&gallery.record));
    Run("iCurPopup = 1");
    Gui().Update(FRAME);  // made while the picture loads
    loaded.Finish(256, 192);
    // The imageset already exists by now, so this Update only fills in the rectangle that could
    // not be set while the size was unknown.
    Gui().Update(FRAME);  // completed
    QelGui::Imageset* first = m_gui->FindImageset("GalleryGalleryPopups_1");
    QelGui::Imageset* second = m_gui->FindImageset("GalleryGalleryPopups_2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Math::ScreenRect& whole = first->FindImage("GalleryGalleryPopups_1_popup")->GetRect();
    EXPECT_EQ(whole.right, 256.0f);
    EXPECT_EQ(whole.bottom, 192.0f);
    // "Gallery/Missing_2.dds" never loads: its popup keeps no rectangle.
    const Math::ScreenRect& none = second->FindImage("GalleryGalleryPopups_2_popup")->GetRect();
    EXPECT_LE(none.right, none.left);
    // Both counts are taken once the two popups exist, so any texture or imageset made again on
    // the second visit would raise them.
    const std::uint32_t textures = m_gui->GetTextureCount();
    const std::uint32_t imagesets = m_gui->GetImagesetCount();

    // The gallery is left (its popups stay registered) and opened again.
    Run("iCurPopup = 0");
    ChangeStateToGuiIdle(Gui());
    Gui().Step(FRAME);
    EXPECT_EQ(m_gui->FindImageset("GalleryGalleryPopups_1"), first);
    Show(new CStateGuiGallery(&gallery.record));
    // With two unlocked images each is the other's neighbour in both directions, so showing 2 asks
    // for both popups again, as showing 1 did.
    Run("iCurPopup = 2");
    Gui().Update(FRAME);
    EXPECT_EQ(m_gui->FindImageset("GalleryGalleryPopups_1"), first);
    EXPECT_EQ(m_gui->FindImageset("GalleryGalleryPopups_2"), second);
    EXPECT_EQ(m_gui->GetTextureCount(), textures) << "no texture is loaded again";
    EXPECT_EQ(m_gui->GetImagesetCount(), imagesets);
    Run("iCurPopup = 0");
    ChangeStateToGuiIdle(Gui());
    m_gui->DeleteImageset("GalleryGalleryPopups_1");
    m_gui->DeleteImageset("GalleryGalleryPopups_2");
}

TEST_F(CodexScreensTest, TheGallerysExitWithoutANextStateResetsScriptingAndDestroysThePage)
{
    Start();
    // Sixteen images are the fewest that need a second page. Thumbs 1 to 15 belong to the first,
    // so Thumb_16 must not exist when the page opens.
    Gallery gallery(16, {1, 16});
    CStateGuiGallery* screen = Show(new CStateGuiGallery(&gallery.record));
    ASSERT_NE(m_gui->FindObject("DrawnObjRoot/GalleryLayout/Thumbs/Thumb_1"), nullptr) << "the demo page";
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/GalleryLayout/Thumbs/Thumb_16"), nullptr) << "on the second page";
    ChangeStateToGuiIdle(Gui());
    EXPECT_NE(m_gui->FindObject(CStateGuiGallery::LAYOUT), nullptr);
    EXPECT_EQ(Global("uiNbPages"), "2");
    // No Step has run since the change to idle, so the screen still exists and its Exit can be
    // called with no next state.
    screen->Exit(nullptr);
    EXPECT_EQ(m_gui->FindObject(CStateGuiGallery::LAYOUT), nullptr);
    EXPECT_EQ(Global("uiNbPages"), "");
}

// ---- The faction units

struct Factions
{
    // A faction of the units (enable, new) given, each with a unit record named after its position.
    DataSheet_CodexFaction& AddFaction(const char* name, std::vector<std::pair<bool, bool>> units)
    {
        DataSheet_CodexFaction& faction = *list.m_factions.AppendNew();
        faction.m_name.text = name;
        faction.m_desc.text = "about";
        for (const auto& [enable, isNew] : units)
        {
            // The faction list keeps plain pointers to these records. Each record is allocated on
            // its own, so its address stays put when the vectors grow, and the Factions object
            // must outlive any screen that reads its list.
            auto& codex = codexUnits.emplace_back(std::make_unique<DataSheet_CodexUnit>());
            auto& unit = unitRecords.emplace_back(std::make_unique<DataSheet_Unit>());
            // The number runs on over all factions. After the four units of "Hill" and none in
            // "Empty", the first unit of "Odd" is Codex_5 with Unit_5.
            const std::string index = std::to_string(codexUnits.size());
            codex->SetName(("Codex_" + index).c_str());
            unit->SetName(("Unit_" + index).c_str());
            unit->m_name.text = "a unit";
            codex->m_unit = unit.get();
            codex->m_desc.text = "its story";
            codex->m_enable = enable;
            codex->m_new = isNew;
            faction.m_units.InsertAt(faction.m_units.Count(), codex.get());
        }
        return faction;
    }
    DataSheet_CodexListFaction list;
    std::vector<std::unique_ptr<DataSheet_CodexUnit>> codexUnits;
    std::vector<std::unique_ptr<DataSheet_Unit>> unitRecords;
};

TEST_F(CodexScreensTest, TheUnitsTableGivesEachFactionItsUnitsWithTheirStatesAndRecordNames)
{
    Factions factions;
    factions.AddFaction("Hill", {{true, true}, {true, false}, {false, true}, {false, false}});
    factions.AddFaction("Empty", {});
    DataSheet_CodexFaction& odd = factions.AddFaction("Odd", {{true, false}, {true, false}});
    odd.m_name.text = nullptr;
    odd.m_desc.text = nullptr;
    odd.m_units.At(0)->m_unit = nullptr;               // no unit record
    odd.m_units.At(1)->m_unit->m_name.text = nullptr;  // a unit record without a name text
    odd.m_units.At(1)->m_desc.text = nullptr;
    // Inserted last on purpose: it pushes the second unit to position 2, so the lines above could
    // not reach that unit through At(1) any more.
    odd.m_units.InsertAt(1, nullptr);  // skipped
    WriteScript("Factions.lua", "-- no page\n");
    Start();
    CStateGuiUnits* screen = Show(new CStateGuiUnits(&factions.list));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Eval("#Units"), "3");
    EXPECT_EQ(Eval("Units[1].Name .. '|' .. Units[1].Desc .. '|' .. #Units[1].Units"), "Hill|about|4");
    std::string states;
    for (int j = 1; j <= 4; ++j)
        states += Eval("Units[1].Units[" + std::to_string(j) + "].State") + " ";
    // The third unit is new but not enabled and still comes out as locked, as in the codex.
    EXPECT_EQ(states, "new normal locked locked ");
    EXPECT_EQ(Eval("Units[1].Units[1].Name .. '|' .. Units[1].Units[1].Desc .. '|' .. Units[1].Units[1].Sheet .. '|' .. "
                   "Units[1].Units[1].CodexSheet"),
              "a unit|its story|Unit_1|Codex_1");
    // A faction without units gets an empty table and not nil, so a page can loop over it without
    // a test.
    EXPECT_EQ(Eval("type(Units[2].Units) .. '|' .. #Units[2].Units"), "table|0");
    // Missing texts become nil. The null entry takes no place in the table, which is why three
    // entries give two units.
    EXPECT_EQ(Eval("tostring(Units[3].Name) .. '|' .. tostring(Units[3].Desc) .. '|' .. #Units[3].Units"),
              "nil|nil|2");
    // Without a unit record the name is an empty string and the sheet is nil, while the codex
    // sheet and the state are still given. A unit record that merely lacks its name text, checked
    // next, gives nil for the name and keeps its sheet.
    EXPECT_EQ(Eval("'[' .. Units[3].Units[1].Name .. ']|' .. tostring(Units[3].Units[1].Sheet) .. '|' .. "
                   "Units[3].Units[1].CodexSheet .. '|' .. Units[3].Units[1].State"),
              "[]|nil|Codex_5|normal");
    EXPECT_EQ(Eval("tostring(Units[3].Units[2].Name) .. '|' .. tostring(Units[3].Units[2].Desc) .. '|' .. "
                   "Units[3].Units[2].Sheet"),
              "nil|nil|Unit_6");
    ASSERT_EQ(screen->GetFactions().size(), 3u);
    EXPECT_EQ(screen->GetFactions()[0].m_units[2].m_state, CodexUnitEntry::STATE_LOCKED);
    EXPECT_EQ(screen->GetFactions()[2].m_faction, &odd);
}

TEST_F(CodexScreensTest, OnlyTheFirst128FactionsAndTheFirst128UnitsOfAFactionAreListed)
{
    Factions factions;
    // One unit more than the limit of 128. The loop below adds 128 factions to this one, which
    // makes 129, so both limits are passed by exactly one.
    factions.AddFaction("Crowded", std::vector<std::pair<bool, bool>>(129, {true, false}));
    for (int i = 1; i < 129; ++i)
        factions.AddFaction("More", {});
    ASSERT_EQ(factions.list.m_factions.Num(), 129u);
    CStateGuiUnits screen(&factions.list);
    // Entered outside a machine, with no game started: the lists are built from the records alone.
    screen.Enter(nullptr);
    ASSERT_EQ(screen.GetFactions().size(), CStateGuiUnits::CAPACITY);
    EXPECT_EQ(screen.GetFactions()[0].m_units.size(), CStateGuiUnits::CAPACITY);
}

TEST_F(CodexScreensTest, TheFactionUnitsExitWithoutANextStateResetsScriptingAndDestroysThePage)
{
    Start();
    CStateGuiUnits* screen = Show(new CStateGuiUnits(m_sheets.GetCodexFactionList()));
    ASSERT_NE(m_gui->FindObject("DrawnObjRoot/FactionsLayout/Unit_1_1"), nullptr) << "the demo page";
    ChangeStateToGuiIdle(Gui());
    EXPECT_NE(m_gui->FindObject(CStateGuiUnits::LAYOUT), nullptr);
    screen->Exit(nullptr);
    EXPECT_EQ(m_gui->FindObject(CStateGuiUnits::LAYOUT), nullptr);
    // The reset leaves a script state that still runs code; only the globals of the old one are
    // gone.
    EXPECT_EQ(Eval("type(Units)"), "nil");
}

// At 1280 x 720 the demo page lists all six Veskar kinds, every entry on the screen, and a unit's description wraps
// inside the page's panel (its inner edge at 0.93 of the width).
TEST_F(CodexScreensTest, TheDemoFactionsPageListsEveryVeskarKindAndWrapsADescriptionInsideItsPanel)
{
    Start();
    Show(new CStateGuiUnits(m_sheets.GetCodexFactionList()));
    TestSupport::RunGuiFrames(*m_gui, 1, 16);
    QelGui::BaseObj* page = m_gui->FindObject("DrawnObjRoot/FactionsLayout");
    ASSERT_NE(page, nullptr);
    for (int unit = 1; unit <= 6; ++unit)
        EXPECT_NE(m_gui->FindObject(("DrawnObjRoot/FactionsLayout/Unit_1_" + std::to_string(unit)).c_str()), nullptr)
            << unit;
    // The helper's result must be empty: any child reaching past the right or bottom edge of the
    // 1280 by 720 screen would be in it.
    EXPECT_EQ(TestSupport::ChildrenPast(*page, 1280.0f, 720.0f), std::vector<std::string>{});
    QelGui::BaseObj* archer = m_gui->FindObject("DrawnObjRoot/FactionsLayout/Unit_1_3");
    ASSERT_NE(archer, nullptr);
    Run("function SetCodexUnitSheet() end");  // the faction units game state's, which this test does not run
    QelGui::EventArgs click;
    // The click is fired straight at the button, with no mouse input. The page's own handler then
    // builds the sheet named Sheet_1_3, which is looked up after the next frame.
    archer->FireEvent(QelGui::ButtonObj::CLICKED_EVENT, click);
    TestSupport::RunGuiFrames(*m_gui, 1, 16);
    auto* desc = dynamic_cast<QelGui::LabelObj*>(m_gui->FindObject("DrawnObjRoot/FactionsLayout/Sheet_1_3/Desc"));
    ASSERT_NE(desc, nullptr) << LuaLog();
    // An empty label would pass the width check below without proving anything, so the text is
    // checked first.
    EXPECT_NE(std::string(desc->GetText()), "");
    EXPECT_TRUE(desc->GetTextPart()->IsWordWrap());
    // The panel's edge lies at 0.93 * 1280 = 1190.4 pixels; the extra half pixel allows for
    // rounding.
    EXPECT_LE(desc->GetPixelPosition().x + desc->GetPixelSize().x, 0.93f * 1280.0f + 0.5f);
}

// ---- Broken scripts and missing records, through the game states

TEST_F(CodexScreensTest, ABrokenScriptOrAMissingRecordLeavesTheScreenWithItsGlobalsAndItsWayOutStillLeaves)
{
    struct Case
    {
        const char* name;
        const char* file;
        const char* text;           // null: no file; "demo": the shipped one
        bool emptyData;             // the data lacks the codex records
        const char* expectedError;  // null: no error
    };
    const Case cases[] = {
        {"codex missing", "Codex.lua", nullptr, false, "cannot open"},
        {"codex syntax", "Codex.lua", "function ShowPages(\n", false, "Codex.lua:2:"},
        {"codex raising", "Codex.lua", "error('codex refused')\n", false, "codex refused"},
        {"gallery missing", "Gallery.lua", nullptr, false, "cannot open"},
        {"gallery syntax", "Gallery.lua", "local x = = 1\n", false, "Gallery.lua:1:"},
        {"gallery raising", "Gallery.lua", "error('gallery refused')\n", false, "gallery refused"},
        {"factions missing", "Factions.lua", nullptr, false, "cannot open"},
        {"factions syntax", "Factions.lua", "function LoadFactionsPage(\n", false, "Factions.lua:2:"},
        {"factions raising", "Factions.lua", "error('factions refused')\n", false, "factions refused"},
        {"codex without records", "Codex.lua", "demo", true, nullptr},
        {"gallery without records", "Gallery.lua", "demo", true, nullptr},
        {"factions without records", "Factions.lua", "demo", true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = c.file;
        // A null text is not "demo", so WriteScript is called with it and removes the script. Only
        // the "demo" rows leave the link to the shipped script in place.
        if (std::string(c.text != nullptr ? c.text : "") != "demo")
            WriteScript(c.file, c.text);
        Start(c.emptyData ? &m_emptySheets : nullptr);
        // The log grows over all rows. Its length at this point is used to cut off the earlier
        // rows' errors, so each row is judged by its own lines.
        const std::string before = LuaLog();
        // A codex file written by an earlier row would make the last check of this row
        // meaningless.
        fs::remove(CodexFile());
        CState* state = nullptr;
        const char* globals = nullptr;
        const char* leave = nullptr;
        if (file == "Codex.lua")
        {
            state = new CStateGameCodex();
            // Taking the length of a nil global is a Lua error, which Run reports as a failure.
            // The expression therefore also proves that the table exists after a broken script.
            globals = "type(Chapters) .. #Chapters";
            leave = "bQuitCodex = true";
        }
        else if (file == "Gallery.lua")
        {
            state = new CStateGameGallery();
            globals = "type(ImagesInfos) .. uiNbImages .. uiNbPages";
            leave = "bQuitGallery = true";
        }
        else
        {
            state = new CStateGameUnits();
            globals = "type(Units) .. #Units";
            leave = "bQuitFactions = true";
        }
        ASSERT_TRUE(ChangeStateOrDelete(*m_game, state));
        // Read before any Step: entering the game state already loads the script, so an error is
        // in the log by now.
        const std::string log = LuaLog().substr(before.size());
        if (c.expectedError != nullptr)
        {
            EXPECT_NE(log.find("error Loading file 'Data/Script/GuiLua/" + file + "': "), std::string::npos) << log;
            EXPECT_NE(log.find(c.expectedError), std::string::npos) << log;
        }
        else
        {
            EXPECT_EQ(log, "");
        }
        m_game->Step(FRAME);
        ASSERT_NE(Gui().GetCurrentState(), nullptr);
        EXPECT_EQ(Gui().GetCurrentState()->GetKind(), file == "Codex.lua"     ? CStateGui::KIND_CODEX
                                                       : file == "Gallery.lua" ? CStateGui::KIND_GALLERY
                                                                               : CStateGui::KIND_UNITS);
        const std::string values = Eval(globals);
        // With the shipped data the counts depend on the records, so only the word "table" is
        // compared. With the empty data the whole string counts: "table0" for no chapters or
        // factions, and "table00" for no images and no pages.
        EXPECT_EQ(c.emptyData ? values : values.substr(0, 5),
                  c.emptyData ? (file == "Gallery.lua" ? "table00" : "table0") : "table");

        // The test sets the flag itself, because a broken or missing script offers no button to do
        // it. The next Step reads it and returns to the main menu.
        Run(leave);
        m_game->Step(FRAME);
        EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
        EXPECT_EQ(fs::exists(CodexFile()), file == "Codex.lua") << "only the codex writes its file";
        Stop();
        // Puts the link to the shipped script back for later rows on the same file, such as the
        // "demo" ones. The replacement has to be removed first, since a link cannot be created
        // over an existing file.
        WriteScript(c.file, nullptr);
        fs::create_symlink(fs::path(TestSupport::BuiltDataRoot()) / "Data/Script/GuiLua" / c.file,
                           fs::path(m_folder.Path()) / "Data/Script/GuiLua" / c.file);
    }
}
}
