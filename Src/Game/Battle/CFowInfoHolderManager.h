#pragma once  // Src/Game/Battle/CFowInfoHolderManager.h
#include "Common/Math/LocalVector3.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <vector>

class CMovableObject;
struct CFowInfo;

// What reveals the battlefield: reference-counted holders of units that see (added when a unit becomes available,
// removed when it leaves the field) and of fixed points that scripts reveal. Every fixed step writes one circle
// per holder, in list order, into the reveal set it is given (the first 64 of at most 128 holders). A unit's
// holders must go before the unit: its release removes one reference, its destruction all. Main thread.
class CFowInfoHolderManager : public CActor
{
public:
    static constexpr std::size_t MAX_HOLDERS = 128;

    // The reveal set written each step; [opt] null: the current world's, none without a world.
    void SetTarget(CFowInfo* target) { m_target = target; }

    // One more reference for each holder of the unit, or a new holder with one. False (one log line) when 128
    // holders exist.
    bool AddUnitHolder(const CMovableObject* unit, float radius);
    // The unit's holders lose a reference each until the first one holding its last, which is deleted.
    void RemoveUnitHolder(const CMovableObject* unit);
    bool HasUnitHolder(const CMovableObject* unit) const;
    // Every holder of the unit goes, whatever its references.
    void ForgetUnit(const CMovableObject* unit);
    // The same for fixed points, matched on the exact x, y and z; an existing holder keeps its radius.
    bool AddPositionHolder(const Math::LocalVector3& position, float radius);
    void RemovePositionHolder(const Math::LocalVector3& position);
    std::size_t NumHolders() const { return m_holders.size(); }
    void ClearHolders() { m_holders.clear(); }

    // The machine's step, then the circles.
    bool Step(const Common::Dt& dt) override;

private:
    struct Holder
    {
        const CMovableObject* unit = nullptr;  // null for a fixed point
        Math::LocalVector3 position;
        float radius = 0.0f;
        std::int32_t references = 0;
    };
    bool Append(const Holder& holder);
    template <typename Match>
    void Release(Match match);

    std::vector<Holder> m_holders;
    CFowInfo* m_target = nullptr;
};
