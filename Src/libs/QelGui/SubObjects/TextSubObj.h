#pragma once  // Src/libs/QelGui/SubObjects/TextSubObj.h
#include "QelGui/Draw/TextBatch.h"
#include "QelGui/SubObjects/SubObj.h"

#include "Common/Containers/CBoundedList.h"
#include "Common/Containers/CList.h"

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

namespace QelGui
{
class Font;
class TextAction;
class TextTag;

// A state of a text sub-object: its colour and its font (counted). Main thread.
class StateTextSubObj : public StateSubObj
{
public:
    explicit StateTextSubObj(const char* name) : StateSubObj(name) {}
    ~StateTextSubObj() override;
    StateTextSubObj(const StateTextSubObj&) = delete;
    StateTextSubObj& operator=(const StateTextSubObj&) = delete;

    // Takes the font with its reference (null: none), giving the previous one back.
    void SetFont(Font* font);
    Font* GetFont() const { return m_font; }

    std::uint32_t m_colour = 0xFFFFFFFFu;

private:
    Font* m_font = nullptr;
};

// The text kind of sub-object: a UTF-8 text laid out into lines of actions inside the owner's pixel rectangle
// (word wrap, alignment, justification, colour tags) at every draw, turned into glyph quads when dirty and drawn
// with the GUI's font effects. Lines hold at most 16 actions and a text at most 150 lines; what does not fit goes
// back to the action pool. Main thread.
class TextSubObj : public SubObj
{
public:
    static constexpr std::uint32_t LINE_CAPACITY = 150;
    static constexpr std::uint32_t ACTION_CAPACITY = 16;
    static constexpr std::uint32_t TAG_CAPACITY = 128;

    enum HorizontalAlignment : std::int32_t
    {
        LEFT = 0,
        RIGHT = 1,
        CENTER = 2,
        JUSTIFIED = 3,
    };
    enum VerticalAlignment : std::int32_t
    {
        TOP = 0,
        V_CENTER = 1,
        BOTTOM = 2,
    };

    struct Line
    {
        float top = 0.0f;
        float height = 0.0f;
        CList<TextAction*, ACTION_CAPACITY> actions;
    };
    using Tags = CBoundedList<TextTag*, TAG_CAPACITY>;

    TextSubObj(const char* name, BaseObj* owner);
    ~TextSubObj() override;

    const char* GetType() const override { return "TextSubObj"; }
    // Lays out, rebuilds the quads when dirty, blinks, fits the owner when asked, and draws with the font
    // effects (the effect handed in is not used).
    void Draw(QelRenderer::EffectCompiler* effect) override;
    StateSubObj* CreateState(const char* name, const StateSubObj* source) override;
    SubObj* Clone(BaseObj* newOwner) const override;
    bool ReadProperties(TiXmlElement* element, bool save) override;
    // The lines of the text for the owner's current size; nothing without a current state, a font or room.
    virtual void Layout();

    // The framework's copy, then the settings and the text.
    void CopyFrom(const TextSubObj& source);
    // Null is ignored; a change marks the text dirty.
    void SetText(const char* text);
    void SetMarginRect(float top, float bottom, float left, float right);
    void SetTagsEnabled(bool value);
    void SetWordWrap(bool value);
    // Values outside the range are ignored.
    void SetHorizontalAlignment(std::int32_t value);
    void SetVerticalAlignment(std::int32_t value);
    static std::int32_t ParseHorizontalAlignment(const char* name);
    static std::int32_t ParseVerticalAlignment(const char* name);
    static const char* HorizontalAlignmentName(std::int32_t value);
    static const char* VerticalAlignmentName(std::int32_t value);
    // The byte index of the character's last byte under (x, y) in the owner's pixels; -1 when none, 0 without a
    // font.
    std::int32_t GetCharIndexAt(float x, float y) const;
    void RequestFitToText() { m_fitRequest = true; }
    // Gives every action back to the pool and empties the lines.
    void ClearLines();

    const char* GetText() const { return m_text.c_str(); }
    std::int32_t GetHorizontalAlignment() const { return m_horizontalAlignment; }
    std::int32_t GetVerticalAlignment() const { return m_verticalAlignment; }
    bool AreTagsEnabled() const { return m_tagsEnabled; }
    bool IsWordWrap() const { return m_wordWrap; }
    std::uint32_t GetCurrentColour() const { return m_currentColour; }
    void SetCurrentColour(std::uint32_t colour) { m_currentColour = colour; }
    Font* GetCurrentFont() const { return m_currentFont; }
    TextBatch& GetBatch() { return m_batch; }
    const TextBatch& GetBatch() const { return m_batch; }
    const Tags& GetTags() const { return m_tags; }
    std::uint32_t GetLineCount() const { return m_lineCount; }
    const Line& GetLine(std::uint32_t index) const { return m_lines[index]; }
    float GetTextWidth() const { return m_textWidth; }
    float GetTextHeight() const { return m_textHeight; }

    bool m_blinkEnabled = false;
    bool m_visible = true;
    std::int32_t m_blinkCounter = 0;
    std::int32_t m_blinkPeriod = 15;
    float m_marginTop = 0.0f;
    float m_marginBottom = 0.0f;
    float m_marginLeft = 0.0f;
    float m_marginRight = 0.0f;

private:
    // The state's font and colour (alpha times the owner's effective alpha) become current; false without a
    // state or a font.
    bool TakeStateFontAndColour();
    void RebuildQuads();
    // Appends to the line, or gives the action back when the line is full.
    static void Append(Line& line, TextAction* action);
    // Closes the line (kept when there is room, its actions given back otherwise); the text height grows.
    void CloseLine(Line& line, float lineHeight);

    TextBatch m_batch;
    bool m_tagsEnabled = true;
    bool m_wordWrap = true;
    std::int32_t m_horizontalAlignment = LEFT;
    std::int32_t m_verticalAlignment = TOP;
    std::string m_text;
    Font* m_currentFont = nullptr;
    std::uint32_t m_currentColour = 0xFFFFFFFFu;
    Tags m_tags;
    float m_textWidth = 0.0f;
    float m_textHeight = 0.0f;
    // Kept between layouts, so that laying a text out again allocates nothing.
    std::vector<Line> m_lines;
    std::uint32_t m_lineCount = 0;
    bool m_fitRequest = false;
};
}
