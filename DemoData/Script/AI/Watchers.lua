-- The enemy's watchers: a unit that keeps still until a foe comes near, then keeps watch. Scenario scripts make
-- one per unit they put on guard.

Watcher = class("Watcher"):include(Stateful)

function Watcher.initialize(self, name)
    self.name = name
    self.alerts = 0
end

function Watcher.Report(self)
    return self.name .. " is idle"
end

local Alert = Watcher:addState("Alert")

function Alert.enteredState(self)
    self.alerts = self.alerts + 1
end

function Alert.Report(self)
    return self.name .. " keeps watch"
end
