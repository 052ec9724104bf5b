-- The scenario of the sunken keep. The battle calls InitScenarioInternal once when it starts (not when it is
-- restored from a saved game); for now it only records that it ran.

ScenarioInitCount = 0

function InitScenarioInternal()
    ScenarioInitCount = ScenarioInitCount + 1
end
