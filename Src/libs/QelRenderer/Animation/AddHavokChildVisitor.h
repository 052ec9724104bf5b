#pragma once  // Src/libs/QelRenderer/Animation/AddHavokChildVisitor.h
#include "QelRenderer/Scene/PropertyModifier.h"

#include <cstdint>

class CHavokChildListModifier;

namespace QelRenderer
{
class Link;

// The work item data that hangs a child Link on a named bone of an animated Link: the child, the bone, the offset
// and rotation from the bone and how it follows it. The child stays hidden until the visit attaches it. Made on the
// main thread, visited on the render thread.
class AddHavokChildVisitor : public PropertyVisitor
{
public:
    static constexpr std::size_t BONE_NAME_SIZE = 32;

    // Stores the fields (the bone name cut to 31 characters) and hides the child (nothing for a null child).
    // mode: 0, 1 or 2, the caller's choice of how the child follows the bone; second: 0 from every caller.
    AddHavokChildVisitor(Link* child, const float offset[3], const char* boneName, std::int32_t mode,
                         std::int32_t second, const float rotation[4]);

    // The visit of the game's child-list modifier, which adds the child there; the game's rendering gives it its
    // work. True.
    virtual bool VisitHavokChildList(CHavokChildListModifier*) { return true; }

    Link* GetChild() const { return m_child; }
    const char* GetBoneName() const { return m_boneName; }
    const float* GetOffset() const { return m_offset; }
    std::int32_t GetMode() const { return m_mode; }
    std::int32_t GetSecond() const { return m_second; }
    const float* GetRotation() const { return m_rotation; }

private:
    Link* m_child;
    char m_boneName[BONE_NAME_SIZE] = {};
    float m_offset[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t m_mode;
    std::int32_t m_second;
    float m_rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
}
