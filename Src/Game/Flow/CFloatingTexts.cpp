/*
 * Turns battle events into short-lived GUI labels that follow a projected world point. A
 * registered listener passes its event to OnBattleEvent, which picks wording, colour and timing,
 * and AddBattleText then has AddText clone a label and append it to m_texts. New labels stay
 * hidden until the next Update, which ages and projects the texts, sorts them, drops the expired
 * tail and lets Layout place and show the rest. The steps of Update depend on that order, because
 * removal and stacking both read the sorted list. Init must find a GUI root before any text can be
 * made, and Release undoes both the texts and the listeners.
 */
#include "Flow/CFloatingTexts.h"

#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Config/CGameConfig.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CombatRollEvents.h"
#include "Events/EventSubjects.h"
#include "Events/SkillEffectEvents.h"
#include "Rendering/CGameCamera.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Database/LocalizedStringManager.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/LabelObj.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

const char* const CFloatingTexts::LOOK_NAME = "GuiEditorProject";
const char* const CFloatingTexts::PROTOTYPE_NAME = "BaseText";
const char* const CFloatingTexts::FONT_NAME = "Title_03";

namespace
{
// OnBattleEvent switches on plain numbers and then casts without a check, so a changed event id
// has to stop the build here rather than send an event to the wrong cast.
static_assert(static_cast<int>(CEventTakeDamage::TYPE_ID) == 14 && static_cast<int>(CEventAgonyTest::TYPE_ID) == 17 &&
              static_cast<int>(CEventProvocation::TYPE_ID) == 29 && static_cast<int>(CEventHeal::TYPE_ID) == 30 &&
              static_cast<int>(CEventStun::TYPE_ID) == 31 && static_cast<int>(CEventFear::TYPE_ID) == 34 &&
              static_cast<int>(CEventHinder::TYPE_ID) == 32 && static_cast<int>(CEventCharme::TYPE_ID) == 33 &&
              static_cast<int>(CEventXp::TYPE_ID) == 27 && static_cast<int>(CEventCriticTest::TYPE_ID) == 20 &&
              static_cast<int>(CEventResistTest::TYPE_ID) == 21 &&
              static_cast<int>(CEventSkillInterruption::TYPE_ID) == 36);

// Starting width and height of a label, set before the fit to its text is requested.
constexpr float TEXT_SIZE_PIXELS = 10.0f;
constexpr float TEXT_MARGIN = 2.0f;
constexpr float SAME_HEIGHT = 0.001f;  // screen y closer than this counts as one height in the order

// The look of each row: colour, life, fade (seconds) and height offset (world units).
struct TextLook
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    float life;
    float fade;
    float height;
};
constexpr TextLook RED_NOTICE{255, 0, 0, 1.25f, 0.5f, 0.4f};
constexpr TextLook GOLD_NUMBER{255, 205, 0, 1.0f, 0.75f, 0.2f};
constexpr TextLook RED_NUMBER{255, 0, 0, 1.0f, 0.75f, 0.2f};
constexpr TextLook WHITE_NUMBER{255, 255, 255, 1.0f, 0.75f, 0.2f};
constexpr TextLook GOLD_NOTICE{255, 205, 0, 1.0f, 0.5f, 0.4f};
constexpr TextLook WHITE_NOTICE{255, 255, 255, 1.0f, 0.5f, 0.4f};
constexpr TextLook BLUE_NOTICE{100, 200, 255, 1.25f, 0.5f, 0.4f};
constexpr TextLook GREEN_NOTICE{100, 255, 100, 1.25f, 0.5f, 0.4f};
constexpr TextLook RED_SHORT_NOTICE{255, 0, 0, 1.0f, 0.5f, 0.4f};

// The text of a key; the key itself when no text manager is set.
const char* TextOfKey(const char* key)
{
    LocalizedStringManager* texts = GetEventContext().texts;
    return texts != nullptr ? texts->GetText(key) : key;
}

// Gives null for a null unit and for one of another class. AddBattleText refuses null, so callers
// may pass the result on untested unless they read the unit themselves.
const CActorUnit* UnitOf(const IEventUnit* unit)
{
    return dynamic_cast<const CActorUnit*>(unit);
}

// A unit without a warband, or whose warband has no controller, counts as not local.
bool IsLocal(const CActorUnit& unit)
{
    const CActorWarband* warband = unit.GetWarband();
    const CActorController* controller = warband != nullptr ? warband->GetController() : nullptr;
    return controller != nullptr && controller->IsLocal();
}

bool IsShownInBattle(const CActorUnit& unit)
{
    const CActorUnitBattle* battle = unit.GetBattleComponent();
    return battle != nullptr && !battle->IsDisableNotSpawn() && !battle->IsDisable() && !battle->IsRenforcement() &&
           !battle->IsDead();
}

// The comparison is strict, so a text with a life of 1.0 survives the step where elapsed is
// exactly 1.0 and goes on the next one. A life of 0 or less never expires; such a text stays
// listed until Clear or Release.
bool IsExpired(const FloatingText& text)
{
    return text.lifeTime > 0.0f && text.lifeTime < text.elapsed;
}

// 0 on screen, 1 off the screen, 2 expired: the order's groups.
int GroupOf(const FloatingText& text)
{
    // Expiry is tested before visibility, so an expired text that is still on screen also lands in
    // the last group, where Update looks for it.
    if (IsExpired(text))
        return 2;
    return text.onScreen ? 0 : 1;
}

// Whether a goes before b: by group; on screen the lowest on the screen first, texts of one height by decreasing
// object address (not a strict order, so only the list's own quicksort may use it).
bool GoesBefore(const FloatingText* a, const FloatingText* b)
{
    const int groupA = GroupOf(*a);
    const int groupB = GroupOf(*b);
    if (groupA != groupB)
        return groupA < groupB;
    // Texts off the screen or expired count as equal among themselves; their order does not matter
    // because Layout hides the former and Update deletes the latter.
    if (groupA != 0)
        return false;
    const float yA = a->screenPosition.yOffset;
    const float yB = b->screenPosition.yOffset;
    // This tie rule is what breaks transitivity: with heights 10.0, 10.0008 and 10.0016 both
    // neighbouring pairs tie and go by address, while the outer pair differs by 0.0016 and goes by
    // height.
    if (std::abs(yA - yB) < SAME_HEIGHT)
        return reinterpret_cast<std::uintptr_t>(a->textObject) > reinterpret_cast<std::uintptr_t>(b->textObject);
    // Screen y grows downwards, so the larger value is the lower text. Layout needs the lower ones
    // placed first, since it moves later texts up and never down.
    return yA > yB;
}

// The middle entry as pivot, parked at last; what goes before it is swept left. The scans stay inside first ...
// last whatever GoesBefore answers (it is not transitive, so std::sort may not use it). Recurses into the left
// part and loops on the right.
void QuickSort(FloatingText** order, std::uint32_t first, std::uint32_t last)
{
    while (first < last)
    {
        // The list keeps last frame's order and is often nearly sorted, a case in which the middle
        // entry splits the range about evenly.
        std::swap(order[first + (last - first) / 2], order[last]);
        const FloatingText* pivot = order[last];
        std::uint32_t store = first;
        for (std::uint32_t i = first; i < last; ++i)
        {
            // Entries from first to store - 1 go before the pivot; those from store to i do not.
            if (GoesBefore(order[i], pivot))
                std::swap(order[i], order[store++]);
        }
        std::swap(order[store], order[last]);
        // The indices are unsigned: with store and first both 0, store - 1 would wrap to the
        // largest value and the recursion would run far outside the array.
        if (store > first)
            QuickSort(order, first, store - 1);
        // The pivot is in its final place and is left out, so the range shrinks on every pass and
        // the loop ends even when the comparison is inconsistent.
        first = store + 1;
    }
}
}

CFloatingTexts::~CFloatingTexts()
{
    Release();
}

bool CFloatingTexts::Init(const CGameCamera* camera)
{
    // The camera and the parent are taken again on every call, even when the listeners already
    // exist. Without a GUI system the parent is null and AddText makes nothing.
    m_camera = camera;
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    m_parent = gui != nullptr ? gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT) : nullptr;
    if (m_listenersMade)
        return true;
    // The tuple's elements arrive as references to the pointers, so the assignment stores each new
    // listener in m_listeners, where Release finds it again.
    std::apply(
        [this](auto*&... listeners)
        {
            // The fold runs left to right: the classes register in the tuple's order.
            ((listeners = new std::remove_reference_t<decltype(*listeners)>(
                  static_cast<std::int32_t>(std::remove_reference_t<decltype(*listeners)>::EventType::TYPE_ID), *this),
              std::remove_reference_t<decltype(*listeners)>::Pool::AddListener(listeners)),
             ...);
        },
        m_listeners);
    m_listenersMade = true;
    return true;
}

void CFloatingTexts::Release()
{
    while (m_texts.Count() > 0)
        DeleteText(m_texts.RemoveAt(m_texts.Count() - 1));
    // A second Release, or the destructor after one, ends here with nothing to do.
    if (!m_listenersMade)
        return;
    // The pointers are dropped and not deleted, because the class's listener list owns the
    // objects. Clearing the flag afterwards lets a later Init register a new set.
    std::apply(
        [](auto*&... listeners)
        {
            ((std::remove_reference_t<decltype(*listeners)>::Pool::RemoveListener(listeners), listeners = nullptr),
             ...);
        },
        m_listeners);
    m_listenersMade = false;
}

void CFloatingTexts::Clear()
{
    // The listeners stay registered, so events after a Clear still make texts. The entries are
    // deleted first because emptying the list does not free what it points at.
    for (std::uint32_t i = 0; i < m_texts.Count(); ++i)
        DeleteText(m_texts.At(i));
    m_texts.Clear();
    m_counter = 0;
}

void CFloatingTexts::DeleteText(FloatingText* text)
{
    if (text == nullptr)
        return;
    // Without a GUI system the label is left alone and just the FloatingText itself is freed.
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current(); gui != nullptr && text->textObject != nullptr)
        gui->DestroyObject(text->textObject);
    delete text;
}

// The table of texts by event type. Type 14 tries its rows in order and shows nothing for an ordinary blow while
// "ExpertMode" is off.
void CFloatingTexts::OnBattleEvent(const CEventInfo* event, std::int32_t typeId)
{
    if (event == nullptr)
        return;
    // One buffer shared by both lambdas below: show displays whatever was written last, so a line
    // has to be shown before the next one is formatted. Longer texts are cut to 63 characters.
    char text[TEXT_SIZE];
    const auto show = [this, &text](const CActorUnit* unit, const TextLook& look)
    { AddBattleText(unit, text, look.red, look.green, look.blue, look.life, look.fade, look.height); };
    const auto showKey = [&text, &show](const CActorUnit* unit, const char* key, const TextLook& look)
    {
        // The text goes through "%s" so that a percent sign in a translation is printed and not
        // read as a format.
        std::snprintf(text, sizeof(text), "%s", TextOfKey(key));
        show(unit, look);
    };
    switch (typeId)
    {
    case 14:
    {
        // The cast is unchecked: typeId must be the id of the event's real class, which
        // CEvent3DTextGui ensures by passing its own EventType's TYPE_ID.
        const auto& blow = static_cast<const CEventTakeDamage&>(*event);
        const CActorUnit* unit = UnitOf(blow.m_unit);
        const bool expert = CGameConfig::Get().m_game.expertMode;
        // The last hit comes first and returns, so a critical blow that also fells the unit shows
        // the notice and no number.
        if (blow.m_fellIntoAgony)
        {
            showKey(unit, "3DText.translationtable:3D_LastHit", RED_NOTICE);
            return;
        }
        if (!blow.m_critical && !expert)
            return;
        // The damage is rounded to a whole number: 37.4 gives "37", or five spaces and "37" for a
        // critical blow.
        std::snprintf(text, sizeof(text), blow.m_critical ? "     %.0f" : "%.0f", static_cast<double>(blow.m_damage));
        // A critical number is gold whichever side is hit; an ordinary one is red on a local unit
        // and white on the others.
        if (blow.m_critical)
            show(unit, GOLD_NUMBER);
        else
            show(unit, unit != nullptr && IsLocal(*unit) ? RED_NUMBER : WHITE_NUMBER);
        return;
    }
    case 17:
    {
        const auto& test = static_cast<const CEventAgonyTest&>(*event);
        const CActorUnit* unit = UnitOf(test.m_unit);
        // Agony is announced for local units alone; the unit is tested here because IsLocal reads
        // it.
        if (test.m_fellIntoAgony && unit != nullptr && IsLocal(*unit))
            showKey(unit, "3DText.translationtable:3D_Agony", RED_NOTICE);
        return;
    }
    case 20:
    {
        const auto& test = static_cast<const CEventCriticTest&>(*event);
        const CActorUnit* unit = UnitOf(test.m_unit);
        // A unit hidden in the fog gets no notice, which would otherwise give its position away on
        // the screen.
        if (test.m_critic && unit != nullptr && !unit->IsHiddenInFog())
            showKey(unit, "3DText.translationtable:3D_Critic", GOLD_NOTICE);
        return;
    }
    case 21:
    {
        const auto& test = static_cast<const CEventResistTest&>(*event);
        if (test.m_resisted)
            showKey(UnitOf(test.m_unit), "3DText.translationtable:3D_Resist", WHITE_NOTICE);
        return;
    }
    case 27:
    {
        const auto& gain = static_cast<const CEventXp&>(*event);
        const CActorUnit* unit = UnitOf(gain.m_unit);
        // Experience can reach units that are not on the field; a reserve, disabled, unspawned or
        // dead unit gets no text.
        if (unit == nullptr || !IsShownInBattle(*unit))
            return;
        std::snprintf(text, sizeof(text), "%.0f %s", static_cast<double>(gain.m_experience),
                      TextOfKey("3DText.translationtable:3D_Xp"));
        show(unit, BLUE_NOTICE);
        // This reuses the buffer, so the experience line must already have been shown. Both texts
        // start from the same point with the same timing, and Layout puts one above the other.
        if (gain.m_levelReached)
            showKey(unit, "3DText.translationtable:3D_LevelUp", BLUE_NOTICE);
        return;
    }
    case 29:
        showKey(UnitOf(static_cast<const CEventProvocation&>(*event).m_unit),
                "3DText.translationtable:3D_Provocation", RED_NOTICE);
        return;
    case 30:
    {
        const auto& heal = static_cast<const CEventHeal&>(*event);
        const CActorUnit* unit = UnitOf(heal.m_unit);
        // As with the critical roll, a heal on a unit in the fog stays unseen.
        if (unit == nullptr || unit->IsHiddenInFog())
            return;
        std::snprintf(text, sizeof(text), "%.0f", static_cast<double>(heal.m_amount));
        show(unit, GREEN_NOTICE);
        return;
    }
    case 31:
        showKey(UnitOf(static_cast<const CEventStun&>(*event).m_unit), "3DText.translationtable:3D_Stun", RED_NOTICE);
        return;
    case 32:
        showKey(UnitOf(static_cast<const CEventHinder&>(*event).m_unit), "3DText.translationtable:3D_Hinder",
                RED_NOTICE);
        return;
    case 33:
        showKey(UnitOf(static_cast<const CEventCharme&>(*event).m_unit), "3DText.translationtable:3D_Charme",
                RED_NOTICE);
        return;
    case 34:
        showKey(UnitOf(static_cast<const CEventFear&>(*event).m_unit), "3DText.translationtable:3D_Fear", RED_NOTICE);
        return;
    case 36:
        showKey(UnitOf(static_cast<const CEventSkillInterruption&>(*event).m_unit),
                "3DText.translationtable:3D_SkillInterrupted", RED_SHORT_NOTICE);
        return;
    default:
        return;
    }
}

// A text needs the unit's point: an event without a unit makes none.
bool CFloatingTexts::AddBattleText(const CActorUnit* unit, const char* text, std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue, float lifeTime, float fadeTime, float heightOffset)
{
    if (unit == nullptr || text == nullptr)
        return false;
    Math::LocalVector3 position = unit->GetOverheadPosition();
    // The world's z axis points up, and the offset is applied once: the point does not follow the
    // unit afterwards.
    position.z += heightOffset;
    FloatingText* added = AddText(position, lifeTime, fadeTime);
    if (added == nullptr)
        return false;
    // AddText has already projected the label, but with its size before these words were set.
    // Update projects it again before Layout shows it, so the early position is not seen.
    added->textObject->SetText(text);
    if (QelGui::TextSubObj* part = added->textObject->GetTextPart())
    {
        // The colour is packed as alpha, red, green, blue: (100, 200, 255) becomes 0xFF64C8FF. The
        // alpha byte stays full because fading goes through the label's own SetAlpha.
        if (auto* state = dynamic_cast<QelGui::StateTextSubObj*>(part->GetCurrentState()))
            state->m_colour = 0xFF000000u | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
        part->Invalidate();
    }
    return true;
}

FloatingText* CFloatingTexts::AddText(const Math::LocalVector3& worldPosition, float lifeTime, float fadeTime)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    // The capacity test must come before the cloning: it bounds the list and also the fixed array
    // that Sort copies into.
    if (m_texts.Count() >= CAPACITY || gui == nullptr || m_parent == nullptr)
        return nullptr;
    const QelGui::Look* look = gui->FindLook(LOOK_NAME);
    const QelGui::BaseObj* prototype =
        look != nullptr && look->m_node != nullptr ? look->m_node->FindChild(PROTOTYPE_NAME) : nullptr;
    char name[16];
    // Sixteen characters hold any 32-bit number, whose longest form is eleven characters with the
    // sign.
    std::snprintf(name, sizeof(name), "%d", m_counter);
    QelGui::BaseObj* object =
        prototype != nullptr ? gui->CloneObject(name, gui->GetRegistry(), m_parent, prototype) : nullptr;
    auto* label = dynamic_cast<QelGui::LabelObj*>(object);
    // Reached when the look, its node or the prototype is missing, when cloning fails, or when the
    // clone is not a label. In the last case the object exists already and has to be destroyed, or
    // it would stay under the parent with no owner.
    if (label == nullptr)
    {
        Common::DebugPrint("CFloatingTexts: \"%s\" of the look \"%s\" cannot be cloned as \"%s\"\n", PROTOTYPE_NAME,
                           LOOK_NAME, name);
        if (object != nullptr)
            gui->DestroyObject(object);
        return nullptr;
    }
    // Advanced after success alone, so a failed attempt leaves its name for the next one.
    ++m_counter;
    auto* text = new FloatingText;
    text->worldPosition = worldPosition;
    text->textObject = label;
    text->lifeTime = lifeTime;
    if (QelGui::TextSubObj* part = label->GetTextPart())
    {
        if (part->GetHorizontalAlignment() != QelGui::TextSubObj::CENTER)
            part->SetHorizontalAlignment(QelGui::TextSubObj::CENTER);
        label->SetSize({0.0f, TEXT_SIZE_PIXELS, 0.0f, TEXT_SIZE_PIXELS}, 0);
        label->SetFont(FONT_NAME);
        if (part->IsWordWrap())
            part->SetWordWrap(false);
        if (part->m_marginTop != TEXT_MARGIN || part->m_marginBottom != TEXT_MARGIN ||
            part->m_marginLeft != TEXT_MARGIN || part->m_marginRight != TEXT_MARGIN)
            part->SetMarginRect(TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN);
        part->RequestFitToText();
    }
    else
    {
        label->SetSize({0.0f, TEXT_SIZE_PIXELS, 0.0f, TEXT_SIZE_PIXELS}, 0);
    }
    // Stays hidden until Layout has given it a place; otherwise it could be drawn at the
    // prototype's position.
    label->m_visible = false;
    // A fade longer than the life would start below full alpha: fade 2 with life 1 is cut to 1, so
    // the text starts opaque and fades from the beginning.
    text->fadeTime = std::min(fadeTime, lifeTime);
    ComputeScreenPosition(*text);
    m_texts.InsertAt(m_texts.Count(), text);
    return text;
}

void CFloatingTexts::ComputeScreenPosition(FloatingText& text) const
{
    float x = 0.0f;
    float y = 0.0f;
    CGameCamera::BackBuffer screen;
    if (m_camera != nullptr)
    {
        m_camera->WorldToScreen(Math::FixedVector3::FromLocal(text.worldPosition), x, y);
        screen = m_camera->GetBackBuffer();
    }
    const QelGui::Vector2 size = text.textObject->GetPixelSize();
    // The rise is computed from the total elapsed time and not added up per frame: after 0.5
    // seconds the text is 40 pixels above its projected point, whatever the frame rate.
    y -= text.elapsed * RISE_PIXELS_PER_SECOND;
    // The projected point becomes the label's middle across: at x = 400 a label 60 pixels wide has
    // its left edge at 370.
    x -= size.x * 0.5f;
    text.screenPosition = {0.0f, x, 0.0f, y};
    const float halfWidth = size.x * 0.5f;
    const float halfHeight = size.y * 0.5f;
    text.onScreen = x >= halfWidth && x <= static_cast<float>(screen.width) - halfWidth && y >= halfHeight &&
                    y <= static_cast<float>(screen.height) - halfHeight;
}

void CFloatingTexts::StepText(FloatingText& text, std::int32_t milliseconds) const
{
    // Must precede the projection, which takes the rise from the elapsed time.
    text.elapsed += static_cast<float>(milliseconds) * 0.001f;
    ComputeScreenPosition(text);
    // Held at 0 so that alpha cannot turn negative in the step that passes the end. With life 1.0
    // and fade 0.75, elapsed 0.625 leaves 0.375 and gives alpha 0.5.
    const float remaining = std::max(text.lifeTime - text.elapsed, 0.0f);
    // A fade of 0 (a life of 0) has no fading part: the text is clear once its time is out.
    if (remaining <= text.fadeTime)
        text.textObject->SetAlpha(text.fadeTime > 0.0f ? remaining / text.fadeTime : 0.0f);
}

void CFloatingTexts::Update(const Common::Dt& dt)
{
    for (std::uint32_t i = 0; i < m_texts.Count(); ++i)
        StepText(*m_texts.At(i), dt.ms);
    Sort();
    // Works because Sort has just gathered the expired texts at the end; the first live one met
    // from the back stops the loop.
    while (m_texts.Count() > 0 && IsExpired(*m_texts.At(m_texts.Count() - 1)))
        DeleteText(m_texts.RemoveAt(m_texts.Count() - 1));
    Layout();
}

void CFloatingTexts::Sort()
{
    // Also guards count - 1 below, which would wrap for an empty list.
    const std::uint32_t count = m_texts.Count();
    if (count < 2)
        return;
    std::array<FloatingText*, CAPACITY> order;
    for (std::uint32_t i = 0; i < count; ++i)
        order[i] = m_texts.At(i);
    QuickSort(order.data(), 0, count - 1);
    // Empties the list of pointers without freeing the texts, which order still holds and which go
    // back in sorted order.
    m_texts.Clear();
    for (std::uint32_t i = 0; i < count; ++i)
        m_texts.InsertAt(i, order[i]);
}

// Each text on screen sits right above the nearest earlier one it overlaps across, as drawn this frame; the
// raised height is not kept, so every frame starts again from the projected point.
void CFloatingTexts::Layout()
{
    for (std::uint32_t i = 0; i < m_texts.Count(); ++i)
    {
        FloatingText& text = *m_texts.At(i);
        QelGui::LabelObj& object = *text.textObject;
        if (!text.onScreen)
        {
            // The text is hidden but stays listed and keeps ageing, so it can reappear if the
            // camera turns back to it in time.
            object.m_visible = false;
            continue;
        }
        const float x = text.screenPosition.xOffset;
        const float width = object.GetPixelSize().x;
        float y = text.screenPosition.yOffset;
        // Walks back from the nearest earlier text; those have been placed already, so their
        // labels hold this frame's raised positions.
        for (std::uint32_t k = i; k > 0; --k)
        {
            const FloatingText& earlier = *m_texts.At(k - 1);
            // An off-screen text has not been placed this frame, so its label's position may be
            // out of date.
            if (!earlier.onScreen)
                continue;
            QelGui::LabelObj& other = *earlier.textObject;
            const QelGui::Vector2 otherSize = other.GetPixelSize();
            const float otherX = earlier.screenPosition.xOffset;
            // Edges that merely touch do not overlap: a text from 100 to 150 leaves one starting
            // at 150 alone.
            if (!(otherX < x + width && x < otherX + otherSize.x))
                continue;
            // With an earlier label at y 300 and 20 pixels high, top is 280: a text at 290 moves
            // up to 280, while one at 250 is clear of it and stays.
            const float top = other.m_position.yOffset - otherSize.y;
            if (top <= y)
                y = top;
            break;
        }
        // The raised height goes to the label alone; screenPosition keeps the projected one, which
        // the next texts compare across by x.
        object.SetPosition({0.0f, x, 0.0f, y}, 0);
        object.m_visible = true;
    }
}
