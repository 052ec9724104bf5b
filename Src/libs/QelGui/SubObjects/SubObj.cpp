/*
 * Keeps the named states of a GUI part and the links that say which state goes with which owner
 * state. States and links are owned through raw pointers in two bounded lists, while the current
 * state and the link targets only point at entries of the state list. Names are resolved to those
 * pointers at the time of the call, so states have to be added before SetState, AddLink or
 * ReadCommonProperties refer to them. A name that finds nothing resolves to no state.
 */
#include "QelGui/SubObjects/SubObj.h"

#include "Common/DebugOutput.h"

#include <tinyxml.h>

#include <cstring>

namespace QelGui
{
namespace
{
// Takes a name of at most NAME_SIZE - 1 characters; false (field unchanged) when it is longer.
bool CopyName(std::string& field, const char* name, const char* what)
{
    const char* text = name != nullptr ? name : "";
    const std::size_t length = std::strlen(text);
    // With NAME_SIZE 64, a name of 63 characters is taken and one of 64 is refused; the length is
    // counted in bytes.
    if (length >= SubObj::NAME_SIZE)
    {
        Common::DebugPrint("QelGui: %s \"%.40s...\" has %zu characters; at most %u are allowed\n", what, text, length,
            SubObj::NAME_SIZE - 1);
        return false;
    }
    field.assign(text, length);
    return true;
}
}

SubObj::SubObj(const char* name, BaseObj* owner) : m_owner(owner), m_name(name != nullptr ? name : "")
{
}

SubObj::~SubObj()
{
    // Links only point at states, so each state is deleted once, through its own list.
    for (std::uint32_t i = 0; i < m_links.Count(); ++i)
        delete m_links.At(i);
    m_links.Clear();
    for (std::uint32_t i = 0; i < m_states.Count(); ++i)
        delete m_states.At(i);
    m_states.Clear();
    m_currentState = nullptr;
    m_owner = nullptr;
}

void SubObj::SetState(const char* name)
{
    StateSubObj* state = FindState(name);
    if (state != m_currentState)
    {
        m_currentState = state;
        m_dirty = true;
    }
}

StateSubObj* SubObj::FindState(const char* name) const
{
    return m_states.FindByName(name);
}

StateLink* SubObj::FindLink(const char* ownerState) const
{
    if (ownerState == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < m_links.Count(); ++i)
    {
        StateLink* link = m_links.At(i);
        if (link->m_ownerState == ownerState)
            return link;
    }
    return nullptr;
}

bool SubObj::AddLink(const char* ownerState, const char* state)
{
    StateSubObj* target = FindState(state);
    // An existing link is redirected before the capacity is looked at, so a full list still
    // accepts a change for an owner state it knows.
    if (StateLink* link = FindLink(ownerState))
    {
        link->m_state = target;
        return true;
    }
    if (m_links.Count() >= LINK_CAPACITY)
    {
        Common::DebugPrint("QelGui: sub-object \"%s\" holds %u links; the link of \"%s\" is not made\n",
            m_name.c_str(), LINK_CAPACITY, ownerState != nullptr ? ownerState : "");
        return false;
    }
    // The link belongs to this function until the list takes it, so both failures below delete it.
    auto* link = new StateLink;
    if (!CopyName(link->m_ownerState, ownerState, "the owner state of a link"))
    {
        delete link;
        return false;
    }
    link->m_state = target;
    if (!m_links.InsertAt(m_links.Count(), link))
    {
        Common::DebugPrint("QelGui: sub-object \"%s\": no memory for the link of \"%s\"\n", m_name.c_str(),
            link->m_ownerState.c_str());
        delete link;
        return false;
    }
    return true;
}

bool SubObj::AddState(StateSubObj* state)
{
    return state != nullptr && m_states.InsertAt(m_states.Count(), state);
}

bool SubObj::SetDefaultState(const char* name)
{
    return CopyName(m_defaultState, name, "the default state");
}

void SubObj::SetClippedByObj(bool value)
{
    if (m_clippedByObj != value)
        m_dirty = true;
    m_clippedByObj = value;
}

void SubObj::CopyFrom(const SubObj& source)
{
    SetClippedByObj(source.m_clippedByObj);
    // CreateState is virtual, so each kind copies its own data here. CopyFrom therefore needs a
    // fully constructed object, as Clone gives it, and cannot run from the base constructor.
    for (std::uint32_t i = 0; i < source.m_states.Count(); ++i)
    {
        const StateSubObj* state = source.m_states.At(i);
        CreateState(state->GetName(), state);
    }
    m_defaultState = source.m_defaultState;
    if (source.m_currentState != nullptr)
        SetState(source.m_currentState->GetName());
    // Links come after the states because AddLink looks the target up by name among this object's
    // own states; the source's pointers belong to the other object.
    for (std::uint32_t i = 0; i < source.m_links.Count(); ++i)
    {
        const StateLink* link = source.m_links.At(i);
        // A link to no state stays one: no name finds no state.
        AddLink(link->m_ownerState.c_str(), link->m_state != nullptr ? link->m_state->GetName() : nullptr);
    }
}

bool SubObj::ReadCommonProperties(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return false;
    if (save)
    {
        TiXmlElement clipped("ClippedByObj");
        clipped.SetAttribute("value", m_clippedByObj ? 1 : 0);
        element->InsertEndChild(clipped);
        for (std::uint32_t i = 0; i < m_links.Count(); ++i)
        {
            const StateLink* link = m_links.At(i);
            TiXmlElement linkElement("Link");
            linkElement.SetAttribute("obj_state", link->m_ownerState.c_str());
            linkElement.SetAttribute("subobj_state", link->m_state != nullptr ? link->m_state->GetName() : "");
            element->InsertEndChild(linkElement);
        }
        if (!m_defaultState.empty())
        {
            TiXmlElement defaultState("DefaultState");
            defaultState.SetAttribute("name", m_defaultState.c_str());
            element->InsertEndChild(defaultState);
        }
        return true;
    }
    if (TiXmlElement* clipped = element->FirstChildElement("ClippedByObj"))
    {
        // Starts from the present flag, so a missing or unreadable value changes nothing.
        int value = m_clippedByObj ? 1 : 0;
        if (clipped->QueryIntAttribute("value", &value) == TIXML_SUCCESS)
            SetClippedByObj(value != 0);
    }
    if (TiXmlElement* defaultState = element->FirstChildElement("DefaultState"))
    {
        // A name too long to store does not become current either, while a storable name that
        // matches no state leaves no current state.
        if (const char* name = defaultState->Attribute("name"); name != nullptr && SetDefaultState(name))
            SetState(name);
    }
    for (TiXmlElement* link = element->FirstChildElement("Link"); link != nullptr;
         link = link->NextSiblingElement("Link"))
    {
        const char* ownerState = link->Attribute("obj_state");
        if (ownerState == nullptr)
        {
            Common::DebugPrint("QelGui: sub-object \"%s\": a \"Link\" without \"obj_state\" is skipped\n",
                m_name.c_str());
            continue;
        }
        // A missing or unmatched "subobj_state" still makes a link, one that selects no state.
        AddLink(ownerState, link->Attribute("subobj_state"));
    }
    return true;
}
}
