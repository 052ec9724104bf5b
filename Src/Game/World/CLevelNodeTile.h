#pragma once  // Src/Game/World/CLevelNodeTile.h
#include "World/CLevelNode.h"

namespace Havok
{
class DefaultAnimationControl;
}
class CGameMotionActor;
class TilePrototype;
struct PropCollision;

// A prop of the tileset (type 4): its model is its prototype's ("GUID", the key of the model path), placed at
// the node's position and orientation; "Animated" marks a prop with animations. The model exists when the
// prototype's cooked file gave a collision record; without one every model operation does nothing. With a
// running renderer owner the model is also drawn: a motion actor of the prototype's path at the node, which
// follows its placement, visibility and animation.
class CLevelNodeTile : public CLevelNode
{
public:
    // createNow: build the model at once (the factory's tiles); doors build it after reading their own elements.
    CLevelNodeTile(CLevel& level, const TiXmlElement& element, std::int32_t type = TYPE_TILE, bool createNow = true);
    ~CLevelNodeTile() override;
    CLevelNodeTile(const CLevelNodeTile&) = delete;
    CLevelNodeTile& operator=(const CLevelNodeTile&) = delete;

    // Also move or turn the drawn model.
    void SetPosition(const Math::LocalVector3& position) override;
    void SetOrientation(const Math::Quaternion& orientation) override;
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
    // Stops the drawn model's animation and starts the one of that id (no ease-in, speed 1) once its skeleton is
    // ready; the id and loop flag are kept as the last animation either way.
    void PlayAnim(std::uint32_t animation, bool loop);

    TilePrototype* GetPrototype() const { return m_prototype; }
    bool HasModel() const { return m_model != nullptr; }
    // The model's collision record; none without a model.
    const PropCollision* GetModel() const { return m_model; }
    bool IsShown() const { return m_model != nullptr && m_shown; }
    // The drawn model; none without a running renderer owner or a prototype.
    CGameMotionActor* GetRenderModel() const { return m_actor; }
    bool IsAnimated() const { return m_animated; }
    // The animation the prop was last asked to play.
    std::uint32_t GetLastAnimation() const { return m_lastAnimation; }
    bool IsLastAnimationLooped() const { return m_lastAnimationLoop; }

protected:
    // Copies the model's triangles into the prototype's cache when it holds none.
    void FillPrototypeCache();
    void WriteGuid(TiXmlElement& element) const;
    void SetLastAnimation(std::uint32_t id, bool loop);
    // The collision record and the drawn model of the prototype (replacing one made before) at the node's
    // placement; stepUpdates takes the drawn model out of the stencil paint, the army painter's forward steps
    // and step 8, as props are. Nothing without a prototype.
    void BuildModel(bool stepUpdates);
    // Shows or hides the model, drawn one included, without changing whether the node is enabled.
    void ShowModel(bool shown);

    TilePrototype* m_prototype = nullptr;
    const PropCollision* m_model = nullptr;
    bool m_shown = true;
    bool m_animated = false;
    std::uint32_t m_lastAnimation = 0;
    bool m_lastAnimationLoop = false;
    CGameMotionActor* m_actor = nullptr;
    Havok::DefaultAnimationControl* m_animationControl = nullptr;  // the actor's

private:
    void CreateRenderModel(bool stepUpdates);
};
