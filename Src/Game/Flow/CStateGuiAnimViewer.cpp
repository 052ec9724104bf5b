/*
 * Runs a screen that shows one unit at a time playing the animation, attack or skill chosen on a
 * GUI page. Enter loads the page, fills its lists, subscribes the handlers and places a friend and
 * a scarecrow as skill targets. Exit takes the handlers off and destroys the page; it must come
 * before Release, which deletes the handles it still reads. Each new choice first drops the
 * sequence in play. A sequence's end just raises a flag, which Step reads to play the chain again;
 * Step also repeats the chosen skill on a timer. Update writes the timing report.
 */
#include "Flow/CStateGuiAnimViewer.h"

#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorAnimSequenceAttack.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/CStateUnitAnimAttack.h"
#include "Combat/CStateUnitAnimSkill.h"
#include "Combat/CStateUnitUseSkill.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitAnimStates.h"
#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Flow/CGameActor.h"
#include "Input/ControllerEvents.h"
#include "Rendering/ArmourNodeTable.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CGui3D.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Common/Dt.h"

#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/AnimationControl.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// The row of the animation list is both the index here and the value OnAnimSelected switches on,
// so the order has to follow the ANIM_ constants. A name too many does not compile; one too few
// would leave a null entry at the end, which FillList would pass on as text.
constexpr const char* ANIMATION_NAMES[CStateGuiAnimViewer::ANIM_COUNT] = {
    "Idle", "Run", "Walk", "JumpUp", "JumpDown", "Ko", "Charge", "Heal", "Activating", "Attack", "RelaxWarband",
    "HealGround"};
// Item i reads i + 1, which is the armour level OnArmorSelected asks the node table for.
constexpr const char* ARMOUR_NAMES[] = {"1", "2", "3", "4", "5"};
// Row 4 is the item "5", the highest level on offer. A model with fewer levels gets its own
// highest one instead.
constexpr std::int32_t DEFAULT_ARMOUR_ITEM = 4;
constexpr std::int32_t RELAX_WARBAND = static_cast<std::int32_t>(AnimationKeys::RELAX_WARBAND);
constexpr std::int32_t RELAX = static_cast<std::int32_t>(AnimationKeys::RELAX);
// Length in seconds of the looping steps in the knock-out chain, which have to end so that the
// chain can go on and start over.
constexpr float LOOP_S = 5.0f;
// Given back to mana, stamina, faith and health before a skill use, so that repeating a skill does
// not run the unit dry.
constexpr float RESOURCE_REFILL = 10000.0f;
constexpr float GAUGE_PLACE_1[3] = {250.0f, 0.0f, 15.0f};
constexpr float GAUGE_PLACE_2[3] = {0.0f, 250.0f, 15.0f};
constexpr float MODIFIER_45_BONUS = 200.0f;
// Room for 63 characters and the terminator; snprintf cuts a longer skill label.
constexpr std::size_t SKILL_TEXT_SIZE = 64;

const Math::LocalVector3 VIEWED_PLACE = {0.0f, 0.0f, 1.2f};
const Math::LocalVector3 SKILL_PLACE = {0.0f, -5.0f, 0.0f};
const Math::LocalVector3 FRIEND_PLACE = {-5.0f, -10.0f, 0.0f};
const Math::LocalVector3 SCARECROW_PLACE = {0.0f, -10.0f, 0.0f};
// A new unit joins the warband here and is moved to VIEWED_PLACE once its animation state has been
// changed.
const Math::LocalVector3 SPAWN_PLACE = {5.0f, 0.0f, 0.0f};

const char* AnimationName(std::uint32_t index)
{
    // There is no range check: the index must lie below ANIM_COUNT, which holds because Enter
    // passes that count to FillList along with this function.
    return ANIMATION_NAMES[index];
}

const char* ArmourName(std::uint32_t index)
{
    return ARMOUR_NAMES[index];
}

bool IsEmptyAnimation(const HeapText& name)
{
    // Null, the empty string and the literal "None" all count as no animation. The null test has
    // to come first, since the other two read the text.
    return name.get() == nullptr || name.get()[0] == '\0' || std::strcmp(name.get(), "None") == 0;
}

// The skill records of the unit's record that the skill list shows, in order; null past the last.
const DataSheet_Skill* SkillAt(const CActorUnit& unit, std::uint32_t listIndex)
{
    const DataSheet_Unit* record = unit.GetRecord();
    for (std::uint32_t i = 0; record != nullptr && i < record->m_skills.Count(); ++i)
    {
        const DataSheet_Skill* skill = record->m_skills.At(i);
        // Null records do not use up a position, because && skips the decrement for them. With the
        // records A, null, B and listIndex 1, A lowers the index to 0, the null is passed over and
        // B is returned.
        if (skill != nullptr && listIndex-- == 0)
            return skill;
    }
    // The fill loop in OnUnitSelected stops on this null, so a unit without a record simply gets
    // an empty skill list.
    return nullptr;
}

// Callers give a duration to the loops that have to end, as in the knock-out chain, and leave it
// at 0 for a loop that is the sole entry.
AnimSequenceEntry Entry(std::int32_t animation, bool loop, float durationS = 0.0f)
{
    AnimSequenceEntry entry;
    entry.animation = animation;
    entry.loop = loop;
    entry.durationS = durationS;
    return entry;
}

const char* EaseName(Havok::AnimationFade::Status status)
{
    switch (status)
    {
    case Havok::AnimationFade::FADING_IN:
        return "easing in";
    case Havok::AnimationFade::IN:
        return "eased in";
    case Havok::AnimationFade::FADING_OUT:
        return "easing out";
    default:
        return "eased out";
    }
}
}

CStateGuiAnimViewer::~CStateGuiAnimViewer()
{
    // Exit and Release set the pointer to null after deleting, so something is left to delete here
    // only if neither has run since the object was made.
    delete m_skillObject;
}

float CStateGuiAnimViewer::ClampedRatio(float x, float low, float high)
{
    // Both bounds are settled before the division, so equal bounds do not lead to a division by
    // zero. With low 1, high 3 and x 1.5 the result is 0.5 / 2 = 0.25.
    if (x <= low)
        return 0.0f;
    if (x >= high)
        return 1.0f;
    return (x - low) / (high - low);
}

void CStateGuiAnimViewer::FormatFloat8(float value, char (&out)[8])
{
    // The buffer takes seven characters and the terminator: 1.5 gives "1.500", 123.456 just fits,
    // and 1234.567 is cut to "1234.56".
    std::snprintf(out, sizeof(out), "%.3f", value);
}

void CStateGuiAnimViewer::SetAnimViewerState(CActorUnit& unit)
{
    if (CActorUnitAnim* anim = unit.GetAnimComponent())
        anim->ChangeState(new CStateUnitAnimViewer(*anim));
}

void CStateGuiAnimViewer::SetAnimMoveState(CActorUnit& unit)
{
    if (CActorUnitAnim* anim = unit.GetAnimComponent())
        anim->ChangeState(new CStateUnitAnimMove(*anim));
}

bool CStateGuiAnimViewer::IsAnimAttackState(const CActorUnit& unit)
{
    const CActorUnitAnim* anim = unit.GetAnimComponent();
    return anim != nullptr && anim->IsCurrentKind(CStateUnitAnimAttack::KIND);
}

CActorWarband* CStateGuiAnimViewer::Warband(std::uint32_t index) const
{
    // Looked up again on each call, so the viewer keeps no warband pointer that could outlive the
    // battle. A missing game actor or battle gives null, which the callers test for.
    const CGameActor* game = GetGameActor();
    const CActorBattle* battle = game != nullptr ? game->GetBattle() : nullptr;
    return battle != nullptr ? battle->GetWarband(static_cast<std::int32_t>(index)) : nullptr;
}

CActorUnit* CStateGuiAnimViewer::SpawnExtra(const char* record, std::uint32_t warbandIndex,
                                            const Math::LocalVector3& position)
{
    const CGameActor* game = GetGameActor();
    CDataSheetManager* sheets = game != nullptr ? game->GetServices().sheets : nullptr;
    DataSheet_Unit* unitRecord = sheets != nullptr ? sheets->GetDataSheet<DataSheet_Unit>(record) : nullptr;
    CActorWarband* warband = Warband(warbandIndex);
    CActorUnit* unit = warband != nullptr && unitRecord != nullptr ? warband->SpawnUnit(unitRecord, {}) : nullptr;
    // Each lookup above passes null on to the next, so this one test covers missing services, an
    // unknown record, a missing warband and a failed spawn.
    if (unit == nullptr)
    {
        Common::DebugPrint("CStateGuiAnimViewer: %s cannot stand in warband %u\n", record, warbandIndex);
        return nullptr;
    }
    // Both switches are set before the unit joins the warband, so it does not stand there for a
    // moment with its reactions still on.
    unit->SetAutoReaction(false);
    unit->SetTakeDamage(false);
    warband->AddUnit(unit, position, true, true, Math::Quaternion{});
    return unit;
}

void CStateGuiAnimViewer::FillList(const char* child, std::int32_t selected, std::uint32_t count,
                                   const char* (*text)(std::uint32_t))
{
    // A page that did not load, a child that is not there and a child of another class all end up
    // as the same null.
    auto* list = dynamic_cast<QelGui::ListboxObj*>(m_layout != nullptr ? m_layout->FindChild(child) : nullptr);
    if (list == nullptr)
    {
        Common::DebugPrint("CStateGuiAnimViewer: the page has no list \"%s\"; it is left out\n", child);
        return;
    }
    // Items the page itself brings are dropped, so that row i stands for entry i of the caller's
    // table.
    list->Clear();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        QelGui::ItemListboxObj* item = list->AddItem(static_cast<std::int32_t>(i));
        if (item != nullptr && item->GetLabel() != nullptr)
            item->GetLabel()->SetTextF("%s", text(i));
    }
    list->SetSelectedItemIndex(selected);
    // OnAnimSelected and OnArmorSelected read their row from these two members, which stay null
    // when the page lacks the list. The unit and skill lists are looked up by Enter instead.
    if (std::strcmp(child, "AnimSelection") == 0)
        m_animList = list;
    else if (std::strcmp(child, "ArmorSelection") == 0)
        m_armourList = list;
}

void CStateGuiAnimViewer::Subscribe(const char* path, const char* event,
                                    bool (CStateGuiAnimViewer::*member)(QelGui::EventArgs&))
{
    auto* functor = new QelGui::EventCallbackFunctorMember<CStateGuiAnimViewer>(member, this);
    auto* handle = new QelGui::EventCallbackHandle(functor);
    // The handle joins the owned list before the object is looked up, so Release frees it even if
    // the object is missing or refuses the event. When the list is full the handle is still this
    // method's to delete.
    if (!AddCallback(handle))
    {
        delete handle;
        return;
    }
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    QelGui::BaseObj* object = gui != nullptr ? gui->FindObject(path) : nullptr;
    if (object == nullptr)
    {
        Common::DebugPrint("CStateGuiAnimViewer: no %s to follow\n", path);
        return;
    }
    // Just the subscriptions that were accepted are recorded, since Exit walks this list to take
    // each functor off its object. The functor belongs to the handle, so the handle must live
    // until then.
    if (object->SubscribeEvent(event, functor))
        m_subscriptions.InsertAt(m_subscriptions.Count(), Subscription{object, event, handle});
}

void CStateGuiAnimViewer::SubscribeControls()
{
    // The objects are found by path in the running GUI, so the page has to be loaded by now. A
    // control that is not found costs a debug line and leaves the other subscriptions in place.
    Subscribe("DrawnObjRoot/GuiAnimViewer/UnitSelection", QelGui::ListboxObj::SELECTION_CHANGED_EVENT,
              &CStateGuiAnimViewer::OnUnitSelected);
    Subscribe("DrawnObjRoot/GuiAnimViewer/AnimSelection", QelGui::ListboxObj::SELECTION_CHANGED_EVENT,
              &CStateGuiAnimViewer::OnAnimSelected);
    Subscribe("DrawnObjRoot/GuiAnimViewer/ArmorSelection", QelGui::ListboxObj::SELECTION_CHANGED_EVENT,
              &CStateGuiAnimViewer::OnArmorSelected);
    Subscribe("DrawnObjRoot/GuiAnimViewer/AttackSpeed", QelGui::ScrollbarObj::PROGRESS_CHANGED_EVENT,
              &CStateGuiAnimViewer::OnAttackSpeedChanged);
    Subscribe("DrawnObjRoot/GuiAnimViewer/Skills", QelGui::ListboxObj::SELECTION_CHANGED_EVENT,
              &CStateGuiAnimViewer::OnSkillSelected);
    Subscribe("DrawnObjRoot/GuiAnimViewer/SwapSlot", QelGui::BaseObj::BUTTON_PRESSED_EVENT,
              &CStateGuiAnimViewer::OnSwapSlot);
    Subscribe("DrawnObjRoot/GuiAnimViewer/Leave", QelGui::BaseObj::BUTTON_PRESSED_EVENT,
              &CStateGuiAnimViewer::OnLeave);
}

void CStateGuiAnimViewer::Enter(CState*)
{
    const CGameActor* game = GetGameActor();
    // Kept in a member so that Exit removes the listener from the same object it was added to.
    m_controls = game != nullptr ? game->GetServices().controls : nullptr;
    // Set before AddListener, so that the listener already has its layer when it is registered.
    m_layer = LISTENER_LAYER;
    if (m_controls != nullptr)
    {
        m_controls->AddListener(this);
        m_listening = true;
    }
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui != nullptr)
    {
        QelGui::BaseObj* drawnRoot = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
        m_layout = gui->LoadLayout(LAYOUT_FILE, gui->GetRegistry(), LAYOUT_NAME, drawnRoot);
    }
    // The screen goes on without its page: the lookups below then give null, and the code that
    // uses the widgets tests for that.
    if (m_layout == nullptr)
        Common::DebugPrint("CStateGuiAnimViewer: the page \"%s\" did not load; the viewer runs without it\n",
                           LAYOUT_FILE);
    CDataSheetManager* sheets = game != nullptr ? game->GetServices().sheets : nullptr;
    m_units = sheets != nullptr ? sheets->GetAnimViewerUnitList() : nullptr;
    m_attackSpeed = m_layout != nullptr ? m_layout->FindChild("AttackSpeed") : nullptr;
    m_attackSpeedText = m_layout != nullptr ? m_layout->FindChild("AttackSpeedText") : nullptr;

    m_unitList = dynamic_cast<QelGui::ListboxObj*>(m_layout != nullptr ? m_layout->FindChild("UnitSelection")
                                                                       : nullptr);
    if (m_layout != nullptr && m_unitList == nullptr)
        Common::DebugPrint("CStateGuiAnimViewer: the page has no list \"UnitSelection\"; it is left out\n");
    if (m_unitList != nullptr && m_units != nullptr)
    {
        m_unitList->Clear();
        for (std::uint32_t i = 0; i < m_units->m_units.Count(); ++i)
        {
            // The row number is the index into m_units, so a null record keeps a row of its own,
            // labelled MISSING_FILE, instead of being skipped and shifting the rows after it.
            // Other rows show the display name or, where there is none, the record's own name.
            const DataSheet_Unit* unit = m_units->m_units.At(i);
            QelGui::ItemListboxObj* item = m_unitList->AddItem(static_cast<std::int32_t>(i));
            if (item != nullptr && item->GetLabel() != nullptr)
                item->GetLabel()->SetTextF("%s", unit == nullptr ? MISSING_FILE
                                                 : unit->m_name.text != nullptr ? unit->m_name.text
                                                                                : unit->GetName());
        }
        m_unitList->SetSelectedItemIndex(0);
    }
    if (m_layout != nullptr)
    {
        FillList("AnimSelection", 0, ANIM_COUNT, &AnimationName);
        FillList("ArmorSelection", DEFAULT_ARMOUR_ITEM, static_cast<std::uint32_t>(std::size(ARMOUR_NAMES)),
                 &ArmourName);
        m_skillList = dynamic_cast<QelGui::ListboxObj*>(m_layout->FindChild("Skills"));
        if (m_skillList == nullptr)
            Common::DebugPrint("CStateGuiAnimViewer: the page has no list \"Skills\"; it is left out\n");
    }
    // Comes after the lists are filled, so a selection event raised while they are being set up
    // finds no handler of this screen yet.
    SubscribeControls();
    m_sequenceEnded = false;
    m_sequenceSerial = 0;
    // The scarecrow stands in warband 1 and the friend in warband 0, which is also the viewed
    // unit's, so UseSkill has one target for enemy skills and one for ally skills. Either may be
    // null after a failed spawn and is tested where it is used.
    m_scarecrow = SpawnExtra(SCARECROW_RECORD, 1, SCARECROW_PLACE);
    m_friend = SpawnExtra(FRIEND_RECORD, 0, FRIEND_PLACE);
    m_reportOn = false;
    const QelGui::Look* look = gui != nullptr ? gui->FindLook("GuiEditorProject") : nullptr;
    const QelGui::BaseObj* prototype =
        look != nullptr && look->m_node != nullptr ? look->m_node->FindChild("BaseText") : nullptr;
    // The copy is made inside the page, so it needs the page as well as the prototype. Exit drops
    // this pointer along with those of the page's own widgets.
    if (prototype != nullptr && m_layout != nullptr)
        m_report = gui->CloneObject(REPORT_LABEL, gui->GetRegistry(), m_layout, prototype);
    if (m_report != nullptr)
    {
        m_report->SetPosition({0.0f, 0.0f, 0.3f, 0.0f}, 0);
        m_report->SetSize({0.8f, 0.0f, 0.7f, 0.0f}, 0);
    }
    else
        Common::DebugPrint("CStateGuiAnimViewer: no report label; the timing report is not shown\n");
}

void CStateGuiAnimViewer::Exit(CState*)
{
    // Done first, while m_unit still leads to the sequence: its End callback points at this state
    // and must not fire once the screen has been left.
    ForgetSequence();
    // The use-skill state of the viewed unit holds the skill object, which goes with the screen.
    ReturnToIdleAction();
    delete m_skillObject;
    m_skillObject = nullptr;
    m_skillRepeat = false;
    // The functors are taken off while both sides still exist, since the page's objects go with
    // DestroyObject below and the handles go later with Release. An object that has no entry for
    // the event is passed over.
    for (std::uint32_t i = 0; i < m_subscriptions.Count(); ++i)
    {
        const Subscription& subscription = m_subscriptions.At(i);
        if (QelGui::BaseObj::Callbacks* callbacks = subscription.object->FindEvent(subscription.event))
            callbacks->Remove(subscription.handle->Get());
    }
    m_subscriptions.Clear();
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current(); gui != nullptr && m_layout != nullptr)
        gui->DestroyObject(m_layout);
    m_layout = nullptr;
    // These pointed into the page just destroyed. As null they are caught by the tests in the
    // handlers and in Update.
    m_unitList = m_animList = m_armourList = m_skillList = nullptr;
    m_attackSpeed = m_attackSpeedText = m_report = nullptr;
    // m_listening is set only when Enter did add the listener, so nothing is removed that was not
    // registered.
    if (m_listening && m_controls != nullptr)
        m_controls->RemoveListener(this);
    m_listening = false;
}

void CStateGuiAnimViewer::Release()
{
    // Deletes the handles together with their functors, so Exit must have taken those off their
    // objects by now. The skill object is normally gone by then too, and deleting null does
    // nothing.
    CStateGui::Release();
    delete m_skillObject;
    m_skillObject = nullptr;
}

CActorAnimSequence* CStateGuiAnimViewer::LiveSequence() const
{
    const CActorUnitAnim* anim = m_unit != nullptr ? m_unit->GetAnimComponent() : nullptr;
    // The viewer remembers a serial and not the pointer, because the component owns the sequence
    // and may have put another in its place. Serial 0 stands for none. Null therefore means that
    // nothing the viewer started is in play.
    if (anim == nullptr || m_sequenceSerial == 0 || anim->GetCurrentSequenceSerial() != m_sequenceSerial)
        return nullptr;
    return anim->GetCurrentSequence();
}

std::uint32_t CStateGuiAnimViewer::GetLiveSequenceSerial() const
{
    // Reads 0 as soon as another sequence has taken over, even while m_sequenceSerial still holds
    // the old number.
    return LiveSequence() != nullptr ? m_sequenceSerial : 0;
}

// The sequence the viewer started no longer reports to it; the component keeps it.
void CStateGuiAnimViewer::ForgetSequence()
{
    if (CActorAnimSequence* sequence = LiveSequence())
        sequence->ClearCallbacks();
    m_sequenceSerial = 0;
    // Entries and flag are cleared together with the serial, so Step cannot bring back a chain
    // that has just been dropped.
    m_entries.Clear();
    m_sequenceEnded = false;
}

// Takes the sequence over: it is deleted here if the unit has no animation component and handed to
// that component otherwise. m_unit must not be null.
void CStateGuiAnimViewer::Play(CActorAnimSequence* sequence, bool withCallback)
{
    CActorUnitAnim* anim = m_unit->GetAnimComponent();
    // The one replaced would report its end to the viewer as it goes.
    if (CActorAnimSequence* old = LiveSequence())
        old->ClearCallbacks();
    m_sequenceSerial = 0;
    if (anim == nullptr)
    {
        delete sequence;
        return;
    }
    // The serial is recorded only if this very sequence is now the current one. Otherwise it stays
    // 0 and the viewer regards nothing in play as its own.
    if (!anim->PlaySequence(sequence) || anim->GetCurrentSequence() != sequence)
        return;
    m_sequenceSerial = anim->GetCurrentSequenceSerial();
    // Attached after the start, so a sequence that did not become current cannot raise the flag.
    // Callers that play a lone loop do without it, having nothing to replay.
    if (withCallback)
        sequence->SetCallback(CActorAnimSequence::Callback::End,
                              std::make_unique<CActorAnimSequence::CSequenceCallback<CStateGuiAnimViewer>>(
                                  *this, &CStateGuiAnimViewer::OnSequenceEnded));
}

void CStateGuiAnimViewer::PlayEntries(bool withCallback)
{
    // The entries are copied rather than handed over, because Step plays the same chain again
    // after each end.
    std::vector<AnimSequenceEntry> entries;
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
        entries.push_back(m_entries.At(i));
    Play(new CActorAnimSequence(*m_unit, entries), withCallback);
}

void CStateGuiAnimViewer::OnSequenceEnded(std::int32_t, std::int32_t)
{
    // Nothing is started from here: the call comes from the sequence itself, and a new one would
    // replace it in the middle of its own callback. Step acts on the flag when it next runs.
    m_sequenceEnded = true;
}

void CStateGuiAnimViewer::ShowWeapons(bool shown)
{
    CActorWeaponSlot* slot = m_unit != nullptr ? m_unit->GetCurrentWeaponSlot() : nullptr;
    // A slot that cannot hide its weapons is left alone in both directions, so callers may ask for
    // either without checking first.
    if (slot == nullptr || !slot->CanHideWeapons())
        return;
    // Showing clears the hidden flag before the meshes change, and hiding sets it after. On a
    // switch from one to the other the meshes are thus changed while the flag is clear.
    if (shown)
    {
        slot->SetWeaponsHidden(false);
        slot->SetWeaponMeshesVisible(true);
    }
    else
    {
        slot->SetWeaponMeshesVisible(false);
        slot->SetWeaponsHidden(true);
    }
}

// The use-skill state holds the skill object: it goes before the object does.
void CStateGuiAnimViewer::ReturnToIdleAction()
{
    if (CActorUnitBasic* action = m_unit != nullptr ? m_unit->GetBasicComponent() : nullptr)
        action->SetIdle();
}

bool CStateGuiAnimViewer::OnUnitSelected(QelGui::EventArgs&)
{
    // The order below matters. The sequence is dropped while m_unit still leads to it, the action
    // goes idle so that it lets go of the skill object, the unit leaves its warband, and the skill
    // object is deleted last.
    ForgetSequence();
    m_skillRepeat = false;
    if (m_unit != nullptr)
    {
        ReturnToIdleAction();
        if (CActorWarband* warband = m_unit->GetWarband())
            warband->RemoveUnit(m_unit);
        m_unit = nullptr;
    }
    delete m_skillObject;
    m_skillObject = nullptr;
    const std::int32_t index = m_unitList != nullptr ? m_unitList->GetSelectedIndex() : -1;
    // Index -1 stands for a missing list. Leaving here, or after a failed spawn below, means that
    // no unit is on show; m_unit is then null, which the handlers, Step and Update test for.
    if (m_units == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= m_units->m_units.Count())
        return true;
    DataSheet_Unit* record = m_units->m_units.At(static_cast<std::uint32_t>(index));
    CActorWarband* warband = Warband(0);
    m_unit = record != nullptr && warband != nullptr ? warband->SpawnUnit(record, {}) : nullptr;
    if (m_unit == nullptr)
        return true;
    warband->AddUnit(m_unit, SPAWN_PLACE, true, true, Math::Quaternion{});
    SetAnimViewerState(*m_unit);
    m_unit->SetPosition(VIEWED_PLACE, true);
    UpdateGaugePanel3D(*m_unit, GAUGE_PLACE_1, GAUGE_PLACE_1, 1.0f, GAUGE_PLACE_2, GAUGE_PLACE_2, 1.0f);
    m_unit->SetAutoReaction(false);
    m_unit->SetTakeDamage(false);
    // The other lists go back to their starting rows, so that they do not show choices made for
    // the previous unit.
    if (m_animList != nullptr)
        m_animList->SetSelectedItemIndex(ANIM_IDLE);
    if (m_armourList != nullptr)
        m_armourList->SetSelectedItemIndex(DEFAULT_ARMOUR_ITEM);
    if (m_skillList != nullptr)
    {
        m_skillList->Clear();
        // Row i is the i-th record that is not null, by the same count SkillAt uses when
        // OnSkillSelected turns the row back into a record. The first null ends the loop.
        for (std::uint32_t i = 0; const DataSheet_Skill* skillRecord = SkillAt(*m_unit, i); ++i)
        {
            char text[SKILL_TEXT_SIZE];
            const char* name = skillRecord->m_name.text != nullptr ? skillRecord->m_name.text : skillRecord->GetName();
            // The mark is added only when the preparation, launch and maintain animations are all
            // empty; a single one that is set leaves the name plain.
            if (IsEmptyAnimation(skillRecord->m_preparationAnim) && IsEmptyAnimation(skillRecord->m_launchAnim) &&
                IsEmptyAnimation(skillRecord->m_maintainAnim))
                std::snprintf(text, sizeof(text), "%s - No anim", name);
            else
                std::snprintf(text, sizeof(text), "%s", name);
            QelGui::ItemListboxObj* item = m_skillList->AddItem(static_cast<std::int32_t>(i));
            if (item != nullptr && item->GetLabel() != nullptr)
                item->GetLabel()->SetText(text);
        }
    }
    // The index is valid only below the modifier count, hence the test before adding.
    if (m_unit->GetModifierCount() > VIEWER_MODIFIER)
        m_unit->AddModifier(VIEWER_MODIFIER, MODIFIER_45_BONUS);
    return true;
}

void CStateGuiAnimViewer::ShowAttackSpeed()
{
    if (m_unit == nullptr)
        return;
    char text[8];
    FormatFloat8(m_unit->GetAttackSpeed(), text);
    // The cast gives null for a missing page, a missing widget or one that is no label, and the
    // number is then just not shown.
    if (auto* label = dynamic_cast<QelGui::LabelObj*>(m_attackSpeedText))
        label->SetText(text);
}

bool CStateGuiAnimViewer::OnAnimSelected(QelGui::EventArgs&)
{
    // What an earlier choice left behind is undone before the row is looked at: its sequence, the
    // attack mode, the skill repetition, the place the unit was moved to and the hidden weapons.
    ForgetSequence();
    m_attackMode = false;
    m_skillRepeat = false;
    if (m_unit == nullptr)
        return true;
    m_unit->SetPosition(VIEWED_PLACE, true);
    ShowWeapons(true);
    const std::int32_t index = m_animList != nullptr ? m_animList->GetSelectedIndex() : ANIM_IDLE;
    CActorUnitAnim* anim = m_unit->GetAnimComponent();
    const auto append = [this](const AnimSequenceEntry& entry) { m_entries.InsertAt(m_entries.Count(), entry); };
    switch (index)
    {
    case ANIM_IDLE:
        if (anim != nullptr)
            anim->SetIdle();
        return true;
    case ANIM_RUN:
    case ANIM_WALK:
        if (index == ANIM_WALK)
            ShowWeapons(false);
        if (CActorUnitMove* move = m_unit->GetMoveComponent())
            move->SetRunning(index == ANIM_WALK);  // the order's flag of the walking pace
        SetAnimMoveState(*m_unit);
        return true;
    case ANIM_KO:
        ShowWeapons(false);
        SetAnimViewerState(*m_unit);
        // The unit falls, lies in agony for LOOP_S, dies, stands up and relaxes for LOOP_S. Both
        // loops are bounded, so the chain reaches its end and the callback lets Step start it
        // over.
        append(Entry(static_cast<std::int32_t>(AnimationKeys::KNOCK_OUT), false));
        append(Entry(static_cast<std::int32_t>(AnimationKeys::AGONY), true, LOOP_S));
        append(Entry(static_cast<std::int32_t>(AnimationKeys::DEATH), false));
        append(Entry(static_cast<std::int32_t>(AnimationKeys::STAND_UP), false));
        append(Entry(RELAX, true, LOOP_S));
        PlayEntries(true);
        return true;
    case ANIM_CHARGE:
        ShowWeapons(false);
        SetAnimViewerState(*m_unit);
        // Neither entry loops, so the pair comes to an end and is replayed through the callback.
        append(Entry(static_cast<std::int32_t>(AnimationKeys::CHARGE), false));
        append(Entry(static_cast<std::int32_t>(AnimationKeys::CHARGE_STRIKE), false));
        PlayEntries(true);
        return true;
    case ANIM_HEAL:
    case ANIM_ACTIVATING:
    case ANIM_HEAL_GROUND:
        ShowWeapons(false);
        // One looping entry fills the whole chain, so there is no end to wait for and no callback
        // is asked for.
        append(Entry(static_cast<std::int32_t>(index == ANIM_HEAL         ? AnimationKeys::HEAL
                                               : index == ANIM_ACTIVATING ? AnimationKeys::ACTIVATING
                                                                          : AnimationKeys::HEAL_SECOND),
                     true));
        PlayEntries(false);
        return true;
    case ANIM_ATTACK:
    {
        // This sequence takes no entries, so m_entries stays empty. Its End callback serves the
        // attack branch of Step, which changes hands instead of replaying.
        Play(new CActorAnimSequenceAttack(*m_unit), true);
        // Adding the negated value brings the modifier back to zero and so drops what the slider
        // last put on it. The label and the slider below then start from the speed without that
        // share.
        if (m_unit->GetModifierCount() > ATTACK_SPEED_MODIFIER)
            m_unit->AddModifier(ATTACK_SPEED_MODIFIER, -m_unit->GetModifier(ATTACK_SPEED_MODIFIER));
        ShowAttackSpeed();
        // The slider runs from 0 to 1, so the speed is mapped from its range; a speed outside the
        // range puts the slider at that end.
        if (auto* slider = dynamic_cast<QelGui::ScrollbarObj*>(m_attackSpeed))
            slider->SetProgress(nullptr, ClampedRatio(m_unit->GetAttackSpeed(), MIN_ATTACK_SPEED, MAX_ATTACK_SPEED));
        m_attackMode = true;
        return true;
    }
    case ANIM_RELAX_WARBAND:
        append(Entry(RELAX_WARBAND, true));
        PlayEntries(false);
        return true;
    default:  // the jumps, and any other row
        if (anim != nullptr)
            anim->ChangeState(new CStateUnitAnimIdle(*anim));
        return true;
    }
}

bool CStateGuiAnimViewer::OnArmorSelected(QelGui::EventArgs&)
{
    const std::int32_t index = m_armourList != nullptr ? m_armourList->GetSelectedIndex() : -1;
    QelRenderer::Link* link = m_unit != nullptr ? m_unit->GetModelLink() : nullptr;
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    // Without a selected row, a model or a render thread the choice has no effect, and it is not
    // kept for later.
    if (index < 0 || link == nullptr || thread == nullptr)
        return true;
    const std::optional<ArmourNodeTable> table = GetArmourNodeTable(*link);
    if (!table)
        return true;
    // Rows count from 0 and levels from 1. Row 1 asks for level 2; row 4 asks for level 5, which a
    // table of three levels lowers to 3.
    const std::int32_t level = std::min(index + 1, table->GetLevelCount());
    // A part with no entry at this level keeps the visibility it has. The changes are posted to
    // the render thread instead of being made on the link here.
    for (std::int32_t part = 0; part < table->GetPartCount(); ++part)
    {
        if (const std::optional<ArmourNodeEntry> entry = table->GetEntry(level, part))
            thread->PostSetNodeVisibility(link, entry->node, entry->visible);
    }
    return true;
}

bool CStateGuiAnimViewer::OnAttackSpeedChanged(QelGui::EventArgs&)
{
    auto* slider = dynamic_cast<QelGui::ScrollbarObj*>(m_attackSpeed);
    if (m_unit == nullptr || slider == nullptr || m_unit->GetModifierCount() <= ATTACK_SPEED_MODIFIER)
        return true;
    // The reverse of the mapping in OnAnimSelected: progress 0 gives MIN_ATTACK_SPEED, 1 gives
    // MAX_ATTACK_SPEED and 0.5 the value halfway.
    const float wanted = slider->GetProgress() * (MAX_ATTACK_SPEED - MIN_ATTACK_SPEED) + MIN_ATTACK_SPEED;
    // The old share has to go first, or GetAttackSpeed on the next line would still contain it and
    // the difference would come out wrong. If 1.2 is left without it and 2.0 is wanted, the
    // modifier becomes 0.8.
    m_unit->AddModifier(ATTACK_SPEED_MODIFIER, -m_unit->GetModifier(ATTACK_SPEED_MODIFIER));
    m_unit->AddModifier(ATTACK_SPEED_MODIFIER, wanted - m_unit->GetAttackSpeed());
    ShowAttackSpeed();
    return true;
}

bool CStateGuiAnimViewer::OnSkillSelected(QelGui::EventArgs&)
{
    ForgetSequence();
    if (m_unit == nullptr)
    {
        delete m_skillObject;
        m_skillObject = nullptr;
        return true;
    }
    m_unit->SetPosition(SKILL_PLACE, true);
    // Must precede the delete below, because the action may still be using the skill object of the
    // previous choice.
    ReturnToIdleAction();
    delete m_skillObject;
    m_skillObject = nullptr;
    ShowWeapons(false);
    const std::int32_t index = m_skillList != nullptr ? m_skillList->GetSelectedIndex() : -1;
    const DataSheet_Skill* record = index >= 0 ? SkillAt(*m_unit, static_cast<std::uint32_t>(index)) : nullptr;
    if (record == nullptr)
        return true;
    m_skillObject = new CActorUnitSkill(false);
    m_skillObject->Init(m_unit, record);
    // The first use comes at once; the timer set after it covers the wait for the second.
    UseSkill();
    m_skillTimer = SKILL_REPEAT_S;
    m_skillRepeat = true;
    return true;
}

void CStateGuiAnimViewer::UseSkill()
{
    // Step's timer can still lead here after a choice that produced no skill object, since
    // m_skillRepeat then keeps its earlier value.
    if (m_unit == nullptr || m_skillObject == nullptr)
        return;
    // Effects of the previous use are ended on all three units, so that they do not pile up from
    // one repetition to the next.
    for (CActorUnit* unit : {m_unit, m_friend, m_scarecrow})
    {
        if (CActorEffectManager* effects = unit != nullptr ? unit->GetEffectManager() : nullptr)
            effects->ExpireEffects();
    }
    // Commands the two targets are carrying out or have queued are dropped as well. The viewed
    // unit is left out here, as its action is replaced further down.
    for (CActorUnit* unit : {m_friend, m_scarecrow})
    {
        if (CActorQueuedList* queue = unit != nullptr ? unit->GetQueue() : nullptr)
        {
            queue->FinishCurrentCommand();
            queue->ClearQueue();
        }
    }
    // The repetition runs on the viewer's own timer, whatever cooldown or cost the skill has, so
    // both are cleared out of the way before each use.
    m_skillObject->ClearCooldown();
    m_unit->RestoreMana(RESOURCE_REFILL);
    m_unit->RestoreStamina(RESOURCE_REFILL);
    m_unit->RestoreFaith(RESOURCE_REFILL);
    m_unit->Heal(RESOURCE_REFILL);
    CActorUnitBasic* action = m_unit->GetBasicComponent();
    if (action == nullptr)
        return;
    auto* useSkill = new CStateUnitUseSkill(*action);
    // A refused state still belongs to this method, and without it there is nothing to give a
    // target to.
    if (!action->ChangeState(useSkill))
    {
        delete useSkill;
        return;
    }
    // All three units are put back in place before the target is set, because a skill aimed at the
    // ground takes the scarecrow's position at that moment.
    m_unit->SetPosition(SKILL_PLACE, true);
    if (m_friend != nullptr)
        m_friend->SetPosition(FRIEND_PLACE, true);
    if (m_scarecrow != nullptr)
        m_scarecrow->SetPosition(SCARECROW_PLACE, true);
    const DataSheet_Skill* record = m_skillObject->GetSkill();
    // OnSkillSelected has hidden the weapons; a skill linked to the hand or range slot gets them
    // back.
    if (record->m_linkedToHandSlot || record->m_linkedToRangeSlot)
        ShowWeapons(true);
    // On itself, on a unit, or on the ground at the scarecrow's feet.
    const bool area = record->m_behaviourTarget >= 4 && record->m_behaviourTarget <= 8;
    // The order of the cases decides. A skill for the unit alone goes to it even if it counts as
    // an area skill. One that allows both ally and enemy goes to the friend, and one that allows
    // self and enemy goes to the scarecrow. Other area skills, and skills with no target flag at
    // all, go to the ground.
    if (record->m_canTargetSelf && !record->m_canTargetAlly && !record->m_canTargetEnemy)
        useSkill->SetTargetUnit(m_skillObject, m_unit);
    else if (!area && (record->m_canTargetAlly || record->m_canTargetEnemy))
    {
        CActorUnit* target = record->m_canTargetAlly ? m_friend : m_scarecrow;
        if (target != nullptr)
            useSkill->SetTargetUnit(m_skillObject, target);
    }
    else if (m_scarecrow != nullptr)
        useSkill->SetTargetGround(m_skillObject, m_scarecrow->GetPosition());
}

bool CStateGuiAnimViewer::OnSwapSlot(QelGui::EventArgs&)
{
    if (m_unit == nullptr)
        return true;
    m_unit->SwapWeaponSlot();
    // The text is chosen from the slot the unit reports after the call, so it also holds if the
    // swap did not change the slot.
    if (auto* label = dynamic_cast<QelGui::LabelObj*>(m_layout != nullptr ? m_layout->FindChild("CurrentSlotTxt")
                                                                           : nullptr))
        label->SetText(m_unit->GetCurrentWeaponSlot() == m_unit->GetWeaponSlot1() ? "Current slot : Primary-1"
                                                                                   : "Current slot : Secondary-2");
    return true;
}

bool CStateGuiAnimViewer::OnLeave(QelGui::EventArgs&)
{
    CGameActor* game = GetGameActor();
    CActorBattle* battle = game != nullptr ? game->GetBattle() : nullptr;
    // A battle that is already in its finished state is not sent there a second time. The handler
    // changes the battle's state and not this screen's, which is still in place when it returns.
    if (battle != nullptr && dynamic_cast<const CStateBattleFinished*>(battle->GetCurrentState()) == nullptr)
        ChangeStateToBattleFinished(*battle);
    return true;
}

bool CStateGuiAnimViewer::Step(const Common::Dt& dt)
{
    if (m_unit == nullptr)
        return true;
    // The flag counts only while a serial is recorded, that is, while the sequence that raised it
    // is still the viewer's.
    if (m_sequenceEnded && m_sequenceSerial != 0)
    {
        m_sequenceEnded = false;
        if (m_attackMode)
        {
            CActorWeaponSlot* slot = m_unit->GetCurrentWeaponSlot();
            CActorUnitAttack* attack = m_unit->GetAttackComponent();
            if (slot != nullptr && attack != nullptr && slot->HasLeftHandAttack())
            {
                // At each end the hands take turns, for slots that have a left-hand attack. The
                // roll is skipped during a special attack, and UpdateSpecialAttack comes last,
                // when both the hand and the roll are settled.
                attack->SetMainHand(!attack->IsMainHand());
                if (!attack->IsSpecial())
                    attack->RollAmbidexterity();
                attack->UpdateSpecialAttack();
            }
        }
        else if (m_entries.Count() > 0)
            PlayEntries(true);
    }
    else if (m_skillRepeat)
    {
        m_skillTimer -= static_cast<float>(dt.ms) * 0.001f;
        if (m_skillTimer <= 0.0f)
        {
            // The full interval is set again and any overshoot is dropped, so one very long step
            // leads to a single use and not to several in a row.
            m_skillTimer = SKILL_REPEAT_S;
            UseSkill();
        }
    }
    return true;
}

void CStateGuiAnimViewer::AppendReportLine(char (&report)[REPORT_SIZE], const char* format, ...)
{
    char line[REPORT_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    // The search stops at REPORT_SIZE - 1, so at least one byte is left: a full report takes no
    // more text and stays terminated. The report must be terminated on entry, which is why Update
    // and WriteReport begin by making it empty. The line was cut to REPORT_LINE_SIZE - 1
    // characters beforehand.
    const std::size_t used = strnlen(report, REPORT_SIZE - 1);
    std::snprintf(report + used, REPORT_SIZE - used, "%s", line);
}

void CStateGuiAnimViewer::WriteAnimStateLines(const CActorUnit& unit, const QelRenderer::Link* link,
                                              char (&report)[REPORT_SIZE])
{
    const CActorUnitAnim* anim = unit.GetAnimComponent();
    if (anim == nullptr)
        return;
    const auto* attack = dynamic_cast<const CActorAnimSequenceAttack*>(anim->GetCurrentSequence());
    // Both conditions are needed: the sequence has to be an attack for its counters to be read,
    // and the component has to be in the attack state for them to be of interest. When they hold,
    // the skill part below is not reached.
    if (IsAnimAttackState(unit) && attack != nullptr)
    {
        // A table that is there but empty is reported as missing; with no table at all, no line is
        // written.
        if (const CAnimTimingTable* tags = attack->GetTagTable())
            AppendReportLine(report, tags->IsEmpty() ? "tag missing\n" : "Tag loaded \n");
        // Elapsed time against play time, first for the step and then, on the next line, for the
        // frame.
        AppendReportLine(report, "%4.0f / %4.0f \n", attack->GetStepTimer(), attack->GetStepCopy().playTimeMs);
        const AttackRecord& frame = attack->GetFrameRecord();
        AppendReportLine(report, "%4.0f / %4.0f (cycle U %d - cycle S %d) (%.0f)\n%4.0f (anim)\n",
                         attack->GetFrameTimer(), attack->GetFrameCopy().playTimeMs, attack->GetFrameAttackNumber(),
                         attack->GetStepAttackNumber(), frame.periodMs, frame.animationLengthMs);
        return;
    }
    const auto* skill = dynamic_cast<const CStateUnitAnimSkill*>(anim->GetCurrentState());
    if (skill == nullptr || link == nullptr || !link->IsLoaded())
        return;
    // The skin's timing table holds the tags the cast moment is read from, the same headless and drawn.
    const AnimTiming* timing = unit.GetAnimTimings().Find(static_cast<std::uint32_t>(skill->GetCastKey()));
    std::int32_t tag = 0;
    // The cast key serves twice, to find the timing and then to find the tag inside it. The report
    // says only whether there is a tag, not which one.
    const bool found =
        timing != nullptr && FindAnimTag(timing->tags, static_cast<std::uint32_t>(skill->GetCastKey()), tag);
    AppendReportLine(report, found ? "cast Tag loaded \n" : "cast tag missing\n");
}

void CStateGuiAnimViewer::WriteReport(char (&report)[REPORT_SIZE]) const
{
    report[0] = '\0';
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::Link* link = m_unit->GetModelLink();
    QelRenderer::CAnimManager* manager = renderer != nullptr ? renderer->GetAnimManager() : nullptr;
    std::int32_t id = 0;
    std::int32_t instance = 0;
    if (link != nullptr)
        link->GetInstanceHandle(id, instance);
    // From this call on the manager's lock is held, even if no instance is found. No return may be
    // put between here and LeaveLock, and the skeleton must not be read after it.
    QelRenderer::CMotionActor* motion =
        manager != nullptr && link != nullptr ? manager->FindInstance(id, instance, true) : nullptr;
    const Havok::AnimatedSkeleton* skeleton = motion != nullptr ? motion->GetAnimatedSkeleton() : nullptr;
    if (skeleton != nullptr)
    {
        const CActorUnitAttack* attack = m_unit->GetAttackComponent();
        // Both values are scaled by 0.001 from milliseconds to seconds, so 1500 is shown as 1.500.
        // A unit without an attack component shows zeros.
        AppendReportLine(report, "Attack time %.3f / %.3f\n",
                         attack != nullptr ? attack->GetFightElapsed() * 0.001f : 0.0f,
                         attack != nullptr ? attack->GetFightInterval() * 0.001f : 0.0f);
        WriteAnimStateLines(*m_unit, link, report);
        for (int i = 0; i < skeleton->GetNumAnimationControls(); ++i)
        {
            const Havok::DefaultAnimationControl* control = skeleton->GetAnimationControl(i);
            if (control == nullptr)
                continue;
            AppendReportLine(report, "Control : Time %.3f, Weight %.3f, PBSpeed : %.3f, OverFlw : %d; %s \n",
                             control->GetLocalTimeS(), control->GetWeight(), control->GetPlaybackSpeed(),
                             control->GetOverflowCount(), EaseName(control->Ease().status));
        }
    }
    // Repeats the condition under which FindInstance was called and does not ask whether a motion
    // was found, so the lock is left exactly when it was taken.
    if (manager != nullptr && link != nullptr)
        manager->LeaveLock();  // FindInstance left it held
    if (const CHavokChildListModifier* bones = m_unit->GetEquipmentModifier())
    {
        float root[3] = {0.0f, 0.0f, 0.0f};
        bones->GetRootOffset(root);
        // The array starts at zero, so an offset that was not filled in counts as missing too.
        // That is why comparing with exactly 0 is enough.
        if (root[2] == 0.0f)
            AppendReportLine(report, "Dummy01 missing \n");
    }
}

bool CStateGuiAnimViewer::Update(const Common::Dt&)
{
    auto* label = dynamic_cast<QelGui::LabelObj*>(m_report);
    if (label == nullptr || m_unit == nullptr)
        return true;
    char report[REPORT_SIZE];
    report[0] = '\0';
    // When the report is off, the empty text still goes to the label and wipes what the last
    // report left there.
    if (m_reportOn)
        WriteReport(report);
    label->SetText(report);
    return true;
}

bool CStateGuiAnimViewer::OnKeyReleased(const CKeyEvent& event)
{
    if (event.m_keyCode != REPORT_KEY)
        return false;
    // Only the switch changes here; the label follows at the next Update.
    m_reportOn = !m_reportOn;
    return true;
}
