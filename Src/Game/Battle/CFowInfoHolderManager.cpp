/*
 * Keeps a reference-counted list of what reveals the battlefield, moving units and fixed points,
 * and turns it into circles every step. The add methods raise the count of a matching holder or
 * append a new one, while both removals go through Release, which lowers the count and deletes a
 * holder on its last reference. Step picks the target set, then fills it in list order. Holders
 * keep bare unit pointers that Step dereferences, which is why a unit has to be forgotten before
 * it is destroyed.
 */
#include "Battle/CFowInfoHolderManager.h"

#include "Battle/CMovableObject.h"
#include "Common/DebugOutput.h"
#include "World/CFowInfo.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <algorithm>

bool CFowInfoHolderManager::Append(const Holder& holder)
{
    if (m_holders.size() >= MAX_HOLDERS)
    {
        Common::DebugPrint("CFowInfoHolderManager: %zu holders already, no more is added\n", m_holders.size());
        return false;
    }
    m_holders.push_back(holder);
    return true;
}

template <typename Match>
void CFowInfoHolderManager::Release(Match match)
{
    for (auto it = m_holders.begin(); it != m_holders.end(); ++it)
    {
        if (!match(*it))
            continue;
        // A unit added twice stands at 2: the first release leaves it listed at 1, the second gets
        // past this test and erases it.
        if (it->references > 1)
        {
            --it->references;
            continue;
        }
        // Erasing invalidates the iterator, so the loop must end here.
        m_holders.erase(it);
        return;
    }
}

bool CFowInfoHolderManager::AddUnitHolder(const CMovableObject* unit, float radius)
{
    bool found = false;
    for (Holder& holder : m_holders)
    {
        if (holder.unit == unit)
        {
            ++holder.references;
            found = true;
        }
    }
    // Append runs only when nothing matched, so a full list still takes further references to
    // holders it has. The radius is used for a new holder alone.
    return found || Append(Holder{unit, {}, radius, 1});
}

void CFowInfoHolderManager::RemoveUnitHolder(const CMovableObject* unit)
{
    Release([unit](const Holder& holder) { return holder.unit == unit; });
}

bool CFowInfoHolderManager::HasUnitHolder(const CMovableObject* unit) const
{
    return std::any_of(m_holders.begin(), m_holders.end(), [unit](const Holder& h) { return h.unit == unit; });
}

void CFowInfoHolderManager::ForgetUnit(const CMovableObject* unit)
{
    std::erase_if(m_holders, [unit](const Holder& holder) { return holder.unit == unit; });
}

namespace
{
bool SamePoint(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    // There is no tolerance, so a removal must pass the same coordinates as the add did.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
}

bool CFowInfoHolderManager::AddPositionHolder(const Math::LocalVector3& position, float radius)
{
    bool found = false;
    for (Holder& holder : m_holders)
    {
        if (holder.unit == nullptr && SamePoint(holder.position, position))
        {
            ++holder.references;
            found = true;
        }
    }
    return found || Append(Holder{nullptr, position, radius, 1});
}

void CFowInfoHolderManager::RemovePositionHolder(const Math::LocalVector3& position)
{
    Release([&position](const Holder& holder) { return holder.unit == nullptr && SamePoint(holder.position, position); });
}

bool CFowInfoHolderManager::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    CFowInfo* target = m_target;
    if (target == nullptr)
    {
        CWorld* world = GetCurrentWorld();
        target = world != nullptr ? &world->GetFowInfo() : nullptr;
    }
    if (target == nullptr)
        return true;
    std::array<CFowInfo::Circle, CFowInfo::MAX_CIRCLES> circles{};
    std::size_t count = 0;
    for (const Holder& holder : m_holders)
    {
        if (count == circles.size())
            break;
        // The unit's position is read afresh each step, so its circle follows it; a fixed point
        // uses the stored one.
        const Math::LocalVector3& at = holder.unit != nullptr ? holder.unit->GetPosition() : holder.position;
        circles[count++] = {at.x, at.y, holder.radius};
    }
    target->SetCircles(std::span<const CFowInfo::Circle>(circles.data(), count));
    return true;
}
