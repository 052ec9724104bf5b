/*
 * Runs the steps of a laid-out line and recycles their objects. A colour step stores its colour in
 * the text and a print step reads it from there when it starts, so the steps of a line must be
 * executed in order. A print step decodes its bytes, looks each character up in the text's current
 * font and adds quads to the text's batch. The pool owns the steps and lends them out by kind.
 */
#include "QelGui/Text/TextAction.h"

#include "QelGui/Draw/TextBatch.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Text/Utf8.h"

namespace QelGui
{
const char* const PrintTextAction::NAME = "PrintTextAction";
const char* const ChangeColorAction::NAME = "ChangeColorAction";

void PrintTextAction::Execute(TextSubObj& text, float lineBottom)
{
    const Font* font = text.GetCurrentFont();
    if (font == nullptr)
        return;
    TextBatch& batch = text.GetBatch();
    const std::uint32_t colour = text.GetCurrentColour();
    const float lineHeight = static_cast<float>(font->GetLineHeight());
    std::uint32_t extraLeft = m_extraPixels;
    float pen = m_x;
    for (const char* p = m_start; p != nullptr && p < m_end && *p != '\0';)
    {
        std::uint16_t codePoint = 0;
        p += DecodeUtf8(p, codePoint);
        const FontGlyph* glyph = &font->GetGlyph(codePoint);
        // Tested before the space case, so a font without a space glyph shows '*' there too, and
        // that one is not widened.
        if (glyph->xAdvance == 0)
        {
            codePoint = '*';
            glyph = &font->GetGlyph(codePoint);
        }
        if (codePoint == ' ')
        {
            float advance = static_cast<float>(glyph->xAdvance) + m_spaceExtra;
            // With an advance of 5, m_spaceExtra 3 and m_extraPixels 2, the first two spaces move
            // the pen by 9 and later ones by 8.
            if (extraLeft > 0)
            {
                advance += 1.0f;
                --extraLeft;
            }
            pen += advance;
            continue;
        }
        const float x0 = pen - 0.5f + static_cast<float>(glyph->xOffset);
        // Glyph offsets count down from the line's top: lineBottom 100, line height 20 and yOffset
        // 3 give 82.5.
        const float y0 = lineBottom - 0.5f - lineHeight + static_cast<float>(glyph->yOffset);
        const float x1 = x0 + static_cast<float>(glyph->width);
        const float y1 = y0 + static_cast<float>(glyph->height);
        const auto channel = static_cast<float>(glyph->channel);
        batch.AddQuad({x0, y0, colour, glyph->uLeft, glyph->vTop, channel},
                      {x0, y1, colour, glyph->uLeft, glyph->vBottom, channel},
                      {x1, y1, colour, glyph->uRight, glyph->vBottom, channel},
                      {x1, y0, colour, glyph->uRight, glyph->vTop, channel});
        pen += static_cast<float>(glyph->xAdvance);
    }
}

void ChangeColorAction::Execute(TextSubObj& text, float)
{
    text.SetCurrentColour(m_colour);
}

TextActionPool& TextActionPool::Instance()
{
    static TextActionPool pool;
    return pool;
}

TextAction* TextActionPool::Acquire(const char* name)
{
    for (Entry& entry : m_entries)
    {
        // Addresses are compared, not characters, so callers must pass the NAME constant itself. A
        // reused action keeps the field values of its last use.
        if (!entry.inUse && entry.action->GetName() == name)
        {
            entry.inUse = true;
            return entry.action.get();
        }
    }
    std::unique_ptr<TextAction> action;
    if (name == PrintTextAction::NAME)
        action = std::make_unique<PrintTextAction>();
    else if (name == ChangeColorAction::NAME)
        action = std::make_unique<ChangeColorAction>();
    else
        return nullptr;
    // Growth of the vector moves the entries but not the actions they point to, so pointers handed
    // out earlier stay valid.
    m_entries.push_back({std::move(action), true});
    return m_entries.back().action.get();
}

void TextActionPool::Release(TextAction* action)
{
    if (action == nullptr)
        return;
    for (Entry& entry : m_entries)
    {
        if (entry.action.get() == action)
        {
            entry.inUse = false;
            return;
        }
    }
}

// Destroys actions still in use as well; no pointer from Acquire may be used afterwards.
void TextActionPool::DeleteAll()
{
    while (!m_entries.empty())
        m_entries.pop_back();
}

std::uint32_t TextActionPool::CountInUse() const
{
    std::uint32_t count = 0;
    for (const Entry& entry : m_entries)
        count += entry.inUse ? 1 : 0;
    return count;
}
}
