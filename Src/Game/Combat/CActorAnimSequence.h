#pragma once  // Src/Game/Combat/CActorAnimSequence.h
#include "StateMachine/CActor.h"

#include "Common/Containers/CList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class CActorUnit;
struct AnimControl;

// One animation of a sequence.
struct AnimSequenceEntry
{
    std::int32_t animation = -1;  // the key of the animation's name; -1 none
    bool loop = false;
    float signalTimeS = -1.0f;  // after the entry's start; -1 none
    float durationS = 0.0f;     // of a looping entry; 0 makes it endless
    float speed = 1.0f;         // first entry: playback speed; later ones: the factor on the animation's length
    float startTimeS = 0.0f;    // the animation's local time when it starts
    AnimControl* control = nullptr;  // [opt] on the model; not owned

    bool IsEndless() const { return loop && durationS == 0.0f; }
};

// Animations played one after the other on a unit's model, and a clock for the rules. The step side advances in the
// fixed step, reads lengths from the unit's timing table and sends every signal the rules rely on (signal, entry
// start, transition, end) to the unit's current action and battle states. The frame side advances with the frames,
// drives the model's controls and sends only entry end, whose handlers must not change simulation state.
// Owned by the unit's animation component. Main thread only.
class CActorAnimSequence : public CActor
{
public:
    static constexpr std::uint32_t MAX_ENTRIES = 128;
    static constexpr float FIRST_EASE_IN_S = 0.2f;
    static constexpr float NEXT_EASE_IN_S = 0.4f;
    static constexpr float EASE_OUT_S = 0.4f;

    // What a sequence calls on its events; owned by the sequence.
    class CSequenceCallbackBase
    {
    public:
        virtual ~CSequenceCallbackBase() = default;
        virtual void Call(std::int32_t first, std::int32_t second) = 0;
    };
    template <class T>
    class CSequenceCallback final : public CSequenceCallbackBase
    {
    public:
        using Member = void (T::*)(std::int32_t, std::int32_t);
        CSequenceCallback(T& object, Member member) : m_object(object), m_member(member) {}
        void Call(std::int32_t first, std::int32_t second) override { (m_object.*m_member)(first, second); }

    private:
        T& m_object;
        Member m_member;
    };
    enum class Callback : std::uint32_t
    {
        End = 0,
        EntryStart = 1,
        EntryEnd = 2,
        Transition = 3,
        Signal = 4,
    };

    // Empty: finishes at its first step without a signal.
    explicit CActorAnimSequence(CActorUnit& owner);
    // The entries copied in order (their controls cleared, at most 128); the first starts at once.
    CActorAnimSequence(CActorUnit& owner, const AnimSequenceEntry& entry);
    CActorAnimSequence(CActorUnit& owner, std::span<const AnimSequenceEntry> entries);
    // Destroys the callbacks; the controls stay on the model (StopAnimations removes them).
    ~CActorAnimSequence() override;

    // The step side. True.
    bool Step(const Common::Dt& dt) override;
    // The frame side. True.
    bool Update(const Common::Dt& dt) override;

    virtual void FadeOut(float seconds);
    virtual bool IsFadedOut() const;
    virtual bool IsFadingOut() const;
    virtual void ClearCallbacks();
    // Step duration minus step elapsed once the step side has reached its entry's end (0 or negative); else 0.
    virtual float GetStepOverrun() const;
    // The same on the frame side.
    virtual float GetFrameOverrun() const;
    virtual float GetFrameElapsed() const { return m_frameElapsedS; }
    virtual void AddStepTime(float seconds) { m_stepElapsedS += seconds; }
    virtual void AddFrameTime(float seconds) { m_frameElapsedS += seconds; }
    virtual void Pause();
    virtual void Resume();

    // Removes every entry's control from the model.
    void StopAnimations();
    // Sends the end on demand: the end callback, then both states' end handler with the step side's entry (-1
    // without entries) and -1.
    void SignalAnimEnd();
    // Replaces the callback of that kind; none clears it.
    void SetCallback(Callback kind, std::unique_ptr<CSequenceCallbackBase> callback);

    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished) { m_finished = finished; }
    // A signal or step of this sequence is under way: whoever drops it must wait until it returns.
    bool IsInCall() const { return m_callDepth > 0; }

    CActorUnit& GetOwner() const { return m_owner; }
    std::uint32_t GetEntryCount() const { return m_entries.Count(); }
    const AnimSequenceEntry& GetEntry(std::uint32_t index) const { return m_entries.At(index); }
    std::uint32_t GetStepIndex() const { return m_stepIndex; }
    std::uint32_t GetFrameIndex() const { return m_frameIndex; }
    float GetStepElapsed() const { return m_stepElapsedS; }
    float GetStepDuration() const { return m_stepDurationS; }
    float GetFrameDuration() const { return m_frameDurationS; }
    // The animation of the step side's entry; -1 past the end or without entries.
    std::int32_t GetStepAnimation() const;

protected:
    // The end callback alone, with (-1, -1): an attack cycle's swing is done.
    void SignalCycleDone() { CallCallback(Callback::End, -1, -1); }
    // The length in seconds of an animation in the owner's timing table.
    float GetLength(std::int32_t animation) const;
    // [opt] the owner's model.
    AnimControl* PlayOnModel(const AnimSequenceEntry& entry, float easeInS, float speed) const;

    struct CallGuard
    {
        explicit CallGuard(CActorAnimSequence& sequence) : m_sequence(sequence) { ++m_sequence.m_callDepth; }
        ~CallGuard() { --m_sequence.m_callDepth; }
        CActorAnimSequence& m_sequence;
    };

private:
    // Callback, then the two state families' handlers.
    void SendSignal(std::int32_t animation);
    void SendEntryStart(std::int32_t animation);
    void SendTransition(std::int32_t previous, std::int32_t next);
    void SendEntryEnd(std::int32_t animation);
    void SendEnd(std::int32_t animation);
    void CallCallback(Callback kind, std::int32_t first, std::int32_t second);
    template <typename ActionHandler, typename BattleHandler>
    void Notify(Callback kind, std::int32_t first, std::int32_t second, ActionHandler action, BattleHandler battle);
    // Duration of an entry after the first: a timed loop's duration, else speed x length.
    float NextDuration(const AnimSequenceEntry& entry) const;
    void StartFirstEntry();
    void AdvanceFrameSide();
    AnimSequenceEntry& EntryAt(std::uint32_t index) { return m_entries.At(index); }

    CActorUnit& m_owner;
    float m_frameDurationS = 0.0f;
    float m_stepDurationS = 0.0f;
    float m_stepElapsedS = 0.0f;
    float m_frameElapsedS = 0.0f;
    CList<AnimSequenceEntry, MAX_ENTRIES> m_entries;
    std::uint32_t m_frameIndex = 0;
    std::uint32_t m_stepIndex = 0;
    bool m_finished = false;
    bool m_signalSent = false;
    std::array<std::unique_ptr<CSequenceCallbackBase>, 5> m_callbacks;
    std::int32_t m_callDepth = 0;
};
