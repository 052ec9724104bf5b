#pragma once  // Src/Game/Flow/CFloatingTexts.h
#include "Events/CEventPool.h"

#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"
#include "QelGui/Core/UDim.h"

#include <cstdint>
#include <tuple>

class CActorUnit;
class CEventAgonyTest;
class CEventCharme;
class CEventCriticTest;
class CEventFear;
class CEventHeal;
class CEventHinder;
class CEventInfo;
class CEventProvocation;
class CEventResistTest;
class CEventSkillInterruption;
class CEventStun;
class CEventTakeDamage;
class CEventXp;
class CGameCamera;
namespace Common
{
struct Dt;
}
namespace QelGui
{
class BaseObj;
class LabelObj;
}

// One text over the battle: a label of the GUI that rises from a point of the world and fades out.
struct FloatingText
{
    Math::LocalVector3 worldPosition;  // fixed at creation
    QelGui::LabelObj* textObject = nullptr;  // owned through the GUI tree: destroyed with the text
    QelGui::UDim2 screenPosition;  // (0, x pixels, 0, y pixels), recomputed every step
    bool onScreen = false;
    float lifeTime = 0.0f;  // seconds
    float elapsed = 0.0f;  // seconds since creation
    float fadeTime = 0.0f;  // seconds of fading at the end, never above the life time
};

// The play screen's battle texts: damage numbers, the last hit, heals, experience and level-ups, critical and
// resisted rolls and the names of conditions, raised over the units by twelve listeners on the battle events.
// Each text rises 80 pixels a second, fades at the end of its life and is deleted; texts that would cover each
// other are stacked. The screen calls Init from its Init, Release from its Release, Clear from its Exit and Update
// every frame. Main thread only (events are dispatched there during the fixed step).
class CFloatingTexts
{
public:
    static constexpr std::uint32_t CAPACITY = 512;
    static constexpr std::uint32_t TEXT_SIZE = 64;  // 63 characters and the terminator
    static constexpr std::uint32_t LISTENER_COUNT = 12;
    static constexpr float RISE_PIXELS_PER_SECOND = 80.0f;
    static const char* const LOOK_NAME;  // "GuiEditorProject"
    static const char* const PROTOTYPE_NAME;  // "BaseText"
    static const char* const FONT_NAME;  // "Title_03"

    // The listener of one event class: it hands every event it hears to its owner with its type id. Owned by the
    // class's listener list once registered (see CEventPool).
    template <typename T>
    class CEvent3DTextGui final : public EventLogCallback<T>
    {
    public:
        using EventType = T;
        using Pool = CEventPool<T>;

        CEvent3DTextGui(std::int32_t typeId, CFloatingTexts& owner) : m_typeId(typeId), m_owner(owner) {}
        void OnEvent(T& event) override { m_owner.OnBattleEvent(&event, m_typeId); }

    private:
        std::int32_t m_typeId;
        CFloatingTexts& m_owner;
    };

    CFloatingTexts() = default;
    // Whatever Release left: the texts are destroyed and the listeners unregistered.
    ~CFloatingTexts();
    CFloatingTexts(const CFloatingTexts&) = delete;
    CFloatingTexts& operator=(const CFloatingTexts&) = delete;

    // Takes the GUI's root drawing object as the texts' parent and the camera that projects them [opt: without
    // one every text is off the screen], then makes and registers the twelve listeners (a second Init without a
    // Release makes none). True.
    bool Init(const CGameCamera* camera);
    // The texts from the last one by one (the counter keeps its value), then the listeners unregistered in the
    // order Init made them (during a dispatch of their class they hear nothing more and go when it ends).
    void Release();
    // Every text's object destroyed and every text deleted; the counter starts again at 0.
    void Clear();
    // Every text's step by dt, the order, the expired texts removed from the end, then the stacking.
    void Update(const Common::Dt& dt);

    // Turns one battle event into texts by its type id (see the table in the source). Nothing for a null event
    // or a type it has no row for.
    void OnBattleEvent(const CEventInfo* event, std::int32_t typeId);
    // A text over the unit's overhead point raised by heightOffset (world units), coloured (red, green, blue) at
    // full alpha, living lifeTime seconds and fading over the last fadeTime. False without a unit or a text, or
    // when no text could be made (AddText).
    bool AddBattleText(const CActorUnit* unit, const char* text, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue, float lifeTime, float fadeTime, float heightOffset);
    // A new hidden text object named by the counter, listed at the end. Null (nothing cloned, counter unchanged)
    // when the list holds CAPACITY texts, without Init, or when the GUI has no "BaseText" to clone (logged).
    FloatingText* AddText(const Math::LocalVector3& worldPosition, float lifeTime, float fadeTime);

    std::uint32_t Count() const { return m_texts.Count(); }
    const FloatingText* At(std::uint32_t index) const { return index < m_texts.Count() ? m_texts.At(index) : nullptr; }
    std::int32_t GetCounter() const { return m_counter; }
    bool AreListenersRegistered() const { return m_listenersMade; }

private:
    // Projects the text's point and rises it by its elapsed time; on screen when the object fits the back buffer.
    void ComputeScreenPosition(FloatingText& text) const;
    void StepText(FloatingText& text, std::int32_t milliseconds) const;
    void Sort();
    void Layout();
    static void DeleteText(FloatingText* text);

    CList<FloatingText*, CAPACITY> m_texts;
    std::int32_t m_counter = 0;
    QelGui::BaseObj* m_parent = nullptr;
    const CGameCamera* m_camera = nullptr;
    // One per event class, in the order Init makes and Release drops them; each owned by its class's list once
    // registered.
    std::tuple<CEvent3DTextGui<CEventTakeDamage>*, CEvent3DTextGui<CEventAgonyTest>*,
               CEvent3DTextGui<CEventProvocation>*, CEvent3DTextGui<CEventHeal>*, CEvent3DTextGui<CEventStun>*,
               CEvent3DTextGui<CEventFear>*, CEvent3DTextGui<CEventHinder>*, CEvent3DTextGui<CEventCharme>*,
               CEvent3DTextGui<CEventXp>*, CEvent3DTextGui<CEventCriticTest>*, CEvent3DTextGui<CEventResistTest>*,
               CEvent3DTextGui<CEventSkillInterruption>*>
        m_listeners{};
    bool m_listenersMade = false;
};
