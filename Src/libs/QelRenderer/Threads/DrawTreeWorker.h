#pragma once  // Src/libs/QelRenderer/Threads/DrawTreeWorker.h
#include <cstdint>

#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Camera;
class DrawList;
class DrawListPool;

// Draws one culled tree on the render thread: its copy of the frame-wide Property becomes the device's current
// one with the camera copy attached (the camera's writers registered for the Property's layout first), the
// step tree collects and sorts its items from the draw list and draws, then the camera is detached and the
// list goes back to its pool. Owns the camera copy and holds a reference on the original, whose writer map the
// copy shares. A list never drawn goes back with the item.
class DrawTreeWorker final : public PooledWorker<DrawTreeWorker, Renderer>
{
public:
    // camera: a copy of original (taken over with one reference). globalProperty: may be null.
    DrawTreeWorker(const RenderStep& step, Camera* camera, Camera* original, const Property* globalProperty,
                   DrawList* list, DrawListPool* pool);
    ~DrawTreeWorker() override;
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;

private:
    void GiveBackList();

    RenderStep m_step;
    Camera* m_camera;
    Camera* m_original;
    Property m_property;
    bool m_hasProperty;
    DrawList* m_list;
    DrawListPool* m_pool;
};
}
