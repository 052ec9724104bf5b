-- A mixin for the class library: a class that includes Stateful can declare states, each a set of methods that
-- replace the class's own while an instance is in that state.
--
--   Guard = class("Guard"):include(Stateful)
--   local Alert = Guard:addState("Alert")
--   function Alert.Think(self) ... end
--   guard:gotoState("Alert")   -- Think now comes from Alert
--   guard:gotoState(nil)       -- back to the class's methods
--
-- A state is a table that serves as the instance's metatable while the instance is in it; its lookups fall back
-- to the class. No function is made per class, state or instance.

Stateful = {}

function Stateful.included(class)
    rawset(class, "states", {})
end

function Stateful.addState(class, name)
    local states = rawget(class, "states")
    if states == nil then
        -- A subclass keeps the states of its superclass and adds its own.
        states = setmetatable({}, { __index = class.states })
        rawset(class, "states", states)
    end
    local state = setmetatable({ stateName = name, stateOf = class }, { __index = class })
    state.__index = state
    states[name] = state
    return state
end

function Stateful.getStateName(instance)
    local meta = getmetatable(instance)
    return meta ~= nil and meta.stateName or nil
end

-- Leaves the current state (its exitedState runs) and enters the named one (its enteredState runs); nil goes
-- back to the class's own methods. An unknown name raises an error.
function Stateful.gotoState(instance, name)
    local class = Object.classOf(instance)
    local target = class
    if name ~= nil then
        target = class.states[name]
        assert(target ~= nil, "no state named " .. tostring(name))
    end
    if instance.exitedState ~= nil then
        instance:exitedState()
    end
    setmetatable(instance, target)
    if instance.enteredState ~= nil then
        instance:enteredState()
    end
end
