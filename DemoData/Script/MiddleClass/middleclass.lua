-- A small class library: single inheritance, instances made with new (or by calling the class), initialize as
-- the constructor, subclass, and mixins copied into a class with include.
--
-- Every function of the library is defined here once. Classes and instances are plain tables joined by
-- metatables whose __index fields are tables, never functions made per class or instance, so a saved script
-- state holds only functions known by name.

Object = { name = "Object" }
Object.__index = Object

-- The metatable of a class: its lookups fall back to the superclass, and calling it makes an instance. The call
-- is a field of Object rather than a local: a saved script state names its functions by where they are found.
function Object.callClass(class, ...)
    return class:new(...)
end

local function MakeClass(name, super)
    local class = { name = name, super = super }
    class.__index = class
    return setmetatable(class, { __index = super, __call = Object.callClass })
end

setmetatable(Object, { __call = Object.callClass })

function Object.initialize(self)
end

function Object.new(class, ...)
    local instance = setmetatable({}, class)
    instance:initialize(...)
    return instance
end

function Object.subclass(class, name)
    assert(type(name) == "string", "a class needs a name")
    return MakeClass(name, class)
end

-- Copies the mixin's fields (its functions, shared, not copied) into the class, then runs its included hook.
function Object.include(class, mixin)
    for key, value in pairs(mixin) do
        if key ~= "included" then
            class[key] = value
        end
    end
    if mixin.included ~= nil then
        mixin.included(class)
    end
    return class
end

function Object.isSubclassOf(class, other)
    local current = class.super
    while current ~= nil do
        if current == other then
            return true
        end
        current = current.super
    end
    return false
end

function Object.classOf(instance)
    local meta = getmetatable(instance)
    if meta ~= nil and meta.stateOf ~= nil then
        return meta.stateOf
    end
    return meta
end

function Object.isInstanceOf(instance, class)
    local own = Object.classOf(instance)
    return own == class or (own ~= nil and own:isSubclassOf(class))
end

-- class("Name") or class("Name", Super): a new class, derived from Object by default.
function class(name, super)
    return (super or Object):subclass(name)
end
