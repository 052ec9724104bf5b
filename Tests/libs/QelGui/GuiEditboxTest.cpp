// Edit boxes: typing and editing by whole UTF-8 characters, the caret and its prompt, stars and the paste.
#include "libs/QelGui/GuiWidgetFixture.h"

#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/EditboxObj.h"

#include "Platform/Win32/Clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelGui;

// Drives one focused edit box with key and pointer input and compares its text, its caret and the
// events it fires. Key and Type send a press and a release, Trace adds a word to m_trace for each
// event, and the small getters read the result. The caret is a byte offset into the UTF-8 text, so
// one step over a character can move it by more than one.
class GuiEditbox : public TestSupport::GuiWidgetFixture
{
protected:
    void SetUp() override
    {
        GuiWidgetFixture::SetUp();
        LoadTestFont("Test");
        m_box = Place(EditboxObj::Create(Root(), "box", m_gui->GetRegistry()), 100, 100, 300, 30);
        TextSubObj* text = m_box->GetTextPart();
        // The state has to exist before the next two lines can select it by name.
        text->CreateState("NormalState", nullptr);
        text->SetDefaultState("NormalState");
        text->SetState("NormalState");
        m_box->SetFont("Test");
        Trace(m_box, EditboxObj::ADD_CHAR_EVENT, "add");
        Trace(m_box, EditboxObj::VALID_EVENT, "valid");
        // This first focus makes the prompt, which PromptOffset reads without a check.
        m_pointer->SetFocus(m_box);
        Frame();
    }
    // The clipboard outlives the fixture, so it is emptied here to keep a pasted text out of the
    // next test.
    void TearDown() override
    {
        ::Win32::StoreClipboardText(u"");
        GuiWidgetFixture::TearDown();
    }
    // A character of 0 stands for a key that types nothing, such as an arrow.
    void Key(std::int32_t key, std::int32_t character = 0)
    {
        Press(key, character);
        Release(key);
    }
    void Type(std::int32_t character) { Key(KeyCharacter, character); }
    std::string Text() const { return m_box->GetEditText(); }
    // What is drawn, which differs from Text() while the password stars are on.
    std::string Shown() const { return m_box->GetTextPart()->GetText(); }
    float PromptOffset() const { return m_box->GetPrompt()->m_marginLeft; }

    EditboxObj* m_box = nullptr;
};

TEST_F(GuiEditbox, TypingAndEditingGoByWholeCharacters)
{
    Type('a');
    Type(0xE9);
    Type('b');
    // The literal is split because the hex escape would otherwise take the "b" as another digit.
    EXPECT_EQ(Text(), "a\xC3\xA9" "b");
    EXPECT_EQ(Shown(), Text());
    // Bytes, not characters: 1 for 'a', 2 for U+00E9, 1 for 'b'. The two left steps below go 4, 3,
    // 1.
    EXPECT_EQ(m_box->GetCaret(), 4u);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"add", "add", "add"}));
    Key(KeyArrowLeft);
    EXPECT_EQ(m_box->GetCaret(), 3u);
    Key(KeyArrowLeft);
    EXPECT_EQ(m_box->GetCaret(), 1u);
    Key(KeyDelete);  // before U+00E9: both of its bytes
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(m_box->GetCaret(), 1u);

    m_box->SetText("a\xC3\xA9" "b");
    // SetText puts the caret back at the start.
    EXPECT_EQ(m_box->GetCaret(), 0u);
    Key(KeyArrowRight);
    Key(KeyArrowRight);
    EXPECT_EQ(m_box->GetCaret(), 3u);  // over the two bytes of U+00E9
    Key(KeyBackspace);
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(m_box->GetCaret(), 1u);
    Key(KeyEnd);
    EXPECT_EQ(m_box->GetCaret(), 2u);
    Key(KeyDelete);  // at the ends nothing changes
    Key(KeyArrowRight);
    Key(KeyHome);
    Key(KeyBackspace);
    Key(KeyArrowLeft);
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(m_box->GetCaret(), 0u);
}

TEST_F(GuiEditbox, EnterFiresAddCharThenValidAndControlCharactersNeverEnter)
{
    m_box->SetText("ok");
    m_trace.clear();
    Key(KeyAccept, EditboxObj::ENTER_CHARACTER);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"add", "valid"}));
    // The Enter character alone fires both events as well, whatever key it comes with, while the
    // tab fires only "add".
    Type(EditboxObj::ENTER_CHARACTER);
    Type('\t');
    EXPECT_EQ(Text(), "ok");
    EXPECT_EQ(m_trace, (std::vector<std::string>{"add", "valid", "add", "valid", "add"}));
}

// The font draws U+4E00 and U+00E9 but not U+00D8, and nothing beyond U+FFFF: only what it can draw enters, and
// each refused character still fires "AddChar".
TEST_F(GuiEditbox, ACharacterTheFontHasNoGlyphForStaysOut)
{
    for (const std::int32_t character : {0xD8, std::int32_t{'r'}, 0x1F600, 0x4E00, 0xE9, 0x10FFFF})
        Type(character);
    EXPECT_EQ(Text(), "r\xE4\xB8\x80\xC3\xA9");
    // Three of the six enter: 'r' with 1 byte, U+4E00 with 3 and U+00E9 with 2.
    EXPECT_EQ(m_box->GetCaret(), 6u);
    EXPECT_EQ(m_trace.size(), 6u);
}

TEST_F(GuiEditbox, ThePromptIsMadeAtTheFirstFocusAndFollowsTheCaret)
{
    TextSubObj* prompt = m_box->GetPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_STREQ(prompt->GetName(), "box_Prompt");
    EXPECT_STREQ(prompt->GetText(), "|");
    EXPECT_TRUE(prompt->m_blinkEnabled);
    // Compared after the second focus to show that the prompt is reused and not added again.
    const std::uint32_t parts = m_box->GetSubObjs().Count();
    m_pointer->SetFocus(nullptr);
    // Losing the focus hides the prompt and stops its blinking but keeps the object.
    EXPECT_FALSE(prompt->m_visible);
    EXPECT_FALSE(prompt->m_blinkEnabled);
    m_pointer->SetFocus(m_box);
    EXPECT_EQ(m_box->GetPrompt(), prompt);
    EXPECT_EQ(m_box->GetSubObjs().Count(), parts);
    EXPECT_TRUE(prompt->m_visible);

    Type('a');
    Type(' ');
    EXPECT_EQ(PromptOffset(), 14.0f);  // 'a' 10, ' ' 4
    m_box->SetText("abc");
    m_box->SetPassword(true);
    EXPECT_EQ(Shown(), "***");
    Key(KeyEnd);
    EXPECT_EQ(PromptOffset(), 18.0f);  // three stars of 6
    // No key follows, so the switch itself must place the prompt anew: the caret stays at 3, now
    // after three letters of 10.
    m_box->SetPassword(false);
    EXPECT_EQ(Shown(), "abc");
    EXPECT_EQ(PromptOffset(), 30.0f);
}

TEST_F(GuiEditbox, AClickPutsTheCaretAfterTheCharacterUnderThePointerOrAtTheEnd)
{
    m_box->SetText("abc");
    Frame();  // the text is laid out
    // Inside the box but well past the three letters of 10 each, so the caret goes to the end.
    MoveTo(350, 110);
    Press();
    Release();
    EXPECT_EQ(m_box->GetCaret(), 3u);
    // Over the 'a', so the caret goes behind it.
    MoveTo(104, 110);
    Press();
    Release();
    EXPECT_EQ(m_box->GetCaret(), 1u);
    EXPECT_EQ(m_pointer->GetFocused(), m_box);  // the click keeps the focus
}

TEST_F(GuiEditbox, CtrlVPastesTheClipboardWithoutAddCharAndDropsControlCharacters)
{
    m_box->SetText("ad");
    // Puts the caret between 'a' and 'd', so the paste has to go into the middle of the text.
    Key(KeyArrowRight);
    m_trace.clear();
    ::Win32::StoreClipboardText(u"b\u00E9\nc");
    Type(EditboxObj::PASTE_CHARACTER);
    EXPECT_EQ(Text(), "ab\xC3\xA9" "cd");
    // The caret ends behind the pasted text: 1 before it, plus 'b' 1, U+00E9 2 and 'c' 1. The
    // newline is dropped and counts for nothing.
    EXPECT_EQ(m_box->GetCaret(), 5u);
    EXPECT_TRUE(m_trace.empty());
    ::Win32::StoreClipboardText(u"");
    Type(EditboxObj::PASTE_CHARACTER);  // no text: nothing changes
    EXPECT_EQ(Text(), "ab\xC3\xA9" "cd");
    ASSERT_TRUE(::Win32::OpenClipboard(0));  // held open elsewhere: the paste cannot open it
    ::Win32::StoreClipboardText(u"x");
    Type(EditboxObj::PASTE_CHARACTER);
    EXPECT_EQ(Text(), "ab\xC3\xA9" "cd");
    EXPECT_TRUE(::Win32::CloseClipboard());
}
}
