// The render thread's animation operations, kept beside the animation sets they load.
#include "QelRenderer/Animation/CMographActor.h"
#include "QelRenderer/Threads/DeviceWorkers.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
bool RenderThread::LoadMographActor(CMographActor* set, const char* fileName)
{
    // Without a set or a loading thread nothing is posted and the answer is false; otherwise it is
    // PostLoad's own answer.
    if (set == nullptr || GetLoadingThread() == nullptr)
        return false;
    return GetLoadingThread()->PostLoad(set, fileName, nullptr);
}

CMographActor* RenderThread::LoadAnimatedActor(const char* fileName, Link* link, CMotionActor* actor,
                                               spQuery& outQuery)
{
    // Before an animation manager exists the result is null and outQuery stays as it came.
    return m_animManager != nullptr ? m_animManager->Register(this, fileName, link, actor, outQuery) : nullptr;
}
}
