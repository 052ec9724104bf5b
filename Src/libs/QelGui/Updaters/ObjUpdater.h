#pragma once  // Src/libs/QelGui/Updaters/ObjUpdater.h

namespace QelGui
{
class BaseObj;

// One lazily recomputed value, or one active task, of a GUI object. For a derived value the flag means dirty:
// a setter invalidates, and the next Update (from the frame's passes or from a reader) recomputes. For an active
// updater (eases, auto-repeat, pointer) the flag means running. Main thread.
class ObjUpdater
{
public:
    explicit ObjUpdater(BaseObj* owner, bool flag) : m_owner(owner), m_flag(flag) {}
    virtual ~ObjUpdater() = default;
    ObjUpdater(const ObjUpdater&) = delete;
    ObjUpdater& operator=(const ObjUpdater&) = delete;

    virtual void Update() = 0;
    virtual void Invalidate() { m_flag = true; }

    BaseObj* GetOwner() const { return m_owner; }
    bool IsFlagSet() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }

protected:
    BaseObj* m_owner;
    bool m_flag;
};
}
