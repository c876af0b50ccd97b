#!/bin/sh
# Draws the menu's mission pictures and the aircraft blueprints with the game's own renderer:
# each "Picture*" scene of content/scenes is run headless for a few frames and its last frame
# saved to content/textures. Run after scripts/build (and tools/content/make_missions.py when
# a set changed); the pictures are committed.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
game="$root/build/src/app/veltrane"
prefs=$(mktemp -d)
trap 'rm -rf "$prefs"' EXIT
for scene in "$root"/content/scenes/Picture*.json; do
    name=$(basename "$scene" .json)
    out=${name#Picture}
    case "$out" in
        *Blueprint) size=512x512 ;;
        *) size=480x360 ;;
    esac
    "$game" --headless --scene "$name" --frames 3 --prefs "$prefs/prefs.json" --shot "$root/content/textures/$out.png" \
        --shot-size "$size" > /dev/null
    echo "content/textures/$out.png"
done
