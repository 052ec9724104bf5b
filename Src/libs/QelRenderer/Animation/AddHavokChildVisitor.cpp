/*
 * Fills the visitor's fields from optional inputs and hides the child at once, on the thread that
 * makes it.
 */
#include "QelRenderer/Animation/AddHavokChildVisitor.h"

#include "QelRenderer/Scene/Link.h"

#include <cstring>

namespace QelRenderer
{
AddHavokChildVisitor::AddHavokChildVisitor(Link* child, const float offset[3], const char* boneName,
                                           std::int32_t mode, std::int32_t second, const float rotation[4])
    : m_child(child), m_mode(mode), m_second(second)
{
    // Copies at most 31 characters into the zeroed array, so the last byte stays zero and a
    // 40-character name is still terminated.
    if (boneName != nullptr)
        std::strncpy(m_boneName, boneName, BONE_NAME_SIZE - 1);
    if (offset != nullptr)
        std::memcpy(m_offset, offset, sizeof(m_offset));
    if (rotation != nullptr)
        std::memcpy(m_rotation, rotation, sizeof(m_rotation));
    if (m_child != nullptr)
        m_child->SetHidden(true);
}
}
