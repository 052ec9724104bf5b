// Buttons, check boxes and sound sub-objects: clicks, looks, selection and the state sounds.
#include "libs/QelGui/GuiWidgetFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Look.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/SoundSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/CheckboxObj.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelGui;

// Adds a traced button and a way to read its sounds from XML to the widget fixture. The tests move
// the fixture's pointer, press and release, then compare the trace, the look state and the sounds
// played.
class GuiButton : public TestSupport::GuiWidgetFixture
{
protected:
    // A 100 x 40 button at (100, 100), its clicks and releases traced.
    template <typename T = ButtonObj>
    T* MakeButton(const char* name)
    {
        // The button covers 100 to 200 across and 100 to 140 down, so the tests use (150, 120) as
        // a point over it and (400, 400) as one outside. A name already used under the root makes
        // Create return null, so each call in a test needs a new one.
        T* button = Place(T::Create(Root(), name, m_gui->GetRegistry()), 100, 100, 100, 40);
        Trace(button, ButtonObj::CLICKED_EVENT, "clicked");
        Trace(button, BaseObj::BUTTON_RELEASED_EVENT, "released");
        // Runs one frame so that a test starts from an updated GUI.
        Frame();
        return button;
    }
    // Reads a sound sub-object's element into the button's sound part.
    static void ReadSounds(ButtonObj& button, const char* xml)
    {
        TiXmlDocument document;
        document.Parse(xml);
        // The false means read and not write. The document is gone when this function returns, so
        // the part must not keep pointers into it.
        button.GetSoundPart()->ReadProperties(document.RootElement(), false);
    }
    std::size_t Count(const std::string& tag) const
    {
        return static_cast<std::size_t>(std::count(m_trace.begin(), m_trace.end(), tag));
    }
};

// Checks the defaults a newly created button has and that it brings its own sound and text parts.
TEST_F(GuiButton, AButtonIsInteractiveFocusableAndMakesItsSoundPart)
{
    ButtonObj* button = MakeButton("button");
    EXPECT_TRUE(button->m_interactEnabled);
    EXPECT_FALSE(button->m_interactTransparent);
    EXPECT_TRUE(button->m_focusable);
    ASSERT_NE(button->GetSoundPart(), nullptr);
    EXPECT_STREQ(button->GetSoundPart()->GetName(), ButtonObj::SOUND_PART);
    EXPECT_NE(button->GetTextPart(), nullptr);
    EXPECT_STREQ(button->GetState(), BaseObj::ENABLED_STATE);
    button->RemoveSubObj(button->GetSoundPart());
    // The part is not made again on request, so callers have to expect null once it has been
    // removed.
    EXPECT_EQ(button->GetSoundPart(), nullptr);
    // The refused name logs a line. Capturing it keeps it out of the test's output and lets the
    // test count it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ButtonObj::Create(Root(), "button", m_gui->GetRegistry()), nullptr);  // a used name
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
}

// Separates what the button shows from what it remembers: leaving changes the look, but the push
// lasts until the release.
TEST_F(GuiButton, AClickIsAPressAndAReleaseOverTheButtonEvenAfterLeavingBetween)
{
    ButtonObj* button = MakeButton("button");
    MoveTo(150, 120);
    EXPECT_STREQ(button->GetState(), BaseObj::POINTED_STATE);
    Press();
    EXPECT_STREQ(button->GetState(), ButtonObj::PUSHED_STATE);
    MoveTo(400, 400);
    EXPECT_STREQ(button->GetState(), BaseObj::ENABLED_STATE);
    // Still pushed although it looks enabled. This is what lets it take the release outside and
    // look pushed again when the pointer returns.
    EXPECT_TRUE(button->IsPushed());
    Release();
    EXPECT_EQ(m_trace, std::vector<std::string>{"released"});  // released outside: no click
    EXPECT_FALSE(button->IsPushed());
    EXPECT_STREQ(button->GetState(), BaseObj::ENABLED_STATE);

    m_trace.clear();
    MoveTo(150, 120);
    Press();
    MoveTo(400, 400);
    MoveTo(150, 120);
    EXPECT_STREQ(button->GetState(), ButtonObj::PUSHED_STATE);  // back over it, still pushed
    Release();
    // The click is fired before the release event, so a click handler runs first.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"clicked", "released"}));
    EXPECT_STREQ(button->GetState(), BaseObj::POINTED_STATE);
}

// Covers two exceptions to the usual click: a key that clicks at the press, and a held button that
// goes on repeating after the pointer has left.
TEST_F(GuiButton, AnImmediateClickFiresAtThePressAndAHeldButtonRepeatsOutsideIt)
{
    ButtonObj* button = MakeButton("button");
    Trace(button, BaseObj::BUTTON_PRESSED_EVENT, "pressed");
    button->SetAutoRepeatPressEnabled(true);
    MoveTo(150, 120);
    Press(KeyImmediateClick);
    // With this key the click comes at the press and ahead of the press event itself.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"clicked", "pressed"}));
    Release(KeyImmediateClick);
    m_trace.clear();
    Press();
    MoveTo(400, 400);  // leaving stops the base's repeat; the pushed button takes it up again
    // A single frame as long as the whole delay is enough for one repeat, so the count is 2: the
    // press and its first repeat.
    Frame(button->m_autoRepeatPressDelay);
    EXPECT_EQ(Count("pressed"), 2u);
}

// Checks which look wins when several conditions hold at once, for a button and for a check box.
TEST_F(GuiButton, LooksFollowEnabledPointedPushedAndFocus)
{
    ButtonObj* button = MakeButton("button");
    CheckboxObj* box = Place(CheckboxObj::Create(Root(), "box", m_gui->GetRegistry()), 300, 100, 40, 40);
    m_pointer->SetFocus(button);
    EXPECT_TRUE(button->IsEffectivelyFocused());
    // The button has the focus, but as it has no look for it, the enabled one is used.
    EXPECT_STREQ(button->GetStateName(), BaseObj::ENABLED_STATE);  // no focused look
    m_pointer->SetFocus(box);
    EXPECT_STREQ(box->GetStateName(), BaseObj::FOCUSED_STATE);
    box->SetSelected(true);
    // Being selected and being focused are combined in a state of their own.
    EXPECT_STREQ(box->GetState(), CheckboxObj::SELECTED_FOCUSED_STATE);

    // A disabled button that still gets a press shows the disabled look, not pushed.
    button->SetEnabled(false);
    // The press is built by hand and given straight to the button, so the pointer's own handling
    // has no say in whether a disabled button gets it.
    PointerEventArgs args;
    args.m_object = button;
    args.m_pointer = m_pointer;
    args.m_key = KeyClick;
    // The press is reported as handled even though it does not push the button.
    EXPECT_TRUE(button->OnButtonPressed(args));
    EXPECT_STREQ(button->GetState(), BaseObj::DISABLED_STATE);
    EXPECT_FALSE(button->IsPushed());
    box->SetEnabled(false);
    EXPECT_STREQ(box->GetState(), CheckboxObj::SELECTED_DISABLED_STATE);
}

// The selection changes at the release and not at the press, so the pushed look still belongs to
// the old selection.
TEST_F(GuiButton, ACheckBoxTogglesAtTheReleaseOverItAndStillClicksWhenSelected)
{
    auto* box = MakeButton<CheckboxObj>("box");
    Trace(box, CheckboxObj::SELECTED_EVENT, "selected");
    Trace(box, CheckboxObj::UNSELECTED_EVENT, "unselected");
    MoveTo(150, 120);
    Press();
    // An unselected box uses the plain button's pushed state. Once selected it has a pushed state
    // of its own, checked below.
    EXPECT_STREQ(box->GetState(), ButtonObj::PUSHED_STATE);
    Release();
    EXPECT_TRUE(box->IsSelected());
    EXPECT_STREQ(box->GetState(), CheckboxObj::SELECTED_POINTED_STATE);
    Press();
    EXPECT_STREQ(box->GetState(), CheckboxObj::SELECTED_PUSHED_STATE);
    EXPECT_TRUE(box->IsPushed());  // the selected push is a push too
    Release();
    EXPECT_FALSE(box->IsSelected());
    // Each time the order is click, release, then the change of selection, so a click handler
    // still sees the old selection.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"clicked", "released", "selected", "clicked", "released",
                                                 "unselected"}));
    m_trace.clear();
    // Without a click there is no change of selection, and just the release is traced.
    Press();  // released outside: no toggle
    MoveTo(400, 400);
    Release();
    EXPECT_FALSE(box->IsSelected());
    EXPECT_EQ(m_trace, std::vector<std::string>{"released"});
}

// The selection goes through the same change whether it is set by code, read from XML or taken
// over by a clone.
TEST_F(GuiButton, SetSelectedFiresOnlyOnAChangeAndLoadingSelectedSelects)
{
    CheckboxObj* box = CheckboxObj::Create(Root(), "box", m_gui->GetRegistry());
    Trace(box, CheckboxObj::SELECTED_EVENT, "selected");
    Trace(box, CheckboxObj::UNSELECTED_EVENT, "unselected");
    box->SetSelected(true);
    // Setting the value it already has fires nothing, so the trace below holds one entry.
    box->SetSelected(true);
    EXPECT_EQ(m_trace, std::vector<std::string>{"selected"});
    EXPECT_STREQ(box->GetState(), CheckboxObj::SELECTED_ENABLED_STATE);

    CheckboxObj* loaded = CheckboxObj::Create(Root(), "loaded", m_gui->GetRegistry());
    // Subscribed before loading, since the event is fired while the properties are read.
    Trace(loaded, CheckboxObj::SELECTED_EVENT, "loaded selected");
    TiXmlDocument document;
    document.Parse(R"(<Child><Selected value="1"/></Child>)");
    loaded->SerializeProperties(document.RootElement(), false);
    EXPECT_TRUE(loaded->IsSelected());
    EXPECT_EQ(m_trace.back(), "loaded selected");
    TiXmlElement saved("Child");
    loaded->SerializeProperties(&saved, true);
    // Starts as -1 because the query leaves it untouched when the attribute is missing, so a
    // missing value cannot pass for 0 or 1.
    int value = -1;
    ASSERT_NE(saved.FirstChildElement("Selected"), nullptr);
    saved.FirstChildElement("Selected")->QueryIntAttribute("value", &value);
    EXPECT_EQ(value, 1);
    // A clone takes the selection.
    BaseObj* clone = m_gui->CloneObject("clone", m_gui->GetRegistry(), Root(), loaded);
    ASSERT_NE(dynamic_cast<CheckboxObj*>(clone), nullptr);
    EXPECT_TRUE(static_cast<CheckboxObj*>(clone)->IsSelected());
}

// The font goes to the text states named after the button's looks. A state with a name of its own
// keeps what it had.
TEST_F(GuiButton, SetFontGivesEveryLookStateOfTheTextTheFont)
{
    // The font must be registered first, as SetFont looks it up by name.
    LoadTestFont("Test");
    ButtonObj* button = MakeButton("button");
    TextSubObj* text = button->GetTextPart();
    text->CreateState(BaseObj::ENABLED_STATE, nullptr);
    text->CreateState(ButtonObj::PUSHED_STATE, nullptr);
    text->CreateState("OtherState", nullptr);
    button->SetFont("Test");
    // The casts hold because a text part's states are text states.
    auto fontOf = [text](const char* name) { return static_cast<StateTextSubObj*>(text->FindState(name))->GetFont(); };
    ASSERT_NE(fontOf(BaseObj::ENABLED_STATE), nullptr);
    EXPECT_STREQ(fontOf(ButtonObj::PUSHED_STATE)->GetName(), "Test");
    EXPECT_EQ(fontOf("OtherState"), nullptr);
    button->SetFont("Missing");
    // An unknown name clears the font and does not keep the old one.
    EXPECT_EQ(fontOf(BaseObj::ENABLED_STATE), nullptr);
}

// The push sound of a button re-armed by its reset state: "EnabledState" needs the pointer to leave between two
// pushes, "PointedState" sounds at every push.
TEST_F(GuiButton, APushSoundPlaysAgainOnlyAfterItsResetState)
{
    // Each case pushes twice. With "EnabledState" and no leaving, the release shows the pointed
    // look, so the sound is not armed again and plays once. Leaving shows the enabled look in
    // between and gives two, and "PointedState" is shown at each release over the button.
    const struct
    {
        const char* reset;
        bool leaveBetween;
        std::size_t plays;
    } cases[] = {
        {"EnabledState", false, 1},
        {"EnabledState", true, 2},
        {"PointedState", false, 2},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // A new name for each case, built from the running index.
        const std::string name = "button" + std::to_string(index++);
        ButtonObj* button = MakeButton(name.c_str());
        ReadSounds(*button, (std::string(R"(<SubObj><State name="Push"><Sound name="click"><Reset state=")") +
                             c.reset + R"("/></Sound></State><Link obj_state="PushedState" subobj_state="Push"/>
                             </SubObj>)").c_str());
        // The player belongs to the fixture and keeps the sounds of the cases before.
        m_player.m_played.clear();
        // The pointer still stands where the last case left it, so it is moved off the button
        // before the first push.
        MoveTo(0, 0);
        for (int push = 0; push < 2; ++push)
        {
            MoveTo(150, 120);
            // A frame follows each step, so that each look is really shown before the next step
            // replaces it.
            Frame();
            Press();
            Frame();
            Release();
            Frame();
            if (c.leaveBetween)
            {
                MoveTo(400, 400);
                Frame();
            }
        }
        EXPECT_EQ(m_player.m_played.size(), c.plays) << c.reset << " " << c.leaveBetween;
        // The next case puts its button in the same place, so this one must not be left in the
        // way.
        m_gui->DestroyObject(button);
    }
}

// Covers elements without a name, a repeated sound, an empty reset and a repeated state, then
// writes the result and reads it back.
TEST_F(GuiButton, SoundElementsSetTheStatesAndAreWrittenBack)
{
    ButtonObj* button = MakeButton("button");
    testing::internal::CaptureStderr();
    ReadSounds(*button, R"(<SubObj>
        <State name="A"><Sound/><Sound name=""/></State>
        <State name="B"><Sound name="first"/><Sound name="second"><Reset state=""/></Sound></State>
        <State name="C"><Sound name="c"><Reset state="PointedState"/></Sound></State>
        <State name="B"><Sound name="skipped"/></State></SubObj>)");
    testing::internal::GetCapturedStderr();
    SoundSubObj* part = button->GetSoundPart();
    // Four state elements give three states, because the second "B" is skipped.
    ASSERT_EQ(part->GetStateCount(), 3u);
    auto state = [part](const char* name) { return static_cast<const StateSoundSubObj*>(part->FindState(name)); };
    // Neither element of "A" names a sound, so the state exists with no sound and no reset.
    EXPECT_EQ(state("A")->GetSound(), nullptr);
    EXPECT_EQ(state("A")->GetResetState(), nullptr);
    // The last named sound of a state wins, and its empty reset becomes "EnabledState".
    EXPECT_STREQ(state("B")->GetSound(), "second");
    EXPECT_STREQ(state("B")->GetResetState(), "EnabledState");
    EXPECT_STREQ(state("C")->GetResetState(), "PointedState");
    // Sounds are preloaded as they are read, so "first" is loaded although "second" replaces it.
    // The skipped state loads nothing.
    EXPECT_EQ(m_player.m_preloaded, (std::vector<std::string>{"first", "second", "c"}));

    TiXmlElement saved("SubObj");
    part->ReadProperties(&saved, true);
    // Read into a fresh part, so what is checked below can have come from the written XML alone.
    SoundSubObj reread("reread", button);
    reread.ReadProperties(&saved, false);
    ASSERT_EQ(reread.GetStateCount(), 3u);
    const auto* b = static_cast<const StateSoundSubObj*>(reread.FindState("B"));
    EXPECT_STREQ(b->GetSound(), "second");
    EXPECT_STREQ(b->GetResetState(), "EnabledState");
    EXPECT_EQ(static_cast<const StateSoundSubObj*>(reread.FindState("A"))->GetSound(), nullptr);
}

// A sound is disarmed when its state is set and armed again when the owner shows its reset state.
TEST_F(GuiButton, AStateSetTwicePlaysOnceUnlessItsResetIsTheOwnersStateAndNoPlayerStillDisarms)
{
    ButtonObj* button = MakeButton("button");
    ReadSounds(*button, R"(<SubObj><State name="Plain"><Sound name="plain"/></State>
        <State name="Self"><Sound name="self"><Reset state="EnabledState"/></Sound></State></SubObj>)");
    SoundSubObj* part = button->GetSoundPart();
    // Moves the owner away from "EnabledState", which would otherwise be the reset state on show
    // and let the second call below play too.
    button->SetState("OtherState");
    part->SetState("Plain");
    part->SetState("Plain");
    EXPECT_EQ(m_player.m_played, std::vector<std::string>{"plain"});
    button->SetState(BaseObj::ENABLED_STATE);  // the owner shows the reset state of both
    part->SetState("Self");
    part->SetState("Self");
    // "Self" plays twice because the owner shows its reset state all the while.
    EXPECT_EQ(m_player.m_played, (std::vector<std::string>{"plain", "self", "self"}));

    // Without a player nothing can be heard, but the state must still use up its one play.
    m_gui->m_soundPlayer = nullptr;
    button->SetState("OtherState");
    // Leaves the current state, so that setting "Plain" next is a real change.
    part->SetState(nullptr);
    part->SetState("Plain");  // armed again by "EnabledState" above; nothing plays but it is disarmed
    EXPECT_FALSE(static_cast<const StateSoundSubObj*>(part->FindState("Plain"))->m_armed);
    m_gui->m_soundPlayer = &m_player;
    part->SetState("Plain");
    // The count is still 3: with the player back, "Plain" stays silent because it was disarmed
    // while there was none.
    EXPECT_EQ(m_player.m_played.size(), 3u);
}

// A refused state gives null and leaves the part as it was.
TEST_F(GuiButton, AddStateSoundRefusesATakenNameAndAStateOfAnotherKind)
{
    ButtonObj* button = MakeButton("button");
    SoundSubObj* part = button->GetSoundPart();
    StateSoundSubObj* first = m_gui->AddStateSound(part, "A", nullptr);
    ASSERT_NE(first, nullptr);
    first->SetSound("boom");
    first->SetResetState("PointedState");
    EXPECT_EQ(m_gui->AddStateSound(part, "A", nullptr), nullptr);
    // Given a source of its own kind, the new state copies the sound and the reset state from it.
    StateSubObj* copy = part->CreateState("B", first);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(static_cast<StateSoundSubObj*>(copy)->GetSound(), "boom");
    EXPECT_STREQ(static_cast<StateSoundSubObj*>(copy)->GetResetState(), "PointedState");
    // States of a text part and of an image part, offered as sources to a sound part.
    StateTextSubObj text("T");
    StateImgSubObj image("I");
    EXPECT_EQ(part->CreateState("C", &text), nullptr);
    EXPECT_EQ(part->CreateState("D", &image), nullptr);
    // Only "A" and "B" count, so the refused calls added nothing.
    EXPECT_EQ(part->GetStateCount(), 2u);
}

// A prototype holds just what its XML lists. Parts that Create would add are left out, so a look
// can describe a button without any sound.
TEST_F(GuiButton, LookPrototypesOfTheWidgetTypesAreExactlyTheirElements)
{
    TiXmlDocument document;
    document.Parse(R"(<Look name="Kit">
        <Prototype type="ButtonObj" name="Bare"/>
        <Prototype type="ButtonObj" name="Sounding">
          <SubObj type="SoundSubObj" name="SoundSubObj__auto__"><State name="Push"><Sound name="click"/></State></SubObj>
        </Prototype>
        <Prototype type="CheckboxObj" name="Bare"/>
        <Prototype type="NoSuchObj" name="Unknown"/>
        <Prototype type="EditboxObj" name="Entry"/></Look>)");
    Look* look = m_gui->CreateLook("Kit");
    testing::internal::CaptureStderr();
    look->ReadPrototypes(document.RootElement());
    const std::string log = testing::internal::GetCapturedStderr();
    // An unknown type is logged by name and skipped, and the prototypes after it are still read.
    EXPECT_NE(log.find("NoSuchObj"), std::string::npos);
    BaseObj* bare = look->m_node->FindChild("Bare");
    ASSERT_NE(dynamic_cast<ButtonObj*>(bare), nullptr);
    // Names are shared by all types in a look, so the check box cannot take the name of the button
    // before it.
    EXPECT_EQ(dynamic_cast<CheckboxObj*>(bare), nullptr);  // the second "Bare" is skipped
    EXPECT_EQ(bare->GetSubObjs().Count(), 0u);
    // A button made by Create would have this part, as the first test shows.
    EXPECT_EQ(static_cast<ButtonObj*>(bare)->GetSoundPart(), nullptr);
    EXPECT_EQ(look->m_node->FindChild("Unknown"), nullptr);
    auto* sounding = dynamic_cast<ButtonObj*>(look->m_node->FindChild("Sounding"));
    ASSERT_NE(sounding, nullptr);
    ASSERT_NE(sounding->GetSoundPart(), nullptr);
    // The sound is preloaded when the prototype is read, before any button is cloned from it.
    EXPECT_EQ(m_player.m_preloaded, std::vector<std::string>{"click"});
    EXPECT_NE(look->m_node->FindChild("Entry"), nullptr);

    BaseObj* clone = m_gui->CreateFromLook("Kit", m_gui->GetRegistry(), "clone", Root(), "Sounding");
    ASSERT_NE(dynamic_cast<ButtonObj*>(clone), nullptr);
    ASSERT_NE(static_cast<ButtonObj*>(clone)->GetSoundPart(), nullptr);
    // The clone gets the prototype's sound part together with its one state.
    EXPECT_EQ(static_cast<ButtonObj*>(clone)->GetSoundPart()->GetStateCount(), 1u);
}
}
