#pragma once  // Src/Game/Battle/CKinematicData.h
#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One timed command of a cut scene, or one camera key. Plain value; the tracks own theirs.
struct KinematicCommand
{
    static constexpr std::int32_t UNSET_KEY = 1337;
    static constexpr std::size_t TEXT_SIZE = 128;
    // The types; 8 to 11 and 14 to 20 have no script method.
    enum Type : std::int32_t
    {
        MOVE_TO = 0,
        ROTATE = 1,
        SET_POSITION = 2,
        CAMERA_FIX = 3,
        CAMERA_JUMP = 4,
        CAMERA_LINEAR = 5,
        PLAY_ANIM = 6,
        STOP_ANIM = 7,
        SHOW_UNIT = 10,
        SHOW_UNIT_TOO = 11,
        UNIT_FX = 12,
        POSITION_FX = 13,
        ATTACK = 17,
        STOP_ATTACK = 18,
        USE_ACTIVABLE = 19,
        IDLE = 20,
        STOP = 21,
        SCRIPT = 22,
        FADE_TO_BLACK = 23,
        FADE_BACK = 24,
        HIDE_WEAPONS = 25,
        SHOW_WEAPONS = 26,
        SWAP_WEAPONS = 27,
        NONE = 28,
    };

    // The unset values (InitKinematicCommand).
    KinematicCommand();

    float time;                  // milliseconds from the start of the cut scene
    std::int32_t key;            // actor track of the unit; for camera keys the camera track index
    std::int32_t secondKey;      // a second actor track (attacks), or an activable id
    std::int32_t thirdValue;     // not read
    std::int32_t type;
    Math::LocalVector3 position;  // destination, position, direction or camera eye
    Math::LocalVector3 target;    // camera target
    float duration;               // fade duration, seconds
    std::array<char, TEXT_SIZE> text;  // animation, effect record or script function name
    std::uint8_t flag;            // run (0), fade flag (21), first slot (27)
    std::int32_t trackKey;        // the track holding the command
    std::int32_t cameraKey;       // 1 when a camera track holds it
    std::int32_t processed;       // 1 once executed

    bool IsCameraKey() const { return type >= CAMERA_FIX && type <= CAMERA_LINEAR; }
    // Cut to 127 characters.
    void SetText(const char* value);
    float GetSortKey() const { return time; }
};

// Every field back to its unset value: times and duration -1.0, keys 1337, type 28 (none), zero positions, empty
// text, flag, camera key and processed 0.
void InitKinematicCommand(KinematicCommand& command);

// Commands sorted by time with the cursor of the next one to run. Owns its commands; at most 128.
class KinematicCommandList
{
public:
    static constexpr std::uint32_t MAX_COMMANDS = 128;

    KinematicCommandList() = default;
    // A copy owns copies of every command.
    KinematicCommandList(const KinematicCommandList& other);
    KinematicCommandList& operator=(const KinematicCommandList&) = delete;
    ~KinematicCommandList();

    // False (one log line, nothing stored) when full.
    bool Append(const KinematicCommand& command);
    void Sort();
    std::uint32_t Count() const { return m_commands.Count(); }
    // [opt] none past the end.
    KinematicCommand* At(std::uint32_t index) const { return index < Count() ? m_commands.At(index) : nullptr; }

    std::int32_t cursor = 0;

private:
    CList<KinematicCommand*, MAX_COMMANDS> m_commands;  // owned
};

// An actor track: the commands of one unit (or of none, for the default track).
struct KinematicTrack
{
    // A unit the cut scene spawns from the unit sheet, an existing unit of a warband, or no unit.
    enum Kind : std::int32_t
    {
        SPAWNED = 0,
        EXISTING = 1,
        NO_UNIT = 2,
    };

    KinematicCommandList commands;
    std::string unitSheet;
    std::int32_t warband = 3;
    std::int32_t kind = NO_UNIT;
    // In the warband's list of all its units (existing) or in the cut-scene actor's spawned units.
    std::int32_t unitIndex = -1;
};

// A cut scene as a script builds it: actor tracks of timed commands under their keys (the default track, with no
// unit, under key 0), camera tracks of camera keys, and the options. The cut-scene actor plays a copy of it. Times
// are milliseconds, fade durations seconds. Main thread.
class CKinematicData
{
public:
    static constexpr std::uint32_t MAX_CAMERA_TRACKS = 128;

    // The default track under key 0, no camera track.
    CKinematicData();
    // Copies every track, command, cursor, flag and fade value.
    CKinematicData(const CKinematicData& other);
    CKinematicData& operator=(const CKinematicData&) = delete;
    // With report unprocessed, one debug line for every actor command that never ran.
    ~CKinematicData();

    // A track of an existing unit (kind 1) of the warband, under the key the track count had before; that key.
    std::int32_t AddTrack(std::int32_t unitIndex, std::int32_t warband);
    // An empty camera track; its index. -1 (one log line) when 128 exist.
    std::int32_t AddCameraTrack();
    // Camera keys (types 3 to 5) go to the camera track of index key, others to the actor track of that key; both
    // are re-sorted. False (not stored, one log line) without such a track, or when the track is full.
    bool AddCommand(std::int32_t key, const KinematicCommand& command);
    // Every track by command time, ascending.
    void SortTracks();
    // The tracks' cursors back to their first command.
    void ResetCursors();

    // The first command at a track's cursor, in key order, whose time is at most timeMs; that cursor moves on.
    // [opt] none when no track has one due.
    KinematicCommand* NextDueCommand(float timeMs);
    // The key at the camera track's cursor when its time is at most timeMs (the cursor moves on); a cursor on no
    // key moves on and gives none. [opt] none also for a missing track.
    KinematicCommand* NextDueCameraKey(std::int32_t cameraTrack, float timeMs);
    // [opt] the key at the cursor, without moving it.
    KinematicCommand* PeekCameraKey(std::int32_t cameraTrack) const;

    // [opt] none for a missing key.
    KinematicTrack* FindTrack(std::int32_t key) const;
    const std::map<std::int32_t, std::unique_ptr<KinematicTrack>>& GetTracks() const { return m_tracks; }
    std::uint32_t NumCameraTracks() const { return static_cast<std::uint32_t>(m_cameraTracks.size()); }
    // [opt] none for a missing index.
    KinematicCommandList* GetCameraTrack(std::int32_t index) const;

    bool m_keepKnockedOut = false;
    bool m_bringBackDead = false;
    float m_fadeDuration = 1.0f;
    bool m_fadeAtStart = true;
    bool m_secondFade = true;
    bool m_fadeAtEnd = true;
    bool m_reportUnprocessed = false;
    std::int32_t m_cameraTrackIndex = 0;

private:
    std::vector<std::unique_ptr<KinematicCommandList>> m_cameraTracks;
    std::map<std::int32_t, std::unique_ptr<KinematicTrack>> m_tracks;
};
