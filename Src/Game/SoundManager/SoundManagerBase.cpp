/*
 * Brings the sound system up and down for the derived game manager and supplies the sound library
 * with C heap memory. Init makes one system object and runs it twice: a minimal pass to log the
 * drivers, then the real start, with a release in between. Update does nothing to the system
 * before Init or after Release. Release also drops the object, so the destructor has nothing left
 * to do after it.
 */
#include "SoundManager/SoundManagerBase.h"

#include "SoundManager/SoundSdk/QelSound/SoundXAudio.h"
#include "SoundManager/SoundSdk/SoundSdk.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Sdk
{
CSoundManager::CSoundManager() = default;

CSoundManager::~CSoundManager()
{
    // Also still set after a failed Init, since a failed pass leaves the object in place.
    if (m_system != nullptr)
        m_system->Release();
    m_system.reset();
}

void CSoundManager::Log(const char* format, ...)
{
    if (!m_log)
        return;
    // Longer lines are cut to 2047 characters, as vsnprintf keeps room for the terminator.
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    m_log(line);
}

bool CSoundManager::Init(int)
{
    m_system = m_systemFactory ? m_systemFactory() : std::make_unique<CSoundSystemXAudio>();
    // A factory may give null; Init then fails without a log line.
    if (m_system == nullptr)
        return false;
    char text[TEXT_CAPACITY];
    Log("[Sound]Minimal initializations\n");
    if (!m_system->InitMinimal(0))
    {
        Log("[Sound]%s\n", m_system->GetLastErrorText());
        return false;
    }
    const int drivers = m_system->GetDriverCount();
    if (drivers > 0)
    {
        Log("[Sound]Sound drivers\n");
        for (int index = 0; index < drivers; ++index)
        {
            // Emptied first, so a name the system does not write is logged as an empty line and
            // not as the previous driver's name.
            text[0] = '\0';
            m_system->GetDriverName(text, index);
            Log("[Sound]%s\n", text);
        }
    }
    // Without this release the InitMinimal call inside the adapter's Init would refuse, because
    // its library system would still exist.
    m_system->Release();  // the minimal pass only lists the drivers
    Log("[Sound]Final initializations\n");
    CSoundSystemSettings settings;
    settings.driverIndex = 0;
    // The adapter adds voices and extraVoices, so the library gets a limit of 64.
    settings.voices = 32;
    settings.extraVoices = 32;
    settings.virtualVoices = 16;
    settings.updatedVoices = 16;
    settings.startArgument2 = 1;
    settings.startArgument3 = 0;
    if (!m_system->Init(settings, 0))
    {
        Log("[Sound]%s\n", m_system->GetLastErrorText());
        return false;
    }
    if (!m_system->IsStarted())
    {
        Log("[Sound]Sound system is not started !\n");
        return true;
    }
    const int recordDrivers = m_system->GetRecordDriverCount();
    if (recordDrivers < 1)
    {
        Log("[Sound]No sound record driver detected !\n");
        return true;
    }
    Log("[Sound]Sound record drivers\n");
    for (int index = 0; index < recordDrivers; ++index)
    {
        text[0] = '\0';
        m_system->GetRecordDriverName(text, index);
        Log("[Sound]%s\n", text);
    }
    return true;
}

void CSoundManager::Release()
{
    if (m_system == nullptr)
        return;
    m_system->Release();
    m_system.reset();
}

bool CSoundManager::Update(const Common::Dt& dt)
{
    if (m_system != nullptr)
        m_system->Update(dt);
    return true;
}
}

void* QelSoundAllocator::Alloc(std::size_t size, const QelSound::Mem::SourceRecord&)
{
    return std::malloc(size);
}

void QelSoundAllocator::Free(void* block, const QelSound::Mem::SourceRecord&)
{
    std::free(block);
}

void* QelSoundAllocator::Realloc(void* block, std::size_t size, const QelSound::Mem::SourceRecord& tag)
{
    return block == nullptr ? Alloc(size, tag) : std::realloc(block, size);
}

namespace
{
// Constant-initialised, so it outlives every function-local pool of the sound library that frees through it at
// exit, including pools made before the first sound manager installed it.
constinit QelSoundAllocator g_qelSoundAllocator;
}

QelSoundAllocator& QelSoundAllocator::GetInstance()
{
    return g_qelSoundAllocator;
}
