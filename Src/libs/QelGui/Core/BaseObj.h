#pragma once  // Src/libs/QelGui/Core/BaseObj.h
#include "QelGui/Core/UDim.h"
#include "QelGui/Updaters/AutoRepeatPressUpdater.h"
#include "QelGui/Updaters/EaseValueUpdater.h"
#include "QelGui/Updaters/FctUpdater.h"
#include "QelGui/Updaters/PointerUpdater.h"
#include "QelGui/Updaters/SubObjUpdaters.h"
#include "QelGui/Updaters/ValueUpdaters.h"

#include "Common/Containers/CBoundedList.h"
#include "Common/Containers/CList.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/Quaternion.h"
#include "Common/Math/ScreenRect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TiXmlElement;

namespace QelRenderer
{
class EffectCompiler;
}

namespace QelGui
{
class EventArgs;
class EventCallbackFunctorBase;
class ObjEventArgs;
class ObjectRegistry;
class PointerEventArgs;
class SubObj;

// The callbacks of one named event of one object, in subscription order (not owned).
struct EventEntry
{
    static constexpr std::uint32_t NAME_SIZE = 64;
    static constexpr std::uint32_t CALLBACK_CAPACITY = 5;

    char m_name[NAME_SIZE] = {};
    CList<EventCallbackFunctorBase*, CALLBACK_CAPACITY> m_callbacks;
};

// The base of every GUI object: its place in the tree (parent, children in drawing order, full path), its
// sub-objects, its unified placement and rotation, visibility, enabled state, opacity, clipping, pointer and
// focus behaviour, state name and named events. Derived values (absolute placement, transforms, clip rectangles,
// effective alpha, enabled and focus) are never computed by a setter: setters mark the value's updater dirty,
// and the frame's passes or the first reader recompute it. Lists and the path take storage as they fill, up to
// their capacities, and a full list takes nothing more. Objects are made by creators (Create, and the system's
// for roots and looks), which run CopyFrom and enter the object in the path map, and destroyed only through
// GuiSystem::DestroyObject. Main thread.
class BaseObj
{
public:
    static constexpr std::uint32_t CHILD_CAPACITY = 512;
    static constexpr std::uint32_t SUB_OBJ_CAPACITY = 128;
    static constexpr std::uint32_t UPDATER_CAPACITY = 128;
    static constexpr std::uint32_t EVENT_CAPACITY = 20;
    static constexpr std::uint32_t KNOWN_NAME_CAPACITY = 128;
    static constexpr std::uint32_t PATH_SIZE = 512;
    static constexpr std::uint32_t STATE_SIZE = 64;
    static constexpr std::uint32_t CHANGE_POINTER_STATE_SIZE = 67;  // up to 66 characters

    static const char* const ENABLED_STATE;
    static const char* const DISABLED_STATE;
    static const char* const POINTED_STATE;
    static const char* const FOCUSED_STATE;

    static const char* const CHILD_ATTACHED_EVENT;
    static const char* const CHILD_DETACHED_EVENT;
    static const char* const SUB_OBJ_ADDED_EVENT;
    static const char* const SUB_OBJ_REMOVED_EVENT;
    static const char* const DELETE_EVENT;
    static const char* const FOCUS_GOT_EVENT;
    static const char* const FOCUS_LOST_EVENT;
    static const char* const END_EASE_EVENT;
    static const char* const POINTER_MOVED_EVENT;
    static const char* const POINTER_ENTERED_EVENT;
    static const char* const POINTER_LEFT_EVENT;
    static const char* const BUTTON_PRESSED_EVENT;
    static const char* const BUTTON_RELEASED_EVENT;
    static const char* const POINTER_SCROLLED_EVENT;

    using Children = CBoundedList<BaseObj*, CHILD_CAPACITY>;
    using SubObjs = CBoundedList<SubObj*, SUB_OBJ_CAPACITY>;
    using Updaters = CBoundedList<ObjUpdater*, UPDATER_CAPACITY>;
    using KnownNames = CBoundedList<const char*, KNOWN_NAME_CAPACITY>;
    using Callbacks = CList<EventCallbackFunctorBase*, EventEntry::CALLBACK_CAPACITY>;

    // Neither attaches the object to its parent nor enters it in the path map: its creator runs CopyFrom (which
    // attaches it) and then sets the map entry. A null look or prototype name becomes an empty text.
    BaseObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);
    BaseObj(const BaseObj&) = delete;
    BaseObj& operator=(const BaseObj&) = delete;

    // A plain child of parent named name (with the parent's look and prototype names), attached and entered in
    // the registry's path map. Null, with one log line, when an argument is null, the parent has a child of that
    // name or already holds CHILD_CAPACITY children.
    static BaseObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);
    // Whether a creator may add a child of that name under parent; logs the refusal (creator names the caller).
    static bool MayCreateChild(const BaseObj* parent, const char* name, const char* creator);

    // Slots 0 to 44.
    virtual const char* GetType() const;
    // Deletes the owned parts (events, updaters, sub-objects, texts); the children are destroyed before by
    // GuiSystem::DestroyObject.
    virtual ~BaseObj();
    // With a source: clones its sub-objects and its children (GuiSystem::CloneObject) and copies its settings
    // through the setters; then, with or without one, attaches this object to its parent and takes the state
    // GetStateName gives.
    virtual void CopyFrom(const BaseObj* source);
    virtual void InvalidateRedraw();
    virtual void InvalidatePosition();  // with the transform
    virtual void InvalidateSize();  // with the transform
    virtual void InvalidateOrientation();  // with the transform
    virtual void InvalidateEnabled();
    virtual void InvalidateAlpha();
    virtual void InvalidateClipping();
    virtual void InvalidateFocusable();
    virtual void InvalidateFocused();
    // Puts the sub-object on the per-frame sub-object update (once) and activates it.
    virtual void AddSubObjUpdate(SubObj* subObj);
    // Always-on-top children go last, others after the last normal child; fires "ChildAttachedEvent". A full
    // list takes nothing (logged); the creators refuse before that happens.
    virtual void AttachChild(BaseObj* child);
    // Fires "ChildDetachedEvent" first, then removes the child; its parent becomes null. Nothing for null.
    virtual void DetachChild(BaseObj* child);
    // Takes ownership only of a sub-object made for this owner whose name no present sub-object has; marks the
    // state updater so that it gets the current state, and fires "SubObjAddedEvent". Otherwise nothing.
    virtual void AttachSubObj(SubObj* subObj);
    // Fires "SubObjRemovedEvent" first, then unlists it (from the sub-object update too); deletes it when asked.
    virtual void DetachSubObj(SubObj* subObj, bool deleteIt);
    // Mode 1: value in pixels of the screen, made relative to the current absolute position; others: as given.
    virtual void SetPosition(const UDim2& value, std::int32_t mode);
    // duration in seconds; a null ease is BackEase; mode an EaseMode.
    virtual void EasePosition(const UDim2& target, float duration, const EaseFunction* ease, std::int32_t mode);
    // Mode 1 turns the delta into pixel offsets. An all-zero delta changes and marks nothing.
    virtual void MovePosition(const UDim2& delta, std::int32_t mode);
    virtual void SetSize(const UDim2& value, std::int32_t mode);
    virtual void EaseSize(const UDim2& target, float duration, const EaseFunction* ease, std::int32_t mode);
    // Multiplies the four size components by the factors' (mode 1 only decides whether they count as zero).
    virtual void ScaleSize(const UDim2& factors, std::int32_t mode);
    // Stored as 0 ... 359.
    virtual void SetRotation(std::int16_t degrees);
    virtual void EaseRotation(std::int16_t target, float duration, const EaseFunction* ease, std::int32_t mode);
    virtual void Rotate(std::int16_t degrees);
    virtual void SetInheritOrientation(bool value);
    virtual void SetInheritPosition(bool value);
    virtual void SetInheritSize(bool value);
    virtual void SetInheritAlpha(bool value);
    // Pointer and focus handlers: true when the object handled the event (Pointer offers an unhandled press or
    // release of an object that is not focusable to its focus owner).
    virtual bool OnPointerMoved(PointerEventArgs& args);
    virtual bool OnPointerEntered(PointerEventArgs& args);
    virtual bool OnPointerLeft(PointerEventArgs& args);
    virtual bool OnPointerScrolled(PointerEventArgs& args);
    virtual bool OnButtonPressed(PointerEventArgs& args);
    virtual bool OnButtonReleased(PointerEventArgs& args);
    virtual bool OnFocusGot(ObjEventArgs& args);
    virtual bool OnFocusLost(ObjEventArgs& args);
    virtual bool OnEndEase(ObjEventArgs& args);
    // Nothing for null, for the current name, or (logged) for a name longer than STATE_SIZE - 1 characters;
    // otherwise the current state becomes the previous one and the sub-objects are handed the new one.
    virtual void SetState(const char* name);
    // "DisabledState", "FocusedState" or "EnabledState", from the effective values.
    virtual const char* GetStateName();
    // The layout files' reading (save false) and writing of the object's content: sub-objects, children, then
    // properties (BaseObjXml.cpp).
    virtual bool ReadXml(TiXmlElement* element, bool save);
    virtual bool SerializeSubObjs(TiXmlElement* element, bool save);
    virtual bool SerializeChildren(TiXmlElement* element, bool save);
    virtual bool SerializeProperties(TiXmlElement* element, bool save);

    // The tree.
    BaseObj* FindChild(const char* name) const;
    // path: "/a/b" is appended to this object's full path as it is, "a/b" after a "/". Null when absent, inside a
    // look, or being destroyed.
    BaseObj* FindByPath(const char* path) const;
    SubObj* FindSubObj(const char* name) const;
    BaseObj* GetParent() const { return m_parent; }
    const Children& GetChildren() const { return m_children; }
    const SubObjs& GetSubObjs() const { return m_subObjs; }
    const char* GetName() const { return m_name.c_str(); }
    const char* GetFullPath() const { return m_fullPath.c_str(); }
    const char* GetLookName() const { return m_lookName.c_str(); }
    const char* GetPrototypeName() const { return m_prototypeName.c_str(); }
    std::uint32_t GetPathHash() const { return m_pathHash; }
    std::uint32_t GetLayer() const { return m_layer; }
    void SetLayer(std::uint32_t layer) { m_layer = layer; }
    std::int32_t GetNormalChildCount() const { return m_normalChildCount; }
    void SetAlwaysOnTop(bool value);
    // Moves the child to the end (drawn last) or the start of its group (normal or always on top).
    void MoveChildToFront(BaseObj* child);
    void MoveChildToBack(BaseObj* child);
    // One place towards the start of its group.
    void MoveDown(BaseObj* child);

    // Settings with their own rules.
    void SetEnabled(bool value);
    // Refreshes and returns the effectively enabled value (own flag and every ancestor's).
    bool IsEnabled();
    // Clamped to 0 ... 1.
    void SetAlpha(float value);
    void EaseAlpha(float target, float duration, const EaseFunction* ease, std::int32_t mode);
    float GetEffectiveAlpha();
    // On: not interactive, not focusable, off both updater lists. Off: interactive hit testing comes back unless
    // InteractEnabled already was set.
    void SetInteractTransparent(bool value);
    // InteractEnabled's setter as CopyFrom uses it: on puts the pointer hit test on the late list.
    void SetInteractEnabled(bool value);
    void SetFocusable(bool value);
    void SetInheritFocus(bool value);
    void SetClippedByParent(bool value);
    void SetAutoRepeatPressEnabled(bool value);
    // A copy of text, or none for null.
    void SetTooltipText(const char* text);
    const char* GetTooltipText() const { return m_tooltipText.has_value() ? m_tooltipText->c_str() : nullptr; }
    // The nearest focusable object among this one and its ancestors, or null.
    BaseObj* GetFocusOwner();
    bool IsEffectivelyFocused();
    bool IsFocused() const { return m_focused; }
    const char* GetState() const { return m_state.c_str(); }
    const char* GetPreviousState() const { return m_previousState.c_str(); }

    // Geometry (refreshing what it reads first).
    Vector2 GetPixelPosition();
    Vector2 GetPixelSize();
    // The absolute value as a fraction of the screen, unrounded.
    Vector2 GetScreenPosition();
    Vector2 GetScreenSize();
    // Whether the absolute orientation is exactly one of the four quarter turns.
    bool IsAxisAligned();
    const Math::Matrix4& GetWorldTransform();
    const Math::Matrix4& GetInverseTransform();
    const Math::ScreenRect& GetScreenClip();
    const Math::ScreenRect& GetLocalClip();
    const Math::Quaternion& GetAbsoluteOrientation();
    // Corrects the unified scales of position and size for the screen's aspect against ratio; see Geometry.cpp.
    void KeepRatio(std::int32_t anchor, std::int32_t axis, float ratio);

    // Updaters.
    void AddEarlyUpdater(ObjUpdater* updater);
    void AddLateUpdater(ObjUpdater* updater);
    void RemoveUpdater(ObjUpdater* updater);
    const Updaters& GetEarlyUpdaters() const { return m_earlyUpdaters; }
    const Updaters& GetLateUpdaters() const { return m_lateUpdaters; }
    ObjUpdater& GetRedrawUpdater();
    ObjUpdater& GetPositionUpdater();
    ObjUpdater& GetSizeUpdater();
    ObjUpdater& GetOrientationUpdater();
    ObjUpdater& GetTransformUpdater();
    ObjUpdater& GetClippingUpdater();
    ObjUpdater& GetEnabledUpdater();
    ObjUpdater& GetAlphaUpdater();
    ObjUpdater& GetFocusableObjUpdater();
    ObjUpdater& GetFocusedUpdater();
    ObjUpdater& GetStateUpdater();
    SubObjUpdater& GetSubObjUpdater() { return m_subObjUpdater; }
    PointerUpdater& GetPointerUpdater() { return m_pointerUpdater; }
    AutoRepeatPressUpdater& GetAutoRepeatUpdater() { return m_autoRepeatUpdater; }
    EaseValueUpdater<PositionSetter>& GetPositionEase() { return m_positionEase; }
    EaseValueUpdater<SizeSetter>& GetSizeEase() { return m_sizeEase; }
    EaseValueUpdater<AlphaSetter>& GetAlphaEase() { return m_alphaEase; }
    EaseValueUpdater<RotationSetter>& GetRotationEase() { return m_rotationEase; }

    // Events. Names are compared exactly, byte by byte.
    // Adds callback (not owned) to the named event unless it is listed there already. False, with one log line,
    // for a null callback or name, a name longer than 63 characters, a full event table (20 names) or a full
    // callback list (5 callbacks; not logged).
    bool SubscribeEvent(const char* name, EventCallbackFunctorBase* callback);
    // Runs every callback of the name in subscription order and returns the OR of their results; false when
    // none is subscribed. A callback removed by an earlier one of the same firing is not called.
    bool FireEvent(const char* name, EventArgs& args);
    // The callback list of the named event, or null; a subscriber removes its callback from it to unsubscribe.
    Callbacks* FindEvent(const char* name);

    // The known names, compared by pointer: registering the same literal twice keeps one entry.
    void RegisterKnownState(const char* name) { RegisterName(m_knownStates, name); }
    void RegisterKnownEvent(const char* name) { RegisterName(m_knownEvents, name); }
    void RegisterAutoChild(const char* name) { RegisterName(m_autoChildren, name); }
    void RegisterAutoSubObj(const char* name) { RegisterName(m_autoSubObjs, name); }
    const KnownNames& GetKnownStates() const { return m_knownStates; }
    const KnownNames& GetKnownEvents() const { return m_knownEvents; }
    const KnownNames& GetAutoChildren() const { return m_autoChildren; }
    const KnownNames& GetAutoSubObjs() const { return m_autoSubObjs; }

    // Set by GuiSystem::DestroyObject while the object waits for, or runs, its destruction: it and what lies
    // under it then count as absent for the path lookups.
    bool IsBeingDestroyed() const { return m_beingDestroyed; }
    void MarkBeingDestroyed() { m_beingDestroyed = true; }
    // True when this object or an ancestor is being destroyed.
    bool IsGoing() const;

    // The computations run by the updaters when their value is dirty (Geometry.cpp and BaseObj.cpp).
    void ComputeOrientation();
    void ComputeAbsolutePosition();
    void ComputeAbsoluteSize();
    void ComputeWorldTransform();
    void ComputeClipping();
    void ComputeEnabled();
    void ComputeAlpha();
    void ComputeFocusOwner();
    void ComputeFocused();

    // Read and written directly by the pointer, the widgets and the game; the setters above keep the derived
    // values right where a setting has one.
    std::uint16_t m_rotation = 0;
    UDim2 m_position;
    UDim2 m_size{1.0f, 0.0f, 1.0f, 0.0f};
    bool m_inheritOrientation = true;
    bool m_inheritPosition = true;
    bool m_inheritSize = true;
    bool m_visible = true;
    bool m_enabled = true;
    float m_alpha = 1.0f;
    bool m_inheritAlpha = true;
    bool m_clippedByParent = true;
    bool m_interactEnabled = false;
    bool m_interactTransparent = true;
    bool m_pointed = false;
    bool m_focusKept = false;
    bool m_focusable = false;
    bool m_inheritFocus = false;
    bool m_autoRepeatPressEnabled = false;
    bool m_stopRepeatOnLeave = true;
    std::uint32_t m_autoRepeatPressRate = 60;  // ms between repeated presses
    std::uint32_t m_autoRepeatPressDelay = 300;  // ms held before the first repeat
    bool m_changePointerEnabled = false;
    char m_changePointerState[CHANGE_POINTER_STATE_SIZE] = {};
    bool m_alwaysOnTop = false;
    bool m_keepRatio = false;
    float m_ratio = 1.6f;
    std::int32_t m_anchor = 0;  // 0 near edge, 1 centre, 2 far edge
    std::int32_t m_axis = 1;  // 1 corrects the x scale, anything else the y scale

    // Derived values, valid after their updater ran.
    Math::Quaternion m_orientation;
    Math::Quaternion m_absoluteOrientation;
    UDim2 m_absolutePosition;
    UDim2 m_absoluteSize;
    Math::Matrix4 m_worldTransform;
    Math::Matrix4 m_inverseTransform;
    Math::ScreenRect m_localClip;
    Math::ScreenRect m_screenClip;
    bool m_effectivelyEnabled = true;
    float m_effectiveAlpha = 1.0f;
    BaseObj* m_focusOwner = nullptr;
    bool m_focused = false;
    bool m_effectivelyFocused = false;

private:
    static void RegisterName(KnownNames& names, const char* name);
    EventEntry* FindEntry(const char* name) const;
    // Keep ratio applied to a copy of the position (all anchors) or the size (the near-edge rule only).
    UDim2 RatioCorrected(const UDim2& value, std::int32_t anchor) const;
    UDim2 PixelsRelativeTo(const UDim2& value, ObjUpdater& updater, const UDim2& absolute);
    // The value's screen pixels as offsets (scales 0).
    static UDim2 PixelOffsets(const UDim2& value);
    // The screen's reciprocal size from the running GUI system; zeros without one.
    static Vector2 ScreenReciprocal();
    static Math::ScreenRect ScreenRectangle();

    BaseObj* m_parent;
    Children m_children;
    SubObjs m_subObjs;
    std::string m_name;
    std::string m_fullPath;  // at most PATH_SIZE - 1 characters
    std::string m_lookName;
    std::string m_prototypeName;
    std::uint32_t m_pathHash = 0;
    std::uint32_t m_layer = 0;
    std::optional<std::string> m_tooltipText;
    std::int32_t m_normalChildCount = 0;
    bool m_beingDestroyed = false;

    // Each updater lives in the object, so that making one allocates none of them.
    RedrawUpdater m_redrawUpdater{this};
    PositionUpdater m_positionUpdater{this};
    SizeUpdater m_sizeUpdater{this};
    OrientationUpdater m_orientationUpdater{this};
    FctUpdater<BaseObj> m_transformUpdater{this, this, &BaseObj::ComputeWorldTransform};
    ClippingUpdater m_clippingUpdater{this};
    SubObjUpdater m_subObjUpdater{this};
    PointerUpdater m_pointerUpdater{this};
    StateUpdater m_stateUpdater{this};
    AutoRepeatPressUpdater m_autoRepeatUpdater{this};
    AlphaUpdater m_alphaUpdater{this};
    EnabledUpdater m_enabledUpdater{this};
    FocusableObjUpdater m_focusableObjUpdater{this};
    FocusedUpdater m_focusedUpdater{this};
    EaseValueUpdater<PositionSetter> m_positionEase{this};
    EaseValueUpdater<AlphaSetter> m_alphaEase{this};
    EaseValueUpdater<RotationSetter> m_rotationEase{this};
    EaseValueUpdater<SizeSetter> m_sizeEase{this};
    Updaters m_earlyUpdaters;
    Updaters m_lateUpdaters;

    CBoundedList<EventEntry*, EVENT_CAPACITY> m_events;
    KnownNames m_knownStates;
    KnownNames m_knownEvents;
    KnownNames m_autoChildren;
    KnownNames m_autoSubObjs;
    std::string m_state;  // at most STATE_SIZE - 1 characters, as the previous state
    std::string m_previousState;
};
}
