#pragma once  // Src/Game/World/CLevelNodeParticle.h
#include "World/CLevelNode.h"

class CGameMotionActor;

// A particle effect placed in the level (type 5): its "Filename" (255 characters) made into a motion actor at the
// node's position and orientation. Without a renderer, or when the actor cannot be made, it has no model and its
// setters only store. Main thread.
class CLevelNodeParticle final : public CLevelNode
{
public:
    static constexpr std::size_t FILE_NAME_SIZE = 256;
    static constexpr float PICK_RADIUS = 1.0f;

    CLevelNodeParticle(CLevel& level, const TiXmlElement& element);
    // Releases the model.
    ~CLevelNodeParticle() override;

    // Makes the model (kind 0, not animated) from the file name; nothing for an empty name or without a scene.
    void CreateObject() override;
    void SetPosition(const Math::LocalVector3& position) override;
    void SetOrientation(const Math::Quaternion& orientation) override;
    // The ray against a sphere of radius 1 about the model's Link; no hit without a model; +infinity on a miss.
    NodeRayHit IntersectRay(const Math::Ray& ray) const override;
    TiXmlElement Save() const override;

    const std::string& GetFileName() const { return m_fileName; }
    CGameMotionActor* GetModel() const { return m_model; }

private:
    std::string m_fileName;
    CGameMotionActor* m_model = nullptr;
};

// A weather marker (type 18): the base node alone; it writes nothing into a saved layout.
class CLevelNodeWeather final : public CLevelNode
{
public:
    CLevelNodeWeather(CLevel& level, const TiXmlElement& element) : CLevelNode(level, element, TYPE_WEATHER) {}
    bool IsSaved() const override { return false; }
};
