/*
 * Recognises colour markup in a text and turns it into pooled actions. ParseTag asks the owner's
 * tags in order; the first that matches names the kind of action it needs, and its Apply fills the
 * action acquired. Match only looks, while Apply switches between expecting the opening and the
 * closing form, so each match must be applied before the text after it is parsed.
 */
#include "QelGui/Text/TextTag.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Text/TextAction.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace QelGui
{
namespace
{
const char OPEN_PREFIX[] = "<Color value=0x";
const char CLOSE_TAG[] = "</Color>";
}

bool ChangeColorTag::Match(const char* text, std::uint32_t& length)
{
    if (text == nullptr)
        return false;
    if (m_insideSpan)
    {
        if (std::strncmp(text, CLOSE_TAG, CLOSE_LENGTH) != 0)
            return false;
        length = CLOSE_LENGTH;
        return true;
    }
    // The length check comes first, because text[OPEN_LENGTH - 1] may be read only if the string
    // reaches that far. The prefix takes 15 bytes, the hex digits indexes 15 to 22 and '>' index
    // 23.
    if (strnlen(text, OPEN_LENGTH) < OPEN_LENGTH || std::strncmp(text, OPEN_PREFIX, sizeof(OPEN_PREFIX) - 1) != 0 ||
        text[OPEN_LENGTH - 1] != '>')
        return false;
    for (std::uint32_t i = sizeof(OPEN_PREFIX) - 1; i < OPEN_LENGTH - 1; ++i)
    {
        if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0)
            return false;
    }
    length = OPEN_LENGTH;
    return true;
}

const char* ChangeColorTag::GetActionName() const
{
    return ChangeColorAction::NAME;
}

void ChangeColorTag::Apply(TextSubObj& owner, const char* text, TextAction& action)
{
    if (action.GetName() != GetActionName())
        return;
    auto& colourAction = static_cast<ChangeColorAction&>(action);
    if (m_insideSpan)
    {
        colourAction.m_colour = m_savedColour;
        m_insideSpan = false;
        return;
    }
    m_savedColour = owner.GetCurrentColour();
    unsigned int value = 0;
    // A blank in a scanf format matches any run of white space, so the two here accept the single
    // one Match requires.
    std::sscanf(text, "<Color  value=0x%08X>", &value);
    const float alpha = owner.GetOwner() != nullptr ? owner.GetOwner()->GetEffectiveAlpha() : 1.0f;
    const auto alphaByte = static_cast<std::uint32_t>(std::trunc(alpha * static_cast<float>(value & 0xFFu)));
    // Moves alpha from the lowest byte to the highest: 0xFF800080 at an effective alpha of 0.5
    // becomes 0x40FF8000.
    colourAction.m_colour = (alphaByte << 24) | (value >> 8);
    m_insideSpan = true;
}

TextAction* ParseTag(TextSubObj* owner, const char* text, std::uint32_t& length)
{
    length = 0;
    if (owner == nullptr || text == nullptr || text[0] != '<')
        return nullptr;
    const TextSubObj::Tags& tags = owner->GetTags();
    for (std::uint32_t i = 0; i < tags.Count(); ++i)
    {
        TextTag* tag = tags.At(i);
        length = 0;
        if (!tag->Match(text, length))
            continue;
        TextAction* action = TextActionPool::Instance().Acquire(tag->GetActionName());
        if (action != nullptr)
            tag->Apply(*owner, text, *action);
        return action;
    }
    length = 0;
    return nullptr;
}
}
