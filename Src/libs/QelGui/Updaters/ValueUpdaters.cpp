#include "QelGui/Updaters/ValueUpdaters.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/SubObjects/SubObj.h"

namespace QelGui
{
void ValueUpdater::Update()
{
    if (!m_flag)
        return;
    m_flag = false;
    Compute();
}

void ValueUpdater::Invalidate()
{
    if (m_flag)
        return;
    m_flag = true;
    const BaseObj::Children& children = m_owner->GetChildren();
    for (std::uint32_t i = 0; i < children.Count(); ++i)
        Propagate(*children.At(i));
}

void RedrawUpdater::Compute()
{
    const BaseObj::SubObjs& subObjs = m_owner->GetSubObjs();
    for (std::uint32_t i = 0; i < subObjs.Count(); ++i)
        subObjs.At(i)->Invalidate();
}

void PositionUpdater::Compute()
{
    m_owner->ComputeAbsolutePosition();
}

void PositionUpdater::Propagate(BaseObj& child)
{
    if (child.m_inheritPosition)
        child.InvalidatePosition();
}

void SizeUpdater::Compute()
{
    m_owner->ComputeAbsoluteSize();
}

void SizeUpdater::Propagate(BaseObj& child)
{
    if (child.m_inheritPosition)
        child.InvalidatePosition();
    if (child.m_inheritSize)
    {
        child.InvalidateSize();
        child.InvalidateRedraw();
    }
}

void OrientationUpdater::Compute()
{
    m_owner->ComputeOrientation();
}

void OrientationUpdater::Propagate(BaseObj& child)
{
    if (child.m_inheritPosition)
        child.InvalidatePosition();
    if (child.m_inheritOrientation)
        child.InvalidateOrientation();
}

void EnabledUpdater::Compute()
{
    m_owner->ComputeEnabled();
}

void EnabledUpdater::Propagate(BaseObj& child)
{
    child.InvalidateEnabled();
    child.SetState(child.GetStateName());
}

void AlphaUpdater::Compute()
{
    m_owner->ComputeAlpha();
}

void AlphaUpdater::Propagate(BaseObj& child)
{
    if (!child.m_inheritAlpha)
        return;
    child.InvalidateAlpha();
    child.InvalidateRedraw();
}

void ClippingUpdater::Compute()
{
    m_owner->ComputeClipping();
}

void ClippingUpdater::Propagate(BaseObj& child)
{
    child.InvalidateClipping();
}

void FocusableObjUpdater::Compute()
{
    m_owner->ComputeFocusOwner();
}

void FocusableObjUpdater::Propagate(BaseObj& child)
{
    if (!child.m_focusable)
        child.InvalidateFocusable();
}

void FocusedUpdater::Compute()
{
    m_owner->ComputeFocused();
}

void FocusedUpdater::Propagate(BaseObj& child)
{
    if (!child.m_inheritFocus)
        return;
    child.InvalidateFocused();
    child.SetState(child.GetStateName());
}
}
