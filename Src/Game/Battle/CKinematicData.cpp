/*
 * Stores a cut scene as lists of timed commands, one per actor track and one per camera track, and
 * hands them out as time passes. AddCommand files a copy of a command in the right list and sorts
 * the lists again; playback then asks NextDueCommand and NextDueCameraKey for what is due. Each
 * list carries its own cursor, an index into the sorted commands, so the order must be settled
 * before the cursors move. Commands are heap objects owned by their list, and callers receive
 * pointers to the stored ones.
 */
#include "Battle/CKinematicData.h"

#include "Common/DebugOutput.h"

#include <cstdio>

KinematicCommand::KinematicCommand()
{
    InitKinematicCommand(*this);
}

void KinematicCommand::SetText(const char* value)
{
    // snprintf ends the text with a zero even when it cuts it, and a null value gives an empty
    // text.
    std::snprintf(text.data(), text.size(), "%s", value != nullptr ? value : "");
}

void InitKinematicCommand(KinematicCommand& command)
{
    // An unset time sorts before every real one and is due at once, since -1 is at most any time
    // from 0 up.
    command.time = -1.0f;
    command.key = KinematicCommand::UNSET_KEY;
    command.secondKey = KinematicCommand::UNSET_KEY;
    command.thirdValue = KinematicCommand::UNSET_KEY;
    command.type = KinematicCommand::NONE;
    command.position = Math::LocalVector3{};
    command.target = Math::LocalVector3{};
    command.duration = -1.0f;
    command.text.fill('\0');
    command.flag = 0;
    command.trackKey = KinematicCommand::UNSET_KEY;
    command.cameraKey = 0;
    command.processed = 0;
}

KinematicCommandList::KinematicCommandList(const KinematicCommandList& other) : cursor(other.cursor)
{
    // Inserting at i keeps the source order, so the copied cursor points at the matching command
    // in the new list.
    for (std::uint32_t i = 0; i < other.Count(); ++i)
        m_commands.InsertAt(i, new KinematicCommand(*other.m_commands.At(i)));
}

KinematicCommandList::~KinematicCommandList()
{
    for (std::uint32_t i = 0; i < m_commands.Count(); ++i)
        delete m_commands.At(i);
}

bool KinematicCommandList::Append(const KinematicCommand& command)
{
    if (m_commands.Count() >= MAX_COMMANDS)
    {
        Common::DebugPrint("Kinematic: a track holds %u commands already, command type %d at %.3f not stored\n",
                           MAX_COMMANDS, command.type, static_cast<double>(command.time));
        return false;
    }
    m_commands.InsertAt(m_commands.Count(), new KinematicCommand(command));
    return true;
}

void KinematicCommandList::Sort()
{
    // Count is unsigned, so for an empty list Count() - 1 would wrap to a huge last index.
    if (m_commands.Count() > 1)
        m_commands.SortByFloatKey(0, m_commands.Count() - 1);
}

CKinematicData::CKinematicData()
{
    m_tracks.emplace(0, std::make_unique<KinematicTrack>());
}

// The default track is not made here: it arrives with the other tracks under key 0. Copying a
// KinematicTrack runs the list's copy constructor, so no command is shared between the two
// objects.
CKinematicData::CKinematicData(const CKinematicData& other)
    : m_keepKnockedOut(other.m_keepKnockedOut), m_bringBackDead(other.m_bringBackDead),
      m_fadeDuration(other.m_fadeDuration), m_fadeAtStart(other.m_fadeAtStart), m_secondFade(other.m_secondFade),
      m_fadeAtEnd(other.m_fadeAtEnd), m_reportUnprocessed(other.m_reportUnprocessed),
      m_cameraTrackIndex(other.m_cameraTrackIndex)
{
    for (const std::unique_ptr<KinematicCommandList>& track : other.m_cameraTracks)
        m_cameraTracks.push_back(std::make_unique<KinematicCommandList>(*track));
    for (const auto& [key, track] : other.m_tracks)
        m_tracks.emplace(key, std::make_unique<KinematicTrack>(*track));
}

CKinematicData::~CKinematicData()
{
    // The option is copied along with the data, so a copy reports on its own commands, separately
    // from the original.
    if (!m_reportUnprocessed)
        return;
    for (const auto& [key, track] : m_tracks)
    {
        for (std::uint32_t i = 0; i < track->commands.Count(); ++i)
        {
            const KinematicCommand& command = *track->commands.At(i);
            if (command.processed == 0)
                Common::DebugPrint("Kinematic command %d type %d not processed time %.3f\n", static_cast<int>(i),
                                   command.type, static_cast<double>(command.time));
        }
    }
}

std::int32_t CKinematicData::AddTrack(std::int32_t unitIndex, std::int32_t warband)
{
    // The default track already takes key 0, so the first added track gets 1 and the next 2. The
    // count works as a fresh key only because no method removes a track.
    const auto key = static_cast<std::int32_t>(m_tracks.size());
    auto track = std::make_unique<KinematicTrack>();
    track->kind = KinematicTrack::EXISTING;
    track->warband = warband;
    track->unitIndex = unitIndex;
    m_tracks[key] = std::move(track);
    return key;
}

std::int32_t CKinematicData::AddCameraTrack()
{
    if (m_cameraTracks.size() >= MAX_CAMERA_TRACKS)
    {
        Common::DebugPrint("Kinematic: %u camera tracks exist already, no other is made\n", MAX_CAMERA_TRACKS);
        return -1;
    }
    m_cameraTracks.push_back(std::make_unique<KinematicCommandList>());
    return static_cast<std::int32_t>(m_cameraTracks.size()) - 1;
}

bool CKinematicData::AddCommand(std::int32_t key, const KinematicCommand& command)
{
    // The caller's command stays untouched; the keys below are filled in on this copy.
    KinematicCommand stored = command;
    KinematicCommandList* list = nullptr;
    if (command.IsCameraKey())
    {
        list = GetCameraTrack(key);
        stored.cameraKey = 1;
    }
    else if (KinematicTrack* track = FindTrack(key))
    {
        list = &track->commands;
        stored.cameraKey = 0;
    }
    if (list == nullptr)
    {
        Common::DebugPrint("Kinematic: no %s %d, command type %d at %.3f not stored\n",
                           command.IsCameraKey() ? "camera track" : "track", key, command.type,
                           static_cast<double>(command.time));
        return false;
    }
    stored.trackKey = key;
    // A command filed under a unit's track applies to that unit unless it names one itself: the script's methods
    // give only the track.
    if (stored.cameraKey == 0 && stored.key == KinematicCommand::UNSET_KEY)
        stored.key = key;
    // Append has already logged the full track, so no second message is needed.
    if (!list->Append(stored))
        return false;
    // Sorting leaves the cursors where they are. With a cursor at 2, a new command that sorts to
    // index 0 moves the one already handed out from index 1 to 2, so commands belong in before
    // playback, or ResetCursors after them.
    SortTracks();
    return true;
}

void CKinematicData::SortTracks()
{
    for (const auto& [key, track] : m_tracks)
        track->commands.Sort();
    for (const std::unique_ptr<KinematicCommandList>& track : m_cameraTracks)
        track->Sort();
}

void CKinematicData::ResetCursors()
{
    for (const auto& [key, track] : m_tracks)
        track->commands.cursor = 0;
    for (const std::unique_ptr<KinematicCommandList>& track : m_cameraTracks)
        track->cursor = 0;
}

// One call gives one command, so a caller repeats it until null to drain everything due. Track
// order goes before time: at 1000 ms, a command of track 0 at 900 comes out ahead of one of track
// 1 at 100.
KinematicCommand* CKinematicData::NextDueCommand(float timeMs)
{
    for (const auto& [key, track] : m_tracks)
    {
        KinematicCommandList& commands = track->commands;
        KinematicCommand* command = commands.At(static_cast<std::uint32_t>(commands.cursor));
        // A track that has run out gives null here and is passed over, so it does not hold up the
        // tracks after it.
        if (command != nullptr && command->time <= timeMs)
        {
            ++commands.cursor;
            return command;
        }
    }
    return nullptr;
}

// Null has two meanings that only the cursor tells apart: a key that is not due yet leaves it in
// place, while a finished track moves it. With three keys it stands at 3 after the last one, then
// goes up by one a call until it reaches 128.
KinematicCommand* CKinematicData::NextDueCameraKey(std::int32_t cameraTrack, float timeMs)
{
    KinematicCommandList* track = GetCameraTrack(cameraTrack);
    if (track == nullptr)
        return nullptr;
    KinematicCommand* key = track->At(static_cast<std::uint32_t>(track->cursor));
    if (key == nullptr)
    {
        // Past the last key: the cursor runs on, nothing is due any more.
        if (track->cursor < static_cast<std::int32_t>(KinematicCommandList::MAX_COMMANDS))
            ++track->cursor;
        return nullptr;
    }
    if (key->time > timeMs)
        return nullptr;
    ++track->cursor;
    return key;
}

KinematicCommand* CKinematicData::PeekCameraKey(std::int32_t cameraTrack) const
{
    const KinematicCommandList* track = GetCameraTrack(cameraTrack);
    return track != nullptr ? track->At(static_cast<std::uint32_t>(track->cursor)) : nullptr;
}

KinematicTrack* CKinematicData::FindTrack(std::int32_t key) const
{
    const auto it = m_tracks.find(key);
    return it != m_tracks.end() ? it->second.get() : nullptr;
}

KinematicCommandList* CKinematicData::GetCameraTrack(std::int32_t index) const
{
    // The negative test comes before the cast, which would turn -1 into a huge index. The -1 of a
    // failed AddCameraTrack therefore gives no track.
    if (index < 0 || static_cast<std::size_t>(index) >= m_cameraTracks.size())
        return nullptr;
    return m_cameraTracks[static_cast<std::size_t>(index)].get();
}
