/*
 * Pairs each control handed to the game with a kit control and a snapshot of the fields as last
 * agreed. PlayAnimation makes the pair, bound at once or left waiting; SyncControls then binds,
 * merges or steps the fade of each entry and retakes the snapshot. The next merge compares against
 * that snapshot to tell a write by the game from a value the kit moved.
 */
#include "Battle/Unit/CUnitMotionModel.h"

#include "Platform/Havok/AnimationControl.h"
#include "Rendering/CGameMotionActor.h"

#include <algorithm>

namespace
{
// Exact float comparison is enough here: the snapshot is a plain copy, so a difference means the
// field was written since.
bool SameFade(const AnimationFade& a, const AnimationFade& b)
{
    return a.rate == b.rate && a.progress == b.progress && a.status == b.status;
}
}

CUnitMotionModel::CUnitMotionModel(CGameMotionActor& actor) : m_actor(actor) {}

CUnitMotionModel::~CUnitMotionModel()
{
    for (const std::unique_ptr<Entry>& entry : m_entries)
    {
        if (entry->kit != nullptr)
            m_actor.StopAnimation(entry->kit);
    }
}

AnimControl* CUnitMotionModel::PlayAnimation(std::uint32_t key, bool loop, float easeInS, float speed)
{
    auto entry = std::make_unique<Entry>();
    entry->control.key = key;
    entry->control.loop = loop;
    entry->control.speed = speed;
    entry->easeInS = easeInS;
    if (m_actor.IsReady())
    {
        entry->kit = m_actor.PlayAnimation(false, static_cast<std::int32_t>(key), loop, easeInS, speed);
        if (entry->kit == nullptr)
            return nullptr;
        // Starting from the kit's own values keeps the first merge from writing stale ones over
        // them.
        entry->control.fade = entry->kit->Ease();
        entry->control.localTimeS = entry->kit->GetLocalTimeS();
    }
    else
    {
        entry->control.fade.progress = 1.0f;  // fully out, as the kit's new controls are
        StartAnimFadeIn(entry->control.fade, easeInS);
    }
    entry->merged = entry->control;
    m_entries.push_back(std::move(entry));
    // Entries live on the heap, so this address stays valid while the vector grows or erases
    // others, until StopAnimation destroys the entry.
    return &m_entries.back()->control;
}

// The control is matched by address alone, so null or an already stopped one is ignored.
void CUnitMotionModel::StopAnimation(AnimControl* control)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [control](const std::unique_ptr<Entry>& entry) { return &entry->control == control; });
    if (found == m_entries.end())
        return;
    if ((*found)->kit != nullptr)
        m_actor.StopAnimation((*found)->kit);
    m_entries.erase(found);
}

void CUnitMotionModel::SyncControls(float seconds)
{
    const bool ready = m_actor.IsReady();
    for (const std::unique_ptr<Entry>& entry : m_entries)
    {
        if (entry->kit != nullptr && !ready)
        {
            // The actor was released: its controls are gone with its animated instance.
            entry->kit = nullptr;
            // Bars a later rebind: if the actor becomes ready again, this animation is not
            // restarted and only its fade runs on.
            entry->refused = true;
        }
        if (entry->kit == nullptr && !entry->refused && ready)
            Bind(*entry);
        if (entry->kit != nullptr)
            Merge(*entry);
        else
            Havok::StepAnimFade(entry->control.fade, seconds);
        entry->merged = entry->control;
    }
}

void CUnitMotionModel::Bind(Entry& entry)
{
    const AnimControl& control = entry.control;
    entry.kit = m_actor.PlayAnimation(false, static_cast<std::int32_t>(control.key), control.loop, entry.easeInS,
                                      control.speed);
    if (entry.kit == nullptr)
    {
        entry.refused = true;
        return;
    }
    // The kit has just begun a fresh ease-in; overwriting it carries on a fade partly stepped
    // while waiting.
    entry.kit->Ease() = control.fade;
    entry.kit->SetPlaybackSpeed(control.speed);
    entry.kit->SetLocalTimeS(control.localTimeS);
}

void CUnitMotionModel::Merge(Entry& entry)
{
    AnimControl& control = entry.control;
    Havok::DefaultAnimationControl& kit = *entry.kit;
    // The fade travels as a whole: changing only its rate also sends back the progress of the last
    // merge.
    if (!SameFade(control.fade, entry.merged.fade))
        kit.Ease() = control.fade;
    else
        control.fade = kit.Ease();
    // With a snapshot of 1.0, a game write of 0.5 goes to the kit; next frame both hold 0.5 and
    // the kit is read again.
    if (control.speed != entry.merged.speed)
        kit.SetPlaybackSpeed(control.speed);
    else
        control.speed = kit.GetPlaybackSpeed();
    if (control.localTimeS != entry.merged.localTimeS)
        kit.SetLocalTimeS(control.localTimeS);
    else
        control.localTimeS = kit.GetLocalTimeS();
}

std::size_t CUnitMotionModel::GetBoundCount() const
{
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [](const std::unique_ptr<Entry>& entry) { return entry->kit; }));
}

// A control this model does not hold also gives null.
Havok::DefaultAnimationControl* CUnitMotionModel::GetKitControl(const AnimControl* control) const
{
    for (const std::unique_ptr<Entry>& entry : m_entries)
    {
        if (&entry->control == control)
            return entry->kit;
    }
    return nullptr;
}
