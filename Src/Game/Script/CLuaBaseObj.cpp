/*
 * Lets Lua scripts read, change and listen to objects of the GUI. PushGuiObject keeps one wrapper
 * per live GUI object: a map leads from the object to an entry with the wrapper's registry
 * reference and a handle on the object's delete event. When that event fires, OnGuiObjectDeleted
 * frees the entry, leaves a null value under the key and clears the wrapper's pointer, so a script
 * may go on holding the wrapper. Script functions are subscribed through SetCallback, whose
 * records the wrapper owns and detaches on removal or destruction. ReleaseGuiObjectScripts empties
 * the map.
 */
#include "Script/CLuaBaseObj.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptArguments.h"
#include "Script/ScriptGuiSeams.h"
#include "Script/ScriptNumbers.h"
#include "Script/ScriptUDim.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Updaters/EaseFunction.h"

#include <cstring>

namespace
{
using namespace ScriptArguments;


// A string or a number, read as text (a number turns into its text in place).



float Float(lua_State* state, int index)
{
    // lua_tonumber gives 0 for a value that is no number, so callers check the type before they
    // read.
    return static_cast<float>(lua_tonumber(state, index));
}

QelGui::UDim2 ToUDim2(const UDim& x, const UDim& y)
{
    return {x.scale, x.offset, y.scale, y.offset};
}

// The order matches the four-number form of SetPosition and SetSize, so a read value can be passed
// straight back.
int PushUDim2(lua_State* state, const QelGui::UDim2& value)
{
    lua_pushnumber(state, value.xScale);
    lua_pushnumber(state, value.xOffset);
    lua_pushnumber(state, value.yScale);
    lua_pushnumber(state, value.yOffset);
    return 4;
}

bool IsRoot(const QelGui::BaseObj* object)
{
    const QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return false;
    for (std::uint32_t i = 0; i < QelGui::ObjectRegistry::ROOT_COUNT; ++i)
    {
        if (gui->GetRegistry()->GetRoot(i) == object)
            return true;
    }
    return false;
}

// Takes the handle out of the object's event of that name (the first equal entry).
void Unsubscribe(QelGui::BaseObj& object, const char* eventName, QelGui::EventCallbackHandle& handle)
{
    if (QelGui::BaseObj::Callbacks* callbacks = object.FindEvent(eventName))
        callbacks->Remove(handle.Get());
}

// The script class of a GUI type name; every other type is "BaseObj".
GuiScriptClass ClassOfType(const char* type)
{
    struct Entry
    {
        const char* type;
        GuiScriptClass scriptClass;
    };
    static const Entry ENTRIES[] = {
        {"LabelObj", GuiScriptClass::LabelObj},       {"ButtonObj", GuiScriptClass::ButtonObj},
        {"ImageObj", GuiScriptClass::ImageObj},       {"CheckboxObj", GuiScriptClass::CheckboxObj},
        {"ComboboxObj", GuiScriptClass::ComboboxObj}, {"EditboxObj", GuiScriptClass::EditboxObj},
        {"ScrollbarObj", GuiScriptClass::ScrollbarObj}, {"ListboxObj", GuiScriptClass::ListboxObj},
        {"ItemListboxObj", GuiScriptClass::ItemListboxObj},
    };
    for (const Entry& entry : ENTRIES)
    {
        if (std::strcmp(entry.type, type) == 0)
            return entry.scriptClass;
    }
    return GuiScriptClass::BaseObj;
}

// The script state the registry's references belong to: the manager's.
lua_State* ManagerState()
{
    CLuaManager* manager = GetLuaManager();
    return manager != nullptr ? manager->GetState() : nullptr;
}
}

// The map owns its entries through raw pointers, freed in OnGuiObjectDeleted or
// ReleaseGuiObjectScripts. A null value marks a key whose object is gone, and such a key must not
// be followed.
std::map<const QelGui::BaseObj*, GuiObjectScriptEntry*>& GuiObjectScriptMap()
{
    static std::map<const QelGui::BaseObj*, GuiObjectScriptEntry*> map;
    return map;
}

// Returns the number of values pushed. Asking twice for the same live object gives the same
// wrapper, so scripts can compare two results.
int PushGuiObject(lua_State* state, QelGui::BaseObj* object)
{
    if (state == nullptr)
        return 0;
    // An object on its way out gets nil rather than a new wrapper tied to its delete event.
    if (object == nullptr || object->IsGoing())
    {
        lua_pushnil(state);
        return 1;
    }
    auto& map = GuiObjectScriptMap();
    const auto found = map.find(object);
    // A null value can be met when a new object sits at the address of a deleted one; a fresh
    // entry then replaces it.
    if (found != map.end() && found->second != nullptr)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, found->second->reference);
        return 1;
    }
    CLuaBaseObj* wrapper = PushGuiWrapper(state, object, ClassOfType(object->GetType()));
    auto entry = std::make_unique<GuiObjectScriptEntry>();
    // luaL_ref pops the wrapper and keeps it from being collected. The delete functor below holds
    // a bare pointer to it, so this reference must last as long as the subscription.
    entry->reference = luaL_ref(state, LUA_REGISTRYINDEX);
    entry->deleteHandle = std::make_unique<QelGui::EventCallbackHandle>(
        new QelGui::EventCallbackFunctorMember<CLuaBaseObj>(&CLuaBaseObj::OnGuiObjectDeleted, wrapper));
    object->SubscribeEvent(QelGui::BaseObj::DELETE_EVENT, entry->deleteHandle->Get());
    const std::int32_t reference = entry->reference;
    map[object] = entry.release();
    // The wrapper left the stack when the reference was made, so it is pushed again for the
    // caller.
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    return 1;
}

// Has to run while the remaining objects are alive, because their delete events are reached
// through the keys. With a null state the references are skipped, and handles and entries are
// freed all the same.
void ReleaseGuiObjectScripts(lua_State* state)
{
    auto& map = GuiObjectScriptMap();
    for (auto& [object, entry] : map)
    {
        if (entry == nullptr)
            continue;
        if (state != nullptr)
            luaL_unref(state, LUA_REGISTRYINDEX, entry->reference);
        if (entry->deleteHandle != nullptr)
        {
            // The key is the live object: a deleted one left a null value.
            Unsubscribe(*const_cast<QelGui::BaseObj*>(object), QelGui::BaseObj::DELETE_EVENT, *entry->deleteHandle);
            entry->deleteHandle->Clear();
        }
        delete entry;
    }
    map.clear();
}

// Both pointers start equal. m_object turns null once the object is gone or destroyed by script,
// while m_key keeps the address for the map lookup in OnGuiObjectDeleted.
CLuaBaseObj::CLuaBaseObj(QelGui::BaseObj* object) : m_object(object), m_key(object)
{
}

// A collected wrapper gives back its callback records here; if the object is gone, DetachRecord
// just frees them.
CLuaBaseObj::~CLuaBaseObj()
{
    RemoveAllCallbacks();
}

// Runs inside the delete handle's own call: the handle is deleted here, and nothing of the functor is used after.
bool CLuaBaseObj::OnGuiObjectDeleted(QelGui::EventArgs&)
{
    auto& map = GuiObjectScriptMap();
    const auto found = map.find(m_key);
    if (found != map.end() && found->second != nullptr)
    {
        GuiObjectScriptEntry* entry = found->second;
        // The value is nulled before anything is released, so the map does not show an entry that
        // is being freed.
        found->second = nullptr;
        if (lua_State* state = ManagerState())
            luaL_unref(state, LUA_REGISTRYINDEX, entry->reference);
        // The object lives until its "DeleteEvent" has run, even when DestroyObj forgot it already.
        Unsubscribe(*const_cast<QelGui::BaseObj*>(m_key), QelGui::BaseObj::DELETE_EVENT, *entry->deleteHandle);
        entry->deleteHandle->Clear();
        delete entry;
    }
    // A script may still hold the wrapper; from here on its methods take their branch for a
    // missing object.
    m_object = nullptr;
    return true;
}

// With lookup set, the handle leaves the object's event list before it is cleared, because the
// search goes by the functor it still holds. With m_object null there is no list to search.
void CLuaBaseObj::DetachRecord(GuiScriptCallback* record, bool lookup)
{
    if (record == nullptr)
        return;
    if (lookup && m_object != nullptr && record->handle != nullptr)
        Unsubscribe(*m_object, record->eventName, *record->handle);
    if (record->handle != nullptr)
        record->handle->Clear();
    delete record;
}

void CLuaBaseObj::RemoveAllCallbacks()
{
    while (m_callbacks.Count() > 0)
        DetachRecord(m_callbacks.RemoveAt(m_callbacks.Count() - 1), true);
    for (GuiScriptCallback* record : m_overflow)
        DetachRecord(record, true);
    m_overflow.clear();
}

int CLuaBaseObj::GetName(lua_State* state)
{
    lua_pushstring(state, m_object != nullptr ? m_object->GetName() : "");
    return 1;
}

// Drops the first part of the full path: "Root/Panel/Ok" gives "Panel/Ok". A path without slash,
// or a wrapper without object, gives an empty string.
int CLuaBaseObj::GetPath(lua_State* state)
{
    const char* path = "";
    if (m_object != nullptr)
    {
        const char* slash = std::strchr(m_object->GetFullPath(), '/');
        path = slash != nullptr ? slash + 1 : "";
    }
    lua_pushstring(state, path);
    return 1;
}

// Shared by SetPosition and SetSize; the argument count picks the form. Arguments are read before
// the object is checked, so a wrong UDim raises even when the object is gone.
int CLuaBaseObj::SetPlacement(lua_State* state, bool size)
{
    const char* line = size ? "bad argument for SetSize(need two UDim or four number)"
                            : "bad argument for SetPosition(need two UDim or four number)";
    QelGui::UDim2 value;
    if (MethodArguments(state) == 2)
    {
        // Two arguments are always two UDims: anything else raises at that argument.
        const UDim x = *CheckUDim(state, 2);
        const UDim y = *CheckUDim(state, 3);
        value = ToUDim2(x, y);
    }
    else if (MethodArguments(state) == 4 && AreNumbers(state, 2, 4))
    {
        value = {Float(state, 2), Float(state, 3), Float(state, 4), Float(state, 5)};
    }
    else
    {
        LuaLog("%s", line);
        return 0;
    }
    if (m_object == nullptr)
    {
        LuaLog("%s", line);
        return 0;
    }
    if (size)
        m_object->SetSize(value, 0);
    else
        m_object->SetPosition(value, 0);
    return 0;
}

int CLuaBaseObj::SetPosition(lua_State* state)
{
    return SetPlacement(state, false);
}

// Returns the stored scales and offsets, not a place on the screen; GetWorldRelPosition reads
// that.
int CLuaBaseObj::GetPosition(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument for GetPosition(need 0 args)");
        return 0;
    }
    return PushUDim2(state, m_object->m_position);
}

int CLuaBaseObj::SetSize(lua_State* state)
{
    return SetPlacement(state, true);
}

int CLuaBaseObj::GetSize(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 0)
        return 0;
    return PushUDim2(state, m_object->m_size);
}

// A screen reading of the object without arguments: two numbers, or the line and nothing.
int CLuaBaseObj::PushScreenPair(lua_State* state, QelGui::Vector2 (QelGui::BaseObj::*reader)(), const char* line)
{
    if (m_object == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("%s", line);
        return 0;
    }
    const QelGui::Vector2 value = (m_object->*reader)();
    lua_pushnumber(state, value.x);
    lua_pushnumber(state, value.y);
    return 2;
}

int CLuaBaseObj::GetWorldRelSize(lua_State* state)
{
    return PushScreenPair(state, &QelGui::BaseObj::GetScreenSize, "bad argument for GetWorldRelSize(need no args)");
}

// GetPixelSize brings the size up to date first.
int CLuaBaseObj::GetWorldAbsSize(lua_State* state)
{
    return PushScreenPair(state, &QelGui::BaseObj::GetPixelSize, "bad argument for GetWorldAbsSize(need no args)");
}

int CLuaBaseObj::GetWorldRelPosition(lua_State* state)
{
    return PushScreenPair(state, &QelGui::BaseObj::GetScreenPosition,
                          "bad argument for GetWorldRelPosition(need no args)");
}

int CLuaBaseObj::SetVisible(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsBoolean(state, 2))
    {
        LuaLog("bad argument for SetVisible(need boolean)\n");
        return 0;
    }
    // The flag is written directly, so the redraw has to be requested by hand.
    m_object->m_visible = lua_toboolean(state, 2) != 0;
    m_object->InvalidateRedraw();
    return 0;
}

int CLuaBaseObj::IsVisible(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument for IsVisible\n");
        return 0;
    }
    lua_pushboolean(state, m_object->m_visible);
    return 1;
}

int CLuaBaseObj::SetAlpha(lua_State* state)
{
    if (m_object != nullptr && MethodArguments(state) == 1 && lua_isnumber(state, 2))
        m_object->SetAlpha(Float(state, 2));
    return 0;
}

int CLuaBaseObj::GetAlpha(lua_State* state)
{
    lua_pushnumber(state, m_object != nullptr ? m_object->m_alpha : 0.0f);
    return 1;
}

int CLuaBaseObj::GetChild(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("bad argument for GetChild(need name of the child)");
        return 0;
    }
    const char* name = lua_tostring(state, 2);
    QelGui::BaseObj* child = m_object->FindChild(name);
    // A missing child returns no value at all, while GetObj returns an explicit nil for a bad
    // path.
    if (child == nullptr)
    {
        LuaLog("In function GetChild(), no child with this name <%s> for <%s>\n", name, m_object->GetName());
        return 0;
    }
    return PushGuiObject(state, child);
}

int CLuaBaseObj::GetObj(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsText(state, 2))
    {
        LuaLog("In function GetObj(), bad argument \n");
        return 0;
    }
    QelGui::BaseObj* found = m_object->FindByPath(lua_tostring(state, 2));
    if (found == nullptr)
    {
        LuaLog("In function GetObj(), bad path \n");
        lua_pushnil(state);
        return 1;
    }
    return PushGuiObject(state, found);
}

int CLuaBaseObj::SetCallback(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 2 || !IsText(state, 2) || !lua_isfunction(state, 3))
        return 0;
    // luaL_ref pops the function off the top, which is index 3 because exactly two arguments were
    // given; the name at 2 stays in place.
    const std::int32_t reference = luaL_ref(state, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(state, 2);
    auto record = std::make_unique<GuiScriptCallback>();
    // The record needs its own copy of the name: RemoveCallback compares it and DetachRecord
    // searches by it, perhaps long after the Lua string was collected.
    std::strncpy(record->eventName, name, GuiScriptCallback::NAME_SIZE - 1);
    // The functor carries the reference to CLuaManager::OnGuiEvent, so the manager, not this
    // wrapper, receives the event.
    record->handle = std::make_unique<QelGui::EventCallbackHandle>(
        new LuaEventCallbackFunctorMember<CLuaManager>(&CLuaManager::OnGuiEvent, reference, GetLuaManager()));
    // A full event table or callback list refuses the subscription; the record is kept all the same.
    m_object->SubscribeEvent(name, record->handle->Get());
    if (m_callbacks.Count() < CALLBACK_CAPACITY)
        m_callbacks.InsertAt(m_callbacks.Count(), record.release());
    else
        m_overflow.push_back(record.release());
    return 0;
}

int CLuaBaseObj::EasePlacement(lua_State* state, bool size)
{
    const char* line = size ? "bad argument for EaseSize" : "bad argument for EasePosition";
    QelGui::UDim2 target;
    // Index of the duration; 0 means no form matched. Two UDims fill 2 and 3, so the duration is
    // at 4 and the mode at 5; four numbers fill 2 to 5, which gives 6 and 7.
    int next = 0;
    if (MethodArguments(state) == 4)
    {
        const UDim x = *CheckUDim(state, 2);
        const UDim y = *CheckUDim(state, 3);
        target = ToUDim2(x, y);
        next = 4;
    }
    else if (MethodArguments(state) == 6 && AreNumbers(state, 2, 4))
    {
        target = {Float(state, 2), Float(state, 3), Float(state, 4), Float(state, 5)};
        next = 6;
    }
    if (next == 0 || !AreNumbers(state, next, 2) || m_object == nullptr)
    {
        LuaLog("%s", line);
        return 0;
    }
    const float duration = Float(state, next);
    const std::int32_t mode = ScriptNumbers::ToTruncatedInteger(state, next + 1);
    // Sizes ease with a bounce curve and positions with a back curve; scripts choose the mode, not
    // the curve.
    if (size)
        m_object->EaseSize(target, duration, &QelGui::BounceEase::Get(), mode);
    else
        m_object->EasePosition(target, duration, &QelGui::BackEase::Get(), mode);
    return 0;
}

int CLuaBaseObj::EasePosition(lua_State* state)
{
    return EasePlacement(state, false);
}

int CLuaBaseObj::EaseSize(lua_State* state)
{
    return EasePlacement(state, true);
}

int CLuaBaseObj::EaseRotation(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 3 || !AreNumbers(state, 2, 3))
    {
        LuaLog("bad argument for EaseRotation");
        return 0;
    }
    // The angle keeps its low 16 bits.
    const auto angle = static_cast<std::uint16_t>(ScriptNumbers::ToTruncatedInteger(state, 2));
    // Read as signed, the 16 bits cover -32768 to 32767: 40000 becomes -25536 and 65537 becomes 1.
    m_object->EaseRotation(static_cast<std::int16_t>(angle), Float(state, 3), &QelGui::BounceEase::Get(),
                           ScriptNumbers::ToTruncatedInteger(state, 4));
    return 0;
}

int CLuaBaseObj::EaseAlpha(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 2 || !AreNumbers(state, 2, 2))
    {
        LuaLog("bad argument for EaseAlpha");
        return 0;
    }
    // Takes no mode from the script, unlike the other easings: it is fixed at 0.
    m_object->EaseAlpha(Float(state, 2), Float(state, 3), &QelGui::CubicEase::Get(), 0);
    return 0;
}

int CLuaBaseObj::IsEnabled(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 0)
    {
        LuaLog("bad argument for IsEnable");
        return 0;
    }
    lua_pushboolean(state, m_object->m_enabled);
    return 1;
}

int CLuaBaseObj::SetEnabled(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsBoolean(state, 2))
    {
        LuaLog("bad argument for SetEnable(need boolean)");
        return 0;
    }
    // Enabling passes on to SetInteractEnable, which reads the same boolean at index 2, so the
    // stack must stay untouched up to that call.
    if (lua_toboolean(state, 2))
    {
        m_object->SetEnabled(true);
        return SetInteractEnable(state);
    }
    // Disabling also ends interaction and clears the pointed flag, so IsPointed reports 0 right
    // away.
    m_object->SetEnabled(false);
    m_object->m_interactEnabled = false;
    m_object->m_pointed = false;
    return 0;
}

int CLuaBaseObj::SetClippedByParent(lua_State*)
{
    // It only ever turns clipping off.
    if (m_object != nullptr && m_object->m_clippedByParent)
        m_object->SetClippedByParent(false);
    return 0;
}

int CLuaBaseObj::DestroyObj(lua_State*)
{
    // A root is never destroyed: the wrapper keeps it, and with it the way to detach its callbacks.
    if (m_object == nullptr || IsRoot(m_object))
        return 0;
    // OnGuiObjectDeleted finds its entry by m_key, so clearing m_object below does not hinder it,
    // whenever the delete event runs.
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->DestroyObject(m_object);
    m_object = nullptr;
    return 0;
}

int CLuaBaseObj::NeedRedraw(lua_State*)
{
    if (m_object != nullptr)
        m_object->InvalidateRedraw();
    return 0;
}

int CLuaBaseObj::MoveFront(lua_State*)
{
    if (m_object != nullptr && m_object->GetParent() != nullptr)
        m_object->GetParent()->MoveChildToFront(m_object);
    return 0;
}

int CLuaBaseObj::SetAlwaysOnTop(lua_State*)
{
    if (m_object != nullptr)
        m_object->SetAlwaysOnTop(true);
    return 0;
}

// Pushes a number, not a boolean. Lua treats 0 as true, so a script has to compare the result with
// 1.
int CLuaBaseObj::IsPointed(lua_State* state)
{
    lua_pushnumber(state, m_object != nullptr && m_object->m_pointed ? 1 : 0);
    return 1;
}

int CLuaBaseObj::SetFocus(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsBoolean(state, 2))
        return 0;
    CLuaManager* manager = GetLuaManager();
    IScriptGuiActor* actor = manager != nullptr ? manager->GetServices().guiActor : nullptr;
    QelGui::Pointer* pointer = actor != nullptr ? actor->GetPointer() : nullptr;
    // False passes null without asking whether this object holds the focus.
    if (pointer != nullptr)
        pointer->SetFocus(lua_toboolean(state, 2) ? m_object : nullptr);
    return 0;
}

int CLuaBaseObj::SetInteractEnable(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) != 1 || !IsBoolean(state, 2))
        return 0;
    if (lua_toboolean(state, 2))
    {
        // SetInteractEnabled does more than set the flag, so it is skipped when interaction is
        // already on.
        if (!m_object->m_interactEnabled)
            m_object->SetInteractEnabled(true);  // with the input block off and the pointer updater added
    }
    else
    {
        m_object->m_interactEnabled = false;
    }
    return 0;
}

int CLuaBaseObj::SetFocusable(lua_State* state)
{
    if (m_object != nullptr && MethodArguments(state) == 1 && IsBoolean(state, 2))
        m_object->SetFocusable(lua_toboolean(state, 2) != 0);
    return 0;
}

// Without an argument the callback list is emptied; with a name, the listed records of that event
// go, however many there are.
int CLuaBaseObj::RemoveCallback(lua_State* state)
{
    if (m_object == nullptr || MethodArguments(state) > 1 || (MethodArguments(state) == 1 && !IsText(state, 2)))
    {
        LuaLog("bad argument for RemoveCallback(no need arg)");
        return 0;
    }
    if (MethodArguments(state) == 0)
    {
        while (m_callbacks.Count() > 0)
            DetachRecord(m_callbacks.RemoveAt(m_callbacks.Count() - 1), true);
        return 0;
    }
    const char* name = lua_tostring(state, 2);
    // The index moves on just when a record stays, since RemoveAt puts the next one in its place.
    // With events A, A, B and the name A, index 0 is removed twice and B then stays there.
    for (std::uint32_t i = 0; i < m_callbacks.Count();)
    {
        if (std::strcmp(m_callbacks.At(i)->eventName, name) == 0)
            DetachRecord(m_callbacks.RemoveAt(i), true);
        else
            ++i;
    }
    return 0;
}

int CLuaBaseObj::SetState(lua_State* state)
{
    // A number passes as text too, so 2 arrives as "2".
    if (m_object != nullptr && MethodArguments(state) == 1 && IsText(state, 2))
        m_object->SetState(lua_tostring(state, 2));
    return 0;
}

int CLuaBaseObj::SetTooltip(lua_State* state)
{
    if (m_object != nullptr && MethodArguments(state) == 1 && IsText(state, 2))
        m_object->SetTooltipText(lua_tostring(state, 2));
    return 0;
}

int CLuaBaseObj::KeepRatio(lua_State* state)
{
    // The arguments are reordered: a script call with 1.5, 4, 3 reaches the object as 4, 3, 1.5.
    if (m_object != nullptr && MethodArguments(state) == 3 && AreNumbers(state, 2, 3))
        m_object->KeepRatio(ScriptNumbers::ToTruncatedInteger(state, 3), ScriptNumbers::ToTruncatedInteger(state, 4),
                            Float(state, 2));
    return 0;
}

int CLuaBaseObj::MoveDown(lua_State*)
{
    // As with MoveFront, the parent does the reordering, so an object without parent is left as it
    // is.
    if (m_object != nullptr && m_object->GetParent() != nullptr)
        m_object->GetParent()->MoveDown(m_object);
    return 0;
}

