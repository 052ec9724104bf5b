#pragma once  // Bench/BenchRendererOwner.h
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Platform/Win32/ChildProcess.h"
#include "Rendering/CRenderer.h"

namespace Bench
{
// The renderer owner headless on null, started from the build folder (its effects are read from "Data/"); in
// editor mode on request (its level geometry then goes in dynamic buffers).
class NullRendererOwner
{
public:
    explicit NullRendererOwner(bool editor = false)
    {
        ::setenv("VARNHOLD_HEADLESS", "1", 1);
        ::setenv("VARNHOLD_D3D9", "null", 1);
        std::error_code error;
        m_previous = std::filesystem::current_path(error);
        std::filesystem::current_path(std::filesystem::path(Win32::GetExecutableFolder()) / "..", error);
        m_renderer = std::make_unique<CRenderer>([](const char*) {});
        std::uint32_t width = 1280;
        std::uint32_t height = 720;
        m_ready = m_renderer->Init(&width, &height, 0, nullptr, false, false, editor);
        if (m_ready)
            m_renderer->CreateRenderContexts();
    }
    ~NullRendererOwner()
    {
        m_renderer.reset();
        std::error_code error;
        std::filesystem::current_path(m_previous, error);
    }

    bool Ready() const { return m_ready; }
    CRenderer& Get() { return *m_renderer; }

private:
    std::filesystem::path m_previous;
    std::unique_ptr<CRenderer> m_renderer;
    bool m_ready = false;
};
}
