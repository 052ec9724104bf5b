#pragma once  // Src/libs/Common/NonCopyable.h

namespace Common
{
// Empty base of classes whose objects have one identity and one owner (machines, states, locks): copying and
// assignment are deleted, so an object can never be duplicated by accident. Only derived classes construct it.
class CNonCopyable
{
public:
    CNonCopyable(const CNonCopyable&) = delete;
    CNonCopyable& operator=(const CNonCopyable&) = delete;

protected:
    CNonCopyable() = default;
    ~CNonCopyable() = default;
};
}
