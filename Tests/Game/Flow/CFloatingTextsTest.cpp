// The battle's floating texts on the real GUI of the built demo data (headless), over units of a small battle,
// seen through a real game camera; events are posted the way the battle posts them.
#include "Flow/CFloatingTexts.h"

#include "Flow/CActorGui.h"

#include "Battle/Unit/CActorUnit.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CombatRollEvents.h"
#include "Events/EventSubjects.h"
#include "Events/SkillEffectEvents.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Rendering/CGameCamera.h"
#include "Support/BattleFixtures.h"
#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Posts battle events over real units and reads back what CFloatingTexts made of them: the text,
// colour, times and place of each entry and the state of its label. An event reaches the
// registered listener during its dispatch and the listener adds a text; Update then ages the
// texts, projects their world points through the camera, stacks, fades and removes them. The GUI
// system and the actor's Init come before the texts' Init, since the labels are cloned from a
// loaded look. The string table and the expert mode are process-wide and are put back after each
// test.
std::uint32_t TextColour(const FloatingText& text)
{
    const QelGui::TextSubObj* part = text.textObject->GetTextPart();
    const auto* state = part != nullptr ? dynamic_cast<const QelGui::StateTextSubObj*>(part->GetCurrentState()) : nullptr;
    return state != nullptr ? state->m_colour : 0u;
}

// The colours are written as alpha, red, green, blue: GOLD is alpha 255, red 255, green 205, blue
// 0. With full alpha in all five, none can be mistaken for the 0 that stands for a label without a
// text state.
constexpr std::uint32_t RED = 0xFFFF0000u;
constexpr std::uint32_t GOLD = 0xFFFFCD00u;
constexpr std::uint32_t WHITE = 0xFFFFFFFFu;
constexpr std::uint32_t BLUE = 0xFF64C8FFu;
constexpr std::uint32_t GREEN = 0xFF64FF64u;

// Posts an event to its listeners as the battle does (the event goes to the history or is deleted).
template <typename T>
void Post(T* event)
{
    // The event may be gone once this returns, so it has to be filled in before and not read
    // after.
    event->Dispatch();
}

// The caller owns the new event until it is posted. The unit may be null, which one row of the
// table uses.
CEventTakeDamage* Blow(CActorUnit* unit, float damage, bool fatal, bool critical)
{
    auto* event = new CEventTakeDamage;
    event->m_unit = unit;
    event->m_damage = damage;
    event->m_fellIntoAgony = fatal;
    event->m_critical = critical;
    return event;
}

// The GUI actor's start-up on the built data (fonts, looks), the texts of "en", a battle of a human warband 0
// against a replay warband 1 (not local), one unit each, and a camera 1280 by 720 looking at the local unit.
class FloatingTextsTest : public testing::Test
{
protected:
    // The process-wide texts and expert mode are saved here, before SetUp changes them, so that
    // TearDown can put them back.
    FloatingTextsTest()
        : m_folder(std::filesystem::path(TestSupport::BuiltDataRoot()).parent_path().string()),
          m_camera([]() { return CGameCamera::BackBuffer{1280, 720}; }),
          m_previousTexts(GetEventContext().texts), m_previousExpert(CGameConfig::Get().m_game.expertMode)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists("Data/Gui/Looknfeel/GuiEditorProject.look")) << "build DemoData";
        const std::string root = TestSupport::BuiltDataRoot();
        // The expected words such as "Last hit!" are the English entries of this table, so it has
        // to be loaded before an event is posted.
        ASSERT_TRUE(m_strings.Init("en", root));
        m_sheets.Init(&m_strings, root);
        GetEventContext().texts = &m_strings;
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        // The same size as the camera's back buffer, so a projected point can be used directly as
        // a pixel position in the GUI.
        m_gui->SetScreenSize(1280, 720);
        // The actor is here for its Init, which loads the look and the fonts that the texts use.
        // Controls, scripts and sound are left null.
        m_actor = std::make_unique<CActorGui>(CActorGui::Services{nullptr, &m_host, nullptr, nullptr});
        ASSERT_TRUE(m_actor->Init());
        m_battle.SetControllerTypes(ControllerType::Human, ControllerType::Replay);
        m_battle.Build();
        m_local = m_battle.AddUnit(0, MakeTestUnitRecord("Local"), {10.0f, 10.0f, 0.0f});
        m_remote = m_battle.AddUnit(1, MakeTestUnitRecord("Remote"), {14.0f, 10.0f, 0.0f});
        ASSERT_NE(m_local, nullptr);
        ASSERT_NE(m_remote, nullptr);
        // The view is centred on the point above the local unit's head, so a text over that unit
        // starts on the screen.
        LookAt(m_local->GetOverheadPosition());
        ASSERT_TRUE(m_texts.Init(&m_camera));
    }
    void TearDown() override
    {
        // The texts go first, because their labels live in the tree of the GUI system that is
        // destroyed two lines below.
        m_texts.Release();
        m_actor.reset();
        QelGui::GuiSystem::DestroyInstance();
        GetEventContext().texts = m_previousTexts;
        CGameConfig::Get().m_game.expertMode = m_previousExpert;
    }
    // The eye is placed 12 back along y and 9 up, a distance of 15: to look at (10, 10, 2) it
    // stands at (10, -2, 11).
    void LookAt(const Math::LocalVector3& point)
    {
        const Math::LocalVector3 eye{point.x, point.y - 12.0f, point.z + 9.0f};
        m_camera.SetView(Math::FixedVector3::FromLocal(eye), Math::FixedVector3::FromLocal(point));
        // No frame is rendered here, so the visitor is run over the camera by hand after each
        // change of the view.
        m_camera.GetVisitor()->VisitCamera(m_camera.GetCamera());
    }
    // An index past the end and a label without text both give "", so a wrong count fails a
    // comparison instead of reading through null.
    std::string TextAt(std::uint32_t index) const
    {
        const FloatingText* text = m_texts.At(index);
        return text != nullptr && text->textObject->GetText() != nullptr ? text->textObject->GetText() : "";
    }

    TestSupport::ScopedWorkingFolder m_folder;
    CGameCamera m_camera;
    LocalizedStringManager* m_previousTexts;
    bool m_previousExpert;
    LocalizedStringManager m_strings;
    CDataSheetManager m_sheets;
    TestSupport::DemoGuiHost m_host;
    QelGui::GuiSystem* m_gui = nullptr;
    std::unique_ptr<CActorGui> m_actor;
    UnitBattleFixture m_battle;
    CActorUnit* m_local = nullptr;
    CActorUnit* m_remote = nullptr;
    CFloatingTexts m_texts;
};

// Posts an event of class T over the unit, filled in by fill [opt].
template <typename T>
std::function<void(CActorUnit*)> Event(std::function<void(T&)> fill = {})
{
    // The event is made when the closure is called and not when the table is built, since a
    // dispatch uses it up. The fill function is captured by copy because the argument is gone by
    // then.
    return [fill](CActorUnit* unit)
    {
        auto* event = new T;
        event->m_unit = unit;
        // Rows without a fill pass an empty function, and calling an empty std::function throws.
        if (fill)
            fill(*event);
        event->Dispatch();
    };
}

std::function<void(CActorUnit*)> BlowOf(float damage, bool fatal, bool critical)
{
    return [=](CActorUnit* unit) { Post(Blow(unit, damage, fatal, critical)); };
}

// One row of the event table. In a row without texts the colour, times and height are not
// compared, which is why they are 0.
struct EventCase
{
    const char* name;
    bool expertMode;
    bool overRemote;  // else over the local unit
    bool inTheFog;  // the unit is hidden in the fog
    std::function<void(CActorUnit*)> post;
    std::vector<std::string> texts;  // none: no text
    std::uint32_t colour;
    // Life and fade are in seconds; the fade is the last part of the life, not an addition to it.
    float life;
    float fade;
    // The distance above the unit's overhead point, in world units.
    float height;
};

// The first row is fatal and critical at once and expects the fatal text, so fatal wins. Critical
// damage is rounded to the nearest whole number, 12.4 to 12 and 12.6 to 13, with five spaces
// before it. An ordinary blow shows in expert mode alone, red over the local unit and white over
// the remote one. Agony gives a text over the local unit and none over the remote one. The fog
// suppresses the texts in the two rows that use it.
const EventCase EVENT_CASES[] = {
    {"FatalBlowExpertOff", false, false, false, BlowOf(40.0f, true, true), {"Last hit!"}, RED, 1.25f, 0.5f, 0.4f},
    {"FatalBlowExpertOnOverRemote", true, true, false, BlowOf(40.0f, true, false), {"Last hit!"}, RED, 1.25f, 0.5f,
     0.4f},
    {"CriticalBlowExpertOff", false, false, false, BlowOf(12.4f, false, true), {"     12"}, GOLD, 1.0f, 0.75f, 0.2f},
    {"CriticalBlowExpertOnOverRemote", true, true, false, BlowOf(12.6f, false, true), {"     13"}, GOLD, 1.0f, 0.75f,
     0.2f},
    {"OrdinaryBlowExpertOff", false, false, false, BlowOf(9.0f, false, false), {}, 0, 0, 0, 0},
    {"OrdinaryBlowExpertOnLocal", true, false, false, BlowOf(9.0f, false, false), {"9"}, RED, 1.0f, 0.75f, 0.2f},
    {"OrdinaryBlowExpertOnRemote", true, true, false, BlowOf(9.0f, false, false), {"9"}, WHITE, 1.0f, 0.75f, 0.2f},
    {"BlowWithoutUnit", true, false, false, [](CActorUnit*) { Post(Blow(nullptr, 9.0f, true, false)); }, {}, 0, 0, 0,
     0},
    {"AgonyOfLocalUnit", false, false, false,
     Event<CEventAgonyTest>([](CEventAgonyTest& e) { e.m_fellIntoAgony = true; }), {"Agony"}, RED, 1.25f, 0.5f, 0.4f},
    {"AgonyOfRemoteUnit", false, true, false,
     Event<CEventAgonyTest>([](CEventAgonyTest& e) { e.m_fellIntoAgony = true; }), {}, 0, 0, 0, 0},
    {"CriticRoll", false, false, false, Event<CEventCriticTest>([](CEventCriticTest& e) { e.m_critic = true; }),
     {"Critical!"}, GOLD, 1.0f, 0.5f, 0.4f},
    {"CriticRollInTheFog", false, false, true, Event<CEventCriticTest>([](CEventCriticTest& e) { e.m_critic = true; }),
     {}, 0, 0, 0, 0},
    {"Resisted", false, false, false, Event<CEventResistTest>([](CEventResistTest& e) { e.m_resisted = true; }),
     {"Resisted"}, WHITE, 1.0f, 0.5f, 0.4f},
    {"NotResisted", false, false, false, Event<CEventResistTest>(), {}, 0, 0, 0, 0},
    {"Heal", false, false, false, Event<CEventHeal>([](CEventHeal& e) { e.m_amount = 7.0f; }), {"7"}, GREEN, 1.25f,
     0.5f, 0.4f},
    {"HealInTheFog", false, false, true, Event<CEventHeal>([](CEventHeal& e) { e.m_amount = 7.0f; }), {}, 0, 0, 0, 0},
    {"XpWithLevelUp", false, false, false,
     Event<CEventXp>([](CEventXp& e)
                     {
                         // One event gives two texts here, the gain first and the level line
                         // second, both from the same point.
                         e.m_experience = 25.0f;
                         e.m_levelReached = true;
                     }),
     {"25 XP", "Level up!"}, BLUE, 1.25f, 0.5f, 0.4f},
    {"XpWithoutLevelUp", false, false, false, Event<CEventXp>([](CEventXp& e) { e.m_experience = 5.0f; }), {"5 XP"},
     BLUE, 1.25f, 0.5f, 0.4f},
    {"Provocation", false, true, false, Event<CEventProvocation>(), {"Provoked"}, RED, 1.25f, 0.5f, 0.4f},
    {"Stun", false, false, false, Event<CEventStun>(), {"Stunned"}, RED, 1.25f, 0.5f, 0.4f},
    {"Hinder", false, false, false, Event<CEventHinder>(), {"Hindered"}, RED, 1.25f, 0.5f, 0.4f},
    {"Charme", false, false, false, Event<CEventCharme>(), {"Charmed"}, RED, 1.25f, 0.5f, 0.4f},
    {"Fear", false, false, false, Event<CEventFear>(), {"Afraid"}, RED, 1.25f, 0.5f, 0.4f},
    {"SkillInterrupted", false, false, false, Event<CEventSkillInterruption>(), {"Interrupted"}, RED, 1.0f, 0.5f, 0.4f},
};
}

TEST_F(FloatingTextsTest, EachEventOfTheTableGivesItsTextsColourAndTimesOverItsUnit)
{
    for (const EventCase& c : EVENT_CASES)
    {
        SCOPED_TRACE(c.name);
        // Clearing also sets the name counter back to 0, so the labels of every row are named "0",
        // "1" and so on, as checked below.
        m_texts.Clear();
        CActorUnit* unit = c.overRemote ? m_remote : m_local;
        unit->SetHiddenInFog(c.inTheFog);
        // Set before the event is posted, because the mode decides during the dispatch whether a
        // text is made.
        CGameConfig::Get().m_game.expertMode = c.expertMode;
        c.post(unit);
        unit->SetHiddenInFog(false);
        // A wrong count ends the test here, since the loop below reads the entries by index
        // without a null check.
        ASSERT_EQ(m_texts.Count(), c.texts.size());
        for (std::uint32_t i = 0; i < c.texts.size(); ++i)
        {
            const FloatingText& text = *m_texts.At(i);
            EXPECT_EQ(TextAt(i), c.texts[i]);
            EXPECT_EQ(TextColour(text), c.colour);
            EXPECT_EQ(text.lifeTime, c.life);
            EXPECT_EQ(text.fadeTime, c.fade);
            // No Update has run yet, so the text has not aged and its world point is still the one
            // it was given.
            EXPECT_EQ(text.elapsed, 0.0f);
            const Math::LocalVector3 over = unit->GetOverheadPosition();
            EXPECT_EQ(text.worldPosition.x, over.x);
            EXPECT_EQ(text.worldPosition.z, over.z + c.height);
            // The clone of "BaseText" as the texts want it, hidden until the first update.
            EXPECT_EQ(std::string(text.textObject->GetName()), std::to_string(i));
            EXPECT_FALSE(text.textObject->m_visible);
            EXPECT_EQ(text.textObject->GetTextPart()->GetHorizontalAlignment(), QelGui::TextSubObj::CENTER);
            EXPECT_FALSE(text.textObject->GetTextPart()->IsWordWrap());
            EXPECT_EQ(text.textObject->GetTextPart()->m_marginLeft, 2.0f);
            EXPECT_EQ(text.textObject->m_size.xOffset, 10.0f);
            EXPECT_EQ(text.textObject->m_size.yScale, 0.0f);
            ASSERT_NE(text.textObject->GetFont(), nullptr);
            EXPECT_EQ(text.textObject->GetFont(), m_gui->FindFont("Title_03"));
        }
    }
}

TEST_F(FloatingTextsTest, TheUnitsOwnBlowsGiveTheirTexts)
{
    CGameConfig::Get().m_game.expertMode = false;
    // The third argument makes a blow critical. Without it and without expert mode, a blow that
    // does not kill leaves no text.
    m_local->TakeDamage(5.0f, m_remote, false, true);
    EXPECT_EQ(m_texts.Count(), 0u);
    m_local->TakeDamage(5.0f, m_remote, true, true);
    ASSERT_EQ(m_texts.Count(), 1u);
    EXPECT_EQ(TextAt(0), "     5");
    EXPECT_EQ(TextColour(*m_texts.At(0)), GOLD);
    // Far more damage than the unit can take, so this one is fatal and gives the red text,
    // although it is neither critical nor over a local unit.
    m_remote->TakeDamage(100000.0f, m_local, false, true);
    ASSERT_EQ(m_texts.Count(), 2u);
    EXPECT_EQ(TextAt(1), "Last hit!");
    EXPECT_EQ(TextColour(*m_texts.At(1)), RED);
}

TEST_F(FloatingTextsTest, TwoTextsOverOneUnitStackOneRightAboveTheOtherAndStartAgainFromTheirPointEachFrame)
{
    // A gain with a new level is used because it makes two texts with the same point and the same
    // life in one dispatch.
    auto* event = new CEventXp;
    event->m_unit = m_local;
    event->m_experience = 25.0f;
    event->m_levelReached = true;
    Post(event);
    ASSERT_EQ(m_texts.Count(), 2u);
    // A text rises 80 pixels a second, so 0.1 s gives 8 pixels.
    m_texts.Update(Common::Dt(100));
    const FloatingText& lower = *m_texts.At(0);
    const FloatingText& upper = *m_texts.At(1);
    ASSERT_TRUE(lower.onScreen);
    ASSERT_TRUE(upper.onScreen);
    EXPECT_TRUE(lower.textObject->m_visible);
    EXPECT_TRUE(upper.textObject->m_visible);
    // Both rose 8 pixels from the same point; the second of the order sits one height above the first.
    EXPECT_EQ(lower.screenPosition.yOffset, upper.screenPosition.yOffset);
    // The first of the order keeps the place its own point projects to; the ones that overlap it
    // give way.
    EXPECT_EQ(lower.textObject->m_position.yOffset, lower.screenPosition.yOffset);
    const float height = lower.textObject->GetPixelSize().y;
    EXPECT_GT(height, 0.0f);
    // Screen y grows downwards, so one label height is subtracted to sit above.
    EXPECT_FLOAT_EQ(upper.textObject->m_position.yOffset, lower.screenPosition.yOffset - height);
    // Stacking moves a text vertically and leaves its horizontal place alone.
    EXPECT_EQ(upper.textObject->m_position.xOffset, upper.screenPosition.xOffset);

    // A text over another unit far to the side does not stack on them.
    Post(Blow(m_remote, 5.0f, false, true));
    // The older two have now risen 16 pixels and the new one 8. It also began lower, 0.2 above the
    // head against 0.4.
    m_texts.Update(Common::Dt(100));
    ASSERT_EQ(m_texts.Count(), 3u);
    // The entries are fetched again and picked by their text, since the update may have put them
    // in another order.
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        const FloatingText& text = *m_texts.At(i);
        if (TextAt(i) == "     5")
        {
            EXPECT_EQ(text.textObject->m_position.yOffset, text.screenPosition.yOffset);
        }
    }
    // The order puts the lowest on the screen first: the new text has risen less.
    EXPECT_EQ(TextAt(0), "     5");
}

TEST_F(FloatingTextsTest, ATextOffTheScreenIsHiddenButKeptUntilItExpires)
{
    Post(Blow(m_local, 30.0f, false, true));
    ASSERT_EQ(m_texts.Count(), 1u);
    // The camera turns away: the unit's point is behind it.
    const Math::LocalVector3 over = m_local->GetOverheadPosition();
    LookAt({over.x, over.y - 40.0f, over.z});
    m_texts.Update(Common::Dt(100));
    ASSERT_EQ(m_texts.Count(), 1u);
    // Leaving the screen hides the label and does not remove the text: the count above is still 1.
    EXPECT_FALSE(m_texts.At(0)->onScreen);
    EXPECT_FALSE(m_texts.At(0)->textObject->m_visible);
    // The same label becomes visible again when its point is back in view, and its age has gone on
    // in the meantime.
    LookAt(over);
    m_texts.Update(Common::Dt(100));
    EXPECT_TRUE(m_texts.At(0)->onScreen);
    EXPECT_TRUE(m_texts.At(0)->textObject->m_visible);
    LookAt({over.x, over.y - 40.0f, over.z});
    // The text is off the screen again when it runs out, so expiry does not depend on being seen.
    m_texts.Update(Common::Dt(900));  // 1.1 s: past its life of 1 s
    EXPECT_EQ(m_texts.Count(), 0u);
}

TEST_F(FloatingTextsTest, TheAlphaIsFullUntilTheFadeBeginsThenFallsWithTheRemainingTime)
{
    Post(Blow(m_local, 30.0f, false, true));  // life 1.0, fade 0.75
    QelGui::LabelObj& object = *m_texts.At(0)->textObject;
    // After 0.25 s of a life of 1 s there are 0.75 s left, and 0.75 / 0.75 is still a full alpha.
    m_texts.Update(Common::Dt(250));  // remaining exactly the fade time
    EXPECT_EQ(object.m_alpha, 1.0f);
    m_texts.Update(Common::Dt(125));
    // At 0.375 s there are 0.625 s left, which gives an alpha of about 0.833.
    EXPECT_NEAR(object.m_alpha, 0.625f / 0.75f, 1e-5f);
    // Each frame the point rises by the elapsed time from where the camera projects it.
    float x = 0.0f;
    float y = 0.0f;
    m_camera.WorldToScreen(Math::FixedVector3::FromLocal(m_texts.At(0)->worldPosition), x, y);
    // 0.375 s at 80 pixels a second is 30 pixels above the projected point. The rise is worked out
    // from the whole age, so it does not depend on how the time was split into frames.
    EXPECT_NEAR(m_texts.At(0)->screenPosition.yOffset, y - 0.375f * 80.0f, 1e-3f);
    // The label is centred on its point: its left edge lies half its width to the left.
    EXPECT_NEAR(m_texts.At(0)->screenPosition.xOffset, x - object.GetPixelSize().x * 0.5f, 1e-3f);
}

TEST_F(FloatingTextsTest, ExpiredTextsGoFromTheEndOfTheOrderAndTheirObjectsWithThem)
{
    Post(Blow(m_local, 30.0f, false, true));  // 1.0 s
    auto* stun = new CEventStun;  // 1.25 s
    stun->m_unit = m_local;
    Post(stun);
    ASSERT_EQ(m_texts.Count(), 2u);
    // The name is copied, because the label that holds it is destroyed by the update below.
    const std::string shortName = m_texts.At(0)->textObject->GetName();
    // 1.1 s is past the blow's life of 1 s and short of the stun's 1.25 s, so exactly one of the
    // two goes.
    m_texts.Update(Common::Dt(1100));
    ASSERT_EQ(m_texts.Count(), 1u);
    EXPECT_EQ(TextAt(0), "Stunned");
    // The label has to leave the GUI tree along with its text, or it would stay there with nothing
    // left to remove it.
    EXPECT_EQ(m_gui->FindObject(("DrawnObjRoot/" + shortName).c_str()), nullptr);
    // The stun's text is now 1.3 s old, past its 1.25 s.
    m_texts.Update(Common::Dt(200));
    EXPECT_EQ(m_texts.Count(), 0u);
}

TEST_F(FloatingTextsTest, ClearingStartsTheCounterAgainAndReleaseKeepsIt)
{
    Post(Blow(m_local, 30.0f, false, true));
    Post(Blow(m_local, 31.0f, false, true));
    // The counter is the name of the next label: "0" and "1" are in use, so it stands at 2.
    EXPECT_EQ(m_texts.GetCounter(), 2);
    ASSERT_NE(m_gui->FindObject("DrawnObjRoot/1"), nullptr);
    m_texts.Clear();
    EXPECT_EQ(m_texts.Count(), 0u);
    EXPECT_EQ(m_texts.GetCounter(), 0);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/1"), nullptr);
    // After Clear the listeners are still registered, so this blow gives a text, and its label
    // takes the name "0" again.
    Post(Blow(m_local, 30.0f, false, true));
    EXPECT_EQ(std::string(m_texts.At(0)->textObject->GetName()), "0");
    m_texts.Release();
    EXPECT_EQ(m_texts.Count(), 0u);
    // Release empties the list as Clear does, but leaves the counter at 1.
    EXPECT_EQ(m_texts.GetCounter(), 1);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/0"), nullptr);
    // Released, the listeners hear nothing more.
    Post(Blow(m_local, 30.0f, false, true));
    EXPECT_EQ(m_texts.Count(), 0u);
}

namespace
{
// A listener that runs an action on every blow, registered before the texts' own.
class ActingListener : public EventLogCallback<CEventTakeDamage>
{
public:
    explicit ActingListener(std::function<void()> action) : m_action(std::move(action)) {}
    // The event itself is ignored: the action runs at this listener's turn, in the middle of the
    // dispatch.
    void OnEvent(CEventTakeDamage&) override { m_action(); }

private:
    std::function<void()> m_action;
};
}

TEST_F(FloatingTextsTest, ReleasingAndRegisteringDuringADispatchWaitForItsEnd)
{
    // The fixture has registered the texts already. They are released first so that the acting
    // listener gets its place ahead of them.
    m_texts.Release();
    bool release = false;
    // The flag is captured by reference, so changing it later switches the same listener from
    // registering to releasing. The cast to void gives both branches of the conditional the same
    // type.
    auto* first = new ActingListener([&]() { release ? m_texts.Release() : (void)m_texts.Init(&m_camera); });
    CEventPool<CEventTakeDamage>::AddListener(first);
    // Registered during the dispatch: this blow does not reach the new listener, the next does.
    Post(Blow(m_local, 30.0f, false, true));
    EXPECT_EQ(m_texts.Count(), 0u);
    EXPECT_TRUE(m_texts.AreListenersRegistered());
    // The action calls Init a second time, on texts that are registered already. One text and not
    // two shows that this adds no second listener.
    Post(Blow(m_local, 30.0f, false, true));
    EXPECT_EQ(m_texts.Count(), 1u);
    // Released during the dispatch by the listener before it: the texts' listener is not called.
    release = true;
    Post(Blow(m_local, 30.0f, false, true));
    // The text of the blow before is gone with the release, and the present blow has added none.
    EXPECT_EQ(m_texts.Count(), 0u);
    EXPECT_FALSE(m_texts.AreListenersRegistered());
    // The action refers to locals of this test, so the listener is taken off before they go out of
    // scope.
    CEventPool<CEventTakeDamage>::RemoveListener(first);
    Post(Blow(m_local, 30.0f, false, true));
    EXPECT_EQ(m_texts.Count(), 0u);
}

TEST(FloatingTextsList, ATextMadeOnAFullListCreatesNoObject)
{
    TestSupport::ScopedWorkingFolder folder(std::filesystem::path(TestSupport::BuiltDataRoot()).parent_path().string());
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
    gui->SetScreenSize(1280, 720);
    // There is no GUI actor here, so the look that the labels are cloned from is loaded directly.
    ASSERT_NE(gui->LoadLook("Data/Gui/Looknfeel/GuiEditorProject.look"), nullptr);
    QelGui::BaseObj* root = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
    // The actor's Init would have put the console and the fade overlay under this root, which is
    // why the test does without the fixture.
    ASSERT_EQ(root->GetChildren().Count(), 0u);  // room for every text of the list
    {
        // The inner scope ends the texts while the GUI system still exists, so that the labels can
        // be counted after their destructor has run.
        CFloatingTexts texts;
        // Without a camera the texts can still be made and aged; they just have no place on the
        // screen.
        ASSERT_TRUE(texts.Init(nullptr));
        for (std::uint32_t i = 0; i < CFloatingTexts::CAPACITY; ++i)
            ASSERT_NE(texts.AddText({0.0f, 0.0f, 0.0f}, 1.0f, 0.5f), nullptr) << i;
        EXPECT_EQ(texts.AddText({0.0f, 0.0f, 0.0f}, 1.0f, 0.5f), nullptr);
        EXPECT_EQ(texts.Count(), CFloatingTexts::CAPACITY);
        // The refused text has not moved the counter: 512 texts took the names "0" to "511".
        EXPECT_EQ(texts.GetCounter(), 512);
        // "512" is the name the refused text would have had, so a label made before the check for
        // room would be found here.
        EXPECT_EQ(gui->FindObject("DrawnObjRoot/512"), nullptr);
        EXPECT_EQ(root->GetChildren().Count(), CFloatingTexts::CAPACITY);
        // Without a camera every text is off the screen.
        texts.Update(Common::Dt(10));
        EXPECT_FALSE(texts.At(0)->onScreen);
    }
    // The destructor has removed the labels without an explicit Release.
    EXPECT_EQ(root->GetChildren().Count(), 0u);
    QelGui::GuiSystem::DestroyInstance();
}
