/*
 * Loads a clipmap in two steps on two threads. LoadClipmapWorker reads just the DDS header of the
 * source, sets the clipmap up from it and posts a process item, which reaches Clipmap::Load
 * through AssetTraits with the default bucket. Setup has to come before the post, because the item
 * may run as soon as it is queued.
 */
#include "QelRenderer/Threads/ClipmapLoading.h"

#include "Common/DebugOutput.h"
#include "Common/PathName.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "QelRenderer/Scene/Clipmap.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
bool AssetTraits<Clipmap>::Read(Clipmap& target, Bucket* bucket)
{
    return target.Load(bucket);
}

void AssetTraits<Clipmap>::Hold(Clipmap& target)
{
    target.AddRef();
}

void AssetTraits<Clipmap>::Drop(Clipmap& target)
{
    target.Release();
}

LoadClipmapWorker::LoadClipmapWorker(Clipmap* clipmap, const char* fileName, std::uint32_t stackSize)
    : m_clipmap(clipmap), m_fileName(fileName != nullptr ? fileName : ""), m_stackSize(stackSize)
{
    if (m_clipmap != nullptr)
        m_clipmap->AddRef();
}

LoadClipmapWorker::~LoadClipmapWorker()
{
    if (m_clipmap != nullptr)
        m_clipmap->Release();
}

bool LoadClipmapWorker::DoWork(RenderThread* renderThread)
{
    // Every path returns true, failures included, so a failed load shows only in the log and in
    // the clipmap staying not loaded.
    if (m_clipmap == nullptr || renderThread == nullptr)
        return true;
    // The stream is owned by this call alone, so each way out from here has to delete it.
    auto* stream = new IOSTreamDiskNoPackage();
    // The name is opened as it stands, so it may not climb out of the folder it names.
    if (Common::HasParentComponent(m_fileName.c_str()) || !stream->OpenRead(m_fileName.c_str()))
    {
        Common::DebugPrint("LoadClipmapWorker: \"%s\" cannot be opened\n", m_fileName.c_str());
        delete stream;
        return true;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t mipCount = 0;
    std::uint32_t format = 0;
    if (ReadDdsInfo(*stream, &width, &height, &depth, &mipCount, &format))
    {
        m_clipmap->Setup(m_fileName.c_str(), width, height, mipCount, static_cast<std::int32_t>(format),
                         m_stackSize);
        ProcessThread* process = renderThread->GetProcessThread();
        process->SetPendingQuery(nullptr);
        // The item is given no stream, so the one opened here can be closed below while the item
        // still waits.
        process->PostWork(new ProcessT<Clipmap>(m_clipmap, nullptr, renderThread->GetDefaultBucket()));
    }
    else
        Common::DebugPrint("LoadClipmapWorker: \"%s\" has no DDS header\n", m_fileName.c_str());
    stream->Close();
    delete stream;
    return true;
}
}
