#pragma once  // Src/libs/QelGui/Widgets/EditboxObj.h
#include "QelGui/Widgets/LabelObj.h"

#include <cstdint>
#include <string>

namespace QelGui
{
class TextSubObj;

// The single-line text entry: a label that keeps its own UTF-8 text and a caret (a byte index on a character's
// first byte or at the end), inserts typed characters and pasted clipboard text at the caret, erases and moves
// by whole characters, can show its text as stars, and shows the caret as a blinking "|" (the prompt, a second
// text part made at the first focus) while focused. It keeps the focus after the click that gave it; held keys
// repeat through the auto-repeat. Control characters, and characters its font has no glyph for, never enter
// the text. Main thread.
class EditboxObj : public LabelObj
{
public:
    static const char* const VALID_EVENT;
    static const char* const ADD_CHAR_EVENT;
    static constexpr std::int32_t PASTE_CHARACTER = 22;  // Ctrl+V
    static constexpr std::int32_t ENTER_CHARACTER = 13;

    EditboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    static EditboxObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "EditboxObj"; }
    // Characters, paste (character 22), editing keys and clicks (the caret goes under the pointer); character
    // 13 fires "ValidEvent" after.
    bool OnButtonPressed(PointerEventArgs& args) override;
    // Shows the prompt, making it the first time.
    bool OnFocusGot(ObjEventArgs& args) override;
    bool OnFocusLost(ObjEventArgs& args) override;
    // The label's; a prompt detached is made again at the next focus.
    void DetachSubObj(SubObj* subObj, bool deleteIt) override;
    // Only with a text part: the text (none is empty), the caret at 0.
    void SetText(const char* text) override;
    // Whether the object takes typed text: always.
    virtual bool IsTextEntry() const { return true; }
    virtual const char* GetEditText() const { return m_text.c_str(); }

    // Shows the text as stars (one a byte) or plainly again.
    void SetPassword(bool value);
    bool IsPassword() const { return m_password; }
    std::uint32_t GetCaret() const { return m_caret; }
    TextSubObj* GetPrompt() const { return m_prompt; }
    // The text part shows the text or its stars.
    void ShowText();
    // Moves the prompt right by the advance of the text before the caret in the text part's current font (stars
    // when a password); without a font it stays at the left margin.
    void PlacePrompt();

private:
    // Refuses, with a log line, a character the text part's font cannot draw (any beyond U+FFFF).
    void InsertCharacter(std::int32_t codePoint);
    // False beyond the font's range or for a glyph the current font lacks; true without a font to ask.
    bool CanShow(std::uint32_t codePoint) const;
    // Inserts bytes at the caret and moves the caret after them.
    void InsertBytes(const std::string& bytes);
    void EditKey(std::int32_t key);
    void Paste();
    void CreatePrompt();
    bool IsContinuation(std::uint32_t index) const;

    std::uint32_t m_caret = 0;
    std::string m_text;
    TextSubObj* m_prompt = nullptr;
    bool m_password = false;
};
}
