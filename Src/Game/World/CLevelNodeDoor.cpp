/*
 * Runs a door from one state to the other. The constructor reads its values and picks its sounds,
 * SetPrototype looks up the two transition animations, and Open and Close both go through
 * ChangeState, which swaps the sounds, starts the animation and flips the polygon flags. m_open
 * holds the current state, and m_animationTableFound decides whether the model is also shown or
 * hidden.
 */
#include "World/CLevelNodeDoor.h"

#include "World/CLevel.h"
#include "World/LevelXml.h"
#include "World/TilePrototype.h"

#include "SoundManager/SoundManager.h"

#include <recastnavigation/DetourNavMesh.h>
#include <tinyxml.h>

CLevelNodeDoor::CLevelNodeDoor(CLevel& level, const TiXmlElement& element)
    : CLevelNodeTile(level, element, TYPE_DOOR, false), m_openSound(level.GetSoundManager()),
      m_closeSound(level.GetSoundManager())
{
    m_animated = true;
    LevelXml::ReadUInt(element, "DefaultState", m_defaultState);
    std::string name;
    LevelXml::ReadString(element, "SoundOpen", name, SOUND_NAME_READ);
    m_openSound.Set(name, CLevelSoundSlot::Lookup::SoundRecordOrList);
    // Emptied so that the opening name cannot carry over into the closing sound when "SoundClose"
    // is absent.
    name.clear();
    LevelXml::ReadString(element, "SoundClose", name, SOUND_NAME_READ);
    m_closeSound.Set(name, CLevelSoundSlot::Lookup::SoundRecordOrList);
    LevelXml::ReadBool(element, "Fake", m_fake);
    // Comes after both Set calls, because it fills only the slots that still have no ticket.
    SetSoundNames();
    CreateObject();
}

// A sound that gave no ticket takes the name derived from the door's model ("DOOR_OPEN_Door_01").
void CLevelNodeDoor::SetSoundNames()
{
    if (m_prototype == nullptr)
        return;
    const std::string suffix = DeriveSoundSuffix(m_prototype->GetModelPath());
    if (suffix.empty())
        return;
    if (m_openSound.GetTicket() == nullptr)
        m_openSound.Set("DOOR_OPEN_" + suffix, CLevelSoundSlot::Lookup::SoundRecordOrList);
    if (m_closeSound.GetTicket() == nullptr)
        m_closeSound.Set("DOOR_CLOSE_" + suffix, CLevelSoundSlot::Lookup::SoundRecordOrList);
}

std::string CLevelNodeDoor::DeriveSoundSuffix(const std::string& modelPath)
{
    std::size_t separator = modelPath.rfind('/');
    // A backslash counts only in a path without any "/".
    if (separator == std::string::npos)
        separator = modelPath.rfind('\\');
    if (separator == std::string::npos)
        return {};
    const std::string fileName = modelPath.substr(separator + 1);
    // For "3D/Props/Door_Wood_01.fbx" the file name gives "Door", and the path's last "_" at 18
    // with the dot at 21 gives "_01". A "_" in the file name means the path's last one lies there
    // too, so one check covers both searches.
    const std::size_t firstUnderscore = fileName.find('_');
    const std::size_t lastUnderscore = modelPath.rfind('_');
    if (firstUnderscore == std::string::npos)
        return {};
    const std::size_t dot = modelPath.find('.', lastUnderscore);
    if (dot == std::string::npos)
        return {};
    return fileName.substr(0, firstUnderscore) + modelPath.substr(lastUnderscore, dot - lastUnderscore);
}

TiXmlElement CLevelNodeDoor::Save() const
{
    TiXmlElement element = CLevelNodeTile::Save();
    LevelXml::WriteUInt(element, "DefaultState", m_defaultState);
    LevelXml::WriteText(element, "SoundOpen", m_openSound.GetName());
    LevelXml::WriteText(element, "SoundClose", m_closeSound.GetName());
    LevelXml::WriteBool(element, "Fake", m_fake);
    return element;
}

void CLevelNodeDoor::SetPrototype(TilePrototype* prototype)
{
    CLevelNodeTile::SetPrototype(prototype);
    ResolveAnimationTable();
}

void CLevelNodeDoor::ResolveAnimationTable()
{
    m_openingAnimation = 0;
    m_closingAnimation = 0;
    if (m_model == nullptr || !m_model->hasAnimTable)
        return;
    // Set before the count is checked: a table without entries still counts as found, so
    // ChangeState leaves the model visible.
    m_animationTableFound = true;
    const std::size_t count = m_model->animStates.size();
    if (count == 0)
        return;  // no entry to index: both animations stay 0
    const std::size_t open = FindAnimIndexByName(*m_model, "Open");
    const std::size_t close = FindAnimIndexByName(*m_model, "Close");
    // The matrix is flat, row times count plus column. With 3 states, Open at 0 and Close at 2,
    // opening takes entry 2 and closing entry 6.
    m_openingAnimation = static_cast<std::uint32_t>(m_model->animMatrix[open * count + close]);
    m_closingAnimation = static_cast<std::uint32_t>(m_model->animMatrix[close * count + open]);
}

void CLevelNodeDoor::SetPolygonsClosed(bool closed)
{
    for (std::uint32_t i = 0; i < m_polygons.Count(); ++i)
    {
        dtPoly* polygon = m_polygons.At(i);
        if (polygon == nullptr)
            continue;
        // Only this one bit changes: flags 5 become 1 on opening, and 1 becomes 5 on closing.
        if (closed)
            polygon->flags = static_cast<unsigned short>(polygon->flags | CLOSED_DOOR_FLAG);
        else
            polygon->flags = static_cast<unsigned short>(polygon->flags & ~CLOSED_DOOR_FLAG);
    }
}

void CLevelNodeDoor::Open()
{
    ChangeState(true);
}

void CLevelNodeDoor::Close()
{
    ChangeState(false);
}

// Opening and closing mirror each other; a call in the state the door is in does nothing.
void CLevelNodeDoor::ChangeState(bool open)
{
    // Tried again on each call until a table is found, even when the call then changes nothing.
    if (!m_animationTableFound && m_animated)
        ResolveAnimationTable();
    if (m_open == open)
        return;
    CLevelSoundSlot& stopped = open ? m_closeSound : m_openSound;
    CLevelSoundSlot& played = open ? m_openSound : m_closeSound;
    // Without a sound manager the door still animates and its polygons still change.
    if (CSoundManager* sound = played.GetSoundManager())
    {
        if (stopped.GetTicket() != nullptr)
            sound->StopTicket(stopped.GetTicket(), false);
        if (played.GetTicket() != nullptr)
            sound->PlayAt(played.GetTicket(), m_position);
    }
    PlayAnim(open ? m_openingAnimation : m_closingAnimation, false);
    SetPolygonsClosed(!open);
    m_open = open;
    if (!m_animationTableFound)
        ShowModel(!open);
}
