#pragma once  // Src/libs/QelGui/Updaters/ValueUpdaters.h
#include "QelGui/Updaters/ObjUpdater.h"

namespace QelGui
{
// The derived-value updaters of every object. Update recomputes the value when dirty (clearing the flag first);
// Invalidate does nothing when already dirty (that subtree is already marked), otherwise marks this one and
// passes the change on to the children it concerns. Main thread.
class ValueUpdater : public ObjUpdater
{
public:
    explicit ValueUpdater(BaseObj* owner) : ObjUpdater(owner, true) {}

    void Update() final;
    void Invalidate() final;

protected:
    virtual void Compute() = 0;
    // What a change of this value marks in one child; nothing by default.
    virtual void Propagate(BaseObj&) {}
};

#define QELGUI_VALUE_UPDATER(Name, propagates)                                                                    \
    class Name : public ValueUpdater                                                                              \
    {                                                                                                             \
    public:                                                                                                       \
        using ValueUpdater::ValueUpdater;                                                                         \
                                                                                                                  \
    protected:                                                                                                    \
        void Compute() override;                                                                                  \
        propagates                                                                                                \
    };
#define QELGUI_PROPAGATES void Propagate(BaseObj& child) override;

// Tells each sub-object to rebuild its drawing.
QELGUI_VALUE_UPDATER(RedrawUpdater, )
QELGUI_VALUE_UPDATER(PositionUpdater, QELGUI_PROPAGATES)
QELGUI_VALUE_UPDATER(SizeUpdater, QELGUI_PROPAGATES)
QELGUI_VALUE_UPDATER(OrientationUpdater, QELGUI_PROPAGATES)
QELGUI_VALUE_UPDATER(EnabledUpdater, QELGUI_PROPAGATES)
QELGUI_VALUE_UPDATER(AlphaUpdater, QELGUI_PROPAGATES)
QELGUI_VALUE_UPDATER(ClippingUpdater, QELGUI_PROPAGATES)
QELGUI_VALUE_UPDATER(FocusableObjUpdater, QELGUI_PROPAGATES)
QELGUI_VALUE_UPDATER(FocusedUpdater, QELGUI_PROPAGATES)

#undef QELGUI_PROPAGATES
#undef QELGUI_VALUE_UPDATER
}
