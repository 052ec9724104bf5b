/*
 * Brings up a small renderer on a chosen backend for the life of one object. The constructor saves
 * three environment variables, sets them to steer the backend and starts the renderer; the
 * destructor releases it, then restores them. Callers must check Ready before using Get.
 */
#pragma once  // Bench/BenchRenderer.h
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/Windows.h"
#include "QelRenderer/Device/Renderer.h"

namespace Bench
{
// A renderer of the asked backend: null headless, gl on SDL's offscreen driver; the environment is put back.
class BenchRenderer
{
public:
    explicit BenchRenderer(bool gl)
    {
        Keep("SDL_VIDEODRIVER");
        Keep("VARNHOLD_HEADLESS");
        Keep("VARNHOLD_D3D9");
        if (gl)
        {
            ::unsetenv("VARNHOLD_HEADLESS");
            ::unsetenv("VARNHOLD_D3D9");
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        }
        else
        {
            ::setenv("VARNHOLD_HEADLESS", "1", 1);
            ::setenv("VARNHOLD_D3D9", "null", 1);
        }
        QelRenderer::RendererSettings settings;
        settings.width = 256;
        settings.height = 256;
        settings.windowStyle = Win32::WS_CAPTION;
        // The null device has a call log and others give nullptr, so the comparison confirms that
        // the backend obtained is the one asked for. A failed Init stops before the device is
        // queried.
        m_ready = m_renderer.Init(&settings) && (D3D9::GetNullCallLog(m_renderer.GetDevice()) == nullptr) == gl;
    }

    ~BenchRenderer()
    {
        m_renderer.Release();
        for (const auto& [name, value] : m_kept)
        {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    bool Ready() const { return m_ready; }
    QelRenderer::Renderer& Get() { return m_renderer; }

private:
    void Keep(const char* name)
    {
        // Copied at once, since a later setenv may invalidate the pointer; nullopt keeps "unset"
        // apart from "empty".
        const char* value = std::getenv(name);
        m_kept.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_kept;
    QelRenderer::Renderer m_renderer;
    bool m_ready = false;
};

}
