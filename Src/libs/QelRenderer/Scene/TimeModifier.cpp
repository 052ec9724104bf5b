/*
 * Keeps a running time in seconds and writes it to "TIME". WriteParameters only registers
 * WriteTime for the target's layout; the clock itself moves in WriteTime, where the frame context
 * is at hand.
 */
#include "QelRenderer/Scene/TimeModifier.h"

#include <cstring>
#include <new>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"

namespace QelRenderer
{
namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
}

std::uint32_t TimeModifier::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::TimeModifier);
}

TimeModifier* TimeModifier::Create()
{
    return new (std::nothrow) TimeModifier();
}

void TimeModifier::DeclareParameters(ParameterDeclarationList& list)
{
    list.push_back(InputElementDesc::Make("TIME", FORMAT_FLOAT, 1));
}

bool TimeModifier::WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t)
{
    AddBufferCommand<TimeModifier>(target.layout, &TimeModifier::WriteTime, 0, "TIME", 4, 0);
    return false;
}

void TimeModifier::WriteTime(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const ParameterWriteContext* frame = ParameterWriteContext::From(context);
    // The strict comparison lets only a frame's first write advance: with m_lastFrame at 7, two
    // writes in frame 8 add frameSeconds once.
    if (frame != nullptr && frame->frameNumber > m_lastFrame)
    {
        m_lastFrame = frame->frameNumber;
        m_time += frame->frameSeconds;
    }
    std::memcpy(destination, &m_time, sizeof(m_time));
}
}
