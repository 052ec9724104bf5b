-- The enemy's guards: each holds its post, attacks the nearest foe within its reach and falls back to the post
-- once no foe is within reach. A scenario makes one per unit it puts on guard and runs GuardsThink each second.
-- Guards are kept in a list and walked in order, so every run orders them the same way.

KeepGuard = class("KeepGuard")

KeepGuard.REACH = 14
KeepGuard.LEASH = 3

function KeepGuard.initialize(self, unit, x, y, z)
    self.unit = unit
    self.post = { x = x, y = y, z = z }
    self.attacks = 0
end

-- One decision: the nearest foe within reach is attacked; without one, a guard away from its post walks back.
function KeepGuard.Think(self)
    local unit = self.unit
    if unit:HP() == nil or unit:IsInAgony() then
        return
    end
    local foes = unit:GetEnemyInAreaByDist(KeepGuard.REACH)
    if foes ~= nil and foes[1] ~= nil then
        if unit:GetTarget() ~= foes[1] then
            unit:Attack(foes[1])
            self.attacks = self.attacks + 1
        end
        return
    end
    local x, y = unit:GetPosition()
    if x ~= nil and math.abs(x - self.post.x) + math.abs(y - self.post.y) > KeepGuard.LEASH then
        unit:MoveTo(self.post.x, self.post.y, self.post.z)
    end
end

function GuardsThink(guards)
    for _, guard in ipairs(guards) do
        guard:Think()
    end
end
