/*
 * Breaks a text with optional tags into lines that fit its owner and turns them into a batch of
 * glyph quads. Draw is the driver: Layout splits m_text into pooled print and tag actions, line by
 * line, RebuildQuads runs those actions when the object is dirty, and the batch is drawn with the
 * font's effect. The setters store a value and mark the object dirty. Print actions point into
 * m_text, so the lines hold only for the text they were laid out from. GetCharIndexAt reads the
 * same lines and so depends on an earlier Draw.
 */
#include "QelGui/SubObjects/TextSubObj.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Files/XmlValues.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Text/TextAction.h"
#include "QelGui/Text/TextTag.h"
#include "QelGui/Text/Utf8.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QelGui
{
namespace
{
// The position of a name is the alignment's value in both directions, so the order here must match
// the alignment constants.
const char* const HORIZONTAL_NAMES[4] = {"LEFT", "RIGHT", "CENTER", "JUSTIFIED"};
const char* const VERTICAL_NAMES[3] = {"TOP", "CENTER", "BOTTOM"};
constexpr std::uint16_t SPACE = 0x20;
// From this code point up, a line may break before the character itself, with no space.
constexpr std::uint16_t FIRST_IDEOGRAPH = 0x3000;

// Null or unknown text gives 0, the first name of the table: "LEFT" or "TOP".
std::int32_t ParseName(const char* name, const char* const* names, std::int32_t count)
{
    for (std::int32_t i = 0; name != nullptr && i < count; ++i)
    {
        if (std::strcmp(name, names[i]) == 0)
            return i;
    }
    return 0;
}
}

StateTextSubObj::~StateTextSubObj()
{
    SetFont(nullptr);
}

// Takes over the caller's reference and gives back the one held, so a font shared with another
// state needs its own AddRef first, as in CreateState. Null just gives the held one back.
void StateTextSubObj::SetFont(Font* font)
{
    if (m_font != nullptr)
        m_font->Release();
    m_font = font;
}

TextSubObj::TextSubObj(const char* name, BaseObj* owner) : SubObj(name, owner)
{
    auto* colourTag = new ChangeColorTag();
    if (!m_tags.InsertAt(0, colourTag))
        delete colourTag;
}

TextSubObj::~TextSubObj()
{
    // Actions go back to the shared pool, while the tags belong to this object and are deleted.
    ClearLines();
    for (std::uint32_t i = 0; i < m_tags.Count(); ++i)
        delete m_tags.At(i);
    m_tags.Clear();
    m_batch.Reset();
}

StateSubObj* TextSubObj::CreateState(const char* name, const StateSubObj* source)
{
    if (FindState(name) != nullptr)
        return nullptr;
    const auto* textSource = dynamic_cast<const StateTextSubObj*>(source);
    if (source != nullptr && textSource == nullptr)
        return nullptr;
    auto* state = new StateTextSubObj(name);
    if (textSource != nullptr)
    {
        state->m_colour = textSource->m_colour;
        if (Font* font = textSource->GetFont())
        {
            font->AddRef();
            state->SetFont(font);
        }
    }
    if (!AddState(state))
    {
        delete state;
        return nullptr;
    }
    return state;
}

SubObj* TextSubObj::Clone(BaseObj* newOwner) const
{
    auto* copy = new TextSubObj(GetName(), newOwner);
    copy->CopyFrom(*this);
    return copy;
}

void TextSubObj::CopyFrom(const TextSubObj& source)
{
    SubObj::CopyFrom(source);
    SetTagsEnabled(source.m_tagsEnabled);
    SetWordWrap(source.m_wordWrap);
    SetMarginRect(source.m_marginTop, source.m_marginBottom, source.m_marginLeft, source.m_marginRight);
    SetHorizontalAlignment(source.m_horizontalAlignment);
    SetVerticalAlignment(source.m_verticalAlignment);
    SetText(source.m_text.c_str());
}

void TextSubObj::SetText(const char* text)
{
    // An equal text is dropped, so setting the same text every frame does not rebuild the quads.
    if (text == nullptr || m_text == text)
        return;
    m_text = text;
    SetDirty(true);
}

void TextSubObj::SetMarginRect(float top, float bottom, float left, float right)
{
    if (top == m_marginTop && bottom == m_marginBottom && left == m_marginLeft && right == m_marginRight)
        return;
    m_marginTop = top;
    m_marginBottom = bottom;
    m_marginLeft = left;
    m_marginRight = right;
    SetDirty(true);
}

void TextSubObj::SetTagsEnabled(bool value)
{
    if (value != m_tagsEnabled)
        SetDirty(true);
    m_tagsEnabled = value;
}

void TextSubObj::SetWordWrap(bool value)
{
    if (value != m_wordWrap)
        SetDirty(true);
    m_wordWrap = value;
}

void TextSubObj::SetHorizontalAlignment(std::int32_t value)
{
    if (value < LEFT || value > JUSTIFIED)
        return;
    if (value != m_horizontalAlignment)
        SetDirty(true);
    m_horizontalAlignment = value;
}

void TextSubObj::SetVerticalAlignment(std::int32_t value)
{
    if (value < TOP || value > BOTTOM)
        return;
    if (value != m_verticalAlignment)
        SetDirty(true);
    m_verticalAlignment = value;
}

std::int32_t TextSubObj::ParseHorizontalAlignment(const char* name)
{
    return ParseName(name, HORIZONTAL_NAMES, 4);
}

std::int32_t TextSubObj::ParseVerticalAlignment(const char* name)
{
    return ParseName(name, VERTICAL_NAMES, 3);
}

const char* TextSubObj::HorizontalAlignmentName(std::int32_t value)
{
    return value >= LEFT && value <= JUSTIFIED ? HORIZONTAL_NAMES[value] : HORIZONTAL_NAMES[LEFT];
}

const char* TextSubObj::VerticalAlignmentName(std::int32_t value)
{
    return value >= TOP && value <= BOTTOM ? VERTICAL_NAMES[value] : VERTICAL_NAMES[TOP];
}

void TextSubObj::ClearLines()
{
    TextActionPool& pool = TextActionPool::Instance();
    for (std::uint32_t i = 0; i < m_lineCount; ++i)
    {
        Line& line = m_lines[i];
        for (std::uint32_t j = 0; j < line.actions.Count(); ++j)
            pool.Release(line.actions.At(j));
        line.actions.Clear();
    }
    m_lineCount = 0;
    m_textWidth = 0.0f;
    m_textHeight = 0.0f;
}

// The action is handed over here: it ends up in the line or, when the line is full, back in the
// pool and is not drawn.
void TextSubObj::Append(Line& line, TextAction* action)
{
    if (action == nullptr)
        return;
    if (line.actions.Count() >= ACTION_CAPACITY)
    {
        TextActionPool::Instance().Release(action);
        return;
    }
    line.actions.InsertAt(line.actions.Count(), action);
}

void TextSubObj::CloseLine(Line& line, float lineHeight)
{
    // Lines past the capacity give their actions back, yet their height still counts in
    // m_textHeight, so vertical alignment and a fit request see the whole text.
    if (m_lineCount < LINE_CAPACITY)
    {
        if (m_lineCount == m_lines.size())
            m_lines.emplace_back();
        Line& kept = m_lines[m_lineCount++];
        kept.top = m_textHeight;
        kept.height = lineHeight;
        // The pointers pass to the kept line; clearing the working line below leaves one holder,
        // so each action is released once.
        kept.actions = line.actions;
    }
    else
    {
        for (std::uint32_t i = 0; i < line.actions.Count(); ++i)
            TextActionPool::Instance().Release(line.actions.At(i));
    }
    line.actions.Clear();
    m_textHeight += lineHeight;
}

bool TextSubObj::TakeStateFontAndColour()
{
    const auto* state = dynamic_cast<const StateTextSubObj*>(GetCurrentState());
    m_currentFont = state != nullptr ? state->GetFont() : nullptr;
    if (m_currentFont == nullptr)
        return false;
    const float alpha = GetOwner() != nullptr ? GetOwner()->GetEffectiveAlpha() : 1.0f;
    // The owner's alpha scales the alpha byte of the state's colour and the fraction is cut off:
    // 255 at 0.5 gives 127.
    const auto alphaByte = static_cast<std::uint32_t>(std::trunc(alpha * static_cast<float>(state->m_colour >> 24)));
    m_currentColour = (state->m_colour & 0x00FFFFFFu) | ((alphaByte & 0xFFu) << 24);
    return true;
}

// Walks the text with x as the pen position on the current line, and closes a line at a newline,
// at the end of the text, or at the last break when the next glyph would pass the width. Positions
// are relative to the line's start until shift adds the alignment and the left margin; line tops
// get their offset at the end. After an early return there are no lines and the text size is zero.
void TextSubObj::Layout()
{
    ClearLines();
    if (GetCurrentState() == nullptr || GetOwner() == nullptr)
        return;
    const Vector2 size = GetOwner()->GetPixelSize();
    const float width = size.x - (m_marginLeft + m_marginRight);
    const float height = size.y - (m_marginTop + m_marginBottom);
    if (width <= 0.0f || !TakeStateFontAndColour())
        return;
    const Font& font = *m_currentFont;
    const auto lineHeight = static_cast<float>(font.GetLineHeight());
    const auto spaceAdvance = static_cast<float>(font.GetGlyph(SPACE).xAdvance);
    TextActionPool& pool = TextActionPool::Instance();

    // A place where the line can be cut, recorded as things stood just before its character: the
    // pen, the number of earlier breaks and the bytes of the segment so far.
    struct Break
    {
        float x = 0.0f;
        std::uint32_t count = 0;
        std::int32_t segmentBytes = 0;
        bool space = false;
    };
    Line line;
    float x = 0.0f;
    // A segment is the text since the line's start or the last tag; its first byte is p -
    // segmentBytes, and it becomes one print action.
    float segmentStart = 0.0f;
    std::int32_t segmentBytes = 0;
    std::uint32_t breakCount = 0;
    std::uint32_t segmentFirstBreak = 0;
    Break lastBreak;
    bool hasBreak = false;

    auto print = [&](float start, float runWidth, const char* from, std::int32_t bytes, std::uint32_t breaks)
    {
        auto* action = static_cast<PrintTextAction*>(pool.Acquire(PrintTextAction::NAME));
        if (action == nullptr)
            return;
        // The action comes from a pool, so each field is set anew. A negative byte count gives an
        // empty run instead of an end before the start.
        action->m_x = start;
        action->m_width = runWidth;
        action->m_start = from;
        action->m_end = from + std::max(bytes, 0);
        action->m_breakCount = breaks;
        action->m_extraPixels = 0;
        action->m_spaceExtra = 0.0f;
        Append(line, action);
    };
    auto alignmentOffset = [&](float lineWidth) -> float
    {
        if (m_horizontalAlignment == RIGHT)
            return width - lineWidth;
        if (m_horizontalAlignment == CENTER)
            return RoundPixel((width - lineWidth) * 0.5f);
        return 0.0f;
    };
    // Moves the line's actions right; justified lines widen their print actions' spaces too.
    auto shift = [&](float offset, bool justify, float spaceExtra, std::uint32_t extraPixels)
    {
        // This grows along the line: a print action widened by its breaks pushes everything after
        // it to the right by the same amount.
        float moved = offset + m_marginLeft;
        for (std::uint32_t i = 0; i < line.actions.Count(); ++i)
        {
            TextAction* action = line.actions.At(i);
            action->m_x += moved;
            if (justify && action->GetName() == PrintTextAction::NAME)
            {
                auto* printAction = static_cast<PrintTextAction*>(action);
                printAction->m_spaceExtra = spaceExtra;
                printAction->m_extraPixels = extraPixels;
                const float grown = static_cast<float>(printAction->m_breakCount) * spaceExtra;
                printAction->m_width += grown;
                moved += grown;
            }
        }
    };
    auto resetLine = [&]()
    {
        segmentStart = 0.0f;
        breakCount = 0;
        segmentFirstBreak = 0;
        hasBreak = false;
    };

    const char* p = m_text.c_str();
    while (true)
    {
        std::uint16_t codePoint = 0;
        const std::uint32_t length = DecodeUtf8(p, codePoint);
        // The end of the text and a newline close the line alike, so a text ending in a newline
        // gets one more, empty line. Lines closed here are not widened: with JUSTIFIED they stay
        // at the left.
        if (length == 0 || codePoint == '\n')
        {
            print(segmentStart, x - segmentStart, p - segmentBytes, segmentBytes, breakCount - segmentFirstBreak);
            shift(alignmentOffset(x), false, 0.0f, 0);
            CloseLine(line, lineHeight);
            m_textWidth = std::max(m_textWidth, x);
            if (length == 0)
                break;
            p += length;
            x = 0.0f;
            segmentBytes = 0;
            resetLine();
            continue;
        }
        if (m_tagsEnabled)
        {
            std::uint32_t tagLength = 0;
            // The run before the tag is closed first, so the actions stay in text order. The tag's
            // characters are skipped and take no width, and segmentFirstBreak makes the next run
            // count only its own breaks.
            if (TextAction* action = ParseTag(this, p, tagLength))
            {
                print(segmentStart, x - segmentStart, p - segmentBytes, segmentBytes, breakCount - segmentFirstBreak);
                action->m_x = x;
                action->m_width = 0.0f;
                Append(line, action);
                p += tagLength;
                segmentStart = x;
                segmentBytes = 0;
                segmentFirstBreak = breakCount;
                continue;
            }
        }
        const bool space = codePoint == SPACE;
        if (space || codePoint >= FIRST_IDEOGRAPH)
        {
            // Recorded before the width test, so a character that does not fit can itself be the
            // place of the cut.
            lastBreak = {x, breakCount, segmentBytes, space};
            hasBreak = true;
            ++breakCount;
        }
        const FontGlyph& glyph = font.GetGlyph(codePoint);
        // A glyph without advance stays in the segment's bytes but does not move the pen and
        // cannot cause a wrap.
        if (glyph.xAdvance == 0)
        {
            segmentBytes += static_cast<std::int32_t>(length);
            p += length;
            continue;
        }
        const auto advance = static_cast<float>(glyph.xAdvance);
        // An ideograph at the very start of its line stays there, however wide: wrapping before it again would
        // never end.
        const bool breakStartsLine = !lastBreak.space && lastBreak.x <= 0.0f && lastBreak.segmentBytes == 0 &&
                                     line.actions.Count() == 0;
        // Without a break on the line there is nowhere to cut, and a long word runs past the
        // width.
        if (m_wordWrap && hasBreak && x + advance > width && !breakStartsLine)
        {
            print(segmentStart, lastBreak.x - segmentStart, p - segmentBytes, lastBreak.segmentBytes,
                  lastBreak.count - segmentFirstBreak);
            float offset = 0.0f;
            bool justify = false;
            float spaceExtra = 0.0f;
            std::uint32_t extraPixels = 0;
            if (m_horizontalAlignment == JUSTIFIED)
            {
                // A line cut at its first break has no earlier one to widen; the test also avoids
                // dividing by zero.
                if (lastBreak.count > 0)
                {
                    justify = true;
                    // The free width is shared out in whole pixels: with 100 to fill, a line of 87
                    // and 3 breaks, each break gets floor(13 / 3) = 4 and 13 % 3 = 1 pixel is left
                    // over.
                    spaceExtra = std::floor((width - lastBreak.x) / static_cast<float>(lastBreak.count));
                    extraPixels = (static_cast<std::uint32_t>(std::trunc(width)) -
                                   static_cast<std::uint32_t>(std::trunc(lastBreak.x))) %
                                  lastBreak.count;
                }
            }
            else
                offset = alignmentOffset(lastBreak.x);
            shift(offset, justify, spaceExtra, extraPixels);
            CloseLine(line, lineHeight);
            m_textWidth = std::max(m_textWidth, lastBreak.x);
            // This drops hasBreak but leaves lastBreak alone, which both cases below still read.
            resetLine();
            if (lastBreak.space)
            {
                // The space goes; the current character is taken on the new line.
                segmentBytes = segmentBytes - lastBreak.segmentBytes - 1 + static_cast<std::int32_t>(length);
                // With glyphs of 10 pixels, a width of 50 and the text "ab cdef", the cut happens
                // when "e" comes at x = 50. lastBreak.x is 20, so x becomes 50 - 10 - 20 + 10 =
                // 30, the width of "cde".
                x = x - spaceAdvance - lastBreak.x + advance;
                p += length;
            }
            else
            {
                // The ideograph starts the new line; the current character is read again there.
                segmentBytes -= lastBreak.segmentBytes;
                x -= lastBreak.x;
            }
            continue;
        }
        segmentBytes += static_cast<std::int32_t>(length);
        p += length;
        x += advance;
    }
    float offset = 0.0f;
    // With a height of 100 and two lines of 20, BOTTOM moves the lines by 60 and V_CENTER by 30.
    // Text taller than the room gives a negative offset and starts above the top margin.
    if (m_verticalAlignment == BOTTOM)
        offset = height - m_textHeight;
    else if (m_verticalAlignment == V_CENTER)
        offset = RoundPixel((height - m_textHeight) * 0.5f);
    for (std::uint32_t i = 0; i < m_lineCount; ++i)
        m_lines[i].top += offset + m_marginTop;
}

// Needs m_currentFont, so Draw calls it only after TakeStateFontAndColour has succeeded.
void TextSubObj::RebuildQuads()
{
    m_batch.Reset();
    m_batch.SelectTexture(m_currentFont->GetPageTexture());
    for (std::uint32_t i = 0; i < m_lineCount; ++i)
    {
        const Line& line = m_lines[i];
        for (std::uint32_t j = 0; j < line.actions.Count(); ++j)
            line.actions.At(j)->Execute(*this, line.top + line.height);
    }
    SetDirty(false);
}

void TextSubObj::Draw(QelRenderer::EffectCompiler*)
{
    BaseObj* owner = GetOwner();
    if (GetCurrentState() == nullptr || m_text.empty() || owner == nullptr ||
        owner->GetScreenClip() == Math::ScreenRect{})
        return;
    // Runs at every draw, dirty or not: it refreshes the line positions that GetCharIndexAt reads
    // and the text size that a fit request uses.
    Layout();
    GuiSystem* system = GuiSystem::Current();
    Math::ScreenRect clip = owner->GetScreenClip();
    if (IsClippedByObj())
    {
        clip.bottom += m_marginTop + m_marginBottom;
        clip.right += m_marginLeft + m_marginRight;
    }
    else if (system != nullptr)
        clip = system->GetDrawContext().m_screenRect;
    if (IsDirty())
    {
        // Layout returns before taking the font and colour when the margins leave no width, so
        // they are taken here as well.
        if (!TakeStateFontAndColour())
            return;
        RebuildQuads();
    }
    if (m_blinkEnabled)
    {
        // The counter climbs from 0 to the period and the toggle takes one more draw: a period of
        // 30 flips the text at every 31st draw.
        if (m_blinkCounter == m_blinkPeriod)
        {
            m_visible = !m_visible;
            m_blinkCounter = 0;
        }
        else
            ++m_blinkCounter;
    }
    else if (m_blinkCounter > 0)
        m_blinkCounter = 0;
    if (m_fitRequest)
    {
        // The scale parts are zero, so the requested size is the text's own in pixels; this draw
        // was already laid out with the old size.
        owner->SetSize({0.0f, m_textWidth, 0.0f, m_textHeight}, 0);
        m_fitRequest = false;
    }
    if (m_visible && m_currentFont != nullptr && system != nullptr)
        m_batch.Draw(owner->GetWorldTransform(), clip,
                     m_currentFont->HasOutline() ? system->GetOutlineFontEffect() : system->GetFontEffect());
}

// Gives a byte position in m_text, not a count of characters: the last byte of the character hit,
// so a three-byte character at bytes 3 to 5 gives 5. Without a font the result is 0, and it is -1
// when the point hits no character.
std::int32_t TextSubObj::GetCharIndexAt(float x, float y) const
{
    const auto* state = dynamic_cast<const StateTextSubObj*>(GetCurrentState());
    const Font* font = state != nullptr ? state->GetFont() : nullptr;
    if (font == nullptr)
        return 0;
    for (std::uint32_t i = 0; i < m_lineCount; ++i)
    {
        const Line& line = m_lines[i];
        // Both edges count, so a point on a shared edge belongs to the earlier line, and a miss
        // within that line ends the search.
        if (!(line.top <= y && y <= line.top + line.height))
            continue;
        for (std::uint32_t j = 0; j < line.actions.Count(); ++j)
        {
            const TextAction* action = line.actions.At(j);
            if (!(action->m_x <= x && x <= action->m_x + action->m_width))
                continue;
            if (action->GetName() != PrintTextAction::NAME)
                return -1;
            const auto* run = static_cast<const PrintTextAction*>(action);
            if (run->m_start == nullptr || run->m_start == run->m_end)
                return -1;
            float pen = run->m_x;
            std::uint32_t extraLeft = run->m_extraPixels;
            for (const char* p = run->m_start; p < run->m_end && *p != '\0';)
            {
                std::uint16_t codePoint = 0;
                const std::uint32_t length = DecodeUtf8(p, codePoint);
                const FontGlyph& glyph = font->GetGlyph(codePoint);
                p += length;
                if (glyph.xAdvance == 0)
                    continue;
                float advance = static_cast<float>(glyph.xAdvance);
                if (codePoint == SPACE)
                {
                    // Follows the widening of justified text: 13 pixels over 3 spaces come as 5, 4
                    // and 4, the leftover pixel going to the first.
                    advance += run->m_spaceExtra;
                    if (extraLeft > 0)
                    {
                        advance += 1.0f;
                        --extraLeft;
                    }
                }
                if (pen <= x && x <= pen + advance)
                    return static_cast<std::int32_t>(p - 1 - m_text.c_str());
                pen += advance;
            }
            return -1;
        }
        return -1;
    }
    return -1;
}

bool TextSubObj::ReadProperties(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return false;
    if (save)
    {
        for (std::uint32_t i = 0; i < GetStateCount(); ++i)
        {
            const auto* state = static_cast<const StateTextSubObj*>(GetStateAt(i));
            TiXmlElement stateElement("State");
            stateElement.SetAttribute("name", state->GetName());
            std::uint32_t colour = state->m_colour;
            SerializeColour(&stateElement, colour, true);
            if (state->GetFont() != nullptr)
            {
                TiXmlElement fontElement("Font");
                fontElement.SetAttribute("name", state->GetFont()->GetName());
                stateElement.InsertEndChild(fontElement);
            }
            element->InsertEndChild(stateElement);
        }
        return ReadCommonProperties(element, true);
    }
    for (TiXmlElement* stateElement = element->FirstChildElement("State"); stateElement != nullptr;
         stateElement = stateElement->NextSiblingElement("State"))
    {
        // A refused state, such as a second one of the same name, is skipped with its children,
        // and the first keeps its values.
        auto* state = static_cast<StateTextSubObj*>(CreateState(stateElement->Attribute("name"), nullptr));
        if (state == nullptr)
            continue;
        SerializeColour(stateElement, state->m_colour, false);
        const TiXmlElement* fontElement = stateElement->FirstChildElement("Font");
        GuiSystem* system = GuiSystem::Current();
        if (fontElement != nullptr && system != nullptr)
            state->SetFont(system->FindFont(fontElement->Attribute("name")));
    }
    if (const TiXmlElement* tags = element->FirstChildElement("TextTagEnabled"))
    {
        bool value = m_tagsEnabled;
        ReadFlag(*tags, "value", value);
        SetTagsEnabled(value);
    }
    if (const TiXmlElement* wrap = element->FirstChildElement("WordWrapEnabled"))
    {
        bool value = m_wordWrap;
        ReadFlag(*wrap, "value", value);
        SetWordWrap(value);
    }
    if (const TiXmlElement* margins = element->FirstChildElement("PixelMarginRect"))
    {
        float top = m_marginTop;
        float bottom = m_marginBottom;
        float left = m_marginLeft;
        float right = m_marginRight;
        ReadReal(*margins, "top", top);
        ReadReal(*margins, "bottom", bottom);
        ReadReal(*margins, "left", left);
        ReadReal(*margins, "right", right);
        SetMarginRect(top, bottom, left, right);
    }
    if (const TiXmlElement* horizontal = element->FirstChildElement("HorizontalAlignment"))
    {
        if (const char* name = horizontal->Attribute("value"))
            SetHorizontalAlignment(ParseHorizontalAlignment(name));
    }
    if (const TiXmlElement* vertical = element->FirstChildElement("VerticalAlignment"))
    {
        if (const char* name = vertical->Attribute("value"))
            SetVerticalAlignment(ParseVerticalAlignment(name));
    }
    if (const TiXmlElement* text = element->FirstChildElement("Text"))
        SetText(text->Attribute("value"));
    // Comes last because the default state and the links are looked up among the states created
    // above.
    return ReadCommonProperties(element, false);
}
}
