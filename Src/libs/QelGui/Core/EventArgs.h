#pragma once  // Src/libs/QelGui/Core/EventArgs.h
#include <cstdint>

namespace QelGui
{
class BaseObj;
class Pointer;
class SubObj;

// Arguments of GUI events. A handler tells the classes apart with dynamic_cast; the event name says which one
// to expect.
class EventArgs
{
public:
    virtual ~EventArgs() = default;
};

class ObjEventArgs : public EventArgs
{
public:
    ObjEventArgs() = default;
    explicit ObjEventArgs(BaseObj* object) : m_object(object) {}

    BaseObj* m_object = nullptr;  // the object the event concerns
};

class PointerEventArgs : public ObjEventArgs
{
public:
    Pointer* m_pointer = nullptr;  // the pointer that produced the event
    std::int32_t m_key = -1;  // a QelGui::Key, -1 when no key is involved
    std::int32_t m_character = 0;
    std::uint8_t m_modifiers = 0;  // bit 0 Alt, bit 1 Control, bit 2 Shift (as the controller maps them)
    float m_dx = 0.0f;  // the movement in pixels of a move event, 0 otherwise
    float m_dy = 0.0f;
    float m_wheel = 0.0f;  // the scroll amount of a wheel event, 0 otherwise
};

class SubObjEventArgs : public EventArgs
{
public:
    explicit SubObjEventArgs(SubObj* subObj) : m_subObj(subObj) {}

    SubObj* m_subObj = nullptr;  // the sub-object added or removed
};
}
