// The game sound manager's frame and its admission of plays, over the recording fake of the sound interfaces
// (no engine): the manager's own cost. Run in a Release tree.
#include "Game/SoundManager/SoundManagerFakes.h"
#include "SoundManager/SoundManager.h"

#include "Database/DataSheet_Sound.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using TestSupport::FakeSound;
using TestSupport::FakeSoundActor;

// A started manager with one 3D sheet of one file whose sound is made playable by hand (the rig loads no file).
struct ManagerRig
{
    ManagerRig()
    {
        manager.SetSystemFactory([this] {
            auto made = std::make_unique<TestSupport::FakeSoundSystem>();
            made->m_defaultLengthMs = 1000000000;  // nothing ends during a run
            system = made.get();
            return made;
        });
        fog.m_enabled = false;
        manager.SetLoading(&loading);
        manager.SetFog(&fog);
        manager.Init(0);
        sheet.SetName("Bench.sound");
        sheet.m_label.reset(new char[6]{"Bench"});
        sheet.m_dimensions = 2;
        sheet.m_bus = 2;
        sheet.m_listMode = 2;
        sheet.m_volume = 1.0f;
        sheet.m_distanceMin = 2.0f;
        sheet.m_distanceMax = 60.0f;
        sheet.m_maxInstances = 1000;
        sheet.m_files.InsertAt(0, "Bench/none.ogg");
        manager.LoadSoundSheet(&sheet);
        loading.RunAll();
        manager.Update(Common::Dt(50));
        for (FakeSound* sound : system->m_sounds)
            sound->m_mode = 0x2 | 0x8;
    }
    ~ManagerRig()
    {
        for (Sdk::CSoundTicket* ticket : tickets)
            manager.DestroyTicket(ticket);
        manager.Release();
    }
    Sdk::CSoundTicket* NewTicket()
    {
        tickets.push_back(manager.CreateTicketForSheet(&sheet));
        return tickets.back();
    }

    TestSupport::FakeSoundLoading loading{""};
    TestSupport::FakeSoundFog fog;  // disabled unless a benchmark reveals circles
    DataSheet_Sound sheet;
    TestSupport::FakeSoundSystem* system = nullptr;
    CSoundManager manager;
    std::vector<Sdk::CSoundTicket*> tickets;
};

// 128 3D instances following moving actors, and 50 requests waiting in the fog.
void BM_SoundManagerUpdate128On50InFog(benchmark::State& state)
{
    ManagerRig rig;
    rig.fog.m_enabled = true;
    rig.fog.m_circles.push_back({0.0f, 0.0f, 100.0f});  // the actors are revealed, the requests are not
    // The fog requests first: at 128 instances every play is refused, a hidden one too.
    for (int i = 0; i < 50; ++i)
    {
        SoundPlayRequest request{rig.NewTicket(), nullptr, Math::LocalVector3{500.0f + i, 0, 0}};
        rig.manager.PlayRequest(request, true);
    }
    std::vector<std::unique_ptr<FakeSoundActor>> actors;
    Sdk::CSoundTicket* ticket = rig.NewTicket();
    for (int i = 0; i < 128; ++i)
    {
        actors.push_back(std::make_unique<FakeSoundActor>(Math::LocalVector3{static_cast<float>(i % 16), 0, 0}));
        rig.manager.PlayOnNow(ticket, actors.back().get());
    }
    if (rig.manager.GetInstances().size() != 128 || rig.manager.GetFogCount() != 50)
    {
        state.SkipWithError("the rig did not start 128 instances and 50 fog requests");
        return;
    }
    float step = 0.0f;
    for (auto _ : state)
    {
        step += 0.01f;
        for (auto& actor : actors)
            actor->m_position.y = step;
        rig.manager.Update(Common::Dt(16));
    }
    state.SetLabel("128 instances, 50 fog requests");
}
BENCHMARK(BM_SoundManagerUpdate128On50InFog)->Unit(benchmark::kMicrosecond);

// A 3D play admitted and made into an instance, then stopped at once (both counted).
void BM_SoundManagerPlayAdmittedAndStopped(benchmark::State& state)
{
    ManagerRig rig;
    Sdk::CSoundTicket* ticket = rig.NewTicket();
    const Math::LocalVector3 at{5.0f, 0.0f, 0.0f};
    if (!rig.manager.PlaySound(ticket, nullptr, nullptr, &at, nullptr, false, false, true))
    {
        state.SkipWithError("the rig refused the play");
        return;
    }
    rig.manager.StopNow(ticket);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(rig.manager.PlaySound(ticket, nullptr, nullptr, &at, nullptr, false, false, true));
        rig.manager.StopNow(ticket);
    }
}
BENCHMARK(BM_SoundManagerPlayAdmittedAndStopped)->Unit(benchmark::kNanosecond);

// A play refused at the limit of 128 instances.
void BM_SoundManagerPlayRefusedAtTheLimit(benchmark::State& state)
{
    ManagerRig rig;
    Sdk::CSoundTicket* ticket = rig.NewTicket();
    const Math::LocalVector3 at{5.0f, 0.0f, 0.0f};
    for (int i = 0; i < 128; ++i)
        rig.manager.PlaySound(ticket, nullptr, nullptr, &at, nullptr, false, false, true);
    if (rig.manager.GetInstances().size() != 128)
    {
        state.SkipWithError("the rig did not reach 128 instances");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.manager.PlaySound(ticket, nullptr, nullptr, &at, nullptr, false, false, true));
}
BENCHMARK(BM_SoundManagerPlayRefusedAtTheLimit)->Unit(benchmark::kNanosecond);
}
