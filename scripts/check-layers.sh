#!/usr/bin/env bash
# Checks the include arrows of the source tree against its layers and fails on any that points upward:
# - a folder of Src/Game includes headers of its own layer and the layers below it only;
# - nothing in Src/libs or Src/Platform includes a header of Src/Game;
# - Src/Platform includes nothing but Platform/ headers.
# Usage: check-layers.sh [tree root, default: the repository]. Prints one line per fault and exits 1 on any.
set -euo pipefail
ROOT=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

# Bottom to top; folders on one line share a layer. Main.cpp, directly in Src/Game, sits above them all.
LAYERS=(
    "StateMachine"
    "Config"
    "Input"
    "Database"
    "Events"
    "SoundManager"
    "Rendering"
    "World"
    "Battle Combat"
    "Online"
    "Script"
    "Flow"
    "Shell"
)

LAYER_TABLE=""
for i in "${!LAYERS[@]}"; do
    for folder in ${LAYERS[$i]}; do
        LAYER_TABLE+="$folder=$i "
    done
done

cd "$ROOT"
[ -d Src/Game ] || { echo "check-layers: no Src/Game below $ROOT"; exit 2; }

# Every quoted include with a folder, as "file:line:folder", sorted so the report is stable.
list_includes() {
    find "$@" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inc' \) -print0 2>/dev/null |
        sort -z | xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' |
        sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)\/.*/\1:\2:\3/' || true
}

GAME_FOLDERS=" $(find Src/Game -mindepth 1 -maxdepth 1 -type d -printf '%f ' | tr -s ' ') "

faults=$(
    {
        for folder in $GAME_FOLDERS; do
            [[ " $LAYER_TABLE" == *" $folder="* ]] || echo "Src/Game/$folder: a folder without a layer in this script's list"
        done
        list_includes Src/Game | awk -F: -v table="$LAYER_TABLE" -v top="${#LAYERS[@]}" '
            BEGIN { n = split(table, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] } }
            {
                file = $1; line = $2; target = $3
                split(file, parts, "/")
                from = (parts[4] == "") ? "" : parts[3]
                if (from == "") fromRank = top; else if (from in rank) fromRank = rank[from]; else next
                if (!(target in rank)) next
                if (rank[target] + 0 > fromRank + 0)
                    printf "%s:%s: %s includes %s, which lies above it\n", file, line, (from == "" ? "Src/Game" : from), target
            }'
        for tree in Src/libs Src/Platform; do
            [ -d "$tree" ] || continue
            list_includes "$tree" | while IFS=: read -r file line target; do
                if [[ "$GAME_FOLDERS" == *" $target "* ]]; then
                    echo "$file:$line: ${tree#Src/} includes a header of Src/Game ($target)"
                elif [ "$tree" = Src/Platform ] && [ "$target" != Platform ]; then
                    echo "$file:$line: Platform includes $target, outside Platform"
                fi
            done
        done
    }
)

if [ -n "$faults" ]; then
    echo "$faults"
    echo "check-layers: $(echo "$faults" | wc -l) fault(s) in the layers"
    exit 1
fi
echo "check-layers: the includes of Src follow the layers"
