/*
 * Keeps a line of UTF-8 text with a byte caret and edits both from key, character and click
 * events. OnButtonPressed is the entry: it hands input to InsertCharacter, Paste or EditKey, or
 * sets the caret from the pointer, then has PlacePrompt measure the text before the caret. The own
 * text is the master copy and the label's text part only displays it, so a change to the text
 * needs ShowText, and a change to text or caret needs PlacePrompt after it. Gaining the focus
 * creates or shows the prompt, and losing it hides the prompt.
 */
#include "QelGui/Widgets/EditboxObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Text/Utf8.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Clipboard.h"
#include "Platform/Win32/Unicode.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace QelGui
{
namespace
{
constexpr const char* PROMPT_STATE = "NormalState";
constexpr const char* PROMPT_TEXT = "|";
constexpr std::uint16_t STAR = '*';

// Null when the part is missing, has no current state or has one of another kind; callers take
// each of these as "no font".
const StateTextSubObj* CurrentTextState(const TextSubObj* part)
{
    return part != nullptr ? dynamic_cast<const StateTextSubObj*>(part->GetCurrentState()) : nullptr;
}
}

const char* const EditboxObj::VALID_EVENT = "ValidEvent";
const char* const EditboxObj::ADD_CHAR_EVENT = "AddChar";

EditboxObj::EditboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : LabelObj(name, parent, lookName, prototypeName)
{
    SetInteractEnabled(true);
    m_focusKept = true;
    SetFocusable(true);
    SetAutoRepeatPressEnabled(true);
    RegisterKnownEvent(VALID_EVENT);
    RegisterKnownEvent(ADD_CHAR_EVENT);
}

EditboxObj* EditboxObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<EditboxObj>(parent, name, registry, "EditboxObj::Create");
}

// UTF-8 bytes 0x80 to 0xBF follow a lead byte, so the caret must not rest on one. The index must
// be below the text's length.
bool EditboxObj::IsContinuation(std::uint32_t index) const
{
    const auto byte = static_cast<unsigned char>(m_text[index]);
    return byte >= 0x80 && byte <= 0xBF;
}

// Three kinds of input part here: a nonzero character, an editing key, and a click. Only
// characters and clicks count as handled by themselves; for an editing key the result is the
// base's. "AddChar" fires for typed characters and for the keys sent to EditKey, even when the
// text stays the same, but not for a paste.
bool EditboxObj::OnButtonPressed(PointerEventArgs& args)
{
    if (args.m_pointer == nullptr)
        return false;
    bool handled = false;
    if (args.m_key == KeyCharacter && args.m_character != 0)
    {
        if (args.m_character == PASTE_CHARACTER)
        {
            Paste();
        }
        else
        {
            InsertCharacter(args.m_character);
            FireEvent(ADD_CHAR_EVENT, args);
        }
        handled = true;
    }
    else if (args.m_key != KeyImmediateClick && args.m_key != KeyClick)
    {
        EditKey(args.m_key);
        FireEvent(ADD_CHAR_EVENT, args);
    }
    else
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        args.m_pointer->GetIntPosition(x, y);
        const Vector2 origin = GetPixelPosition();
        // The pointer position is made relative to the object's own corner before the hit test. A
        // miss, or no text part, gives -1 and puts the caret at the end; a hit at index 0 puts it
        // at 1, and the text's length is the upper limit.
        const std::int32_t index = GetTextPart() != nullptr
            ? GetTextPart()->GetCharIndexAt(static_cast<float>(x) - origin.x, static_cast<float>(y) - origin.y)
            : -1;
        const auto length = static_cast<std::uint32_t>(m_text.size());
        m_caret = index < 0 ? length : std::min(static_cast<std::uint32_t>(index) + 1, length);
        handled = true;
    }
    // Placed before "ValidEvent" and the base's handling, so their handlers find the prompt
    // matching the text and caret.
    PlacePrompt();
    // Enter has already passed through InsertCharacter, which drops it as a control character, so
    // the text a handler reads holds no line break.
    if (args.m_character == ENTER_CHARACTER)
        FireEvent(VALID_EVENT, args);
    const bool fired = BaseObj::OnButtonPressed(args);
    return fired || handled;
}

void EditboxObj::Paste()
{
    // Opening fails while another window holds the clipboard; the text then stays as it was. Once
    // opened, it must be closed on the way out or other programs could not use it.
    if (!Win32::OpenClipboard(0))
        return;
    // The clipboard keeps ownership of the block, so it is locked and unlocked here but not freed.
    // The format is null-terminated, which gives the view its length.
    if (Win32::HGLOBAL block = Win32::GetClipboardData(Win32::CF_UNICODETEXT))
    {
        if (const auto* text = static_cast<const char16_t*>(Win32::GlobalLock(block)))
        {
            std::string bytes = Win32::Utf16ToUtf8(std::u16string_view(text));
            // A pasted line break or tab would put a control character in the single line.
            std::erase_if(bytes, [](char byte) { return static_cast<unsigned char>(byte) < 0x20; });
            if (!bytes.empty())
                InsertBytes(bytes);
        }
        Win32::GlobalUnlock(block);
    }
    Win32::CloseClipboard();
}

void EditboxObj::InsertCharacter(std::int32_t codePoint)
{
    char encoded[4];
    const std::uint32_t count = EncodeUtf8(static_cast<std::uint32_t>(codePoint), encoded);
    // A count of 0 means the code point could not be encoded. Only a one-byte result can be a
    // control character.
    if (count == 0 || (count == 1 && static_cast<unsigned char>(encoded[0]) < 0x20))
        return;
    if (!CanShow(static_cast<std::uint32_t>(codePoint)))
    {
        Common::DebugPrint("QelGui: edit box %s: its font has no glyph for U+%04X, left out\n", GetFullPath(),
                           static_cast<unsigned>(codePoint));
        return;
    }
    InsertBytes(std::string(encoded, count));
}

bool EditboxObj::CanShow(std::uint32_t codePoint) const
{
    // Tested before the narrowing to 16 bits, which would turn U+10041 into U+0041, an "A".
    if (codePoint >= Font::GLYPH_COUNT)
        return false;
    const StateTextSubObj* state = CurrentTextState(GetTextPart());
    const Font* font = state != nullptr ? state->GetFont() : nullptr;
    // A zero advance is taken as a missing glyph. The space is let through without that test.
    return font == nullptr || codePoint == ' ' || font->GetGlyph(static_cast<std::uint16_t>(codePoint)).xAdvance != 0;
}

// The caret moves by bytes, not characters: inserting the two-byte "é" at caret 1 of "ab" gives
// "aéb" and caret 3. The prompt is placed last because it measures up to the new caret.
void EditboxObj::InsertBytes(const std::string& bytes)
{
    m_text.insert(m_caret, bytes);
    ShowText();
    m_caret += static_cast<std::uint32_t>(bytes.size());
    PlacePrompt();
}

// Steps over whole characters by skipping continuation bytes. In "aéb" (4 bytes) Left from 3
// passes byte 2 and stops at 1, and Right from 1 returns to 3. It leaves the prompt to the caller.
void EditboxObj::EditKey(std::int32_t key)
{
    const auto length = static_cast<std::uint32_t>(m_text.size());
    switch (key)
    {
    case KeyDelete:
        if (m_caret < length)
        {
            // The end runs past the continuation bytes: with the caret at 1 in "aéb" it goes from
            // 2 to 3, and two bytes are erased. The caret stays, now in front of "b".
            std::uint32_t end = m_caret + 1;
            while (end < length && IsContinuation(end))
                ++end;
            m_text.erase(m_caret, end - m_caret);
        }
        ShowText();
        break;
    case KeyArrowLeft:
        if (m_caret > 0)
        {
            --m_caret;
            while (m_caret > 0 && IsContinuation(m_caret))
                --m_caret;
        }
        break;
    case KeyArrowRight:
        if (m_caret < length)
        {
            ++m_caret;
            while (m_caret < length && IsContinuation(m_caret))
                ++m_caret;
        }
        break;
    case KeyHome:
        m_caret = 0;
        break;
    case KeyEnd:
        m_caret = length;
        break;
    case KeyBackspace:
        if (m_caret > 0)
        {
            // Searches back for the lead byte: from caret 3 in "aéb" the start goes from 2 to 1,
            // bytes 1 and 2 are erased and the caret becomes 1.
            std::uint32_t start = m_caret - 1;
            while (start > 0 && IsContinuation(start))
                --start;
            m_text.erase(start, m_caret - start);
            m_caret = start;
        }
        ShowText();
        break;
    default:
        break;
    }
}

void EditboxObj::SetText(const char* text)
{
    if (GetTextPart() == nullptr)
        return;
    m_text = text != nullptr ? text : "";
    // The old caret could lie beyond the end of a shorter text, where an insert would throw.
    m_caret = 0;
    ShowText();
    PlacePrompt();
}

void EditboxObj::SetPassword(bool value)
{
    m_password = value;
    ShowText();
    PlacePrompt();
}

void EditboxObj::ShowText()
{
    if (TextSubObj* part = GetTextPart())
        part->SetText(m_password ? std::string(m_text.size(), '*').c_str() : m_text.c_str());
}

// Sums the glyph advances up to the caret and uses the sum as the prompt's margin. With advances
// of 7 for "a" and 5 for "é", caret 3 in "aéb" gives 12.
void EditboxObj::PlacePrompt()
{
    if (m_prompt == nullptr)
        return;
    const TextSubObj* part = GetTextPart();
    const StateTextSubObj* state = CurrentTextState(part);
    const Font* font = state != nullptr ? state->GetFont() : nullptr;
    float width = 0.0f;
    const auto length = static_cast<std::uint32_t>(m_text.size());
    for (std::uint32_t at = 0; font != nullptr && at < m_caret && at < length;)
    {
        std::uint16_t codePoint = 0;
        const std::uint32_t taken = DecodeUtf8(m_text.c_str() + at, codePoint);
        // Undecodable bytes end the measuring; without this the loop would not advance.
        if (taken == 0)
            break;
        width += font->GetGlyph(m_password ? STAR : codePoint).xAdvance;
        at += taken;
    }
    if (part != nullptr)
    {
        // The prompt follows the text part's alignment so that its margin counts from the same
        // edge. Values outside the range are not passed on.
        const std::int32_t alignment = part->GetHorizontalAlignment();
        if (alignment >= TextSubObj::LEFT && alignment <= TextSubObj::CENTER &&
            alignment != m_prompt->GetHorizontalAlignment())
            m_prompt->SetHorizontalAlignment(alignment);
    }
    m_prompt->SetMarginRect(0.0f, 0.0f, width, 0.0f);
}

bool EditboxObj::OnFocusGot(ObjEventArgs& args)
{
    BaseObj::OnFocusGot(args);
    // Without a text part CreatePrompt leaves the pointer null, so the next focus tries again.
    if (m_prompt == nullptr)
    {
        CreatePrompt();
        return true;
    }
    m_prompt->m_visible = true;
    m_prompt->m_blinkEnabled = true;
    PlacePrompt();
    return true;
}

bool EditboxObj::OnFocusLost(ObjEventArgs& args)
{
    BaseObj::OnFocusLost(args);
    if (m_prompt != nullptr)
    {
        m_prompt->m_visible = false;
        m_prompt->m_blinkEnabled = false;
    }
    return true;
}

void EditboxObj::DetachSubObj(SubObj* subObj, bool deleteIt)
{
    // Cleared before the base's call, which may delete the sub-object. The lookup by name makes
    // sure that it really is attached here.
    if (subObj != nullptr && subObj == m_prompt && FindSubObj(subObj->GetName()) == subObj)
        m_prompt = nullptr;
    LabelObj::DetachSubObj(subObj, deleteIt);
}

void EditboxObj::CreatePrompt()
{
    TextSubObj* part = GetTextPart();
    if (part == nullptr)
        return;
    char name[SubObj::NAME_SIZE];
    // An edit box named "Name" gets a prompt part "Name_Prompt"; a longer result is cut to the
    // buffer.
    std::snprintf(name, sizeof(name), "%s_%s", GetName(), "Prompt");
    auto* prompt = new TextSubObj(name, this);
    // The text part's own "NormalState" is handed over as the model for the prompt's.
    prompt->CreateState(PROMPT_STATE, part->FindState(PROMPT_STATE));
    prompt->SetDefaultState(PROMPT_STATE);
    prompt->SetState(PROMPT_STATE);
    const std::int32_t alignment = part->GetHorizontalAlignment();
    if (alignment >= TextSubObj::LEFT && alignment <= TextSubObj::CENTER)
        prompt->SetHorizontalAlignment(alignment);
    prompt->m_blinkEnabled = true;
    prompt->SetText(PROMPT_TEXT);
    AttachOwnPart(*this, prompt);
    // The prompt is remembered only if the attaching took effect, so the pointer does not name a
    // part this object does not hold.
    if (FindSubObj(name) == prompt)
    {
        m_prompt = prompt;
        PlacePrompt();
    }
}
}
