#pragma once  // Src/libs/QelRenderer/Device/IDebug.h
#include <memory>

namespace QelRenderer
{
// The device layer's debug object: made first at Init, deleted at Release. It owns at most one object, which
// goes with it. Render thread.
class IDebug
{
public:
    virtual ~IDebug() = default;
    // Takes the object (replacing and deleting a previous one).
    void Adopt(std::unique_ptr<IDebug> object) { m_object = std::move(object); }
    bool HasObject() const { return m_object != nullptr; }

private:
    std::unique_ptr<IDebug> m_object;
};
}
