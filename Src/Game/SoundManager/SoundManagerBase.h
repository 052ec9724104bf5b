#pragma once  // Src/Game/SoundManager/SoundManagerBase.h
#include "Common/Dt.h"
#include "Common/NonCopyable.h"
#include "QelSound/Tool/MemSystem.h"

#include <functional>
#include <memory>

namespace Sdk
{
class CSoundSystem;
class CSoundTicket;

// Owns the sound system and brings it up in two passes, writing each step to the game log. Main thread.
class CSoundManager : public Common::CNonCopyable
{
public:
    using LogFunction = std::function<void(const char* line)>;
    using SystemFactory = std::function<std::unique_ptr<CSoundSystem>()>;

    CSoundManager();
    virtual ~CSoundManager();
    // Lists the drivers through a minimal pass, then starts the system with the manager's settings. False (with
    // the system's error text in the log) when either pass fails; true also when the system did not start.
    virtual bool Init(int unused);
    // Releases and deletes the system.
    virtual void Release();
    virtual bool Update(const Common::Dt& dt);
    virtual CSoundTicket* NewTicket(const char* name, int unused) = 0;
    virtual CSoundTicket* CreateTicket(const char* name) = 0;
    virtual void DestroyTicket(CSoundTicket* ticket) = 0;
    virtual bool Play(CSoundTicket* ticket) = 0;
    virtual bool Stop(CSoundTicket* ticket) = 0;

    // Where the start-up lines go (the game log, no flush); none: nowhere. Before Init.
    void SetLog(LogFunction log) { m_log = std::move(log); }
    // Makes the system Init brings up (tests); none: the adapter over the sound library. Before Init.
    void SetSystemFactory(SystemFactory factory) { m_systemFactory = std::move(factory); }
    CSoundSystem* GetSystem() const { return m_system.get(); }

protected:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::unique_ptr<CSoundSystem> m_system;

private:
    LogFunction m_log;
    SystemFactory m_systemFactory;
};
}

// Has nothing to check; the manager's Init fails when Check does.
class CSoundOptions
{
public:
    virtual ~CSoundOptions() = default;
    virtual bool Check() { return true; }
    virtual void Apply() {}
};

// The sound library's allocator for the game: the C heap (or a heap handle when one is set). Any thread.
class QelSoundAllocator : public QelSound::Mem::IAllocator
{
public:
    void* Alloc(std::size_t size, const QelSound::Mem::SourceRecord& tag) override;
    void Free(void* block, const QelSound::Mem::SourceRecord& tag) override;
    void* Realloc(void* block, std::size_t size, const QelSound::Mem::SourceRecord& tag) override;
    // The one instance, alive until after every static that may free through it.
    static QelSoundAllocator& GetInstance();
};
