#pragma once  // Src/libs/QelGui/SubObjects/SubObj.h
#include "Common/Containers/CBoundedList.h"

#include <cstdint>
#include <string>

class TiXmlElement;

namespace QelRenderer
{
class EffectCompiler;
}

namespace QelGui
{
class BaseObj;

// One state of a sub-object; each kind derives its own with what the state draws or plays. Main thread.
class StateSubObj
{
public:
    explicit StateSubObj(const char* name) : m_name(name != nullptr ? name : "") {}
    virtual ~StateSubObj() = default;

    const char* GetName() const { return m_name.c_str(); }

private:
    std::string m_name;
};

// Owner state name -> sub-object state (none: the link selects no state).
struct StateLink
{
    static constexpr std::uint32_t NAME_SIZE = 64;

    std::string m_ownerState;  // at most NAME_SIZE - 1 characters
    StateSubObj* m_state = nullptr;
};

// A named part of a GUI object that draws or sounds for it, with its named states: the owner's state picks one
// through the links, or the default state when no link names the owner's state. Owned by its owner (attached
// with BaseObj::AttachSubObj). Each kind (image, text, sound) derives from it. Main thread.
class SubObj
{
public:
    static constexpr std::uint32_t LINK_CAPACITY = 128;
    static constexpr std::uint32_t STATE_CAPACITY = 20;
    static constexpr std::uint32_t NAME_SIZE = 64;

    SubObj(const char* name, BaseObj* owner);
    // Deletes every link and state.
    virtual ~SubObj();
    SubObj(const SubObj&) = delete;
    SubObj& operator=(const SubObj&) = delete;

    virtual const char* GetType() const { return "SubObj"; }
    // The per-frame update of a sub-object on its owner's sub-object update; nothing by default.
    virtual void Update() {}
    // Draws with the effect while the owner is drawn; nothing by default.
    virtual void Draw(QelRenderer::EffectCompiler*) {}
    // The current state becomes the state of that exact name, or none; a change marks the drawing dirty.
    virtual void SetState(const char* name);
    // A new state of the kind, copied from source [opt], appended to the states; null when refused.
    virtual StateSubObj* CreateState(const char* name, const StateSubObj* source) = 0;
    virtual void Invalidate() { m_dirty = true; }
    // A sub-object of the same kind and name for newOwner, copied from this one (CopyFrom).
    virtual SubObj* Clone(BaseObj* newOwner) const = 0;
    // Reads (save false) or appends (save true) the kind's own children of the element, then the common ones.
    virtual bool ReadProperties(TiXmlElement* element, bool save) { return ReadCommonProperties(element, save); }
    // "ClippedByObj", "Link" and "DefaultState": saved in that order (a link to no state with an empty
    // "subobj_state", the default state only when set); loaded as clipping, default state (also made current),
    // then every link in document order.
    virtual bool ReadCommonProperties(TiXmlElement* element, bool save);

    StateSubObj* FindState(const char* name) const;
    StateLink* FindLink(const char* ownerState) const;
    // Links ownerState to the state named state (none when no state has that name), replacing an existing link
    // of ownerState. Names longer than 63 characters and a full link list are refused with one log line.
    bool AddLink(const char* ownerState, const char* state);
    // Takes the source's clipping flag, copies of its states, its default state, its current state and its links.
    void CopyFrom(const SubObj& source);
    // Appends a state made by a kind's CreateState; false (the caller keeps it) when the list is full.
    bool AddState(StateSubObj* state);
    // Names longer than 63 characters are refused with one log line.
    bool SetDefaultState(const char* name);
    void SetClippedByObj(bool value);

    BaseObj* GetOwner() const { return m_owner; }
    const char* GetName() const { return m_name.c_str(); }
    const char* GetDefaultState() const { return m_defaultState.c_str(); }
    StateSubObj* GetCurrentState() const { return m_currentState; }
    std::uint32_t GetStateCount() const { return m_states.Count(); }
    std::uint32_t GetLinkCount() const { return m_links.Count(); }
    const StateLink* GetLink(std::uint32_t index) const
    {
        return index < m_links.Count() ? m_links.At(index) : nullptr;
    }
    const StateSubObj* GetStateAt(std::uint32_t index) const
    {
        return index < m_states.Count() ? m_states.At(index) : nullptr;
    }
    bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }
    bool IsClippedByObj() const { return m_clippedByObj; }

private:
    BaseObj* m_owner;
    CBoundedList<StateLink*, LINK_CAPACITY> m_links;
    std::string m_defaultState;  // at most NAME_SIZE - 1 characters
    StateSubObj* m_currentState = nullptr;
    CBoundedList<StateSubObj*, STATE_CAPACITY> m_states;
    std::string m_name;
    bool m_dirty = true;
    bool m_clippedByObj = true;
};
}
