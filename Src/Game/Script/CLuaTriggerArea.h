#pragma once  // Src/Game/Script/CLuaTriggerArea.h
#include "Script/Luna.h"

#include "Battle/CActorArea.h"
#include "Common/Containers/CList.h"

#include <cstdint>

// The script class "TriggerArea": a circle on the level of the current battle that calls a script function when
// a unit enters it and another when a unit leaves it, each with an optional object before the unit. Every live
// area is listed in LuaTriggerAreaList, which the script manager steps while the battle fights; the list does not
// keep it alive: an area lives as long as its script object. Made without a battle it finds no units. Main thread
// only.
class CLuaTriggerArea : public CActorArea, public Luna<CLuaTriggerArea, LunaBase>
{
public:
    static constexpr std::uint32_t LIST_CAPACITY = 128;
    static constexpr std::int32_t NO_REFERENCE = -2;
    static constexpr float DEFAULT_RADIUS = 1.0f;
    static const char className[];
    static const LunaMethodEntry<CLuaTriggerArea> methods[];

    // Exactly four numeric arguments on the stack (radius, x, y, z) set the circle; anything else gives radius 1
    // at the origin. Active, its members found at once without callbacks (none is set yet); listed, or, when
    // LIST_CAPACITY areas are listed already, left out with a line in the script log.
    explicit CLuaTriggerArea(lua_State* state);
    ~CLuaTriggerArea() override;

    // The constructor global "TriggerArea": a new area object.
    static int Construct(lua_State* state);
    // The "dump" method's table: "TAPosX", "TAPosY", "TAPosZ", "TARadius" (numbers), "Active" (boolean),
    // "TAEnterObj", "TAEnterFunc", "TAExitObj", "TAExitFunc" (the callbacks' values; absent for none). Returns 1.
    static int Dump(lua_State* state, CLuaTriggerArea& area);
    // TriggerArea_UnPersist(old, new): an area with the circle and callbacks of old (a number that is not finite,
    // or a negative radius, gives 0), listed, examined while inactive (nothing found), pushed into new; then active
    // when it was, so the next examination calls the enter callback for every unit inside. Returns 1 (new).
    static int Restore(lua_State* state);
    // __gc: out of the list, references freed, destroyed (once its step has returned, when it is stepping).
    static void Destroy(CLuaTriggerArea* area);
    // The manager's step of a listed area: the machine's step and the members with both callbacks.
    static void StepListed(CLuaTriggerArea& area, const Common::Dt& dt);

    // The callbacks, logged "Enter TriggerArea callback error: %s\n" or "Exit TriggerArea callback error: %s\n"
    // when they fail.
    void OnUnitEntered(CActorUnit& unit) override;
    void OnUnitLeft(CActorUnit& unit) override;

    int GetUnitsInArea(lua_State* state);
    int SetEnterCallBack(lua_State* state);
    int SetExitCallBack(lua_State* state);
    int StartArea(lua_State* state);
    int StopArea(lua_State* state);
    int IsActive(lua_State* state);

    float GetRadius() const { return m_radius; }
    std::uint64_t GetSerial() const { return m_serial; }

private:
    struct Circle
    {
        Math::LocalVector3 centre{};
        float radius = DEFAULT_RADIUS;
    };
    // The constructor's arguments, or the default circle.
    static Circle ReadCircle(lua_State* state);
    // The circle as the shape, members found silently when active; listed.
    CLuaTriggerArea(lua_State* state, const Circle& circle, bool active);

    struct Callback
    {
        std::int32_t object = NO_REFERENCE;
        std::int32_t function = NO_REFERENCE;
    };
    void SetCallback(lua_State* state, Callback& callback);
    void Release(Callback& callback);
    void Run(const Callback& callback, CActorUnit& unit, const char* errorFormat);
    void ReleaseScriptRefs();

    lua_State* m_state = nullptr;
    float m_radius = DEFAULT_RADIUS;
    Callback m_enter;
    Callback m_exit;
    std::uint64_t m_serial = 0;
    bool m_stepping = false;
    bool m_deletePending = false;
};

// Every live script trigger area, active or not, in the order they were made.
CList<CLuaTriggerArea*, CLuaTriggerArea::LIST_CAPACITY>& LuaTriggerAreaList();
