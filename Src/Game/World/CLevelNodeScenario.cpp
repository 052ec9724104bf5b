/*
 * Holds a scenario's settings, the presence flags of the player's units and the slots that tie
 * units to start points, and answers the battle's questions about them. The constructor fills both
 * lists to their fixed lengths, and the later methods change entries but not the counts, so an
 * index check against Count() is enough everywhere. Queries by slot number go through FindSlot,
 * which yields null for a bad number; queries by unit first turn the unit into a slot number. At
 * battle start the node runs its scripts and then, in a fresh battle, hands out bandages. Save
 * writes the lists in index order, because position is the only thing that says which unit or slot
 * an entry belongs to.
 */
#include "World/CLevelNodeScenario.h"

#include "World/ILevelBattleObjects.h"
#include "World/LevelXml.h"

#include <tinyxml.h>

CLevelNodeScenario::CLevelNodeScenario(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_SCENARIO)
{
    LevelXml::ReadString(element, "ScenarioFile", m_scenarioFile, SCENARIO_FILE_SIZE);
    LevelXml::ReadUInt(element, "Bandages", m_bandages);
    LevelXml::ReadFloat(element, "XpFromPoints", m_xpFromPoints);
    LevelXml::ReadFloat(element, "XpFromUnits", m_xpFromUnits);
    LevelXml::ReadBool(element, "NonPlayingGainXp", m_nonPlayingGainXp);

    if (const TiXmlElement* presences = LevelXml::Child(element, "UnitPresences"))
    {
        for (const TiXmlElement* presence = presences->FirstChildElement("Presence");
             presence != nullptr && m_presences.Count() < MAX_PRESENCES;
             presence = presence->NextSiblingElement("Presence"))
        {
            // Only the exact text "true" marks a unit as present; "True", "1" or an element
            // without text reads as false.
            const char* text = LevelXml::Text(presence);
            m_presences.InsertAt(m_presences.Count(), text != nullptr && std::string(text) == "true");
        }
    }
    // Units the layout does not mention take part. With three elements "false", "true", "false",
    // entries 0 to 2 follow them and entries 3 to 11 become true.
    while (m_presences.Count() < MAX_PRESENCES)
        m_presences.InsertAt(m_presences.Count(), true);

    if (const TiXmlElement* slots = LevelXml::Child(element, "Slots"))
    {
        for (const TiXmlElement* slotElement = slots->FirstChildElement("Slot");
             slotElement != nullptr && m_slots.Count() < SLOT_COUNT;
             slotElement = slotElement->NextSiblingElement("Slot"))
        {
            Slot slot;
            LevelXml::ReadInt(*slotElement, "SlotType", slot.type);
            LevelXml::ReadInt(*slotElement, "UnitIndex", slot.unitIndex);
            LevelXml::ReadInt(*slotElement, "StartPoint", slot.startPoint);
            m_slots.InsertAt(m_slots.Count(), slot);
        }
    }
    // With two "Slot" elements, slots 2 and 3 become Slot{}: filled by selection, unit -1, start
    // point -1.
    while (m_slots.Count() < SLOT_COUNT)
        m_slots.InsertAt(m_slots.Count(), Slot{});
}

TiXmlElement CLevelNodeScenario::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteUInt(element, "Bandages", m_bandages);
    LevelXml::WriteFloat(element, "XpFromPoints", m_xpFromPoints);
    LevelXml::WriteFloat(element, "XpFromUnits", m_xpFromUnits);
    LevelXml::WriteBool(element, "NonPlayingGainXp", m_nonPlayingGainXp);
    LevelXml::WriteText(element, "ScenarioFile", m_scenarioFile);

    TiXmlElement presences("UnitPresences");
    for (std::uint32_t i = 0; i < m_presences.Count(); ++i)
        LevelXml::WriteBool(presences, "Presence", m_presences.At(i));
    // TinyXML inserts a copy of the element, so the list must be complete before this call; the
    // same holds for each slot and for "Slots" below.
    element.InsertEndChild(presences);

    TiXmlElement slots("Slots");
    for (std::uint32_t i = 0; i < m_slots.Count(); ++i)
    {
        const Slot& slot = m_slots.At(i);
        TiXmlElement slotElement("Slot");
        LevelXml::WriteUInt(slotElement, "SlotType", static_cast<std::uint32_t>(slot.type));
        // Unit index and start point keep their sign here, since -1 is their value for none.
        LevelXml::WriteInt64(slotElement, "UnitIndex", slot.unitIndex);
        LevelXml::WriteInt64(slotElement, "StartPoint", slot.startPoint);
        slots.InsertEndChild(slotElement);
    }
    element.InsertEndChild(slots);
    return element;
}

// A restored battle takes its bandages from the save, and its script state too: the scenario's scripts still run
// first, since the saved state names the functions they define.
void CLevelNodeScenario::OnBattleStart(ILevelBattleObjects& battle)
{
    battle.RunScenarioScripts(m_scenarioFile.c_str());
    if (!battle.IsRestoringFromSave())
        battle.GiveBandagesToWarbands(m_bandages);
}

// Expects a real unit index: an unfilled slot holds -1, so passing -1 can match a slot that is
// merely waiting for a selection.
bool CLevelNodeScenario::IsUnitInSlot(std::int32_t unitIndex) const
{
    for (std::uint32_t i = 0; i < m_slots.Count(); ++i)
    {
        const Slot& slot = m_slots.At(i);
        if (slot.unitIndex == unitIndex && slot.type != SLOT_NONE && slot.type != SLOT_PLACED_ON_ACTIVATION)
            return true;
    }
    return false;
}

std::int32_t CLevelNodeScenario::GetSlotStartPointOfUnit(std::int32_t unitIndex) const
{
    // A unit in no slot gives a number that FindSlot rejects, hence the 0. A slot that holds the
    // unit but has no start point gives its own -1 instead.
    const Slot* slot = FindSlot(FindSlotOfUnit(unitIndex));
    return slot != nullptr ? slot->startPoint : 0;
}

std::int32_t CLevelNodeScenario::GetSlotTypeOfUnit(std::int32_t unitIndex) const
{
    const Slot* slot = FindSlot(FindSlotOfUnit(unitIndex));
    return slot != nullptr ? slot->type : SLOT_NONE;
}

// The range check shared by the slot accessors. The result points into m_slots, so it shows later
// changes and must not outlive the node.
const CLevelNodeScenario::Slot* CLevelNodeScenario::FindSlot(std::int32_t slot) const
{
    if (slot < 0 || static_cast<std::uint32_t>(slot) >= m_slots.Count())
        return nullptr;
    return &m_slots.At(static_cast<std::uint32_t>(slot));
}

std::int32_t CLevelNodeScenario::GetSlotUnitIndex(std::int32_t slot) const
{
    const Slot* found = FindSlot(slot);
    return found != nullptr ? found->unitIndex : -1;
}

void CLevelNodeScenario::SetSlotUnitIndex(std::int32_t slot, std::int32_t unitIndex)
{
    // FindSlot serves only as the range check, as it returns a const slot; the write goes through
    // m_slots. The slot's type and start point stay as they were.
    if (FindSlot(slot) != nullptr)
        m_slots.At(static_cast<std::uint32_t>(slot)).unitIndex = unitIndex;
}

std::int32_t CLevelNodeScenario::GetSlotType(std::int32_t slot) const
{
    const Slot* found = FindSlot(slot);
    return found != nullptr ? found->type : SLOT_NONE;
}

std::uint32_t CLevelNodeScenario::GetSlotStartPoint(std::int32_t slot) const
{
    const Slot* found = FindSlot(slot);
    // The cast wraps a start point of -1 to 4294967295, whereas a slot number out of range gives
    // 0.
    return found != nullptr ? static_cast<std::uint32_t>(found->startPoint) : 0u;
}

// The list covers units 0 to 11; unit 12 and above read as not present, and SetPresent ignores
// them.
bool CLevelNodeScenario::IsPresent(std::int32_t unitIndex) const
{
    if (unitIndex < 0 || static_cast<std::uint32_t>(unitIndex) >= m_presences.Count())
        return false;
    return m_presences.At(static_cast<std::uint32_t>(unitIndex));
}

void CLevelNodeScenario::SetPresent(std::int32_t unitIndex, bool present)
{
    if (unitIndex >= 0 && static_cast<std::uint32_t>(unitIndex) < m_presences.Count())
        m_presences.At(static_cast<std::uint32_t>(unitIndex)) = present;
}
