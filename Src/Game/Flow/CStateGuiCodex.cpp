/*
 * Copies the codex records into a tree of chapters, titles and paragraphs, hands that tree to Lua
 * as nested tables, and looks after the imagesets it makes for picture paragraphs. Enter does the
 * building: chapters and titles are looked up by name, AddParagraph creates imagesets along the
 * way, and the tree is published before the script loads. From then on Update sizes pictures as
 * their textures become ready, while Step marks titles as read in this tree. The list of imageset
 * names ties the parts together: AddParagraph fills it, Update walks it and the destructor deletes
 * what it names.
 */
#include "Flow/CStateGuiCodex.h"

#include "Common/DebugOutput.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Codex.h"
#include "Flow/CGameActor.h"
#include "Flow/FlowScripts.h"
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"

#include <cstdio>
#include <cstring>

namespace
{
// A null text becomes "", since building a std::string from a null pointer, or comparing one with
// it, is undefined.
const char* TextOf(const TextKeyValue& value)
{
    return value.text != nullptr ? value.text : "";
}

// A rectangle without width or height is empty: the zeroed one AddParagraph gives a new image
// passes as 0 <= 0, which marks the image as still waiting for its size.
bool IsEmpty(const Math::ScreenRect& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// "<format>" with the chapter, title and paragraph numbers, cut to NAME_LENGTH characters.
std::string PictureName(const char* format, std::uint32_t chapter, std::uint32_t title, std::size_t paragraph)
{
    char name[CStateGuiCodex::NAME_LENGTH + 1];
    std::snprintf(name, sizeof(name), format, static_cast<int>(chapter), static_cast<int>(title),
                  static_cast<int>(paragraph));
    return name;
}
}

void FitPictureToTexture(QelGui::Imageset& imageset, const char* image)
{
    // The reference taken here is given back by Release at the end, whether or not the rectangle
    // was changed.
    QelGui::Image* picture = imageset.AcquireImage(image);
    if (picture == nullptr)
        return;
    const QelGui::GuiTexture* texture = imageset.GetTexture();
    // The size is read only from a ready texture. A rectangle that already has an area is kept, so
    // the calls Update makes each frame change nothing once the picture has been fitted.
    if (texture != nullptr && texture->IsReady() && IsEmpty(picture->GetRect()))
        picture->SetRect(Math::ScreenRect{0.0f, static_cast<float>(texture->GetHeight()), 0.0f,
                                          static_cast<float>(texture->GetWidth())});
    picture->Release();
}

CStateGuiCodex::~CStateGuiCodex()
{
    // The imagesets are deleted here and not in Exit, so they last as long as the state object.
    // Without a current GUI system there is nothing to delete them from.
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        for (const std::string& name : m_imagesets)
            gui->DeleteImageset(name.c_str());
    }
}

CStateGuiCodex::Chapter* CStateGuiCodex::FindOrAddChapter(const char* name)
{
    // The search comes before the capacity test, so a full book of 128 chapters still finds a
    // known name and refuses only a new one. The returned pointer leads into the vector and may
    // dangle after the next chapter is added; Enter asks again for each record.
    for (Chapter& chapter : m_chapters)
    {
        if (chapter.name == name)
            return &chapter;
    }
    if (m_chapters.size() >= CAPACITY)
        return nullptr;
    m_chapters.push_back(Chapter{name, {}});
    return &m_chapters.back();
}

CStateGuiCodex::Title* CStateGuiCodex::FindOrAddTitle(Chapter& chapter, const char* name, const char* state)
{
    // The first record of a name decides the state: when a later record finds the title here, its
    // own state argument is ignored.
    for (Title& title : chapter.titles)
    {
        if (title.name == name)
            return &title;
    }
    if (chapter.titles.size() >= CAPACITY)
        return nullptr;
    chapter.titles.push_back(Title{name, state, {}});
    return &chapter.titles.back();
}

// The paragraph goes to the entries at the records' indices: where titles or chapters of one name were merged, a
// later index may name no entry, and its paragraphs are dropped.
void CStateGuiCodex::AddParagraph(std::uint32_t chapter, std::uint32_t title, const std::string& text)
{
    // Both indices count from 0. The chapter is tested first because the second test already reads
    // m_chapters[chapter].
    if (chapter >= m_chapters.size() || title >= m_chapters[chapter].titles.size())
        return;
    std::vector<std::string>& paragraphs = m_chapters[chapter].titles[title].paragraphs;
    if (paragraphs.size() >= CAPACITY)
        return;
    paragraphs.push_back(text);
    if (text.rfind("IMG", 0) != 0)
        return;
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return;
    // The numbers count from 1, and the size already includes the paragraph just added. Chapter
    // index 0, title index 1 and a picture after one text paragraph give "Chapter_1_Title_2_2", so
    // text paragraphs use up numbers too.
    const std::string imageset = PictureName("Chapter_%d_Title_%d_%d", chapter + 1, title + 1, paragraphs.size());
    const std::string texture = PictureName("Chapter_%d_Title_%d_%d_tex", chapter + 1, title + 1, paragraphs.size());
    // An imageset that is already registered is left as it is and not listed, so this object's
    // Update and destructor do not touch it.
    if (gui->FindImageset(imageset.c_str()) != nullptr)
        return;
    // Skips the four characters of "IMG:", so "IMG:a/b.dds" loads "a/b.dds".
    const char* file = text.size() > 4 ? text.c_str() + 4 : "";
    QelGui::Imageset* made = gui->CreateImageset(texture.c_str(), imageset.c_str(), file);
    if (made == nullptr)
        return;  // refused: logged by the GUI library
    // Past the list's capacity the imageset stays registered for the next visit, which finds it.
    if (m_imagesets.size() < CAPACITY)
        m_imagesets.push_back(imageset);
    // The image starts with an empty rectangle because the texture's size may not be known yet;
    // FitPictureToTexture fills it in later.
    made->AddImage(texture.c_str(), Math::ScreenRect{});
}

void CStateGuiCodex::Enter(CState*)
{
    if (m_list == nullptr)
        Common::DebugPrint("CStateGuiCodex: no codex chapter list; the book is empty\n");
    // A null list gives a count of 0, so the loop below never reads through it.
    const std::uint32_t chapterCount = m_list != nullptr ? m_list->m_chapters.Num() : 0;
    for (std::uint32_t i = 0; i < chapterCount; ++i)
    {
        const DataSheet_CodexChapter& record = m_list->m_chapters.At(i);
        Chapter* chapter = FindOrAddChapter(TextOf(record.m_title));
        if (chapter == nullptr)
            continue;
        for (std::uint32_t t = 0; t < record.m_subChapters.Num(); ++t)
        {
            const DataSheet_CodexSubChapter& sub = record.m_subChapters.At(t);
            if (!sub.m_enable)
            {
                // A locked title is still added, without its paragraphs: the page can list it, and
                // the titles after it keep the positions that AddParagraph's index t relies on.
                FindOrAddTitle(*chapter, TextOf(sub.m_title), "locked");
                continue;
            }
            FindOrAddTitle(*chapter, TextOf(sub.m_title), sub.m_new ? "new" : "normal");
            for (std::uint32_t q = 0; q < sub.m_paragraphs.Num(); ++q)
            {
                const DataSheet_CodexParagraph& paragraph = sub.m_paragraphs.At(q);
                const char* image = paragraph.m_image.get();
                // A picture wins over text when a record has both. With the prefix taking 4 of the
                // 127 characters, at most 123 of the path remain.
                if (image != nullptr && image[0] != '\0')
                    AddParagraph(i, t, (PICTURE_PREFIX + std::string(image)).substr(0, PICTURE_TEXT_LENGTH));
                else if (paragraph.m_text.text != nullptr)
                    AddParagraph(i, t, paragraph.m_text.text);
            }
        }
    }
    const CGameActor* game = GetGameActor();
    CLuaManager* scripts = game != nullptr ? game->GetServices().scripts : nullptr;
    if (scripts == nullptr)
        return;
    // The global has to exist before the script loads, so that code run while loading can already
    // read "Chapters".
    SetChaptersGlobal(*scripts);
    scripts->LoadFile(SCRIPT, false);
}

void CStateGuiCodex::SetChaptersGlobal(CLuaManager& scripts) const
{
    lua_State* state = scripts.GetState();
    if (state == nullptr)
        return;
    RunProtected(state,
                 [this](lua_State* L)
                 {
                     // Each level works the same way: a new table goes on the stack, its fields
                     // are set at index -2 beneath the pushed value, and lua_rawseti pops it into
                     // its parent. Indices shift from 0 to 1 on the way, so
                     // m_chapters[0].titles[1].paragraphs[2] is read in Lua as
                     // Chapters[1][2][3].Text.
                     lua_newtable(L);
                     for (std::size_t j = 0; j < m_chapters.size(); ++j)
                     {
                         const Chapter& chapter = m_chapters[j];
                         lua_newtable(L);
                         lua_pushstring(L, chapter.name.c_str());
                         lua_setfield(L, -2, "Name");
                         for (std::size_t k = 0; k < chapter.titles.size(); ++k)
                         {
                             const Title& title = chapter.titles[k];
                             lua_newtable(L);
                             lua_pushstring(L, title.name.c_str());
                             lua_setfield(L, -2, "Title");
                             lua_pushstring(L, title.state.c_str());
                             lua_setfield(L, -2, "State");
                             for (std::size_t q = 0; q < title.paragraphs.size(); ++q)
                             {
                                 lua_newtable(L);
                                 lua_pushstring(L, title.paragraphs[q].c_str());
                                 lua_setfield(L, -2, "Text");
                                 lua_rawseti(L, -2, static_cast<int>(q + 1));
                             }
                             lua_rawseti(L, -2, static_cast<int>(k + 1));
                         }
                         lua_rawseti(L, -2, static_cast<int>(j + 1));
                     }
                     lua_setglobal(L, "Chapters");
                 });
}

void CStateGuiCodex::Exit(CState* next)
{
    const CGameActor* game = GetGameActor();
    if (next == nullptr)
        FlowScripts::ResetAndDestroyPage(game != nullptr ? game->GetServices().scripts : nullptr, LAYOUT);
    if (CSaveManager* saves = game != nullptr ? game->GetServices().saves : nullptr)
        saves->SaveCodex();  // a failure is logged by the save manager
}

bool CStateGuiCodex::Step(const Common::Dt&)
{
    const CGameActor* game = GetGameActor();
    CLuaManager* scripts = game != nullptr ? game->GetServices().scripts : nullptr;
    if (scripts == nullptr)
        return true;
    // The range tests below run before the vectors are indexed: with three chapters, a reported 4
    // fails 4 <= 3 and m_chapters[3] is not read.
    std::int32_t chapter = 0;
    std::int32_t title = 0;
    scripts->GetGlobalInt("iReadChapter", chapter);
    scripts->GetGlobalInt("iReadTitle", title);
    // Both numbers come from the script: one outside the book marks nothing.
    if (chapter != m_lastChapter && title != m_lastTitle && chapter > 0 &&
        static_cast<std::size_t>(chapter) <= m_chapters.size() && title > 0 &&
        static_cast<std::size_t>(title) <= m_chapters[chapter - 1].titles.size())
        m_chapters[chapter - 1].titles[title - 1].state = "normal";
    // Stored after the comparison, and for numbers outside the book too, so the next Step compares
    // with what the script last reported and not with the last title marked.
    m_lastChapter = chapter;
    m_lastTitle = title;
    return true;
}

bool CStateGuiCodex::Update(const Common::Dt&)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return true;
    // Adding "_tex" to the imageset name gives the image name AddParagraph used, so the two
    // formats must be changed together. A name that is no longer registered is skipped.
    for (const std::string& name : m_imagesets)
    {
        if (QelGui::Imageset* imageset = gui->FindImageset(name.c_str()))
            FitPictureToTexture(*imageset, (name + "_tex").c_str());
    }
    return true;
}
