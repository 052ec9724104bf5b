#pragma once  // Src/Game/Rendering/RenderPassTimes.h
#include <cstdint>
#include <span>

// The main-thread time each pass of the last frame spent in its Update and Render together, in nanoseconds, by the
// pass's place in the renderer owner's list (CRenderer::GetContexts). Written by CRenderer::Render; read by the frame
// benchmark. Main thread.
std::span<const std::int64_t> GetLastFramePassTimes();
