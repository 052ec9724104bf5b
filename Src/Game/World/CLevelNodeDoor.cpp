#include "World/CLevelNodeDoor.h"

#include "World/LevelXml.h"
#include "World/TilePrototype.h"

#include <recastnavigation/DetourNavMesh.h>
#include <tinyxml.h>

namespace
{
// The last entry whose state name equals the text; 0 when none does.
std::size_t FindAnimIndexByName(const PropCollision& model, const char* name)
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < model.animStates.size(); ++i)
    {
        if (model.animStates[i] == name)
            found = i;
    }
    return found;
}
}

CLevelNodeDoor::CLevelNodeDoor(CLevel& level, const TiXmlElement& element)
    : CLevelNodeTile(level, element, TYPE_DOOR, false)
{
    m_animated = true;
    LevelXml::ReadUInt(element, "DefaultState", m_defaultState);
    LevelXml::ReadString(element, "SoundOpen", m_openSound, SOUND_NAME_READ);
    LevelXml::ReadString(element, "SoundClose", m_closeSound, SOUND_NAME_READ);
    LevelXml::ReadBool(element, "Fake", m_fake);
    SetSoundNames();
    CreateObject();
}

// No sound manager makes tickets here, so a door with a prototype always takes the names derived from its model.
void CLevelNodeDoor::SetSoundNames()
{
    if (m_prototype == nullptr)
        return;
    const std::string suffix = DeriveSoundSuffix(m_prototype->GetModelPath());
    if (suffix.empty())
        return;
    m_openSound = ("DOOR_OPEN_" + suffix).substr(0, SOUND_NAME_SIZE - 1);
    m_closeSound = ("DOOR_CLOSE_" + suffix).substr(0, SOUND_NAME_SIZE - 1);
}

std::string CLevelNodeDoor::DeriveSoundSuffix(const std::string& modelPath)
{
    std::size_t separator = modelPath.rfind('/');
    if (separator == std::string::npos)
        separator = modelPath.rfind('\\');
    if (separator == std::string::npos)
        return {};
    const std::string fileName = modelPath.substr(separator + 1);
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
    LevelXml::WriteText(element, "SoundOpen", m_openSound);
    LevelXml::WriteText(element, "SoundClose", m_closeSound);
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
    m_animationTableFound = true;
    const std::size_t count = m_model->animStates.size();
    if (count == 0)
        return;  // no entry to index: both animations stay 0
    const std::size_t open = FindAnimIndexByName(*m_model, "Open");
    const std::size_t close = FindAnimIndexByName(*m_model, "Close");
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
    if (!m_animationTableFound && m_animated)
        ResolveAnimationTable();
    if (m_open == open)
        return;
    PlayAnim(open ? m_openingAnimation : m_closingAnimation, false);
    SetPolygonsClosed(!open);
    m_open = open;
    if (!m_animationTableFound)
        ShowModel(!open);
}
