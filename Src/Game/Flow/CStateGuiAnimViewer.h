#pragma once  // Src/Game/Flow/CStateGuiAnimViewer.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

#include "Combat/CActorAnimSequence.h"
#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"

#include <cstdint>

class CActorUnit;
class CActorUnitSkill;
class CActorWarband;
class UnitList;
namespace QelGui
{
class BaseObj;
class EventArgs;
class EventCallbackHandle;
class ListboxObj;
}
namespace QelRenderer
{
class Link;
}

// The animation viewer, a development screen over the viewer's battle: lists of the unit list's units, of
// animations and sequences, of armour levels and of the viewed unit's skills, an attack-speed slider, a weapon
// slot swap, and a timing report of the viewed unit's animations (Home toggles it). Two extra units stand by: a
// target of the second warband (the scarecrow) and an ally of the first (the friend). No script: every reaction is
// a GUI callback of the state. A listener of the controls' layer 1. Main thread.
class CStateGuiAnimViewer final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr const char* LAYOUT_FILE = "data/gui/Layouts/GuiAnimViewer.layout";
    static constexpr const char* LAYOUT_NAME = "GuiAnimViewer";
    static constexpr const char* LAYOUT_PATH = "DrawnObjRoot/GuiAnimViewer";
    static constexpr const char* SCARECROW_RECORD = "AnimViewerScareCrow.unit";
    static constexpr const char* FRIEND_RECORD = "AnimViewerFriend.unit";
    static constexpr const char* REPORT_LABEL = "HitChanceLabel";
    static constexpr const char* MISSING_FILE = "Missing file";
    static constexpr std::int32_t LISTENER_LAYER = 1;
    // The controls' own code of the Home key.
    static constexpr std::uint32_t REPORT_KEY = 99;
    static constexpr std::uint32_t SEQUENCE_CAPACITY = 128;
    static constexpr float SKILL_REPEAT_S = 15.0f;
    static constexpr float MIN_ATTACK_SPEED = 0.5f;
    static constexpr float MAX_ATTACK_SPEED = 3.0f;
    static constexpr std::size_t REPORT_SIZE = 4096;
    static constexpr std::size_t REPORT_LINE_SIZE = 256;
    static constexpr std::uint32_t ATTACK_SPEED_MODIFIER = 43;
    static constexpr std::uint32_t VIEWER_MODIFIER = 45;

    // The rows of the animation list, in order.
    enum Animation : std::int32_t
    {
        ANIM_IDLE = 0,
        ANIM_RUN,
        ANIM_WALK,
        ANIM_JUMP_UP,
        ANIM_JUMP_DOWN,
        ANIM_KO,
        ANIM_CHARGE,
        ANIM_HEAL,
        ANIM_ACTIVATING,
        ANIM_ATTACK,
        ANIM_RELAX_WARBAND,
        ANIM_HEAL_GROUND,
        ANIM_COUNT
    };

    CStateGuiAnimViewer() : CStateGui(KIND_ANIM_VIEWER) {}
    ~CStateGuiAnimViewer() override;

    // The subscriptions' handles deleted (the objects are unsubscribed in Exit), the skill object deleted.
    void Release() override;
    // The listener, the page and its lists, the subscriptions, the two extra units, the report label. A missing
    // layout, list or label is left out with one log line.
    void Enter(CState* previous) override;
    // The listener removed, the page destroyed (its objects held the state's callbacks), the sequence's callbacks
    // released.
    void Exit(CState* next) override;
    // A sequence row replays at its end; in attack mode an ambidextrous unit changes hands; a skill is used again
    // every 15 s. True.
    bool Step(const Common::Dt& dt) override;
    // The timing report, when switched on. True.
    bool Update(const Common::Dt& dt) override;
    // Home flips the report switch (true); every other key is left (false).
    bool OnKeyReleased(const CKeyEvent& event) override;

    // The GUI callbacks; each true.
    bool OnUnitSelected(QelGui::EventArgs& args);
    bool OnAnimSelected(QelGui::EventArgs& args);
    bool OnArmorSelected(QelGui::EventArgs& args);
    bool OnAttackSpeedChanged(QelGui::EventArgs& args);
    bool OnSkillSelected(QelGui::EventArgs& args);
    bool OnSwapSlot(QelGui::EventArgs& args);
    // The viewer's way back: its battle ends, which the game actor answers with the end-of-game screen (whose
    // main-menu button leads home). Nothing once the battle has ended or without one.
    bool OnLeave(QelGui::EventArgs& args);
    void OnSequenceEnded(std::int32_t first, std::int32_t second);
    void UseSkill();

    // The unit's animation machine changed to the viewer's empty state or to the move state.
    static void SetAnimViewerState(CActorUnit& unit);
    static void SetAnimMoveState(CActorUnit& unit);
    // The unit's animation state is the attack's.
    static bool IsAnimAttackState(const CActorUnit& unit);
    // 0 at or below low, 1 at or above high, linear between.
    static float ClampedRatio(float x, float low, float high);
    // "%.3f" in an 8-character buffer.
    static void FormatFloat8(float value, char (&out)[8]);
    // Appends one formatted line, cut to REPORT_LINE_SIZE - 1 characters, as far as the report has room.
    static void AppendReportLine(char (&report)[REPORT_SIZE], const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    // The report's lines on the unit's animation state: the attack sequence's tags and clocks, or whether the
    // skin has the tag of a skill's cast animation once the model's link [opt] has loaded. Nothing in any other
    // state.
    static void WriteAnimStateLines(const CActorUnit& unit, const QelRenderer::Link* link,
                                    char (&report)[REPORT_SIZE]);

    CActorUnit* GetViewedUnit() const { return m_unit; }
    CActorUnit* GetScarecrow() const { return m_scarecrow; }
    CActorUnit* GetFriend() const { return m_friend; }
    CActorUnitSkill* GetSkill() const { return m_skillObject; }
    QelGui::BaseObj* GetLayoutRoot() const { return m_layout; }
    QelGui::BaseObj* GetReportLabel() const { return m_report; }
    bool IsReportOn() const { return m_reportOn; }
    bool IsAttackMode() const { return m_attackMode; }
    bool IsSkillRepeating() const { return m_skillRepeat; }
    float GetSkillTimer() const { return m_skillTimer; }
    std::uint32_t GetSequenceEntryCount() const { return m_entries.Count(); }
    // The serial of the last sequence the viewer started while the unit's animation component still holds it;
    // 0 otherwise.
    std::uint32_t GetLiveSequenceSerial() const;

private:
    CActorWarband* Warband(std::uint32_t index) const;
    CActorUnit* SpawnExtra(const char* record, std::uint32_t warband, const Math::LocalVector3& position);
    void FillList(const char* child, std::int32_t selected, std::uint32_t count, const char* (*text)(std::uint32_t));
    void SubscribeControls();
    void Subscribe(const char* path, const char* event, bool (CStateGuiAnimViewer::*member)(QelGui::EventArgs&));
    // The viewer's sequence, when the component still holds it; null otherwise.
    CActorAnimSequence* LiveSequence() const;
    void ForgetSequence();
    void PlayEntries(bool withCallback);
    void Play(CActorAnimSequence* sequence, bool withCallback);
    void ShowWeapons(bool shown);
    void ReturnToIdleAction();
    void ShowAttackSpeed();
    void WriteReport(char (&report)[REPORT_SIZE]) const;

    QelGui::BaseObj* m_layout = nullptr;
    QelGui::ListboxObj* m_unitList = nullptr;
    QelGui::ListboxObj* m_animList = nullptr;
    QelGui::ListboxObj* m_armourList = nullptr;
    QelGui::ListboxObj* m_skillList = nullptr;
    QelGui::BaseObj* m_attackSpeed = nullptr;
    QelGui::BaseObj* m_attackSpeedText = nullptr;
    QelGui::BaseObj* m_report = nullptr;
    CActorUnit* m_unit = nullptr;
    CActorUnit* m_scarecrow = nullptr;
    CActorUnit* m_friend = nullptr;
    CActorUnitSkill* m_skillObject = nullptr;
    UnitList* m_units = nullptr;
    CList<AnimSequenceEntry, SEQUENCE_CAPACITY> m_entries;
    std::uint32_t m_sequenceSerial = 0;
    bool m_sequenceEnded = false;
    bool m_attackMode = false;
    bool m_skillRepeat = false;
    bool m_reportOn = false;
    float m_skillTimer = 0.0f;
    CGameControls* m_controls = nullptr;
    bool m_listening = false;
    struct Subscription
    {
        QelGui::BaseObj* object = nullptr;
        const char* event = nullptr;
        QelGui::EventCallbackHandle* handle = nullptr;
    };
    CList<Subscription, 8> m_subscriptions;
};
