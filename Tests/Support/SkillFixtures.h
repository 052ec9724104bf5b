#pragma once  // Tests/Support/SkillFixtures.h
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Skill.h"
#include "Events/CEventPool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Skill and effect records made in code for the skill tests; the holder keeps them alive (declare it before the
// battle fixture, so that effects never outlive their records).
class SkillRecords
{
public:
    // A lasting modifier effect (type 19) of the modifier type: the unit's modifier grows by value while it runs.
    DataSheet_Effect* Modifier(const char* name, std::int32_t modifierType, float value = 1.0f, float duration = 60.0f);
    // An effect of any type.
    DataSheet_Effect* Effect(const char* name, std::int32_t type, float value, float duration);
    // A skill of level 1 that targets anything, with no effect list filled.
    DataSheet_Skill* Skill(const char* name);
    // Appends a link to the effect (with a bonus skill [opt]).
    static void Link(DataSheet_Skill::EffectLinkList& list, DataSheet_Effect* effect,
                     DataSheet_Skill* bonus = nullptr);

private:
    std::vector<std::unique_ptr<DataSheet_Effect>> m_effects;
    std::vector<std::unique_ptr<DataSheet_Skill>> m_skills;
};

class CActorUnit;

// What instant stamina-drain effects (type 13) took from the unit: the count of their applications when each takes
// 1.
float StaminaTaken(const CActorUnit& unit);

// Writes every event of the listed classes as "<type name>: <log text>", in dispatch order.
class EventTextJournal
{
public:
    EventTextJournal() = default;
    ~EventTextJournal();
    EventTextJournal(const EventTextJournal&) = delete;
    EventTextJournal& operator=(const EventTextJournal&) = delete;

    template <typename Event>
    void Listen()
    {
        class Listener final : public EventLogCallback<Event>
        {
        public:
            explicit Listener(std::vector<std::string>& lines) : m_lines(lines) {}
            void OnEvent(Event& event) override
            {
                char text[2048] = {};
                event.Describe(text, static_cast<std::int32_t>(sizeof(text)));
                m_lines.push_back(std::string(Event::TYPE_NAME) + ": " + text);
            }

        private:
            std::vector<std::string>& m_lines;
        };
        auto* listener = new Listener(lines);
        CEventPool<Event>::AddListener(listener);
        m_removers.push_back([listener] { CEventPool<Event>::RemoveListener(listener); });
    }
    // The lines that start with the prefix, in order.
    std::vector<std::string> Starting(const std::string& prefix) const;

    std::vector<std::string> lines;

private:
    std::vector<std::function<void()>> m_removers;
};
