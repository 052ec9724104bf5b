/*
 * Joins two texts into a fixed buffer and fills in a label's font, text and alignments.
 */
#include "Flow/ScreenTexts.h"

#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/LabelObj.h"

#include <cstring>

namespace ScreenTexts
{
void Join(char (&out)[TEXT_SIZE], const char* first, const char* second)
{
    std::size_t length = 0;
    for (const char* part : {first, second})
    {
        const std::size_t room = TEXT_SIZE - 1 - length;
        const std::size_t size = part != nullptr ? std::strlen(part) : 0;
        std::size_t taken = size < room ? size : room;
        // A cut never leaves the first bytes of a character: back off to the start of the one cut through.
        if (taken < size)
        {
            // part[taken] is the first byte left out; a UTF-8 continuation byte there means the
            // cut splits a character. With room for 1 byte of a two-byte character, taken drops
            // from 1 to 0.
            while (taken > 0 && (static_cast<unsigned char>(part[taken]) & 0xC0u) == 0x80u)
                --taken;
        }
        if (taken > 0)
            std::memcpy(out + length, part, taken);
        length += taken;
        // Backing off can leave a few bytes free, and the second text must not follow a cut first
        // one.
        if (taken < size)
            break;
    }
    out[length] = '\0';
}

void SetLabel(QelGui::BaseObj* object, const char* font, const char* text, std::int32_t horizontal,
              std::int32_t vertical)
{
    auto* label = dynamic_cast<QelGui::LabelObj*>(object);
    if (label == nullptr)
        return;
    label->SetFont(font);
    label->SetText(text);
    QelGui::TextSubObj* part = label->GetTextPart();
    if (part == nullptr)
        return;
    if (horizontal >= 0)
        part->SetHorizontalAlignment(horizontal);
    part->SetVerticalAlignment(vertical);
}
}
