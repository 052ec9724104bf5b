#pragma once  // Src/Game/Flow/CStateGuiCodex.h
#include "Flow/CStateGui.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CLuaManager;
class DataSheet_CodexListChapter;
namespace QelGui
{
class Imageset;
}

// The codex page: a copy of the book (chapters, titles with their reading state, paragraphs of text or "IMG:" and a
// picture's path), an imageset for each picture, the table "Chapters" and "Data/Script/GuiLua/Codex.lua". The
// script reports the title it opens in "iReadChapter" and "iReadTitle" (1-based); leaving stores the codex
// progress. Main thread.
class CStateGuiCodex final : public CStateGui
{
public:
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/Codex.lua";
    static constexpr const char* LAYOUT = "DrawnObjRoot/CodexLayout";
    static constexpr const char* PICTURE_PREFIX = "IMG:";
    // Chapters, titles a chapter, paragraphs a title and picture imagesets: a full list takes no more.
    static constexpr std::uint32_t CAPACITY = 128;
    static constexpr std::size_t PICTURE_TEXT_LENGTH = 127;  // "IMG:" and the path, cut there
    static constexpr std::size_t NAME_LENGTH = 63;           // imageset and texture names

    struct Title
    {
        std::string name;
        std::string state;  // "new", "normal" or "locked"
        std::vector<std::string> paragraphs;
    };
    struct Chapter
    {
        std::string name;
        std::vector<Title> titles;
    };

    // chapters [opt]: the codex chapter list, not owned; null gives an empty book (logged at Enter).
    explicit CStateGuiCodex(const DataSheet_CodexListChapter* chapters) : CStateGui(KIND_CODEX), m_list(chapters) {}
    // Deletes every picture imageset of its list.
    ~CStateGuiCodex() override;

    // The book from the records (texts in the current language; a missing text is ""), the pictures' imagesets,
    // the global "Chapters", then the script (a failure is logged by the script manager).
    void Enter(CState* previous) override;
    // Without a next state: script reset and the layout destroyed. Always: the codex progress saved.
    void Exit(CState* next) override;
    // A title opened (chapter and title both other than the last read ones, inside the book) becomes "normal".
    bool Step(const Common::Dt& dt) override;
    // Each picture whose texture has loaded gets the whole texture as its rectangle. True.
    bool Update(const Common::Dt& dt) override;

    std::span<const Chapter> GetChapters() const { return m_chapters; }
    std::span<const std::string> GetImagesets() const { return m_imagesets; }

private:
    Chapter* FindOrAddChapter(const char* name);
    static Title* FindOrAddTitle(Chapter& chapter, const char* name, const char* state);
    void AddParagraph(std::uint32_t chapter, std::uint32_t title, const std::string& text);
    void SetChaptersGlobal(CLuaManager& scripts) const;

    const DataSheet_CodexListChapter* m_list;
    std::int32_t m_lastChapter = 0;
    std::int32_t m_lastTitle = 0;
    std::vector<Chapter> m_chapters;
    std::vector<std::string> m_imagesets;
};

// Once the imageset's texture is on the device, gives its image of that name the whole texture when the image's
// rectangle is still empty. Nothing for a missing image or texture.
void FitPictureToTexture(QelGui::Imageset& imageset, const char* image);
