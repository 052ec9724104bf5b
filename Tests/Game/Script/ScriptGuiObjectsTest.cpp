// GUI objects as script objects: one table per live object, their methods, callbacks and their end.
#include "GuiScriptFixture.h"

#include "Script/CLuaBaseObj.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Input/Key.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Updaters/EaseValueUpdater.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/CheckboxObj.h"
#include "QelGui/Widgets/ComboboxObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"
#include "QelGui/Widgets/SliderObj.h"

#include <algorithm>

namespace
{
// Helpers that link a C++ widget to its script side. Expose gives the script a global for an
// object the test made, and Wrapper goes the other way, from an object to the C++ wrapper behind
// its table, so that a test can count callbacks.
class ScriptGuiObjects : public GuiScriptTest
{
protected:
    // The object's script object as a global.
    void Expose(const char* name, QelGui::BaseObj* object)
    {
        ASSERT_TRUE(RunProtected(m_lua->GetState(),
                                 [&](lua_State* state)
                                 {
                                     // The pushed table is taken off the stack again by
                                     // lua_setglobal, so the stack ends balanced.
                                     PushGuiObject(state, object);
                                     lua_setglobal(state, name);
                                 }));
    }
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    static std::size_t Count(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
    CLuaBaseObj* Wrapper(QelGui::BaseObj* object)
    {
        CLuaBaseObj* wrapper = nullptr;
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state)
                     {
                         PushGuiObject(state, object);
                         // Slot 0 of the object's table holds a userdata whose memory contains a
                         // pointer to the wrapper, hence the double indirection. Both the userdata
                         // and the table are popped afterwards.
                         lua_rawgeti(state, -1, 0);
                         wrapper = *static_cast<CLuaBaseObj**>(lua_touserdata(state, -1));
                         lua_pop(state, 2);
                     });
        return wrapper;
    }
};

struct ArgumentCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    const char* script;
    const char* expected;  // in the error line
};
// In the case with a dot, 'x' lands where the object itself belongs, which is why the message asks
// for a ButtonObj and not for a text. The last case checks the argument's number alone.
const ArgumentCase ARGUMENT_CASES[] = {
    {"SetPositionWithAUDimAndANumber", "o:SetPosition(UDim(0.5, 0), 10)", "(UDim expected, got number)"},
    {"AButtonMethodCalledWithADot", "b.SetText('x')", "(ButtonObj expected, got string)"},
    {"UVector2WithTwoNumbers", "UVector2(1, 2)", "(UDim expected, got number)"},
    {"FillMapListWithANumberForItsListBox", "FillMapList(5, 'CampaignMapList')", "(ListboxObj expected, got number)"},
    {"SetAreaCursorWithANumberForItsUnit", "SetAreaCursor(true, 1, 5)", "bad argument #3"},
};
// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ScriptGuiArguments : public ScriptGuiObjects, public testing::WithParamInterface<ArgumentCase>
{
};

// Each bad call is made twice, once in a plain script and once inside a callback. Both times it
// must raise one error naming its own line, and a valid call afterwards must still work.
TEST_P(ScriptGuiArguments, AnObjectArgumentOfTheWrongTypeRaisesAtTheScriptsLineAndTheNextCallWorks)
{
    QelGui::BaseObj* object = Make("o");
    Expose("o", object);
    Expose("b", Make<QelGui::ButtonObj>("b"));
    MarkLog();
    RunFailing((std::string("\n") + GetParam().script).c_str());
    const std::string log = NewLog();
    EXPECT_EQ(Count(log, ":2: bad argument"), 1u) << log;
    EXPECT_NE(log.find(GetParam().expected), std::string::npos) << log;
    Run("name = o:GetName()");
    EXPECT_EQ(String("name"), "o");

    // The same call in a callback: its line follows the callback's prefix.
    Run((std::string("o:SetCallback('PointerEnteredEvent', function()\n") + GetParam().script + "\nend)").c_str());
    MarkLog();
    QelGui::PointerEventArgs args;
    object->FireEvent(QelGui::BaseObj::POINTER_ENTERED_EVENT, args);
    const std::string callbackLog = NewLog();
    // rfind with position 0 can match just at the start, so this means "begins with".
    EXPECT_EQ(callbackLog.rfind("Event callback error: ", 0), 0u) << callbackLog;
    EXPECT_EQ(Count(callbackLog, ":2: bad argument"), 1u) << callbackLog;
    EXPECT_NE(callbackLog.find(GetParam().expected), std::string::npos) << callbackLog;
    Run("name = b:GetName()");
    EXPECT_EQ(String("name"), "b");
}
INSTANTIATE_TEST_SUITE_P(ScriptGuiObjects, ScriptGuiArguments, testing::ValuesIn(ARGUMENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The same object reached twice, once from its creation and once through FindChild, must give one
// table; rawequal leaves any __eq metamethod out of the comparison. A field set by the script is
// therefore still there on the second way in.
TEST_F(ScriptGuiObjects, ALiveObjectIsOneTableThatKeepsItsFieldsAndEachTypeGetsItsClass)
{
    Expose("a", Make("panel"));
    Run("a.mark = 7");
    Expose("b", Root()->FindChild("panel"));
    Run("same = rawequal(a, b); mark = b.mark");
    EXPECT_TRUE(Bool("same"));
    EXPECT_EQ(Number("mark"), 7.0);

    Expose("check", Make<QelGui::CheckboxObj>("check"));
    Expose("slider", Make<QelGui::SliderObj>("slider"));
    Expose("combo", Make<QelGui::ComboboxObj>("combo"));
    // Methods are looked up without calling them, to see which class a type was given. A checkbox
    // has SetSelected but no SetText, a combobox has SetVisible but no SetText, and a slider
    // presents itself as plain BaseObj.
    Run("checkClass = tostring(check); checkLabel = check.SetText == nil; checkSelect = check.SetSelected ~= nil\n"
        "sliderClass = tostring(slider)\n"
        "comboVisible = combo.SetVisible ~= nil; comboText = combo.SetText == nil");
    EXPECT_EQ(String("checkClass"), "CheckboxObj");
    EXPECT_TRUE(Bool("checkLabel"));
    EXPECT_TRUE(Bool("checkSelect"));
    EXPECT_EQ(String("sliderClass"), "BaseObj");
    EXPECT_TRUE(Bool("comboVisible"));
    EXPECT_TRUE(Bool("comboText"));
}

// The script table outlives its object. Its getters then answer with an empty name or 0, while
// IsVisible returns no value and is the one call here that writes to the log.
TEST_F(ScriptGuiObjects, ADestroyedObjectAnswersEmptyValuesAndItsPathGivesANewTable)
{
    QelGui::BaseObj* menu = Make("Menu");
    Expose("o", Make("Play", menu));
    Run("path = o:GetPath()");
    EXPECT_EQ(String("path"), "Menu/Play");
    MarkLog();
    Run("o:DestroyObj()\n"
        "name = o:GetName(); alpha = o:GetAlpha(); pointed = o:IsPointed(); visible = select('#', o:IsVisible())");
    EXPECT_EQ(Root()->FindByPath("Menu/Play"), nullptr);
    EXPECT_EQ(String("name"), "");
    EXPECT_EQ(Number("alpha"), 0.0);
    EXPECT_EQ(Number("pointed"), 0.0);
    EXPECT_EQ(Number("visible"), 0.0);
    EXPECT_EQ(NewLog(), "bad argument for IsVisible\n");
    // An object of the same name under the same parent has the same path, but it must not inherit
    // the table of the destroyed one, which "o" still holds.
    Expose("again", Make("Play", menu));
    Run("fresh = not rawequal(o, again) and again:GetName() == 'Play'");
    EXPECT_TRUE(Bool("fresh"));
}

TEST_F(ScriptGuiObjects, CallbacksAreAttachedByEventAndRemovedByNameOrAll)
{
    QelGui::BaseObj* object = Make("o");
    Expose("o", object);
    MarkLog();
    // Two calls with wrong arguments, a table in place of the function and a number after it,
    // attach nothing and log nothing.
    Run("o:SetCallback('ClickedEvent', {})\n"
        "o:SetCallback('ClickedEvent', function() end, 3)");
    CLuaBaseObj* wrapper = Wrapper(object);
    EXPECT_EQ(wrapper->GetCallbackCount(), 0u);
    EXPECT_EQ(NewLog(), "");
    // The callbacks add 1, 10 and 100, so the sum tells which of them ran. Two callbacks on the
    // same event are both kept, hence a count of 3.
    Run("hits = 0\n"
        "o:SetCallback('ButtonReleasedEvent', function() hits = hits + 1 end)\n"
        "o:SetCallback('ButtonReleasedEvent', function() hits = hits + 10 end)\n"
        "o:SetCallback('PointerEnteredEvent', function() hits = hits + 100 end)");
    EXPECT_EQ(wrapper->GetCallbackCount(), 3u);
    Run("o:RemoveCallback('ButtonReleasedEvent')");
    EXPECT_EQ(wrapper->GetCallbackCount(), 1u);
    QelGui::PointerEventArgs args;
    // The released event is fired as well, to show that its two callbacks are gone: the sum
    // becomes 100, not 111.
    object->FireEvent(QelGui::BaseObj::BUTTON_RELEASED_EVENT, args);
    object->FireEvent(QelGui::BaseObj::POINTER_ENTERED_EVENT, args);
    EXPECT_EQ(Number("hits"), 100.0);
    // Without a name the call removes what is left, so firing the event again keeps the sum at
    // 100.
    Run("o:RemoveCallback()");
    object->FireEvent(QelGui::BaseObj::POINTER_ENTERED_EVENT, args);
    EXPECT_EQ(Number("hits"), 100.0);
    EXPECT_EQ(wrapper->GetCallbackCount(), 0u);
}

// The wrapper counts up to 64 callbacks and puts further ones in an overflow. 13 event names with
// 5 callbacks each make 65, so the one left over is the fifth callback of Event13.
TEST_F(ScriptGuiObjects, TheSixtyFifthCallbackFiresSurvivesRemoveCallbackAndGoesWithTheWrapper)
{
    QelGui::BaseObj* object = Make("o");
    Expose("o", object);
    Run("hits = 0\n"
        "for name = 1, 13 do for n = 1, 5 do\n"
        "  o:SetCallback('Event' .. name, function() hits = hits + 1 end)\n"
        "end end");
    CLuaBaseObj* wrapper = Wrapper(object);
    EXPECT_EQ(wrapper->GetCallbackCount(), 64u);
    EXPECT_EQ(wrapper->GetOverflowCount(), 1u);
    // RemoveCallback empties the 64 counted places but not the overflow, so firing Event13
    // afterwards runs one function instead of five.
    Run("o:RemoveCallback()");
    QelGui::EventArgs args;
    object->FireEvent("Event13", args);
    EXPECT_EQ(Number("hits"), 1.0);
    // The wrapper's end detaches and frees the last record too (LeakSanitizer).
    m_lua->Release();
    // The object is still alive after scripting ends; a false result means no handler is left on
    // it.
    EXPECT_FALSE(object->FireEvent("Event13", args));
}

TEST_F(ScriptGuiObjects, PlacementEaseAndRatioMethodsReachTheObject)
{
    QelGui::BaseObj* object = Make("o");
    Expose("o", object);
    MarkLog();
    Run("o:SetPosition(UDim(0.5, 0), 10, 0, 0)");
    // A mix of one UDim and three numbers fits neither form. The message ends without a line
    // break, and the comparison is exact.
    EXPECT_EQ(NewLog(), "bad argument for SetPosition(need two UDim or four number)");
    Run("o:SetPosition(0.5, 0, 0.5, 0); o:SetSize(UDim(0.25, 4), UDim(0, 8))\n"
        "xs, xo, ys, yo = o:GetPosition()");
    // Four numbers are read as scale and offset for x, then scale and offset for y.
    EXPECT_EQ(object->m_position, (QelGui::UDim2{0.5f, 0.0f, 0.5f, 0.0f}));
    EXPECT_EQ(object->m_size, (QelGui::UDim2{0.25f, 4.0f, 0.0f, 8.0f}));
    EXPECT_EQ(Number("ys"), 0.5);

    // The target angle is not reduced to one turn, so 370 stays 370, but it is kept in 16 bits:
    // 65546 - 65536 = 10.
    Run("o:EaseRotation(370, 1, 0)");
    EXPECT_EQ(object->GetRotationEase().GetTarget(), 370);
    Run("o:EaseRotation(65546, 1, 0)");
    EXPECT_EQ(object->GetRotationEase().GetTarget(), 10);

    object->SetClippedByParent(false);
    Run("o:SetClippedByParent(true)");
    EXPECT_FALSE(object->m_clippedByParent);

    Run("o:KeepRatio(1.5, 1, 1)");
    EXPECT_TRUE(object->m_keepRatio);
    EXPECT_EQ(object->m_ratio, 1.5f);
    EXPECT_EQ(object->m_anchor, 1);
    EXPECT_EQ(object->m_axis, 1);
    // The first call uses 1 for both anchor and axis and could not reveal a swap; 2 and 0 can.
    Run("o:KeepRatio(1.5, 2, 0)");
    EXPECT_EQ(object->m_anchor, 2);
    EXPECT_EQ(object->m_axis, 0);
}

// Three callbacks share one event and the middle one raises. The first must have run once, the
// third must still run, and the error must be in the log.
TEST_F(ScriptGuiObjects, AClickRunsTheCallbackOnceAndErrorsAreLoggedWithoutStoppingTheOthers)
{
    auto* button = Make<QelGui::ButtonObj>("button");
    button->SetPosition({0.0f, 100.0f, 0.0f, 100.0f}, 0);
    button->SetSize({0.0f, 100.0f, 0.0f, 40.0f}, 0);
    Expose("b", button);
    Run("calls = {}\n"
        "b:SetCallback('ClickedEvent', function(c) calls[#calls + 1] = c end)\n"
        "b:SetCallback('ClickedEvent', function() error('broken') end)\n"
        "b:SetCallback('ClickedEvent', function() after = true end)");
    MarkLog();
    // The button covers x from 100 to 200 and y from 100 to 140, so this point is inside it.
    m_controller->OnMove(150, 120);
    Frame();
    m_actor.m_pointer->Press(QelGui::KeyClick, 0, 0);
    m_actor.m_pointer->Release(QelGui::KeyClick);
    // The table's contents are copied to globals because the readers cannot look into a table.
    Run("count = #calls; first = calls[1]");
    EXPECT_EQ(Number("count"), 1.0);
    EXPECT_EQ(Number("first"), 0.0);
    EXPECT_TRUE(Bool("after"));
    const std::string log = NewLog();
    EXPECT_EQ(log.rfind("Event callback error: ", 0), 0u) << log;
    EXPECT_NE(log.find("broken \n"), std::string::npos) << log;
}

// The callback destroys the page that contains its own button, yet must be able to use the button
// until it returns.
TEST_F(ScriptGuiObjects, ACallbackThatDestroysItsOwnPageRunsToItsEnd)
{
    QelGui::BaseObj* page = Make("page");
    auto* button = Make<QelGui::ButtonObj>("button", page);
    Expose("page", page);
    Expose("b", button);
    Run("b:SetCallback('ButtonReleasedEvent', function() page:DestroyObj(); finished = b:GetName() end)");
    QelGui::PointerEventArgs args;
    {
        // The inner block ends the busy scope before the checks. During the callback the button
        // still answers with its name; after the scope the page is gone, and its button answers
        // with an empty name.
        QelGui::GuiSystem::BusyScope busy(m_gui);
        button->FireEvent(QelGui::BaseObj::BUTTON_RELEASED_EVENT, args);
    }
    EXPECT_EQ(Root()->FindChild("page"), nullptr);
    EXPECT_EQ(String("finished"), "button");
    Run("gone = b:GetName()");
    EXPECT_EQ(String("gone"), "");
}

// Widgets can outlive the script manager, so its release must empty the object map and take its
// handlers off the widgets. Otherwise a later event would call into a closed script state.
TEST_F(ScriptGuiObjects, ReleasingScriptingDetachesEveryHandleFromTheObjectsThatLiveOn)
{
    auto* button = Make<QelGui::ButtonObj>("button");
    Expose("b", button);
    Run("b:SetCallback('ButtonReleasedEvent', function() fired = true end)");
    EXPECT_EQ(GuiObjectScriptMap().size(), 1u);
    m_lua->Release();
    EXPECT_TRUE(GuiObjectScriptMap().empty());
    QelGui::PointerEventArgs args;
    EXPECT_FALSE(button->FireEvent(QelGui::BaseObj::BUTTON_RELEASED_EVENT, args));
    // The delete event is tried too, because destroying the button below must not reach a script
    // handler.
    EXPECT_FALSE(button->FireEvent(QelGui::BaseObj::DELETE_EVENT, args));
    m_gui->DestroyObject(button);
}

TEST_F(ScriptGuiObjects, WidgetMethodsReachTheirWidgets)
{
    auto* button = Make<QelGui::ButtonObj>("button");
    // SetImage needs a place to put its image, so the background part gets a "Normal" state with
    // an empty middle image, made both default and current.
    QelGui::SubObj* background = button->FindSubObj("ImgBG__auto__");
    ASSERT_NE(background, nullptr);
    auto* record = static_cast<QelGui::StateImgSubObj*>(background->CreateState("Normal", nullptr));
    ASSERT_NE(record, nullptr);
    record->SetImgInfo(QelGui::StateImgSubObj::MIDDLE, QelGui::ImgInfo());
    background->SetDefaultState("Normal");
    background->SetState("Normal");
    auto* edit = Make<QelGui::EditboxObj>("edit");
    edit->SetText("typed");
    auto* bar = Make<QelGui::ScrollbarObj>("bar");
    auto* list = Make<QelGui::ListboxObj>("list");
    Expose("b", button);
    Expose("e", edit);
    Expose("s", bar);
    Expose("l", list);
    MarkLog();
    // Values that do not fit are passed over without a log line: 'center' leaves the text LEFT,
    // 1.5 leaves the progress at 0.25, 'DIAGONAL' leaves the bar VERTICAL, and a plain text is not
    // added to the list.
    Run("b:SetImage('icon'); b:SetText('ok'); b:SetHorizontalAlignment('center')\n"
        "text = e:GetText()\n"
        "s:SetProgress(0.25); s:SetProgress(1.5); s:SetScrollDirection('DIAGONAL'); progress = s:GetProgress()\n"
        "added = select('#', l:AddItem('text')); none = l:GetSelectedItemIndex()\n"
        "selected = select('#', l:GetSelectedItem())");
    ASSERT_EQ(m_actor.m_references.size(), 1u);
    // The image request must point at the very ImgInfo stored in the state, not at a copy;
    // otherwise the loaded image would not reach the button.
    EXPECT_EQ(m_actor.m_references[0], record->GetImgInfo(QelGui::StateImgSubObj::MIDDLE));
    EXPECT_EQ(m_actor.m_images[0], "icon");
    EXPECT_STREQ(button->GetText(), "ok");
    EXPECT_EQ(button->GetTextPart()->GetHorizontalAlignment(), QelGui::TextSubObj::LEFT);
    EXPECT_EQ(String("text"), "typed");
    EXPECT_EQ(Number("progress"), 0.25);
    EXPECT_EQ(bar->GetDirection(), QelGui::ScrollbarObj::VERTICAL);
    EXPECT_EQ(Number("added"), 0.0);
    EXPECT_EQ(list->GetItemCount(), 0u);
    // With nothing selected the index is -1, and GetSelectedItem returns no value instead of nil.
    EXPECT_EQ(Number("none"), -1.0);
    EXPECT_EQ(Number("selected"), 0.0);
    EXPECT_EQ(NewLog(), "");
    // A wrong type or a surplus argument is logged without raising an error, so the second call
    // still runs. Neither message ends with a line break, so they follow each other directly.
    Run("s:SetProgress('x'); e:GetText(1)");
    EXPECT_EQ(NewLog(), "bad argument for SetProgress (need one number between 0 and 1 "
                        "bad argument for GetText (need no argument)");
}

// The colour is packed as alpha, red, green, blue from the highest byte down. Three arguments mean
// full alpha, so 255, 128, 0 gives FF FF 80 00; a fourth is the alpha, so 1, 2, 3, 4 gives 04 01
// 02 03.
TEST_F(ScriptGuiObjects, SetColorPacksItsBytesAndBadArgumentsGiveOpaqueWhite)
{
    auto* label = Make<QelGui::LabelObj>("label");
    Expose("t", label);
    struct Case
    {
        const char* script;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"t:SetColor(255, 128, 0)", 0xFFFF8000u},
        {"t:SetColor(1, 2, 3, 4)", 0x04010203u},
        {"t:SetColor(1, 2)", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        // The colour is cleared before each case, so a call that did nothing could not pass on the
        // value of the case before it.
        label->GetTextPart()->SetCurrentColour(0);
        Run(c.script);
        EXPECT_EQ(label->GetTextPart()->GetCurrentColour(), c.colour) << c.script;
    }
}

// X() gives the script a copy, so changing its scale to 9 leaves the vector at 0.5. Three numbers
// fit neither form: the call logs a message and still returns a vector, whose x scale is 0.
TEST_F(ScriptGuiObjects, UVector2IsMadeFromTwoUDimsOrFourNumbers)
{
    MarkLog();
    Run("a = UVector2(UDim(0.5, 0), UDim(0, 10)); b = UVector2(0.5, 0, 0, 10)\n"
        "axs = a:Xs(); ayo = a:Yo(); bxs = b:Xs(); byo = b:Yo()\n"
        "x = a:X(); x:SetScale(9); unchanged = a:Xs()\n"
        "c = UVector2(1, 2, 3); cxs = c:Xs()");
    EXPECT_EQ(Number("axs"), 0.5);
    EXPECT_EQ(Number("ayo"), 10.0);
    EXPECT_EQ(Number("bxs"), 0.5);
    EXPECT_EQ(Number("byo"), 10.0);
    EXPECT_EQ(Number("unchanged"), 0.5);
    EXPECT_EQ(Number("cxs"), 0.0);
    EXPECT_EQ(NewLog(), "bad argument for Vector2 (need two UDim) ");
}
}
