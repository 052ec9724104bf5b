#include "QelGui/Updaters/SubObjUpdaters.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/ListSearch.h"
#include "QelGui/SubObjects/SubObj.h"

namespace QelGui
{
void SubObjUpdater::Update()
{
    if (!m_flag)
        return;
    for (std::uint32_t i = 0; i < m_subObjs.Count(); ++i)
        m_subObjs.At(i)->Update();
}

void SubObjUpdater::Add(SubObj* subObj)
{
    if (subObj == nullptr)
        return;
    AppendOnce(m_subObjs, subObj);
    m_flag = true;
}

void SubObjUpdater::Remove(SubObj* subObj)
{
    m_subObjs.Remove(subObj);
    if (m_subObjs.Count() == 0)
        m_flag = false;
}

void StateUpdater::Update()
{
    if (!m_flag)
        return;
    m_flag = false;
    const BaseObj::SubObjs& subObjs = m_owner->GetSubObjs();
    for (std::uint32_t i = 0; i < subObjs.Count(); ++i)
    {
        SubObj* subObj = subObjs.At(i);
        const StateLink* link = subObj->FindLink(m_owner->GetState());
        subObj->SetState(link != nullptr && link->m_state != nullptr ? link->m_state->GetName()
                                                                     : subObj->GetDefaultState());
    }
}
}
