#pragma once  // Src/libs/QelRenderer/Scene/SceneWorkers.h
#include <cstdint>
#include <memory>

#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
// Visits one modifier with a copy of a visitor on the render thread, again after the visitor's delay while that
// stays positive. Holds a reference on the modifier and on the bucket (its key) until it goes. With a condition
// query that is not done yet, the item waits (delay -1) without visiting. The item runs in lane 0 unless the
// visitor names another lane by a WORK_LANE constant.
template <typename V, typename T>
class VisitorWorker final : public PooledWorker<VisitorWorker<V, T>, Renderer>
{
public:
    VisitorWorker(T* target, const V& visitor, Bucket* bucket, QueryBase* condition = nullptr)
        : m_target(target), m_visitor(visitor), m_bucket(bucket), m_condition(condition)
    {
        if (m_target != nullptr)
            m_target->AddRef();
        if (m_bucket != nullptr)
            m_bucket->AddRef();
        this->SetDelay(m_visitor.GetDelay());
    }
    // An empty item for Set (a visitor that can be made without arguments only).
    VisitorWorker() : m_target(nullptr), m_bucket(nullptr) {}
    ~VisitorWorker() override
    {
        if (m_target != nullptr)
            m_target->Release();
        if (m_bucket != nullptr)
            m_bucket->Release();
    }
    // Gives back the previous target, bucket and condition, takes a reference on the new target and bucket, and
    // copies the visitor and its delay.
    void Set(T* target, const V& visitor, Bucket* bucket)
    {
        if (target != nullptr)
            target->AddRef();
        if (bucket != nullptr)
            bucket->AddRef();
        if (m_target != nullptr)
            m_target->Release();
        if (m_bucket != nullptr)
            m_bucket->Release();
        m_target = target;
        m_bucket = bucket;
        m_condition.Assign(nullptr);
        m_visitor = visitor;
        this->SetDelay(m_visitor.GetDelay());
    }
    std::int32_t GetLane() const override
    {
        if constexpr (requires { V::WORK_LANE; })
            return V::WORK_LANE;
        else
            return 0;
    }
    std::uint64_t GetKey() const override { return WorkerBase<Renderer>::KeyOf(m_bucket); }
    void UpdateDelay(float elapsed) override { m_visitor.UpdateDelay(elapsed); }
    bool DoWork(Renderer*) override
    {
        if (m_condition && m_condition.GetStatus() != QueryBase::STATUS_DONE)
        {
            this->SetDelay(-1.0f);
            return true;
        }
        const bool result = m_target == nullptr || m_target->Accept(m_visitor);
        this->SetDelay(m_visitor.GetDelay());
        return result;
    }
    V& GetVisitor() { return m_visitor; }

private:
    T* m_target;
    V m_visitor;
    Bucket* m_bucket;
    spQuery m_condition;
};

// Visits every draw entry of a Link with a copy of a visitor on the render thread, again after the visitor's
// delay while that stays positive. While its condition query is not done it waits (delay -1); while the Link is
// not loaded it tries again a second later. The entries come from a copy of the Link's head taken under the
// octree lock, so the visit runs without holding it. An item whose Link was destroyed and handed out again
// since it was made ends at once. Keyed by the octree.
template <typename V>
class VisitorLinkWorker final : public PooledWorker<VisitorLinkWorker<V>, Renderer>
{
public:
    static constexpr float NOT_LOADED_RETRY = 1.0f;

    VisitorLinkWorker(Link* link, const V& visitor, QueryBase* condition = nullptr)
        : m_link(link), m_reuse(link != nullptr ? link->GetReuseCount() : 0),
          m_octree(link != nullptr ? link->GetOctree() : nullptr), m_visitor(visitor), m_condition(condition)
    {
        this->SetDelay(m_visitor.GetDelay());
    }
    std::int32_t GetLane() const override { return 0; }
    std::uint64_t GetKey() const override { return WorkerBase<Renderer>::KeyOf(m_octree); }
    void UpdateDelay(float elapsed) override { m_visitor.UpdateDelay(elapsed); }
    bool DoWork(Renderer*) override
    {
        if (m_link == nullptr || m_link->GetReuseCount() != m_reuse)
        {
            this->SetDelay(0.0f);
            return true;
        }
        if (m_condition && m_condition.GetStatus() != QueryBase::STATUS_DONE)
        {
            this->SetDelay(-1.0f);
            return true;
        }
        if (!m_link->IsLoaded())
        {
            this->SetDelay(NOT_LOADED_RETRY);
            return true;
        }
        m_visitor.Begin();
        LinkTransform head;
        if (m_octree != nullptr)
            m_octree->Lock();
        head = m_link->GetHead();
        if (m_octree != nullptr)
            m_octree->Unlock();
        for (const Node& entry : head.drawEntries)
        {
            if (entry.drawGeometry != nullptr)
                entry.drawGeometry->Accept(m_visitor);
        }
        this->SetDelay(m_visitor.GetDelay());
        return true;
    }
    V& GetVisitor() { return m_visitor; }

private:
    Link* m_link;
    std::uint32_t m_reuse;
    LOctreeRoot* m_octree;
    V m_visitor;
    spQuery m_condition;
};

// Sets a Property's cached textures-ready bit (0 makes the next draw ask the modifiers again). Given the bucket
// whose pool holds the Property, the item keeps a reference on it until it goes: sent down the delay chain, it
// may still be on its way when the bucket's other holders let go.
class SetAreTexturesReadyCacheWorker final : public PooledWorker<SetAreTexturesReadyCacheWorker, Renderer>
{
public:
    SetAreTexturesReadyCacheWorker(Property* property, bool ready, Bucket* bucket = nullptr);
    ~SetAreTexturesReadyCacheWorker() override;
    std::int32_t GetLane() const override { return 2; }
    std::uint64_t GetKey() const override { return KeyOf(m_property); }
    bool DoWork(Renderer*) override;

private:
    Property* m_property;
    bool m_ready;
    Bucket* m_bucket;
};

// Draws at once: a copy of one render step over an empty list (mode 0), or a copy of one DrawGeometry
// (mode 1), its Property the device's current one while it draws. Answers true whether or not it drew.
class RenderImmediateWorker final : public PooledWorker<RenderImmediateWorker, Renderer>
{
public:
    static constexpr std::int32_t MODE_RENDER_STEP = 0;
    static constexpr std::int32_t MODE_DRAW_GEOMETRY = 1;

    explicit RenderImmediateWorker(const DrawGeometry& draw);
    explicit RenderImmediateWorker(const RenderStep& step);
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;
    std::int32_t GetMode() const { return m_mode; }

private:
    std::int32_t m_mode;
    DrawGeometry m_draw;
    std::unique_ptr<RenderStep> m_step;
};

// Deletes the parameter blocks of a Property's block tree handed over to the render thread, then frees the tree.
class DeleteParameterBlocksWorker final : public PooledWorker<DeleteParameterBlocksWorker, Renderer>
{
public:
    explicit DeleteParameterBlocksWorker(InputLayoutMap* tree) : m_tree(tree) {}
    std::int32_t GetLane() const override { return 2; }
    std::uint64_t GetKey() const override { return KeyOf(m_tree); }
    bool DoWork(Renderer*) override;

private:
    InputLayoutMap* m_tree;
};

// Attaches a modifier to a Property (the bucket keeping a reference on it) or detaches it, then forgets the
// Property's committed stamps. Holds references on the modifier and the bucket until it goes.
class AttachPropertyModifierWorker final : public PooledWorker<AttachPropertyModifierWorker, Renderer>
{
public:
    AttachPropertyModifierWorker(Property* property, PropertyModifier* modifier, Bucket* bucket, bool detach);
    ~AttachPropertyModifierWorker() override;
    std::int32_t GetLane() const override { return 1; }
    std::uint64_t GetKey() const override { return KeyOf(m_bucket); }
    bool DoWork(Renderer*) override;

private:
    Property* m_property;
    PropertyModifier* m_modifier;
    Bucket* m_bucket;
    bool m_detach;
};

// Gives back a geometry's stream buffers. A geometry made outside a pool (handle -1) is deleted; a pooled one
// stays, empty, in its pool until the bucket's ReleaseAll.
class DeleteGeometryWorker final : public PooledWorker<DeleteGeometryWorker, Renderer>
{
public:
    explicit DeleteGeometryWorker(Geometry* geometry) : m_geometry(geometry) {}
    std::int32_t GetLane() const override { return 2; }
    std::uint64_t GetKey() const override { return KeyOf(m_geometry); }
    bool DoWork(Renderer*) override;

private:
    Geometry* m_geometry;
};

// Swaps the geometry's stream buffers for new ones (their references move in) and drops the old ones.
class ReplaceBuffersWorker final : public PooledWorker<ReplaceBuffersWorker, Renderer>
{
public:
    static constexpr std::int32_t MAX_STREAMS = 3;
    ReplaceBuffersWorker(Geometry* geometry, BufferReference* const* buffers, std::int32_t count);
    ~ReplaceBuffersWorker() override;
    std::int32_t GetLane() const override { return 0; }
    std::uint64_t GetKey() const override { return KeyOf(m_geometry); }
    bool DoWork(Renderer*) override;

private:
    Geometry* m_geometry;
    BufferReference* m_buffers[MAX_STREAMS] = {};
    std::int32_t m_count;
};
}
