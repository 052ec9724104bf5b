-- A scenario's end: won or lost once, with the end text its map names. The level script passes its own texts
-- and clears ScenarioOver when its scenario starts.

-- texts.victory and texts.defeat are the end screen's text keys.
function FinishScenario(won, texts)
    if ScenarioOver then
        return
    end
    ScenarioOver = true
    if won then
        EndScenario(true, texts.victory)
    else
        EndScenario(false, texts.defeat)
    end
end
