// The label and widget methods of the GUI script classes, and the method tables of the ten classes.
#include "Script/CLuaBaseObj.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptArguments.h"
#include "Script/ScriptGuiSeams.h"
#include "Script/ScriptNumbers.h"

#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/CheckboxObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"

#include <cstring>

namespace
{
using namespace ScriptArguments;

// Must match the name under which buttons keep their background part. If it does not,
// ButtonImageRecord finds nothing and "SetImage" on buttons does nothing.
constexpr const char* BUTTON_IMAGE_PART = "ImgBG__auto__";
// Serves three purposes: the state used when a script names none, the highest state number a
// script may give, and the state that "SetImage" sets on image widgets.
constexpr std::uint32_t IMAGE_STATE = QelGui::StateImgSubObj::MIDDLE;




// Null without a Lua manager or when its services hold no GUI actor. Callers test the result and
// then leave the image as it is.
IScriptGuiActor* GuiActor()
{
    CLuaManager* manager = GetLuaManager();
    return manager != nullptr ? manager->GetServices().guiActor : nullptr;
}

// The first exact match of the names, in order; fallback for any other text.
std::int32_t MatchName(const char* text, const char* const* names, std::int32_t count, std::int32_t fallback)
{
    // The index found is the value itself, so each list must keep the order of the numbers it
    // stands for. The comparison is case-sensitive: "CENTER" in the horizontal list gives 2, while
    // "center" gives the fallback.
    for (std::int32_t i = 0; i < count; ++i)
    {
        if (std::strcmp(text, names[i]) == 0)
            return i;
    }
    return fallback;
}

// A state-image record of the button's background part: the part's current state, or its state of that name.
QelGui::StateImgSubObj* ButtonImageRecord(QelGui::BaseObj& button, const char* part)
{
    QelGui::SubObj* background = button.FindSubObj(BUTTON_IMAGE_PART);
    if (background == nullptr)
        return nullptr;
    // A null part means the state the button shows at this moment, so the outcome can depend on
    // when the script calls.
    QelGui::StateSubObj* record = part != nullptr ? background->FindState(part) : background->GetCurrentState();
    // The cast gives null both for a state that was not found and for one that is no image state,
    // so callers need only one test.
    return dynamic_cast<QelGui::StateImgSubObj*>(record);
}
}

namespace
{
// Casting a null object gives null, so this one test covers a wrapper without an object, a widget
// that is no label and a label without a text part.
QelGui::TextSubObj* TextPart(QelGui::BaseObj* object)
{
    auto* label = dynamic_cast<QelGui::LabelObj*>(object);
    return label != nullptr ? label->GetTextPart() : nullptr;
}
}

// Slot 1 holds the script object itself. MethodArguments counts without it, so one argument means
// that slot 2 is filled; all the methods here follow this numbering.
int CLuaBaseObj::LabelSetText(lua_State* state)
{
    auto* label = dynamic_cast<QelGui::LabelObj*>(m_object);
    if (label == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("bad argument for SetText (need a strings)\n");
        return 0;
    }
    label->SetText(lua_tostring(state, 2));
    return 0;
}

// A wrong call returns no value and logs nothing, unlike SetText.
int CLuaBaseObj::LabelGetText(lua_State* state)
{
    QelGui::TextSubObj* text = TextPart(m_object);
    if (text == nullptr || MethodArguments(state) != 0)
        return 0;
    lua_pushstring(state, text->GetText());
    return 1;
}

// Takes three colour numbers and an optional fourth for the top byte. A call with bad arguments is
// logged but still changes the text, to the opaque white set as the starting value.
int CLuaBaseObj::SetColor(lua_State* state)
{
    QelGui::TextSubObj* text = TextPart(m_object);
    if (text == nullptr)
        return 0;
    std::uint32_t colour = 0xFFFFFFFFu;
    const std::int32_t arguments = MethodArguments(state);
    // The flag is both the result and the loop's condition, so the loop is skipped for a wrong
    // count and ends at the first value that is no number.
    bool numbers = arguments == 3 || arguments == 4;
    for (int i = 0; numbers && i < arguments; ++i)
        numbers = lua_isnumber(state, 2 + i) != 0;
    if (numbers)
    {
        // Only the low eight bits are kept, so values outside 0 to 255 wrap around instead of
        // being limited: 300 becomes 44 and -1 becomes 255.
        auto byte = [state](int index)
        { return static_cast<std::uint32_t>(ScriptNumbers::ToTruncatedInteger(state, index)) & 0xFFu; };
        const std::uint32_t alpha = arguments == 4 ? byte(5) : 0xFFu;
        // The fourth argument ends up in the highest byte. For example (255, 128, 0) gives
        // 0xFFFF8000, and (255, 128, 0, 64) gives 0x40FF8000.
        colour = (alpha << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
    }
    else
    {
        LuaLog("bad argument for SetColor (need three or four number)");
    }
    text->SetCurrentColour(colour);
    // The object cannot be null here, because the text part was reached through it.
    m_object->InvalidateRedraw();
    return 0;
}

// Goes through the label and not its text part, so it applies to any object that is a LabelObj.
int CLuaBaseObj::SetFont(lua_State* state)
{
    auto* label = dynamic_cast<QelGui::LabelObj*>(m_object);
    if (label == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("bad argument for SetFont (need a FontName (strings)");
        return 0;
    }
    label->SetFont(lua_tostring(state, 2));
    return 0;
}

int CLuaBaseObj::SetHorizontalAlignment(lua_State* state)
{
    // Only a missing object or wrong arguments are logged. An object without a text part passes
    // this test, and the call then ends quietly below.
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("bad argument for SetHorizontalAlignment (need a strings)");
        return 0;
    }
    static const char* const NAMES[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFIED"};
    // The position in the list is the alignment number, from 0 for "LEFT" to 3 for "JUSTIFIED".
    // Unknown text falls back to 0.
    const std::int32_t value = MatchName(lua_tostring(state, 2), NAMES, 4, 0);
    QelGui::TextSubObj* text = TextPart(m_object);
    // Setting the value the text already has is skipped, so scripts may repeat the call freely.
    if (text != nullptr && text->GetHorizontalAlignment() != value)
        text->SetHorizontalAlignment(value);
    return 0;
}

int CLuaBaseObj::SetVerticalAlignment(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("bad argument for SetVerticalAlignment (need a strings)");
        return 0;
    }
    // This list needs its own order: "CENTER" is 1 here but 2 in the horizontal list, so the two
    // cannot be shared. Unknown text gives 0, "TOP".
    static const char* const NAMES[] = {"TOP", "CENTER", "BOTTOM"};
    const std::int32_t value = MatchName(lua_tostring(state, 2), NAMES, 3, 0);
    QelGui::TextSubObj* text = TextPart(m_object);
    if (text != nullptr && text->GetVerticalAlignment() != value)
        text->SetVerticalAlignment(value);
    return 0;
}

// Gives the height of the text part's text, not that of the widget. Without a text part the script
// receives no value.
int CLuaBaseObj::GetAbsHeightText(lua_State* state)
{
    QelGui::TextSubObj* text = TextPart(m_object);
    if (text == nullptr || MethodArguments(state) != 0)
        return 0;
    lua_pushnumber(state, text->GetTextHeight());
    return 1;
}

int CLuaBaseObj::GetAbsWidthText(lua_State* state)
{
    QelGui::TextSubObj* text = TextPart(m_object);
    if (text == nullptr || MethodArguments(state) != 0)
        return 0;
    lua_pushnumber(state, text->GetTextWidth());
    return 1;
}

// Arguments are ignored. The text part is only asked to fit, so do not count on new sizes within
// the same script call.
int CLuaBaseObj::FitToText(lua_State*)
{
    if (QelGui::TextSubObj* text = TextPart(m_object))
        text->RequestFitToText();
    return 0;
}

int CLuaBaseObj::SetWordWrap(lua_State* state)
{
    QelGui::TextSubObj* text = TextPart(m_object);
    // The type is tested strictly because lua_toboolean takes each value except nil and false as
    // true; a script passing 0 would otherwise switch wrapping on.
    if (text == nullptr || MethodArguments(state) != 1 || lua_type(state, 2) != LUA_TBOOLEAN)
        return 0;
    const bool value = lua_toboolean(state, 2) != 0;
    if (text->IsWordWrap() != value)
        text->SetWordWrap(value);
    return 0;
}

// Accepts several argument forms, told apart by count and by type. A call that fits none of them
// ends without a log line.
int CLuaBaseObj::ButtonSetImage(lua_State* state)
{
    // Tested first because ButtonImageRecord takes the object by reference.
    if (m_object == nullptr)
        return 0;
    // Three arguments are possible in both forms, and slot 4 decides: a number makes it (image,
    // part, state), a text makes it (part, imageset, image). lua_type is used because lua_isnumber
    // would also accept an image name made of digits.
    const std::int32_t arguments = MethodArguments(state);
    IScriptGuiActor* actor = GuiActor();
    // Image by name through the GUI actor: (image), (image, part), (image, part, state).
    if (arguments >= 1 && arguments <= 3 && AreTexts(state, 2, arguments < 3 ? arguments : 2) &&
        (arguments < 3 || lua_type(state, 4) == LUA_TNUMBER))
    {
        const char* image = lua_tostring(state, 2);
        // With the image name alone there is no part, so the record of the background's current
        // state is changed.
        QelGui::StateImgSubObj* record = ButtonImageRecord(*m_object, arguments >= 2 ? lua_tostring(state, 3) : nullptr);
        const std::int32_t location =
            arguments == 3 ? ScriptNumbers::ToTruncatedInteger(state, 4) : static_cast<std::int32_t>(IMAGE_STATE);
        // The number is checked while still signed, since a negative one would turn into a huge
        // index in the cast below. Both 0 and IMAGE_STATE are allowed.
        if (record == nullptr || location < 0 || location > static_cast<std::int32_t>(IMAGE_STATE))
            return 0;
        QelGui::ImgInfo* info = record->GetImgInfo(static_cast<std::uint32_t>(location));
        // Without a GUI actor or image entry the picture stays as it was; the redraw below is
        // requested all the same.
        if (info != nullptr && actor != nullptr)
            actor->SetImageRef(info, image);
        m_object->InvalidateRedraw();
        return 0;
    }
    // Image of an imageset: (part, imageset, image), (part, imageset, image, state).
    if ((arguments == 3 || arguments == 4) && AreTexts(state, 2, 3) &&
        (arguments == 4 ? lua_type(state, 5) == LUA_TNUMBER : true))
    {
        // In this form the part comes first and is always given, so the button's current state
        // plays no role.
        QelGui::StateImgSubObj* record = ButtonImageRecord(*m_object, lua_tostring(state, 2));
        const std::int32_t location =
            arguments == 4 ? ScriptNumbers::ToTruncatedInteger(state, 5) : static_cast<std::int32_t>(IMAGE_STATE);
        if (record == nullptr || location < 0 || location > static_cast<std::int32_t>(IMAGE_STATE))
            return 0;
        // Imageset and image are both known here, so the entry is set directly and no GUI actor is
        // needed.
        if (QelGui::ImgInfo* info = record->GetImgInfo(static_cast<std::uint32_t>(location)))
            info->SetImage(lua_tostring(state, 3), lua_tostring(state, 4));
        m_object->InvalidateRedraw();
    }
    return 0;
}

// Takes (image) or (imageset, image). The count is tested before AreTexts, so only one or two
// slots are ever examined.
int CLuaBaseObj::ImageSetImage(lua_State* state)
{
    auto* image = dynamic_cast<QelGui::ImageObj*>(m_object);
    const std::int32_t arguments = MethodArguments(state);
    if (image == nullptr || (arguments != 1 && arguments != 2) || !AreTexts(state, 2, arguments))
    {
        LuaLog("bad argument for SetImage(need nameof the new image (string)\n");
        return 0;
    }
    if (arguments == 1)
    {
        // With just an image name the GUI actor has to find the imageset. Without an actor the
        // call does nothing and logs nothing.
        if (IScriptGuiActor* actor = GuiActor())
            actor->SetImageFromImagesets(nullptr, image, lua_tostring(state, 2));
        return 0;
    }
    image->SetImage(lua_tostring(state, 2), lua_tostring(state, 3), IMAGE_STATE);
    return 0;
}

// Needs a real boolean; numbers and nil are logged and leave the checkbox unchanged.
int CLuaBaseObj::SetSelected(lua_State* state)
{
    auto* checkbox = dynamic_cast<QelGui::CheckboxObj*>(m_object);
    if (checkbox == nullptr || MethodArguments(state) != 1 || lua_type(state, 2) != LUA_TBOOLEAN)
    {
        LuaLog("bad argument for SetSelected(need boolean)");
        return 0;
    }
    checkbox->SetSelected(lua_toboolean(state, 2) != 0);
    return 0;
}

// A wrong call returns no value, which a script sees as nil and therefore as not selected in a
// condition.
int CLuaBaseObj::IsSelected(lua_State* state)
{
    auto* checkbox = dynamic_cast<QelGui::CheckboxObj*>(m_object);
    if (checkbox == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("an error as occured in IsSelected (no need argument)");
        return 0;
    }
    lua_pushboolean(state, checkbox->IsSelected());
    return 1;
}

// Registered as "SetText" for edit boxes in place of the label method, so that the text goes to
// the edit box itself.
int CLuaBaseObj::EditSetText(lua_State* state)
{
    auto* edit = dynamic_cast<QelGui::EditboxObj*>(m_object);
    if (edit == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("bad argument for SetText (need one strings)\n");
        return 0;
    }
    edit->SetText(lua_tostring(state, 2));
    return 0;
}

int CLuaBaseObj::EditGetText(lua_State* state)
{
    auto* edit = dynamic_cast<QelGui::EditboxObj*>(m_object);
    if (edit == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument for GetText (need no argument)");
        return 0;
    }
    // Reads the edit text of the box and not the label's text part that LabelGetText uses.
    lua_pushstring(state, edit->GetEditText());
    return 1;
}

// Only a real boolean switches the mode. Other values are logged and leave it as it was.
int CLuaBaseObj::SetPassword(lua_State* state)
{
    auto* edit = dynamic_cast<QelGui::EditboxObj*>(m_object);
    if (edit == nullptr || MethodArguments(state) != 1 || lua_type(state, 2) != LUA_TBOOLEAN)
    {
        LuaLog("bad argument for SetText (need one strings)\n");
        return 0;
    }
    edit->SetPassword(lua_toboolean(state, 2) != 0);
    return 0;
}

// Answers with the bar's stored value; a wrong object or an extra argument gives no value and no
// log line.
int CLuaBaseObj::GetProgress(lua_State* state)
{
    auto* bar = dynamic_cast<QelGui::ScrollbarObj*>(m_object);
    if (bar == nullptr || MethodArguments(state) != 0)
        return 0;
    lua_pushnumber(state, bar->m_progress);
    return 1;
}

int CLuaBaseObj::SetProgress(lua_State* state)
{
    auto* bar = dynamic_cast<QelGui::ScrollbarObj*>(m_object);
    if (bar == nullptr || MethodArguments(state) != 1 || !lua_isnumber(state, 2))
    {
        LuaLog("bad argument for SetProgress (need one number between 0 and 1 ");
        return 0;
    }
    // Converted before the range test, so a number a hair above 1, such as 1.00000001, rounds to 1
    // and is accepted.
    const auto value = static_cast<float>(lua_tonumber(state, 2));
    // Values outside 0 to 1 are dropped, not limited: 1.5 leaves the bar where it is, without a
    // log line. A value that is not a number fails both comparisons and is dropped as well.
    if (value >= 0.0f && value <= 1.0f)
        bar->SetProgress(nullptr, value);
    return 0;
}

int CLuaBaseObj::SetScrollDirection(lua_State* state)
{
    auto* bar = dynamic_cast<QelGui::ScrollbarObj*>(m_object);
    if (bar == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("bad argument for SetScrollDirection (need one string :  HORIZONTAL or VERTICAL)");
        return 0;
    }
    static const char* const NAMES[] = {"HORIZONTAL", "VERTICAL"};
    // The list index is passed on as the direction, so the order of the names must agree with the
    // numbers of ScrollbarObj. Any other text gives VERTICAL.
    bar->SetDirection(MatchName(lua_tostring(state, 2), NAMES, 2, QelGui::ScrollbarObj::VERTICAL));
    return 0;
}

int CLuaBaseObj::AddItem(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    // Has to stand before the next test, which would log this call as a bad argument.
    if (list != nullptr && MethodArguments(state) == 1 && IsText(state, 2))
        return 0;  // an item with a text is not made
    if (list == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument in AddItem (need a string)");
        return 0;
    }
    // The present count serves as the index, which places the new item at the end: a list of 3
    // items gets its new one at index 3. The script receives the item's object.
    return PushGuiObject(state, list->AddItem(static_cast<std::int32_t>(list->GetItemCount())));
}

int CLuaBaseObj::GetSelectedItem(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    if (list == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument or bad object in GetSelectedItem (no need argument !!! )");
        return 0;
    }
    // When the list has no item for its selected index, the script gets no value.
    QelGui::ItemListboxObj* item = list->GetItem(list->GetSelectedIndex());
    return item != nullptr ? PushGuiObject(state, item) : 0;
}

int CLuaBaseObj::GetItemFromIndex(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    if (list == nullptr || MethodArguments(state) != 1 || !lua_isnumber(state, 2))
    {
        LuaLog("In function GetItemFromIndex(), bad argument \n");
        return 0;
    }
    const std::int32_t index = ScriptNumbers::ToTruncatedInteger(state, 2);
    // Indices start at 0, unlike Lua's own tables: with 3 items, 0 to 2 are valid and 3 gives no
    // value. The negative test comes first so that the unsigned comparison is meaningful.
    if (index < 0 || static_cast<std::uint32_t>(index) >= list->GetItemCount())
        return 0;
    return PushGuiObject(state, list->GetItem(index));
}

// The count is also the first index that is not valid, so a script loops from 0 to the count minus
// 1.
int CLuaBaseObj::GetItemCount(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    if (list == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument or bad object in GetItemCount (no need argument !!! )");
        return 0;
    }
    lua_pushnumber(state, list->GetItemCount());
    return 1;
}

// Takes no arguments; one given by mistake is logged and the list keeps its items.
int CLuaBaseObj::Clear(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    if (list == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument or bad object in GetItemCount (no need argument !!! )");
        return 0;
    }
    list->Clear();
    return 0;
}

int CLuaBaseObj::GetSelectedItemIndex(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    // Stays -1 for a wrong object or wrong arguments. One number is returned in each case, so a
    // script can compare the result without testing for nil.
    std::int32_t index = -1;
    if (list == nullptr || MethodArguments(state) != 0)
        LuaLog("bad argument or bad object in GetItemCount (no need argument !!! )");
    else
        index = list->GetSelectedIndex();
    lua_pushnumber(state, index);
    return 1;
}

int CLuaBaseObj::RemoveItem(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    if (list == nullptr || MethodArguments(state) != 1 || !lua_isnumber(state, 2))
    {
        LuaLog("bad argument or bad object in RemoveItem (need index of object to remove !!! )");
        return 0;
    }
    const std::int32_t index = ScriptNumbers::ToTruncatedInteger(state, 2);
    // The same range as in GetItemFromIndex, but an index outside it is ignored silently.
    if (index >= 0 && static_cast<std::uint32_t>(index) < list->GetItemCount())
        list->RemoveItem(index);
    return 0;
}

int CLuaBaseObj::SetSelectedItemIndex(lua_State* state)
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_object);
    // A wrong call is ignored without a log line. No range is tested here, so the list receives
    // the index just as the script gave it.
    if (list != nullptr && MethodArguments(state) == 1 && lua_isnumber(state, 2))
        list->SetSelectedItemIndex(ScriptNumbers::ToTruncatedInteger(state, 2));
    return 0;
}

// Leads from a list entry to the widget inside it, which scripts need in order to change what the
// entry shows.
int CLuaBaseObj::GetItem(lua_State* state)
{
    auto* item = dynamic_cast<QelGui::ItemListboxObj*>(m_object);
    if (item == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument or bad object in GetSelectedItem (no need argument !!! )");
        return 0;
    }
    return PushGuiObject(state, item->GetContent());
}

// "BaseObj"'s 36 methods come first in every class; a later entry of the same name replaces an earlier one.
#define VARNHOLD_BASE_OBJ_METHODS(T)                                                                               \
    {"GetName", &T::GetName}, {"GetPath", &T::GetPath}, {"SetPosition", &T::SetPosition},                          \
        {"GetPosition", &T::GetPosition}, {"SetSize", &T::SetSize}, {"GetSize", &T::GetSize},                      \
        {"GetWorldRelSize", &T::GetWorldRelSize}, {"GetWorldAbsSize", &T::GetWorldAbsSize},                        \
        {"GetWorldRelPosition", &T::GetWorldRelPosition}, {"SetVisible", &T::SetVisible},                          \
        {"IsVisible", &T::IsVisible}, {"SetAlpha", &T::SetAlpha}, {"GetAlpha", &T::GetAlpha},                      \
        {"GetChild", &T::GetChild}, {"GetObj", &T::GetObj}, {"SetCallback", &T::SetCallback},                      \
        {"EasePosition", &T::EasePosition}, {"EaseSize", &T::EaseSize}, {"EaseRotation", &T::EaseRotation},        \
        {"EaseAlpha", &T::EaseAlpha}, {"IsEnabled", &T::IsEnabled}, {"SetEnabled", &T::SetEnabled},                \
        {"SetClippedByParent", &T::SetClippedByParent}, {"DestroyObj", &T::DestroyObj},                            \
        {"NeedRedraw", &T::NeedRedraw}, {"MoveFront", &T::MoveFront}, {"SetAlwaysOnTop", &T::SetAlwaysOnTop},      \
        {"IsPointed", &T::IsPointed}, {"SetFocus", &T::SetFocus}, {"SetInteractEnable", &T::SetInteractEnable},    \
        {"SetFocusable", &T::SetFocusable}, {"RemoveCallback", &T::RemoveCallback}, {"SetState", &T::SetState},    \
        {"SetTooltip", &T::SetTooltip}, {"KeepRatio", &T::KeepRatio}, {"MoveDown", &T::MoveDown}

// Shared by the label, button and edit box tables. It ends without a comma or a closing entry, so
// a table can add its own methods after it and must end with the null pair itself.
#define VARNHOLD_LABEL_METHODS(T)                                                                                  \
    {"SetText", &T::LabelSetText}, {"GetText", &T::LabelGetText}, {"SetColor", &T::SetColor},                      \
        {"SetFont", &T::SetFont}, {"SetHorizontalAlignment", &T::SetHorizontalAlignment},                          \
        {"SetVerticalAlignment", &T::SetVerticalAlignment}, {"GetAbsHeightText", &T::GetAbsHeightText},            \
        {"GetAbsWidthText", &T::GetAbsWidthText}, {"FitToText", &T::FitToText}, {"SetWordWrap", &T::SetWordWrap}

using LabelClass = CLuaGuiObject<GuiScriptClass::LabelObj>;
using ButtonClass = CLuaGuiObject<GuiScriptClass::ButtonObj>;
using ImageClass = CLuaGuiObject<GuiScriptClass::ImageObj>;
using CheckboxClass = CLuaGuiObject<GuiScriptClass::CheckboxObj>;
using ComboboxClass = CLuaGuiObject<GuiScriptClass::ComboboxObj>;
using EditboxClass = CLuaGuiObject<GuiScriptClass::EditboxObj>;
using ScrollbarClass = CLuaGuiObject<GuiScriptClass::ScrollbarObj>;
using ListboxClass = CLuaGuiObject<GuiScriptClass::ListboxObj>;
using ItemListboxClass = CLuaGuiObject<GuiScriptClass::ItemListboxObj>;
using BaseClass = CLuaGuiObject<GuiScriptClass::BaseObj>;

// Luna registers the class under this name. The specialised names and tables have to stand before
// PushNew and RegisterGuiObjectClasses, because C++ wants a specialisation declared before the
// first use that would instantiate the template.
template <>
const char LabelClass::className[] = "LabelObj";
// The null pair marks the end of the table for Luna, which gets no length. The same holds for each
// table below.
template <>
const LunaMethodEntry<LabelClass> LabelClass::methods[] = {
    VARNHOLD_BASE_OBJ_METHODS(LabelClass), VARNHOLD_LABEL_METHODS(LabelClass), {nullptr, nullptr}};

template <>
const char ButtonClass::className[] = "ButtonObj";
// Buttons take the label methods as well, so their caption is changed with the same calls as a
// label.
template <>
const LunaMethodEntry<ButtonClass> ButtonClass::methods[] = {VARNHOLD_BASE_OBJ_METHODS(ButtonClass),
                                                             VARNHOLD_LABEL_METHODS(ButtonClass),
                                                             {"SetImage", &ButtonClass::ButtonSetImage},
                                                             {nullptr, nullptr}};

template <>
const char ImageClass::className[] = "ImageObj";
// The script name "SetImage" leads to ImageSetImage here and to ButtonSetImage for buttons, and
// the two expect different arguments.
template <>
const LunaMethodEntry<ImageClass> ImageClass::methods[] = {
    VARNHOLD_BASE_OBJ_METHODS(ImageClass), {"SetImage", &ImageClass::ImageSetImage}, {nullptr, nullptr}};

template <>
const char CheckboxClass::className[] = "CheckboxObj";
// The label methods are left out, so a script cannot call "SetText" on a checkbox object.
template <>
const LunaMethodEntry<CheckboxClass> CheckboxClass::methods[] = {VARNHOLD_BASE_OBJ_METHODS(CheckboxClass),
                                                                 {"SetSelected", &CheckboxClass::SetSelected},
                                                                 {"IsSelected", &CheckboxClass::IsSelected},
                                                                 {nullptr, nullptr}};

template <>
const char ComboboxClass::className[] = "ComboboxObj";
// Has no methods beyond the common ones.
template <>
const LunaMethodEntry<ComboboxClass> ComboboxClass::methods[] = {VARNHOLD_BASE_OBJ_METHODS(ComboboxClass),
                                                                 {nullptr, nullptr}};

template <>
const char EditboxClass::className[] = "EditboxObj";
// "SetText" and "GetText" appear twice, first from the label macro and then for the edit box. The
// edit box versions must stay behind the macro, or scripts would reach the label's methods
// instead.
template <>
const LunaMethodEntry<EditboxClass> EditboxClass::methods[] = {
    VARNHOLD_BASE_OBJ_METHODS(EditboxClass),   VARNHOLD_LABEL_METHODS(EditboxClass),
    {"SetText", &EditboxClass::EditSetText},   {"GetText", &EditboxClass::EditGetText},
    {"SetPassword", &EditboxClass::SetPassword}, {nullptr, nullptr}};

template <>
const char ScrollbarClass::className[] = "ScrollbarObj";
template <>
const LunaMethodEntry<ScrollbarClass> ScrollbarClass::methods[] = {
    VARNHOLD_BASE_OBJ_METHODS(ScrollbarClass),
    {"GetProgress", &ScrollbarClass::GetProgress},
    {"SetProgress", &ScrollbarClass::SetProgress},
    {"SetScrollDirection", &ScrollbarClass::SetScrollDirection},
    {nullptr, nullptr}};

template <>
const char ListboxClass::className[] = "ListboxObj";
// Indices in these methods count from 0, and the items they hand out are separate script objects
// with their own class.
template <>
const LunaMethodEntry<ListboxClass> ListboxClass::methods[] = {
    VARNHOLD_BASE_OBJ_METHODS(ListboxClass),
    {"AddItem", &ListboxClass::AddItem},
    {"GetSelectedItem", &ListboxClass::GetSelectedItem},
    {"GetItemFromIndex", &ListboxClass::GetItemFromIndex},
    {"GetItemCount", &ListboxClass::GetItemCount},
    {"Clear", &ListboxClass::Clear},
    {"GetSelectedItemIndex", &ListboxClass::GetSelectedItemIndex},
    {"RemoveItem", &ListboxClass::RemoveItem},
    {"SetSelectedItemIndex", &ListboxClass::SetSelectedItemIndex},
    {nullptr, nullptr}};

template <>
const char ItemListboxClass::className[] = "ItemListboxObj";
template <>
const LunaMethodEntry<ItemListboxClass> ItemListboxClass::methods[] = {
    VARNHOLD_BASE_OBJ_METHODS(ItemListboxClass), {"GetItem", &ItemListboxClass::GetItem}, {nullptr, nullptr}};

template <>
const char BaseClass::className[] = "BaseObj";
// The plain class also serves objects for which no other class was chosen; see the end of
// PushGuiWrapper.
template <>
const LunaMethodEntry<BaseClass> BaseClass::methods[] = {VARNHOLD_BASE_OBJ_METHODS(BaseClass), {nullptr, nullptr}};

namespace
{
// A template because Luna keeps a separate class for each K. The wrapper is left on top of the
// stack and handed to Lua, so the returned pointer is only borrowed and must not be deleted.
template <GuiScriptClass K>
CLuaBaseObj* PushNew(lua_State* state, QelGui::BaseObj* object)
{
    auto* wrapper = new CLuaGuiObject<K>(object);
    Luna<CLuaGuiObject<K>>::push(state, wrapper, true);
    return wrapper;
}
}

CLuaBaseObj* PushGuiWrapper(lua_State* state, QelGui::BaseObj* object, GuiScriptClass scriptClass)
{
    // Turns a class known only at run time into the template argument PushNew needs. A new class
    // needs a case here, its name and method table above, and a line in RegisterGuiObjectClasses.
    // There is no default label, so the compiler can warn about a missing case.
    switch (scriptClass)
    {
    case GuiScriptClass::LabelObj: return PushNew<GuiScriptClass::LabelObj>(state, object);
    case GuiScriptClass::ButtonObj: return PushNew<GuiScriptClass::ButtonObj>(state, object);
    case GuiScriptClass::ImageObj: return PushNew<GuiScriptClass::ImageObj>(state, object);
    case GuiScriptClass::CheckboxObj: return PushNew<GuiScriptClass::CheckboxObj>(state, object);
    case GuiScriptClass::ComboboxObj: return PushNew<GuiScriptClass::ComboboxObj>(state, object);
    case GuiScriptClass::EditboxObj: return PushNew<GuiScriptClass::EditboxObj>(state, object);
    case GuiScriptClass::ScrollbarObj: return PushNew<GuiScriptClass::ScrollbarObj>(state, object);
    case GuiScriptClass::ListboxObj: return PushNew<GuiScriptClass::ListboxObj>(state, object);
    case GuiScriptClass::ItemListboxObj: return PushNew<GuiScriptClass::ItemListboxObj>(state, object);
    // Leaves the switch to share the return below with any value outside the enumeration, so a
    // wrapper is made in every case.
    case GuiScriptClass::BaseObj: break;
    }
    return PushNew<GuiScriptClass::BaseObj>(state, object);
}

// The script object's class is what counts here, not the type of the widget behind it. The result
// can be null if the wrapper holds no object.
QelGui::BaseObj* CheckListboxObj(lua_State* state, int index)
{
    return Luna<CLuaGuiObject<GuiScriptClass::ListboxObj>>::check(state, index)->GetObject();
}

// Has to run on a state before PushGuiWrapper is used there, since Luna's push needs the class to
// be registered.
void RegisterGuiObjectClasses(lua_State* state)
{
    Luna<LabelClass>::Register(state);
    Luna<ButtonClass>::Register(state);
    Luna<ImageClass>::Register(state);
    Luna<CheckboxClass>::Register(state);
    Luna<ComboboxClass>::Register(state);
    Luna<EditboxClass>::Register(state);
    Luna<ScrollbarClass>::Register(state);
    Luna<ListboxClass>::Register(state);
    Luna<ItemListboxClass>::Register(state);
    Luna<BaseClass>::Register(state);
}
