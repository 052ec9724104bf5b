#pragma once  // Src/Game/Flow/CStateGamePvpInit.h
#include "Flow/CStateGame.h"

#include "Common/CrtRandom.h"

#include <array>
#include <cstdint>
#include <string>

class IPvpSetUpNetwork;
class CDataSheetManager;

// The PvP set-up before each round of a match (best of three): counts the finished round, ends the match at two
// round wins, runs the 60-second unit choice, sends the local selection, builds the first round's battle or sets
// up a later round, and waits for loading and for the peer. The network code changes to the play state. Main
// thread.
class CStateGamePvpInit final : public CStateGame
{
public:
    static constexpr float COUNTDOWN_SECONDS = 60.0f;
    static constexpr std::size_t TEXT_SIZE = 16;  // 15 characters and the terminator
    static constexpr std::int32_t ROUNDS_TO_WIN = 2;
    static constexpr const char* LOADING_KEY = "GUI_SelectionWarbandVS.translationtable:Loading";
    static constexpr const char* SCREEN_OBJECT = "DrawnObjRoot/SelectionWarbandVS";

    // roundEnded: false for the first round of a match, true once a round has just ended. The unit draws come
    // from a generator of the state's own, seeded from the millisecond clock: never the game's seeded ones.
    explicit CStateGamePvpInit(bool roundEnded);

    // The round screen, the idle camera, hand-shake state 4 sent, then after a round that round counted.
    void Enter(CState* previous) override;
    // Script reset; the screen's object destroyed.
    void Exit(CState* next) override;
    // The six steps (see the source). False when the match or the game ends in this step.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt&) override { return true; }

    // The limit of the unit draws: the lobby level clamped to 0..6, plus 6 (6 to 12), at most the unit count of the
    // local warband record.
    static std::int32_t ChoiceLimit(std::int32_t level, std::uint32_t unitCount);
    // The lobby level of the logged-in user in the faction of that warband record: the statistics "LevelVeskar",
    // "LevelTyrrak", "LevelUkra", "LevelHrolmar" for factions 1 to 4, 0 for any other faction or no record.
    static std::int32_t FactionLevel(const IPvpSetUpNetwork& net, CDataSheetManager* sheets, const char* warband);
    // The script's picks (those above -1, in order, duplicates kept, unchecked), filled to four with draws of
    // (r mod limit) + 1 that are not in the list yet; once every number up to the limit is in the list the rest
    // stay 0 (no unit). [Limit: limit >= 0]
    static std::array<std::int32_t, 4> FillSelection(const std::array<std::int32_t, 4>& picks, std::int32_t limit,
                                                     Common::CCrtRandom& random);

    bool IsRoundEnded() const { return m_roundEnded; }
    bool IsUnitsSent() const { return m_unitsSent; }
    bool IsBattleCreated() const { return m_battleCreated; }
    bool IsCountdownRunning() const { return m_countdownRunning; }
    const char* GetCountdownText() const { return m_countdownText.data(); }
    float GetElapsed() const { return m_elapsed; }
    // Seeds the state's own generator (tests).
    void SeedDraws(std::uint32_t seed) { m_random.Seed(seed); }

private:
    IPvpSetUpNetwork* GetNetwork() const;
    // The countdown with dt; true once it has ended.
    bool RunCountdown(const Common::Dt& dt);
    void SetText(const char* text);
    void SendUnits(IPvpSetUpNetwork& net);
    // Both records' numbers handed to the screen script.
    void RefreshDisplays(IPvpSetUpNetwork& net);
    bool CreateBattle();

    bool m_roundEnded;
    float m_elapsed = 0.0f;
    std::array<char, TEXT_SIZE> m_countdownText{};
    bool m_battleCreated = false;
    bool m_unitsSent = false;
    bool m_peerSelectionReceived = false;
    bool m_countdownRunning = true;
    Common::CCrtRandom m_random;
};
