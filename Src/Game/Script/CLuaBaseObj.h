#pragma once  // Src/Game/Script/CLuaBaseObj.h
#include "Script/Luna.h"

#include "Common/Containers/CList.h"
#include "QelGui/Core/EventCallback.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace QelGui
{
class BaseObj;
class EventArgs;
struct Vector2;
}

// One script function attached to a named event of a GUI object.
struct GuiScriptCallback
{
    static constexpr std::size_t NAME_SIZE = 64;
    char eventName[NAME_SIZE] = {};  // at most 63 characters
    std::unique_ptr<QelGui::EventCallbackHandle> handle;
};

// The functor of a script callback: calls the manager's member with the event and the registry reference of the
// script function. The call may delete this functor (a callback that removes itself), so everything is read
// before it and nothing of the functor is touched after it.
template <typename T>
class LuaEventCallbackFunctorMember : public QelGui::EventCallbackFunctorBase
{
public:
    using Member = bool (T::*)(QelGui::EventArgs&, std::int32_t);

    LuaEventCallbackFunctorMember(Member member, std::int32_t reference, T* manager)
        : m_member(member), m_reference(reference), m_manager(manager)
    {
    }

    bool Call(QelGui::EventArgs& args) override
    {
        const Member member = m_member;
        const std::int32_t reference = m_reference;
        T* manager = m_manager;
        if (member == nullptr || manager == nullptr)
            return false;
        return (manager->*member)(args, reference);
    }

private:
    Member m_member;
    std::int32_t m_reference;
    T* m_manager;
};

// What the registry keeps for a GUI object that has a script object: the reference that keeps the table alive and
// the handle subscribed to the object's "DeleteEvent".
struct GuiObjectScriptEntry
{
    std::int32_t reference = -2;
    std::unique_ptr<QelGui::EventCallbackHandle> deleteHandle;
};

// The process-wide registry of the script objects of GUI objects, keyed by the whole address of the object. A
// null value is left by an object that was deleted. Main thread.
std::map<const QelGui::BaseObj*, GuiObjectScriptEntry*>& GuiObjectScriptMap();

// The wrapper behind the ten GUI script classes: the GUI object (null once it is deleted) and the script
// callbacks attached to it. Every method reads its arguments after self and reports a bad one by a line in the
// script log and no result; only object arguments (a UDim, a list box) raise the scripting library's type
// error. Owned by its script object's userdata; main thread.
class CLuaBaseObj
{
public:
    static constexpr std::uint32_t CALLBACK_CAPACITY = 64;

    explicit CLuaBaseObj(QelGui::BaseObj* object);
    // RemoveAllCallbacks.
    ~CLuaBaseObj();
    CLuaBaseObj(const CLuaBaseObj&) = delete;
    CLuaBaseObj& operator=(const CLuaBaseObj&) = delete;

    // The handler of the object's "DeleteEvent": the registry entry goes (its reference released, its handle
    // deleted, from inside its own call), and the wrapper forgets the object. True.
    bool OnGuiObjectDeleted(QelGui::EventArgs& args);
    // Every callback record (the overflow past 64 too) is detached from the object while it lives and deleted.
    void RemoveAllCallbacks();

    QelGui::BaseObj* GetObject() const { return m_object; }
    std::uint32_t GetCallbackCount() const { return m_callbacks.Count(); }
    std::size_t GetOverflowCount() const { return m_overflow.size(); }

    // "BaseObj", in its method table's order.
    int GetName(lua_State* state);
    int GetPath(lua_State* state);
    int SetPosition(lua_State* state);
    int GetPosition(lua_State* state);
    int SetSize(lua_State* state);
    int GetSize(lua_State* state);
    int GetWorldRelSize(lua_State* state);
    int GetWorldAbsSize(lua_State* state);
    int GetWorldRelPosition(lua_State* state);
    int SetVisible(lua_State* state);
    int IsVisible(lua_State* state);
    int SetAlpha(lua_State* state);
    int GetAlpha(lua_State* state);
    int GetChild(lua_State* state);
    int GetObj(lua_State* state);
    int SetCallback(lua_State* state);
    int EasePosition(lua_State* state);
    int EaseSize(lua_State* state);
    int EaseRotation(lua_State* state);
    int EaseAlpha(lua_State* state);
    int IsEnabled(lua_State* state);
    int SetEnabled(lua_State* state);
    int SetClippedByParent(lua_State* state);
    int DestroyObj(lua_State* state);
    int NeedRedraw(lua_State* state);
    int MoveFront(lua_State* state);
    int SetAlwaysOnTop(lua_State* state);
    int IsPointed(lua_State* state);
    int SetFocus(lua_State* state);
    int SetInteractEnable(lua_State* state);
    int SetFocusable(lua_State* state);
    int RemoveCallback(lua_State* state);
    int SetState(lua_State* state);
    int SetTooltip(lua_State* state);
    int KeepRatio(lua_State* state);
    int MoveDown(lua_State* state);

    // The label methods (text part of a label, a button or an edit box).
    int LabelSetText(lua_State* state);
    int LabelGetText(lua_State* state);
    int SetColor(lua_State* state);
    int SetFont(lua_State* state);
    int SetHorizontalAlignment(lua_State* state);
    int SetVerticalAlignment(lua_State* state);
    int GetAbsHeightText(lua_State* state);
    int GetAbsWidthText(lua_State* state);
    int FitToText(lua_State* state);
    int SetWordWrap(lua_State* state);
    // The widgets' own.
    int ButtonSetImage(lua_State* state);
    int ImageSetImage(lua_State* state);
    int SetSelected(lua_State* state);
    int IsSelected(lua_State* state);
    int EditSetText(lua_State* state);
    int EditGetText(lua_State* state);
    int SetPassword(lua_State* state);
    int GetProgress(lua_State* state);
    int SetProgress(lua_State* state);
    int SetScrollDirection(lua_State* state);
    int AddItem(lua_State* state);
    int GetSelectedItem(lua_State* state);
    int GetItemFromIndex(lua_State* state);
    int GetItemCount(lua_State* state);
    int Clear(lua_State* state);
    int GetSelectedItemIndex(lua_State* state);
    int RemoveItem(lua_State* state);
    int SetSelectedItemIndex(lua_State* state);
    int GetItem(lua_State* state);

private:
    // The shared bodies of SetPosition/SetSize and EasePosition/EaseSize; size picks the size.
    int SetPlacement(lua_State* state, bool size);
    int EasePlacement(lua_State* state, bool size);
    int PushScreenPair(lua_State* state, QelGui::Vector2 (QelGui::BaseObj::*reader)(), const char* line);
    // Detaches the record's handle from the object's event (when the object lives and lookup is true) and
    // deletes the record.
    void DetachRecord(GuiScriptCallback* record, bool lookup);

    QelGui::BaseObj* m_object;
    const QelGui::BaseObj* m_key;  // the registry key, kept after the object is gone
    CList<GuiScriptCallback*, CALLBACK_CAPACITY> m_callbacks;
    // Records past the list's capacity: fired like the others and deleted with the wrapper, never reached by
    // RemoveCallback.
    std::vector<GuiScriptCallback*> m_overflow;
};

// The ten script classes over the wrapper, one type each so that every class has its own metatable.
enum class GuiScriptClass
{
    LabelObj,
    ButtonObj,
    ImageObj,
    CheckboxObj,
    ComboboxObj,
    EditboxObj,
    ScrollbarObj,
    ListboxObj,
    ItemListboxObj,
    BaseObj,
};

template <GuiScriptClass K>
class CLuaGuiObject final : public CLuaBaseObj
{
public:
    using CLuaBaseObj::CLuaBaseObj;
    static const char className[];
    static const LunaMethodEntry<CLuaGuiObject> methods[];
};

// A new wrapper of the class over the object, pushed as its script object (PushGuiObject's step).
CLuaBaseObj* PushGuiWrapper(lua_State* state, QelGui::BaseObj* object, GuiScriptClass scriptClass);
// Pushes the script object of the GUI object: the same table for as long as the object lives; nil for null, for
// an object being destroyed and without a state. One value.
int PushGuiObject(lua_State* state, QelGui::BaseObj* object);
// The GUI object of a "ListboxObj" script object at the index (null once deleted); raises the type error
// otherwise.
QelGui::BaseObj* CheckListboxObj(lua_State* state, int index);
// Registers the ten classes in the script manager's order (LabelObj ... ItemListboxObj, BaseObj).
void RegisterGuiObjectClasses(lua_State* state);
// Releases every live registry entry (its reference, its delete handle detached from the object) and empties
// the registry. Before the script state is closed.
void ReleaseGuiObjectScripts(lua_State* state);
