#pragma once  // Src/Game/World/CLevelNodeTile.h
#include "World/CLevelNode.h"

class TilePrototype;
struct PropCollision;

// A prop of the tileset (type 4): its model is its prototype's ("GUID", the key of the model path), placed at
// the node's position and orientation; "Animated" marks a prop with animations. The model exists when the
// prototype's cooked file gave a collision record; without one every model operation does nothing.
class CLevelNodeTile : public CLevelNode
{
public:
    // createNow: build the model at once (the factory's tiles); doors build it after reading their own elements.
    CLevelNodeTile(CLevel& level, const TiXmlElement& element, std::int32_t type = TYPE_TILE, bool createNow = true);

    // Also shows (true) or hides (false) the model.
    void SetEnabled(bool enabled) override;
    TiXmlElement Save() const override;
    // The model's ray test while it is shown; no hit without a model or while hidden.
    NodeRayHit IntersectRay(const Math::Ray& ray) const override;
    // Shows a model hidden during the battle again.
    void OnBattleEnd() override;
    // Fills the prototype's collision cache from the model's triangles when the cache is still empty.
    void PrepareCollision() override;
    void CollectNavGeometry(std::vector<Math::LocalVector3>& vertices, std::vector<std::int32_t>& indices) override;
    // Builds the model from the prototype (which reads its cooked file the first time); nothing without one.
    void CreateObject() override;
    virtual void SetPrototype(TilePrototype* prototype);

    // The model's ray test whether shown or not, as the level tree's leaf tests use it.
    NodeRayHit RayTestModel(const Math::Ray& ray) const;
    // The CRC-32 of the name when the tile is animated and its model carries an animation table; 0 otherwise.
    std::uint32_t GetAnimationId(const char* name) const;

    TilePrototype* GetPrototype() const { return m_prototype; }
    bool HasModel() const { return m_model != nullptr; }
    // The model's collision record; none without a model.
    const PropCollision* GetModel() const { return m_model; }
    bool IsShown() const { return m_model != nullptr && m_shown; }
    bool IsAnimated() const { return m_animated; }
    // The animation the prop was last asked to play.
    std::uint32_t GetLastAnimation() const { return m_lastAnimation; }
    bool IsLastAnimationLooped() const { return m_lastAnimationLoop; }

protected:
    // Copies the model's triangles into the prototype's cache when it holds none.
    void FillPrototypeCache();
    void WriteGuid(TiXmlElement& element) const;
    void SetLastAnimation(std::uint32_t id, bool loop);

    TilePrototype* m_prototype = nullptr;
    const PropCollision* m_model = nullptr;
    bool m_shown = true;
    bool m_animated = false;
    std::uint32_t m_lastAnimation = 0;
    bool m_lastAnimationLoop = false;
};
