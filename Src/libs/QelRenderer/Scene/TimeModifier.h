#pragma once  // Src/libs/QelRenderer/Scene/TimeModifier.h
#include <cstdint>

#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
// Feeds "TIME": seconds that advance once per drawn frame by the frame's elapsed time, for effects that animate.
// Every Property it is attached to sees the same value within a frame. Per-frame: its change stamp is the
// caller's. Render thread.
class TimeModifier : public PropertyModifier
{
public:
    // The name hash of "QelRenderer::TimeModifier", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }
    // A new modifier with no reference yet; null when memory is exhausted.
    static TimeModifier* Create();

    // "TIME", one float.
    void DeclareParameters(ParameterDeclarationList& list) override;
    // Registers the time writer for the target's layout and answers false, so that it runs now.
    bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    std::int32_t GetChangeStamp(std::int32_t stamp) const override { return stamp; }

    // Advances by the context's frame seconds when its frame number is past the last one, then stores the time.
    // Without context only the time is stored.
    void WriteTime(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

    float GetTime() const { return m_time; }
    std::int32_t GetLastFrame() const { return m_lastFrame; }

private:
    std::int32_t m_lastFrame = 0;
    float m_time = 0.0f;
};
}
