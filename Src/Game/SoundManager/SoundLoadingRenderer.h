#pragma once  // Src/Game/SoundManager/SoundLoadingRenderer.h
#include "SoundManager/SoundLoading.h"

namespace QelRenderer
{
class RenderThread;
}

// The loading seam over the renderer's loading and process threads: whole files through the asset loaders,
// streamed files through the loading thread's sound-streaming work, rewinds as a work item of their own behind
// the reads already posted. Every post makes a loading query the calling thread's pending one and posts on that
// thread. The render thread's owner stops the threads before the sound manager goes.
class CSoundLoadingRenderer : public ISoundLoading
{
public:
    explicit CSoundLoadingRenderer(QelRenderer::RenderThread& renderThread) : m_renderThread(&renderThread) {}
    ISoundLoadQuery* PostLoad(SoundLoadData* record, const char* path) override;
    ISoundLoadQuery* PostOpen(SoundFileHandle** handle, void* buffer, std::uint32_t size, void* endBuffer,
                              std::uint32_t endSize, std::uint32_t* fileSize, const char* path) override;
    ISoundLoadQuery* PostRead(SoundFileHandle** handle, void* buffer, std::uint32_t size) override;
    ISoundLoadQuery* PostRewind(SoundFileHandle** handle) override;
    void CloseHandle(SoundFileHandle* handle) override;

private:
    QelRenderer::RenderThread* m_renderThread;
};
