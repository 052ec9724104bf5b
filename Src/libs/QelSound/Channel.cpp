/*
 * Plays one sound at a time on an FAudio source voice, with volume, groups and 3D placement. Play
 * opens a reader, creates the voice, sets the state and hands the channel to the sound thread
 * object. RefillUnsafe moves data from reader to voice; the voice's stream-end callback marks the
 * channel ended, and CheckEnd then reports it finished or opens a new reader for a looping sound.
 * The slot's lock guards the settings, while the state is atomic because the callback changes it
 * without that lock. Where both locks are needed, the pool lock comes first.
 */
#include "QelSound/Channel.h"

#include "Common/DebugOutput.h"
#include "QelSound/Sound.h"
#include "QelSound/SoundReader/SoundReader.h"
#include "QelSound/StreamFile.h"
#include "QelSound/System.h"
#include "QelSound/Thread.h"
#include "QelSound/UserData.h"

#include <algorithm>
#include <cmath>

namespace QelSound
{
namespace
{
// Goes up in CreateSourceVoice and down in DestroyVoiceUnsafe, across all channels; being atomic,
// it can be read without a lock.
std::atomic<std::size_t> g_liveVoices{0};

// The pool is built at the first call. Its users below hold GetPoolLock while they work on it.
Pool::TObjectPool<CSoundChannelXAudio, CSoundChannelSlot>& ChannelPool()
{
    static Pool::TObjectPool<CSoundChannelXAudio, CSoundChannelSlot> pool;
    return pool;
}

Pool::TObjectPool<CSoundChannelXAudioCallback>& CallbackPool()
{
    static Pool::TObjectPool<CSoundChannelXAudioCallback> pool;
    return pool;
}

// A finished buffer leaves room in the voice's queue, so the sound thread is woken. FAudio calls
// this from its mixing thread, which must not be held up, so no refill is done here.
void VoiceOnBufferEnd(FAudioVoiceCallback*, void*)
{
    if (CThreadXAudio* thread = CThreadXAudio::Get())
        thread->Wake();
}

// Comes after the buffer flagged as end of stream has played. The cast is valid because the
// callback object derives from the FAudio struct that was registered with the voice.
void VoiceOnStreamEnd(FAudioVoiceCallback* callback)
{
    static_cast<CSoundChannelXAudioCallback*>(callback)->m_channel.MarkEnded();
}

void VoiceOnBufferStart(FAudioVoiceCallback*, void*)
{
}

void VoiceOnLoopEnd(FAudioVoiceCallback*, void*)
{
}

void VoiceOnVoiceError(FAudioVoiceCallback*, void*, std::uint32_t)
{
}

void VoiceOnProcessingPassEnd(FAudioVoiceCallback*)
{
}

void VoiceOnProcessingPassStart(FAudioVoiceCallback*, std::uint32_t)
{
}

// The 3D curves: (distance as a fraction of the max distance, setting).
F3DAUDIO_DISTANCE_CURVE_POINT g_volumePoints[] = {{0.0f, 1.0f}, {0.1f, 1.0f}, {1.0f, 0.0f}};
// F3DAudio interpolates linearly between the points: at 0.125 of the max distance the LFE setting
// is 0.5, from 0.25 on it is 0.
F3DAUDIO_DISTANCE_CURVE_POINT g_lfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
// Reverb grows with distance before it fades: 0.5 at the listener, 0.75 at 0.375, 1.0 at 0.75 and
// 0 at the max distance.
F3DAUDIO_DISTANCE_CURVE_POINT g_reverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
F3DAUDIO_DISTANCE_CURVE g_volumeCurve{g_volumePoints, 3};
F3DAUDIO_DISTANCE_CURVE g_lfeCurve{g_lfePoints, 3};
F3DAUDIO_DISTANCE_CURVE g_reverbCurve{g_reverbPoints, 3};

// What FAudio can mix without faulting: 1 to 8 channels of 8, 16, 24 or 32-bit PCM at 1,000 to 200,000 Hz,
// block align matching. Files carry anything in these fields.
bool IsPlayableFormat(const FAudioWaveFormatEx& format)
{
    const unsigned bits = format.wBitsPerSample;
    // The block align must equal channels * bits / 8: 16-bit stereo gives 2 * 16 / 8 = 4, 24-bit
    // mono gives 3.
    return format.wFormatTag == FAUDIO_FORMAT_PCM && format.nChannels >= 1 && format.nChannels <= 8
        && (bits == 8 || bits == 16 || bits == 24 || bits == 32) && format.nSamplesPerSec >= 1000
        && format.nSamplesPerSec <= 200000 && format.nBlockAlign == format.nChannels * bits / 8;
}
}

// The functions fill the FAudio struct by position, so their order has to stay that of its fields.
CSoundChannelXAudioCallback::CSoundChannelXAudioCallback(CSoundChannelXAudio& channel, bool streamed)
    : FAudioVoiceCallback{VoiceOnBufferEnd, VoiceOnBufferStart, VoiceOnLoopEnd, VoiceOnStreamEnd, VoiceOnVoiceError,
          VoiceOnProcessingPassEnd, VoiceOnProcessingPassStart},
      m_channel(channel), m_streamed(streamed)
{
}

CSoundChannelXAudio::CSoundChannelXAudio(CSoundChannelSlot& slot) : m_slot(slot)
{
}

CSoundChannelXAudio::~CSoundChannelXAudio()
{
    // The voice goes first: until it is destroyed, FAudio may still call m_callback and read
    // submitted buffers, so the callback and the reader have to outlive it.
    DestroyVoiceUnsafe();
    if (m_callback != nullptr)
    {
        MT::CScopeLock lock(GetPoolLock());
        CallbackPool().GiveBack(m_callback);
        m_callback = nullptr;
    }
    if (m_reader != nullptr)
        m_reader->Release();
    m_reader = nullptr;
}

void CSoundChannelXAudio::DestroyVoiceUnsafe()
{
    if (m_voice == nullptr)
        return;
    // FAudio calls no callback of a voice once DestroyVoice has returned.
    FAudioVoice_DestroyVoice(m_voice);
    m_voice = nullptr;
    g_liveVoices.fetch_sub(1);
}

// Opens a reader on the sound's stream or memory and lets it fill the format. m_reader is
// overwritten on success, so the caller must have released the old one; on failure it is left as
// it was. A null outStarved is allowed.
bool CSoundChannelXAudio::MakeReader(CSoundXAudio& sound, FAudioWaveFormatEx& format, bool* outStarved)
{
    if (outStarved != nullptr)
        *outStarved = false;
    CSoundReader* reader = nullptr;
    if (sound.IsStreamed())
    {
        CStreamFile* stream = sound.GetStreamFile();
        if (stream == nullptr)
            return false;
        // The stream belongs to the sound and may stand anywhere after an earlier use. The second
        // rewind below lets OpenStream start at the first byte, wherever making the reader left
        // the position.
        stream->Rewind();
        reader = MakeStreamReader(*stream, outStarved);
        if (reader == nullptr)
            return false;
        stream->Rewind();
    }
    else
    {
        if (sound.GetData() == nullptr)
            return false;
        reader = MakeMemoryReader(sound.GetData(), sound.GetDataLength());
        if (reader == nullptr)
            return false;
    }
    if (!reader->OpenStream(format))
    {
        reader->Release();
        return false;
    }
    m_reader = reader;
    sound.SetLength(reader->GetLength());
    return true;
}

bool CSoundChannelXAudio::Play(CSoundSystemXAudio& system, CSoundXAudio& sound, bool paused)
{
    bool queue = false;
    {
        // The lock covers only the change of state; the queueing for release follows once it is
        // free, as in Stop.
        MT::CScopeLock lock(m_slot.lock);
        queue = StopLockedUnsafe();
    }
    if (queue)
        QueueForRelease();
    FAudioWaveFormatEx* format = sound.GetFormatForPlay();
    // A false answer from here on leaves the channel stopped, since the state changes only once a
    // voice exists.
    if (format == nullptr || (sound.IsStreamed() && sound.GetStreamFile() == nullptr))
        return false;
    if (m_reader != nullptr)
    {
        m_reader->Release();
        m_reader = nullptr;
    }
    // No starved flag is asked for, so here a stream without enough data fails like an unreadable
    // one.
    if (!MakeReader(sound, *format, nullptr))
    {
        Common::DebugPrint("QelSound: %s cannot be read as a WAV PCM or Ogg Vorbis sound\n",
            sound.GetFileName().empty() ? "a memory sound" : sound.GetFileName().c_str());
        return false;
    }
    // The limit has to hold because Run3DPassUnsafe keeps one reverb level per source channel in
    // an array of MAX_3D_CHANNELS.
    if (sound.Is3D() && format->nChannels > MAX_3D_CHANNELS)
    {
        Common::DebugPrint("QelSound: a 3D sound has %u channels; it may have at most %u\n", format->nChannels,
            MAX_3D_CHANNELS);
        return false;
    }
    if (!CreateSourceVoice(system, sound, *format))
        return false;
    {
        MT::CScopeLock lock(m_slot.lock);
        m_system = &system;
        m_sound = &sound;
        if (!paused)
        {
            // The state is set before the voice starts: MarkEnded ignores a stopped channel, so an
            // end reported in between would be lost.
            m_state = STATE_PLAYING;
            FAudioSourceVoice_Start(m_voice, 0, FAUDIO_COMMIT_NOW);
        }
        else
        {
            m_state = STATE_PAUSED;
            FAudioSourceVoice_Stop(m_voice, FAUDIO_PLAY_TAILS, FAUDIO_COMMIT_NOW);
        }
        if (system.IsEngineRunning() && system.GetMasterGroup() != nullptr)
            m_group = system.GetMasterGroup();
        // Init3D reads m_system, which was set above.
        if (sound.Is3D())
            Init3D(*format);
        // ComputeSortKey touches the voice only when the audibility differs from m_appliedVolume,
        // so the new voice has to start with exactly that value.
        FAudioVoice_SetVolume(m_voice, m_appliedVolume, FAUDIO_COMMIT_NOW);
    }
    if (CThreadXAudio* thread = CThreadXAudio::Get())
        thread->AddChannel(this);
    return true;
}

bool CSoundChannelXAudio::CreateSourceVoice(CSoundSystemXAudio& system, CSoundXAudio& sound,
    const FAudioWaveFormatEx& format)
{
    if (!IsPlayableFormat(format))
    {
        Common::DebugPrint("QelSound: cannot play format %u: %u channels, %u bits, %u Hz, block align %u\n",
            format.wFormatTag, format.nChannels, format.wBitsPerSample, format.nSamplesPerSec, format.nBlockAlign);
        return false;
    }
    if (system.GetEngine() == nullptr || system.GetMasterGroup() == nullptr || system.GetReverbVoice() == nullptr)
        return false;
    {
        MT::CScopeLock lock(GetPoolLock());
        // A callback object already held is used again; it goes back to the pool only in the
        // destructor.
        if (m_callback == nullptr)
            m_callback = CallbackPool().Take(*this, sound.IsStreamed());
    }
    if (m_callback == nullptr)
        return false;
    // Run3DPassUnsafe sets a filter on each of the two sends, which FAudio accepts only for sends
    // made with FAUDIO_SEND_USEFILTER.
    FAudioSendDescriptor sends[2] = {{FAUDIO_SEND_USEFILTER, system.GetMasterGroup()->GetVoice()},
        {FAUDIO_SEND_USEFILTER, system.GetReverbVoice()}};
    const FAudioVoiceSends sendList{2, sends};
    if (FAudio_CreateSourceVoice(system.GetEngine(), &m_voice, &format, 0, FAUDIO_DEFAULT_FREQ_RATIO, m_callback,
            &sendList, nullptr)
        != 0)
    {
        Common::DebugPrint("QelSound: FAudio refused a source voice of %u channels at %u Hz\n", format.nChannels,
            format.nSamplesPerSec);
        // A null voice is what the other methods test for to refuse work on a channel without one.
        m_voice = nullptr;
        return false;
    }
    g_liveVoices.fetch_add(1);
    return true;
}

bool CSoundChannelXAudio::SetSends(bool withOutputs)
{
    if (m_voice == nullptr || m_system == nullptr || m_system->GetMasterGroup() == nullptr)
        return false;
    FAudioSendDescriptor sends[2] = {{FAUDIO_SEND_USEFILTER, m_system->GetMasterGroup()->GetVoice()},
        {FAUDIO_SEND_USEFILTER, m_system->GetReverbVoice()}};
    // A list with no entries disconnects the voice from every output. A null list would not do:
    // FAudio takes that as the default route to the mastering voice.
    const FAudioVoiceSends sendList{withOutputs ? 2u : 0u, withOutputs ? sends : nullptr};
    return FAudioVoice_SetOutputVoices(m_voice, &sendList) == 0;
}

void CSoundChannelXAudio::Init3D(const FAudioWaveFormatEx& format)
{
    // With both cone angles 0, F3DAudio uses the outer values for every direction. They are 1.0,
    // so the emitter sounds the same all round.
    m_emitterCone = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    const F3DAUDIO_LISTENER& listener = m_system->GetListenerUnsafe();
    m_emitter = {};
    // The emitter and the DSP settings hold pointers into this object (cone, azimuths, matrix), so
    // it must not be copied or moved while they are in use.
    m_emitter.pCone = &m_emitterCone;
    m_emitter.OrientFront = listener.OrientFront;
    m_emitter.OrientTop = listener.OrientTop;
    // The emitter starts where the listener is, so a 3D sound plays at no distance until
    // Set3DAttributes moves it.
    m_emitter.Position = listener.Position;
    m_emitter.Velocity = listener.Velocity;
    m_emitter.InnerRadius = 2.0f;
    m_emitter.InnerRadiusAngle = F3DAUDIO_PI / 4.0f;
    m_emitter.ChannelCount = format.nChannels;
    m_emitter.ChannelRadius = 1.0f;
    std::fill(std::begin(m_azimuths), std::end(m_azimuths), 0.0f);
    m_emitter.pChannelAzimuths = m_azimuths;
    m_emitter.pVolumeCurve = &g_volumeCurve;
    m_emitter.pLFECurve = &g_lfeCurve;
    m_emitter.pLPFDirectCurve = nullptr;
    m_emitter.pLPFReverbCurve = nullptr;
    m_emitter.pReverbCurve = &g_reverbCurve;
    // Scales the curves' fractions to world units: with a max distance of 40, the LFE curve's
    // point at 0.25 lies at 10.
    m_emitter.CurveDistanceScaler = m_maxDistance;
    m_emitter.DopplerScaler = 1.0f;
    m_dsp = {};
    m_dsp.pMatrixCoefficients = m_matrix;
    m_dsp.SrcChannelCount = format.nChannels;
    m_dsp.DstChannelCount = std::min<std::uint32_t>(m_system->GetOutputChannels(), FAUDIO_MAX_AUDIO_CHANNELS);
}

// The caller holds the slot's lock. True means that this call did the stopping, so the caller
// queues the release; a repeated stop answers false and queues nothing. The voice is not destroyed
// here.
bool CSoundChannelXAudio::StopLockedUnsafe()
{
    if (m_state.load() == STATE_STOPPED)
        return false;
    m_state = STATE_STOPPED;
    if (m_voice != nullptr)
        m_group = nullptr;
    // From here the channel no longer reaches the sound, and ComputeSortKey gives it the key of an
    // empty channel.
    m_sound = nullptr;
    return true;
}

void CSoundChannelXAudio::QueueForRelease()
{
    if (CThreadXAudio* thread = CThreadXAudio::Get())
        thread->QueueForRelease(this);
}

bool CSoundChannelXAudio::Stop()
{
    bool queue = false;
    {
        MT::CScopeLock lock(m_slot.lock);
        queue = StopLockedUnsafe();
    }
    if (queue)
        QueueForRelease();
    return true;
}

// Halts the voice but leaves m_state alone and queues no release, unlike Stop.
bool CSoundChannelXAudio::StopVoice()
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_state.load() == STATE_STOPPED || m_voice == nullptr)
        return false;
    return FAudioSourceVoice_Stop(m_voice, FAUDIO_PLAY_TAILS, FAUDIO_COMMIT_NOW) == 0;
}

bool CSoundChannelXAudio::SetPaused(bool paused)
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return false;
    // Compare-and-set: the voice callback may end the channel at the same moment.
    int expected = paused ? STATE_PLAYING : STATE_PAUSED;
    // A failed exchange means the channel is already in the wanted state, stopped or ended; there
    // is nothing to do, and that counts as success.
    if (!m_state.compare_exchange_strong(expected, paused ? STATE_PAUSED : STATE_PLAYING))
        return true;
    if (paused)
        FAudioSourceVoice_Stop(m_voice, FAUDIO_PLAY_TAILS, FAUDIO_COMMIT_NOW);
    else
        FAudioSourceVoice_Start(m_voice, 0, FAUDIO_COMMIT_NOW);
    return true;
}

bool CSoundChannelXAudio::SetVolume(float volume)
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return false;
    // The value is only stored. The voice gets it when ComputeSortKey next finds that the
    // audibility has changed.
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    return true;
}

bool CSoundChannelXAudio::SetFrequency(float hz)
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return false;
    // Clamping before the cast keeps the value within the range of the integer; a fraction is cut
    // off, so 22050.7 becomes 22050.
    const std::uint32_t rate = static_cast<std::uint32_t>(std::clamp(hz, MIN_FREQUENCY, MAX_FREQUENCY));
    if (m_state.load() == STATE_STOPPED)
        return true;
    FAudioVoiceDetails details{};
    FAudioVoice_GetVoiceDetails(m_voice, &details);
    if (details.InputSampleRate == rate)
        return true;
    return FAudioSourceVoice_SetSourceSampleRate(m_voice, rate) == 0;
}

float CSoundChannelXAudio::GetFrequency() const
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr || m_state.load() == STATE_STOPPED)
        return 0.0f;
    FAudioVoiceDetails details{};
    FAudioVoice_GetVoiceDetails(m_voice, &details);
    return static_cast<float>(details.InputSampleRate);
}

void CSoundChannelXAudio::SetPriority(int priority)
{
    MT::CScopeLock lock(m_slot.lock);
    m_priority = std::clamp(priority, 0, MAX_PRIORITY);
}

// The member pointers pick which two emitter vectors to set. A null value leaves its vector
// unchanged, and one lock covers both, so a reader never sees half a change.
bool CSoundChannelXAudio::SetEmitterPair(EmitterVector first, EmitterVector second, const Vector3* firstValue,
    const Vector3* secondValue)
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return false;
    if (firstValue != nullptr)
        m_emitter.*first = *firstValue;
    if (secondValue != nullptr)
        m_emitter.*second = *secondValue;
    return true;
}

bool CSoundChannelXAudio::GetEmitterPair(EmitterVector first, EmitterVector second, Vector3* firstValue,
    Vector3* secondValue) const
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return false;
    if (firstValue != nullptr)
        *firstValue = m_emitter.*first;
    if (secondValue != nullptr)
        *secondValue = m_emitter.*second;
    return true;
}

bool CSoundChannelXAudio::Set3DAttributes(const Vector3* position, const Vector3* velocity)
{
    return SetEmitterPair(&F3DAUDIO_EMITTER::Position, &F3DAUDIO_EMITTER::Velocity, position, velocity);
}

bool CSoundChannelXAudio::Get3DAttributes(Vector3* position, Vector3* velocity) const
{
    return GetEmitterPair(&F3DAUDIO_EMITTER::Position, &F3DAUDIO_EMITTER::Velocity, position, velocity);
}

bool CSoundChannelXAudio::Set3DOrientation(const Vector3* front, const Vector3* top)
{
    return SetEmitterPair(&F3DAUDIO_EMITTER::OrientFront, &F3DAUDIO_EMITTER::OrientTop, front, top);
}

bool CSoundChannelXAudio::Get3DOrientation(Vector3* front, Vector3* top) const
{
    return GetEmitterPair(&F3DAUDIO_EMITTER::OrientFront, &F3DAUDIO_EMITTER::OrientTop, front, top);
}

bool CSoundChannelXAudio::SetMinMaxDistance(float minDistance, float maxDistance)
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr || !(m_minDistance > 0.0f))
        return false;
    m_minDistance = minDistance;
    m_maxDistance = maxDistance;
    // The scaler has to follow m_maxDistance, or the F3DAudio curves and the falloff in
    // GetAudibility would end at different distances.
    m_emitter.CurveDistanceScaler = maxDistance;
    return true;
}

bool CSoundChannelXAudio::GetMinMaxDistance(float* minDistance, float* maxDistance) const
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return false;
    if (minDistance != nullptr)
        *minDistance = m_minDistance;
    if (maxDistance != nullptr)
        *maxDistance = m_maxDistance;
    return true;
}

bool CSoundChannelXAudio::SetGroup(CSoundChannelGroupXAudio* group)
{
    if (group == nullptr)
        return false;
    MT::CScopeLock lock(m_slot.lock);
    m_group = group;
    return true;
}

float CSoundChannelXAudio::GetEffectiveVolume() const
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return 0.0f;
    float volume = m_volume;
    // The volumes multiply up the chain of groups: a channel at 0.5 in a group at 0.8 under a
    // parent at 0.5 gives 0.2.
    for (const CSoundChannelGroupXAudio* group = m_group; group != nullptr; group = group->GetParent())
        volume *= group->GetVolume();
    return volume;
}

float CSoundChannelXAudio::GetAudibility() const
{
    MT::CScopeLock lock(m_slot.lock);
    if (m_voice == nullptr)
        return 0.0f;
    // This takes the slot's lock again on the same thread, as ComputeSortKey does by calling
    // GetAudibility, so the lock has to be recursive.
    const float effective = GetEffectiveVolume();
    if (!(effective > 0.0f) || m_sound == nullptr || !m_sound->Is3D() || m_system == nullptr)
        return effective;
    const Vector3& listener = m_system->GetListenerUnsafe().Position;
    const Vector3& emitter = m_emitter.Position;
    const float dx = listener.x - emitter.x;
    const float dy = listener.y - emitter.y;
    const float dz = listener.z - emitter.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance >= m_maxDistance)
        return 0.0f;
    // Linear falloff: effective 0.8, min 10, max 50 and distance 30 give 0.8 * 20 / 40 = 0.4.
    // Distances from the max on have returned already, so the max is above the min here and the
    // divisor is positive.
    if (distance > m_minDistance)
        return effective * (m_maxDistance - distance) / (m_maxDistance - m_minDistance);
    return effective;
}

float CSoundChannelXAudio::ComputeSortKey()
{
    MT::CScopeLock lock(m_slot.lock);
    // The key of a channel without a sound.
    float key = 257.0f;
    if (m_sound != nullptr)
    {
        const float audibility = GetAudibility();
        // Besides the key, this method brings the voice's volume up to date, calling FAudio only
        // when the value changed.
        if (audibility != m_appliedVolume)
        {
            m_appliedVolume = audibility;
            if (m_voice != nullptr && m_state.load() != STATE_STOPPED)
                FAudioVoice_SetVolume(m_voice, audibility, FAUDIO_COMMIT_NOW);
        }
        // Audibility orders channels within one priority: priority p gives p at audibility 1.0 and
        // p + 0.5 at 0, so the louder channel has the smaller key.
        key = 0.5f - 0.5f * audibility + static_cast<float>(m_priority);
    }
    m_sortKey = key;
    return key;
}

void CSoundChannelXAudio::Run3DPassUnsafe()
{
    // A virtual channel is skipped because SetVirtualUnsafe has disconnected its outputs, leaving
    // no send whose matrix or filter could be set.
    if (m_sound == nullptr || m_virtual || !m_sound->Is3D() || m_voice == nullptr || m_system == nullptr)
        return;
    std::uint32_t flags = F3DAUDIO_CALCULATE_MATRIX | F3DAUDIO_CALCULATE_DOPPLER | F3DAUDIO_CALCULATE_LPF_DIRECT
        | F3DAUDIO_CALCULATE_LPF_REVERB | F3DAUDIO_CALCULATE_REVERB;
    if (m_system->HasLfe())
        flags |= F3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
    F3DAudioCalculate(m_system->Get3DHandle(), &m_system->GetListenerUnsafe(), &m_emitter, flags, &m_dsp);
    FAudioSourceVoice_SetFrequencyRatio(m_voice, m_dsp.DopplerFactor, FAUDIO_COMMIT_NOW);
    FAudioVoice* master = m_system->GetMasterGroup()->GetVoice();
    FAudioVoice* reverb = m_system->GetReverbVoice();
    FAudioVoice_SetOutputMatrix(m_voice, master, m_dsp.SrcChannelCount, m_dsp.DstChannelCount, m_matrix,
        FAUDIO_COMMIT_NOW);
    // The reverb send has one destination channel, so its matrix is one level for each source
    // channel.
    float reverbLevels[MAX_3D_CHANNELS] = {m_dsp.ReverbLevel, m_dsp.ReverbLevel};
    FAudioVoice_SetOutputMatrix(m_voice, reverb, m_dsp.SrcChannelCount, 1, reverbLevels, FAUDIO_COMMIT_NOW);
    const float sixth = F3DAUDIO_PI / 6.0f;
    // Turns the coefficient into FAudio's filter frequency: 1.0 gives 2 * sin(30 degrees) = 1.0,
    // 0.5 gives about 0.52.
    FAudioFilterParameters direct{FAudioLowPassFilter, 2.0f * std::sin(sixth * m_dsp.LPFDirectCoefficient), 1.0f};
    FAudioVoice_SetOutputFilterParameters(m_voice, master, &direct, FAUDIO_COMMIT_NOW);
    FAudioFilterParameters reverbFilter{FAudioLowPassFilter, 2.0f * std::sin(sixth * m_dsp.LPFReverbCoefficient), 1.0f};
    FAudioVoice_SetOutputFilterParameters(m_voice, reverb, &reverbFilter, FAUDIO_COMMIT_NOW);
}

// Submits at most one buffer and answers true only if FAudio took it; false also stands for a full
// queue or a reader with nothing to give.
bool CSoundChannelXAudio::RefillUnsafe()
{
    if (m_voice == nullptr || m_reader == nullptr)
        return false;
    FAudioVoiceState voiceState{};
    FAudioSourceVoice_GetState(m_voice, &voiceState, FAUDIO_VOICE_NOSAMPLESPLAYED);
    // One buffer plays while the next one waits, which bridges the time until the sound thread has
    // refilled.
    if (voiceState.BuffersQueued >= 2)
        return false;
    ReaderBuffer buffer;
    if (!m_reader->GetNextBuffer(buffer))
        return false;
    FAudioBuffer submitted{};
    // The flag is what makes FAudio report the end of the stream. Without it the voice would run
    // dry and the channel would stay in the playing state.
    submitted.Flags = buffer.endOfStream ? FAUDIO_END_OF_STREAM : 0;
    submitted.AudioBytes = buffer.bytes;
    // FAudio reads the bytes in place, so they must stay valid and unchanged until the buffer has
    // played.
    submitted.pAudioData = buffer.data;
    return FAudioSourceVoice_SubmitSourceBuffer(m_voice, &submitted, nullptr) == 0;
}

void CSoundChannelXAudio::SetVirtualUnsafe(bool isVirtual)
{
    if (!isVirtual)
    {
        // The outputs are switched only when the flag changes, so repeated calls with the same
        // value do not touch the voice.
        if (m_virtual)
            SetSends(true);
        m_virtual = false;
        return;
    }
    if (!m_virtual && m_voice != nullptr)
        SetSends(false);
    m_virtual = true;
}

// True means the channel goes on: playing, paused, or ended but looping. False means it is stopped
// or has finished.
bool CSoundChannelXAudio::CheckEnd()
{
    const int state = m_state.load();
    if (state == STATE_STOPPED)
        return false;
    if (state != STATE_ENDED)
        return true;
    // Lock order: the pool before the channel (the readers go back to their pool).
    MT::CScopeLock poolLock(GetPoolLock());
    MT::CScopeLock lock(m_slot.lock);
    // The state is read again because Stop may have come in before the locks were taken; the first
    // look spares running channels both locks.
    if (m_state.load() != STATE_ENDED || m_sound == nullptr)
        return m_state.load() != STATE_STOPPED;
    if (!m_sound->IsLooping())
        return false;
    if (m_reader != nullptr)
        m_reader->Release();
    m_reader = nullptr;
    // The new reader opens into a format of its own: the sound's format is the main thread's.
    FAudioWaveFormatEx format{};
    bool starved = false;
    // A starved stream answers true and leaves the state ended with no reader, so the next call
    // tries again. With any other failure the channel counts as finished.
    if (!MakeReader(*m_sound, format, &starved))
        return starved;
    m_reader->Reset();
    int ended = STATE_ENDED;
    m_state.compare_exchange_strong(ended, STATE_PLAYING);
    if (CThreadXAudio* thread = CThreadXAudio::Get())
        thread->Wake();
    return true;
}

void CSoundChannelXAudio::MarkEnded()
{
    int state = m_state.load();
    // A failed exchange loads the current state, and the loop looks again. It gives up once the
    // channel is stopped, so a late callback cannot turn a stopped channel into an ended one.
    while ((state == STATE_PLAYING || state == STATE_PAUSED) && !m_state.compare_exchange_weak(state, STATE_ENDED))
    {
    }
}

CSoundChannelXAudio* TakeChannel()
{
    MT::CScopeLock lock(GetPoolLock());
    return ChannelPool().Take();
}

void ReturnChannel(CSoundChannelXAudio* channel)
{
    if (channel == nullptr)
        return;
    // The same order as in CheckEnd; the two taken in opposite orders on two threads could block
    // each other for good.
    MT::CScopeLock poolLock(GetPoolLock());
    MT::CScopeLock lock(channel->GetLock());  // the slot's lock: it outlives the channel object
    if (UserData* userData = channel->GetUserData())
        userData->Detach();
    channel->SetUserData(nullptr);  // in the slot, where a waiter on the lock looks for its owner
    ChannelPool().GiveBack(channel);
}

std::size_t GetChannelsInUse()
{
    MT::CScopeLock lock(GetPoolLock());
    return ChannelPool().GetInUse();
}

std::size_t GetCallbacksInUse()
{
    MT::CScopeLock lock(GetPoolLock());
    return CallbackPool().GetInUse();
}

std::size_t GetLiveVoiceCount()
{
    return g_liveVoices.load();
}

void EmptyChannelPools()
{
    MT::CScopeLock lock(GetPoolLock());
    // Channels go before callbacks because a channel's destructor gives its callback back to the
    // second pool.
    ChannelPool().Empty();
    CallbackPool().Empty();
}
}
