#!/usr/bin/env python3
"""Writes the deathmatch arenas (content/scenes/MP00.json and MP02.json ... MP07.json), the two
aircraft tiers they offer and the scoreboard row pictures. Each arena has its own terrain, time
of day and weather; all share the match set-up: spawn points ("MpSpawnPositions"), the spawner,
the scorekeeper, the match clock, the scoreboard of 8 rows and the match script. Run from
anywhere; the output is committed."""
import json
import os
import struct
import zlib

import make_main_menu as mm

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCENES = os.path.join(ROOT, "content", "scenes")
ASSETS = os.path.join(ROOT, "content", "assets")
TEXTURES = os.path.join(ROOT, "content", "textures")
rect, text, image, entity, button = mm.rect, mm.text, mm.image, mm.entity, mm.button
INK, PAPER, MUTED, ORANGE, PANEL = mm.INK, mm.PAPER, mm.MUTED, mm.ORANGE, mm.PANEL

# name, terrain seed, sun (pitch, yaw), sun colour, intensity, ambient, fog colour, fog start/end,
# sky top/horizon, sea colour, terrain colours (grass, forest, rock, sand), relief (max height, feature size)
ARENAS = [
    ("MP00", "Noon over green hills", 31, (55, 30), "#FFF4DE", 1.15, "#6C788A", "#B6CADC", 1200, 8000,
     "#2C5AA8", "#B6CCE4", "#1D5181DA", None, (420, 1400)),
    ("MP02", "Evening haze over the cliffs", 47, (9, 250), "#FFB070", 1.0, "#6A5A58", "#D69A78", 700, 5200,
     "#2A3A6A", "#F0A070", "#24456ADA", None, (520, 1100)),
    ("MP03", "Overcast over the fjords", 59, (40, 120), "#D8DCE0", 0.7, "#7A8088", "#9AA2AA", 300, 3600,
     "#6E7882", "#A4ACB4", "#3A4C5CDA", ("#56704A", "#34503A", "#6E6E70", "#A09C88"), (560, 900)),
    ("MP04", "Dawn over the atoll", 71, (6, 80), "#FFC8B4", 0.95, "#6A6078", "#E8B8C0", 900, 6500,
     "#3A4A8A", "#F4C0C4", "#2A6A9ADA", ("#6AA050", "#3E7A3E", "#9A8A78", "#F0E0B0"), (180, 900)),
    ("MP05", "Moonlight over the ridges", 83, (35, 200), "#9AB0E0", 0.45, "#2A3248", "#1E2A40", 500, 4200,
     "#070C1C", "#23304C", "#0E1E34DA", ("#2E4A3A", "#1E3428", "#4A4E58", "#6A6658"), (480, 1200)),
    ("MP06", "Desert heat", 97, (70, 10), "#FFEAC0", 1.3, "#8A7A64", "#E4D2AE", 1000, 6000,
     "#3A6AB8", "#E8D8B8", "#2A7A8ADA", ("#C8A86A", "#A88A50", "#B07A50", "#E8D098"), (300, 800)),
    ("MP07", "Storm over the snowy peaks", 113, (25, 300), "#B8C0CC", 0.55, "#505866", "#5E6670", 200, 2600,
     "#2E343E", "#646C76", "#2A3640DA", ("#8A9A8A", "#4E5E50", "#70747A", "#C0C4C8"), (700, 1300)),
]

SPAWN_RADIUS = 1300
SPAWN_HEIGHT = 750
TIERS = {"AircraftTier1": ["Hawk", "Falcon"], "AircraftTier2": ["Bison"]}


def png(path, rgba):
    """A 4x4 picture of one colour."""
    w = h = 4
    raw = b"".join(b"\x00" + bytes(rgba) * w for _ in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def world(a):
    name, title, seed, sun, sun_col, sun_int, ambient, fog, fog0, fog1, top, horizon, sea, colours, relief = a
    terrain = {"type": "Terrain", "seed": seed, "size": 5200, "resolution": 129, "maxHeight": relief[0],
               "minHeight": -90, "featureSize": relief[1], "octaves": 5, "islandFalloff": 0.5, "hiddenDepth": 20}
    if colours:
        terrain.update({"grassColor": colours[0], "forestColor": colours[1], "rockColor": colours[2],
                        "sandColor": colours[3]})
    return [
        {"name": "Sun", "rotation": [sun[0], sun[1], 0], "components": [
            {"type": "Light", "color": sun_col, "intensity": sun_int}]},
        {"name": "Render Settings", "components": [
            {"type": "RenderSettings", "ambientLight": ambient, "fog": True, "fogColor": fog,
             "fogStartDistance": fog0, "fogEndDistance": fog1,
             "skyTopColor": top, "skyHorizonColor": horizon, "skyGroundColor": "#5A5E5A"}]},
        {"name": "Sky", "components": [
            {"type": "SkyDome", "radius": 7000, "topColor": top, "horizonColor": horizon, "bottomColor": fog},
            {"type": "MeshRenderer"}]},
        {"name": "Terrain", "components": [terrain, {"type": "MeshRenderer"}, {"type": "TerrainGround"}]},
        {"name": "Sea", "components": [
            {"type": "Sea", "size": 40000, "cells": 12, "color": sea, "bedColor": "#8C805C", "followCamera": True},
            {"type": "MeshRenderer"}]},
        {"name": "Ground", "components": [{"type": "PlaneCollider", "size": 200000}]},
        {"name": "QnH", "components": [{"type": "QnH"}]},
    ]


def services():
    return [
        {"name": "Flight Services", "components": [
            {"type": "SimpleInputManager", "playerID": 0, "throttleAxis": 0.7, "throttleSensitivity": 0.5},
            {"type": "SimpleOutputManager", "health": 1},
            {"type": "SimplePlayerSettings"},
            {"type": "SimpleNoticeBoard"}]},
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, SPAWN_HEIGHT + 3, -SPAWN_RADIUS - 14],
         "components": [
            {"type": "Camera", "fieldOfView": 60, "nearClipPlane": 0.3, "farClipPlane": 8000},
            {"type": "AudioListener"},
            {"type": "MainCameraFollow"}]},
        {"name": "EventSystem", "template": "MissionEventSystem"},
        {"name": "Audio", "template": "MissionAudio"},
        {"name": "Object Pool", "components": [
            {"type": "ObjectPooler", "itemsToPool": [
                {"amountToPool": 60, "objectToPool": "GunRound"},
                {"amountToPool": 12, "objectToPool": "Rocket"},
                {"amountToPool": 12, "objectToPool": "SeekingRocket"},
                {"amountToPool": 6, "objectToPool": "Bomb"},
                {"amountToPool": 6, "objectToPool": "AAMissile"},
                {"amountToPool": 3, "objectToPool": "AGMissile"},
                {"amountToPool": 40, "objectToPool": "ImpactSparks"},
                {"amountToPool": 12, "objectToPool": "Explosion"}]}]},
    ]


def spawn_points():
    """Five points on a circle, each heading for the middle; the fifth only takes respawns."""
    import math
    kids = []
    for i in range(5):
        ang = 360.0 * i / 5
        r = math.radians(ang)
        pos = [round(SPAWN_RADIUS * math.sin(r), 1), SPAWN_HEIGHT, round(-SPAWN_RADIUS * math.cos(r), 1)]
        kids.append({"name": f"Spawn{i}", "position": pos, "rotation": [0, round(-ang) % 360, 0]})
    return {"name": "MpSpawnPositions", "children": kids}


def match_script():
    clock_over = {"field": "MpTimeSync.timeToDisplay", "<=": 0}
    return {"start": "Start", "variables": {"matchSeconds": 300.0}, "states": [
        {"name": "Start", "description": "Deathmatch! Most points wins.",
         "actions": [
             {"action": "GetPref", "key": "MatchSeconds", "type": "float", "default": 300, "variable": "matchSeconds"},
             {"action": "Call", "target": {"type": "MpTimeSync"}, "operation": "StartTimeCountdown",
              "args": [{"var": "matchSeconds"}]},
             {"action": "Call", "target": {"type": "MpTimeSync"}, "operation": "RequestElapsedTime"},
             {"action": "Description2Notice", "useTime": True, "time4notice": 5}],
         "transitions": [{"after": 0, "to": "Fight"}]},
        {"name": "Fight", "transitions": [
            {"when": clock_over, "to": "End"},
            {"when": {"field": "DeathmatchSpawner.playerDown"}, "to": "Down"}]},
        {"name": "Down", "description": "Shot down! Back in the air in 4 seconds.",
         "actions": [{"action": "Description2Notice", "useTime": True, "time4notice": 4},
                     {"action": "Wait", "seconds": 4}],
         "transitions": [{"when": clock_over, "to": "End"}, {"event": "finished", "to": "Respawn"}]},
        {"name": "Respawn", "actions": [
            {"action": "Call", "target": {"type": "DeathmatchSpawner"}, "operation": "Respawn"}],
         "transitions": [{"after": 0.5, "to": "Fight"}]},
        {"name": "End", "description": "Time! The match is over.",
         "actions": [
             {"action": "Description2Notice", "useTime": True, "time4notice": 10},
             {"action": "ActivateEntity", "target": {"path": "MatchCanvas/Scoreboard", "inactive": True},
              "active": True},
             {"action": "Call", "target": {"type": "Scorekeeper"}, "operation": "LogScores"},
             {"action": "Call", "target": {"type": "Scorekeeper"}, "operation": "PostScoreToLeaderboard"},
             {"action": "Wait", "seconds": 10}],
         "transitions": [{"event": "finished", "to": "Leave"}]},
        {"name": "Leave", "actions": [
            {"action": "Call", "target": {"type": "BPSFMultiplayer"}, "operation": "LeaveRoomAndDisconnect"},
            {"action": "Call", "target": {"type": "UIManager"}, "operation": "GotoNextMission", "args": ["None"]}]},
    ]}


def match():
    return {"name": "Match", "components": [
        {"type": "DeathmatchSpawner", "tier1Aircraft": "AircraftTier1", "tier2Aircraft": "AircraftTier2",
         "aircraftTogglePrefab": "AircraftToggle", "respawnTogglesParent": "MatchCanvas/Respawn/Aircraft",
         "blueprint": "MatchCanvas/Respawn/Blueprint"},
        {"type": "Scorekeeper"},
        {"type": "PlayFabLeaderboard"},
        {"type": "NetworkView", "viewID": 990},
        {"type": "MpTimeSync", "clockText": "MatchCanvas/Clock"},
        {"type": "BPSFMultiplayer"},
        {"type": "StateMachine", "script": match_script()}]}


def scoreboard():
    p = "MatchCanvas/Scoreboard"
    rows = []
    for i in range(8):
        r = f"{p}/Rows/Row{i}"
        rows.append(entity(f"Row{i}", [rect((0, -i * 62), (1000, 56)), image("#FFFFFF", "RowPlain"),
                                       {"type": "ScoreboardEntry", "playerName": f"{r}/Name", "kills": f"{r}/Kills",
                                        "score": f"{r}/Score", "backgroundImg": r}], [
            entity("Rank", [rect((20, 0), (60, 56)), text(str(i + 1), 30, MUTED, "MiddleLeft")]),
            entity("Name", [rect((90, 0), (560, 56)), text("", 32, PAPER, "MiddleLeft")]),
            entity("Kills", [rect((660, 0), (140, 56)), text("", 32, PAPER, "MiddleCenter")]),
            entity("Score", [rect((810, 0), (170, 56)), text("", 32, PAPER, "MiddleRight")])]))
    heads = entity("Columns", [rect((60, -120), (1000, 40))], [
        entity("Pilot", [rect((90, 0), (560, 40)), text("PILOT", 26, MUTED, "MiddleLeft")]),
        entity("Kills", [rect((660, 0), (140, 40)), text("KILLS", 26, MUTED, "MiddleCenter")]),
        entity("Score", [rect((810, 0), (170, 40)), text("SCORE", 26, MUTED, "MiddleRight")])])
    return entity("Scoreboard", [rect((0, 0), (1120, 700), (0.5, 0.5)), image(PANEL),
                                 {"type": "DeathmatchScoreboard", "localPlayerHighlight": "RowHighlight",
                                  "playerEntries": [f"{p}/Rows/Row{i}" for i in range(8)]}], [
        entity("Heading", [rect((60, -40), (1000, 70)), text("MATCH RESULTS", 52, ORANGE, "MiddleLeft")]),
        heads,
        entity("Rows", [rect((60, -170), (1000, 500))], rows)], active=False)


def canvas():
    # The respawn list: the aircraft of the next life, one row per aircraft, always one chosen.
    respawn = entity("Respawn", [rect((40, -200), (420, 560)), image("#0E1C30B0")], [
        entity("Heading", [rect((20, -10), (380, 40)), text("NEXT AIRCRAFT", 26, MUTED, "MiddleLeft")]),
        entity("Aircraft", [rect((20, -60), (380, 300)), {"type": "ToggleGroup"},
                            {"type": "GridLayoutGroup", "cellSize": [380, 84], "spacing": [0, 8], "columns": 1}]),
        entity("Blueprint", [rect((20, -360), (380, 190)),
                             image("#FFFFFF", None, raycastTarget=False, preserveAspect=True)])], active=False)
    return entity("MatchCanvas", [{"type": "Canvas", "sortingOrder": 10},
                                  {"type": "CanvasScaler", "referenceResolution": [1920, 1080],
                                   "matchWidthOrHeight": 0.5}], [
        entity("Clock", [rect((130, -20), (240, 70), (0, 1)), text("05:00", 52, PAPER, "MiddleLeft")]),
        respawn, scoreboard()])


def main():
    os.makedirs(TEXTURES, exist_ok=True)
    png(os.path.join(TEXTURES, "RowPlain.png"), (28, 46, 72, 230))
    png(os.path.join(TEXTURES, "RowHighlight.png"), (232, 162, 74, 235))
    for name, items in TIERS.items():
        with open(os.path.join(ASSETS, name + ".json"), "w") as f:
            f.write(f"// The {'first' if name.endswith('1') else 'second'} tier of the multiplayer aircraft, in "
                    "list order. Written by tools/content/make_arenas.py.\n")
            f.write(json.dumps({"type": "AircraftListSO", "aircraftList": items}) + "\n")
    for a in ARENAS:
        ents = world(a) + services() + [spawn_points(), match(), {"name": "HUD", "template": "FlightHUD"}, canvas()]
        header = (f"// Deathmatch arena {a[0]}: {a[1]}. Up to 8 pilots spawn on a circle 1.3 km out,\n"
                  "// heading for the middle; the match script runs the clock, respawns the downed, shows\n"
                  "// the scoreboard and posts the score. Written by tools/content/make_arenas.py.\n")
        mm.write(os.path.join(SCENES, a[0] + ".json"), header, ents, scene=True)


if __name__ == "__main__":
    main()
