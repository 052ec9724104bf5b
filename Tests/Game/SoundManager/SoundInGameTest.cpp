/*
 * Tests how a battle and the game object drive the sound manager: pausing, unit, level-up,
 * projectile and weapon sounds, and start-up and shutdown. The fixture starts the manager, puts it
 * and the data sheets into the global battle context, builds a battle of two warbands and runs one
 * frame so that the files arrive. The tests then act on battle objects and read the result from
 * the manager's instances, ticket groups and pause state. The battle context and the current world
 * are globals, so the fixture saves them on construction and restores them on destruction. The
 * last test works without the fixture, on a whole CGame and its log.
 */
#include "SoundManagerFixture.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"
#include "Combat/CActorWeaponSlot.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Weapon.h"
#include "Shell/CGame.h"
#include "Config/CGameConfig.h"
#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

namespace
{
// A demo battle whose battle context carries the fixture's manager.
class SoundInBattle : public TestSupport::SoundManagerFixture
{
protected:
    // Both globals are saved before SetUp changes them, so the destructor can restore them even
    // when an ASSERT ends SetUp halfway.
    SoundInBattle() : m_previous(GetBattleContext()), m_previousWorld(GetCurrentWorld()) {}
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        // The context is filled before the battle is built, so that units and warbands can already
        // have their tickets when a test begins.
        GetBattleContext().sheets = &m_sheets;
        GetBattleContext().sound = &m_manager;
        m_world.SetAssetRoot(TestSupport::BuiltDataRoot());
        m_world.Init();
        SetCurrentWorld(&m_world);
        BattleInit init;
        init.warbandCount = 2;
        init.map = m_sheets.GetOrLoadMap("Map_Camp01_Ashford");
        const char* names[] = {"CAMP_OfficialWarband.warband", "CAMP_Enemy_Map1.warband"};
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].Set(static_cast<std::int32_t>(i), ControllerType::AI, names[i]);
            init.warbands[i].selectedUnits = {-1, -1, -1, -1};
        }
        m_battle = SetUpBattle(m_world, init, m_sheets.GetGameDesignData());
        ASSERT_NE(m_battle, nullptr);
        Frame();  // the sheets' files arrive
    }
    // The battle goes first, while the context still names the manager that holds its tickets and
    // while m_world is still current. Only then are the globals put back. Members and the base
    // class are destroyed after this body.
    ~SoundInBattle() override
    {
        m_battle.reset();
        SetCurrentWorld(m_previousWorld);
        GetBattleContext() = m_previous;
    }
    CActorUnit* FirstUnit() const { return NthUnit(0); }
    // [opt] The n-th unit of warband 0.
    CActorUnit* NthUnit(std::uint32_t n) const
    {
        const auto& units = m_battle->GetWarband(0)->GetUnits();
        // Empty slots do not count, because n-- runs only for a unit that is not null. With slots
        // A, null, B and n = 1, A lowers n to 0, the null leaves it alone and B is returned.
        for (std::uint32_t i = 0; i < units.Count(); ++i)
            if (units.At(i) != nullptr && n-- == 0)
                return units.At(i);
        // Reached when the warband has n units or fewer, so callers check for null.
        return nullptr;
    }
    // True only if one instance matches both the ticket and the actor it follows. The same ticket
    // playing on another actor, or an instance without actorInfo, does not count.
    bool IsPlaying(const Sdk::CSoundTicket* ticket, const ISoundActor* on) const
    {
        for (const SoundInstance* instance : m_manager.GetInstances())
            if (instance->ticket == ticket && instance->actorInfo != nullptr && instance->actorInfo->GetActor() == on)
                return true;
        return false;
    }

    BattleContext m_previous;
    CWorld* m_previousWorld;
    CWorld m_world;
    // Held by the fixture so that a test can reset it early and look at what the battle leaves
    // behind; the destructor's reset then does nothing.
    std::unique_ptr<CActorBattle> m_battle;
};

// The second argument of SetPause picks one of two flags and the first gives its value. Here both
// are set, then cleared one after the other, and the manager resumes only when the second is gone
// too.
TEST_F(SoundInBattle, SetPausePausesWhileEitherFlagIsSet)
{
    m_battle->SetPause(true, false);
    EXPECT_TRUE(m_manager.IsPaused());
    m_battle->SetPause(true, true);
    m_battle->SetPause(false, false);
    EXPECT_TRUE(m_manager.IsPaused());  // the system pause still holds
    m_battle->SetPause(false, true);
    EXPECT_FALSE(m_manager.IsPaused());
}

TEST_F(SoundInBattle, UnitsMakeTheirFiveTicketsAndTheBattleTakesEveryTicketAndInstanceWithIt)
{
    CActorUnit* unit = FirstUnit();
    ASSERT_NE(unit, nullptr);
    for (int slot = 0; slot < static_cast<int>(CActorUnit::SoundSlot::Count); ++slot)
        EXPECT_NE(unit->GetSoundTicket(static_cast<CActorUnit::SoundSlot>(slot)), nullptr) << slot;
    EXPECT_TRUE(unit->PlaySoundOn(CActorUnit::SoundSlot::Death));  // a 3D sound on the unit
    // The newest instance is the last in the list, so back() is the death sound started just
    // before.
    EXPECT_EQ(ChannelOf(m_manager.GetInstances().back())->m_position, unit->GetRenderPosition());
    EXPECT_TRUE(unit->PlaySoundOn(CActorUnit::SoundSlot::Agony));
    // The five slots of this one unit would account for 5 groups, so a higher count shows that
    // tickets of others are included in the check for zero below.
    EXPECT_GT(m_manager.GetTicketGroupCount(), 5u);
    // Two sounds were started on the unit and have not been stopped, so the battle has to end
    // instances as well as give back tickets.
    m_battle.reset();
    EXPECT_TRUE(m_manager.GetInstances().empty());
    EXPECT_EQ(m_manager.GetTicketGroupCount(), 0u);  // level-up tickets included
    EXPECT_EQ(m_manager.GetCachedSoundCount(), 0u);  // and with them every group they held
}

TEST_F(SoundInBattle, ALevelUpPlaysTheLevelUpSoundAndTheTicketGoesWithItsWarband)
{
    CActorWarband* warband = m_battle->GetWarband(0);
    Sdk::CSoundTicket* ticket = warband->GetLevelUpTicket();
    ASSERT_NE(ticket, nullptr);
    CActorUnit* unit = FirstUnit();
    // The amount is large enough to bring a level-up in one call, and the sound it starts is the
    // newest instance.
    warband->GiveXp(unit, 100000.0f);
    ASSERT_FALSE(m_manager.GetInstances().empty());
    EXPECT_EQ(m_manager.GetInstances().back()->ticket, ticket);
    warband->Release();
    EXPECT_EQ(warband->GetLevelUpTicket(), nullptr);
}

TEST_F(SoundInBattle, ShotsPlayTheirRecordsSoundOnThemselvesThroughOneTicketPerSoundRecord)
{
    CActorProjectileManager& projectiles = *m_battle->GetProjectileManager();
    const auto* arrow = m_sheets.GetDataSheet<DataSheet_Projectile>("Proj_Arrow");
    const auto* bolt = m_sheets.GetDataSheet<DataSheet_Projectile>("Proj_Bolt");
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(bolt, nullptr);
    ASSERT_NE(arrow->m_hitSfx, nullptr);
    ASSERT_EQ(arrow->m_hitSfx, bolt->m_hitSfx);  // both whistle alike
    EXPECT_EQ(projectiles.GetSoundTicket(nullptr), nullptr);
    // Counted before the cache makes its first ticket, so the later differences of 1 and 0 come
    // from the projectile cache alone.
    const std::size_t ticketsBefore = m_manager.GetTicketGroupCount();
    // The first ask loads the record; its file arrives with the next frame, as the battle's first shots' do.
    Sdk::CSoundTicket* ticket = projectiles.GetSoundTicket(arrow->m_hitSfx);
    ASSERT_NE(ticket, nullptr);
    Frame();
    const CActorUnit* archer = FirstUnit();  // the shots leave from where side 0 sees them
    ASSERT_NE(archer, nullptr);
    const auto shoot = [&](const DataSheet_Projectile* record)
    {
        ProjectileLaunch launch;
        launch.record = record;
        launch.start = archer->GetPosition().Add({0.0f, 0.0f, 1.5f});
        launch.targetOffset = launch.start.Add({10.0f, 0.0f, 0.0f});  // a ground point a few steps away
        EXPECT_TRUE(projectiles.Launch(std::make_unique<CActorProjectile>(), std::move(launch)));
        // The newest shot is the last active one, which is why the index is NumActive() - 1.
        return projectiles.GetActive(projectiles.NumActive() - 1);
    };
    CActorProjectile* first = shoot(arrow);
    CActorProjectile* second = shoot(bolt);
    EXPECT_EQ(first->GetFlightSound(), ticket);
    EXPECT_EQ(second->GetFlightSound(), ticket);
    // The arrow and the bolt are different projectile records but share one sound record, and the
    // cache goes by the latter: two shots, one ticket.
    EXPECT_EQ(projectiles.NumSoundTickets(), 1u);
    EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore + 1);
    std::vector<const ISoundActor*> followed;
    for (const SoundInstance* instance : m_manager.GetInstances())
        if (instance->ticket == ticket && instance->actorInfo != nullptr)
            followed.push_back(instance->actorInfo->GetActor());
    // One ticket per record: like any ticket it waits out its sound before it plays again, so the second shot of
    // the same instant flies unheard.
    EXPECT_EQ(followed, (std::vector<const ISoundActor*>{first}));

    // Without a sound manager a shot flies silently, and the cache is not touched.
    GetBattleContext().sound = nullptr;
    // The arrow's ticket is still in the cache from the earlier shots, yet the shot must not pick
    // it up.
    EXPECT_EQ(shoot(arrow)->GetFlightSound(), nullptr);
    EXPECT_EQ(projectiles.NumSoundTickets(), 1u);
    GetBattleContext().sound = &m_manager;

    projectiles.Clear();  // the shots and the cached ticket go
    EXPECT_EQ(projectiles.NumActive(), 0u);
    EXPECT_EQ(projectiles.NumSoundTickets(), 0u);
    // The count in the manager falls back too, so the ticket was destroyed there and not merely
    // dropped from the cache.
    EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore);
}

TEST_F(SoundInBattle, AWeaponHitPlaysItsHitSoundOnTheDefenderAndOnlyATypeOneWeaponCutsItsWhooshFirst)
{
    CActorUnit* attacker = NthUnit(0);
    CActorUnit* defender = NthUnit(1);  // a unit of the same side: no fog hides it
    ASSERT_NE(attacker, nullptr);
    ASSERT_NE(defender, nullptr);
    const std::size_t ticketsBefore = m_manager.GetTicketGroupCount();
    // Both types run the same steps with a fresh weapon and slot; only the fate of the whoosh
    // differs.
    for (const std::int32_t type : {1, 2})
    {
        SCOPED_TRACE(type);
        DataSheet_Weapon weapon;
        weapon.m_weaponType = type;
        weapon.m_damage = 1;
        weapon.m_linkedCharac = 2;
        weapon.m_damageType = 1;
        weapon.m_hitSfx = m_sheets.GetSoundSheet("Sfx_BladeHit");
        weapon.m_whoosh = m_sheets.GetSoundSheet("Sfx_SwordSwing");
        ASSERT_NE(weapon.m_hitSfx, nullptr);
        ASSERT_NE(weapon.m_whoosh, nullptr);
        {
            CActorWeaponSlot slot;
            slot.Init(*attacker, CActorWeaponSlot::HAND_TO_HAND, &weapon, nullptr, false, 1);
            ASSERT_NE(slot.GetHitSound(false), nullptr);
            ASSERT_NE(slot.GetWhooshSound(false), nullptr);
            EXPECT_EQ(slot.GetHitSound(true), nullptr);  // no secondary weapon
            // One ticket for the hit sound and one for the whoosh.
            EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore + 2);
            Frame();  // the files arrive
            // The whoosh is started by hand, so that the hit below has a running sound to cut or
            // to leave alone.
            ASSERT_TRUE(m_manager.PlayOn(slot.GetWhooshSound(false), attacker));
            slot.ComputeDamage(defender, 1.0f, true, false, false, false, -1.0f);
            EXPECT_TRUE(IsPlaying(slot.GetHitSound(false), defender));
            // For type 1 the whoosh must have ended, for type 2 it must still play beside the hit
            // sound.
            EXPECT_EQ(IsPlaying(slot.GetWhooshSound(false), attacker), type != 1);
        }
        EXPECT_EQ(m_manager.GetTicketGroupCount(), ticketsBefore);  // the slot gave its tickets back
    }
}

// Sheets loaded after Init are read by the renderer owner's loading thread; the game then goes down with loads
// in flight without touching freed records.
TEST(SoundInCGame, TheGameStartsTheManagerOverTheRenderersLoadingThread)
{
    const TestSupport::ScopedWorkingFolder dataFolder(TestSupport::BuiltDataRoot());  // the game reads "Data/..."
    CGame::DestroyInstance();
    CGame* game = CGame::GetInstance(false);
    int width = 640;
    int height = 480;
    Win32::HWND window = 0;
    ASSERT_TRUE(game->Init(width, height, window, nullptr, false, false, false, 0, nullptr, ""));
    ASSERT_NE(game->GetSoundManager(), nullptr);
    // Init also publishes the game's manager in the battle context, where battle code looks for
    // it.
    EXPECT_EQ(GetBattleContext().sound, game->GetSoundManager());
    EXPECT_TRUE(game->GetSoundManager()->IsInitialised());
    CSoundManager& sound = *game->GetSoundManager();
    const DataSheet_Sound* sheet = sound.FindSoundSheet("sound_GUI_LvlUp.sound");
    EXPECT_TRUE(sound.LoadSound(sheet));
    EXPECT_TRUE(sound.LoadSound(sound.FindSoundSheet("Sfx_SwordSwing")));
    // No frame has run since the two loads were requested, so the game is destroyed without
    // waiting for them. The log is read afterwards, when shutdown is over.
    CGame::DestroyInstance();
    const std::string log =
        TestSupport::TempFolder::ReadFile(CGameConfig::Get().GetUserFolder() + "/Varnhold.log");
    const std::size_t minimal = log.find("[Sound]Minimal initializations\n");
    const std::size_t final = log.find("[Sound]Final initializations\n");
    ASSERT_NE(minimal, std::string::npos) << log;
    EXPECT_LT(minimal, final);
    EXPECT_NE(log.find("[Sound]No sound record driver detected !\n"), std::string::npos) << log;
    // This message must be absent, since it would mean that the manager had started without a
    // loading thread.
    EXPECT_EQ(log.find("[Sound]No loading thread: sound files are not loaded\n"), std::string::npos) << log;
}
}
