#!/usr/bin/env python3
"""Writes the combat missions: for each of "SP00", "SP01" and "SP02" its catalogue asset
(content/assets/MissionSPnn.json), its scene (the island, the player's Hawk, the enemies),
its script scene ("SPnn_stagehand": the state machines and the result screen) and its story
scene ("SPnn_story", shown before it). Run from anywhere; the output is committed."""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCENES = os.path.join(ROOT, "content", "scenes")
ASSETS = os.path.join(ROOT, "content", "assets")

INK, PAPER, MUTED, ORANGE, BUTTON = "#0A1424", "#F2F4F8", "#9FB3CC", "#E8A24A", "#1C2E48E6"

MISSIONS = {
    "SP00": {
        "title": "DRONE HUNT",
        "blurb": "Three target drones are loose over the island. Bring them down.",
        "description": "A flight of target drones has broken away from the range and circles the island. "
                       "Find each on the radar, close in and bring it down with your seeking rockets "
                       "(R selects them, SPACE fires) or the gun. The second and third drones take off "
                       "once the first is down.",
        "objectives": ["Shoot down the first drone", "Shoot down all three drones",
                       "Clear the sky within four minutes"],
        "unlock": ("", 0), "next": "SP01",
        "story": ["The range officer is not amused.",
                  "Three of her target drones slipped their leash this morning and are circling the island, "
                  "with the whole coast watching. Nobody gets hurt by a drone, but they are ours and they "
                  "are an embarrassment.",
                  "You are the only pilot on the field with a loaded Hawk. Go and tidy up the sky."],
        "success": "The sky over the island is clear again, and the range officer owes you one.",
    },
    "SP01": {
        "title": "FIGHTER SWEEP",
        "blurb": "Two enemy fighters over the island. Your wingman flies with you.",
        "description": "Two enemy fighters patrol high over the island. Sweep them from the sky with your "
                       "wingman on your wing; he follows you and fights beside you. Keep him in the air: "
                       "a pair always beats a single.",
        "objectives": ["Shoot down the first fighter", "Shoot down both fighters",
                       "Bring your wingman home"],
        "unlock": ("SP00", 1), "next": "SP02",
        "story": ["The drones were a rehearsal.",
                  "This morning two fighters with no markings crossed the coast at dawn and have not left. "
                  "They circle high over the hills, waiting for somebody to come up and meet them.",
                  "You will not go alone. Your wingman takes off with you: stay together, and bring him home."],
        "success": "Two kills and a wingman who will buy the first round.",
    },
    "SP02": {
        "title": "GROUND STRIKE",
        "blurb": "Bunkers, tanks and a radio tower on the shore. Take them out.",
        "description": "The fighters came from a forward post on the coast: two bunkers, three tanks and a "
                       "radio tower on the shelf ahead of you. Strike from low level with rockets, bombs "
                       "(B) and the gun, and pull up before the hills.",
        "objectives": ["Destroy the radio tower", "Destroy both bunkers", "Destroy all three tanks"],
        "unlock": ("SP01", 1), "next": "None",
        "story": ["The forward post.",
                  "The fighters you met had to come from somewhere. Photographs show a post on the eastern "
                  "shore: bunkers, tanks and the radio tower that guides the fighters in.",
                  "Without the tower the post is blind. Without the post the island is ours again."],
        "success": "The forward post is rubble and the island is quiet.",
    },
}


def rect(pos=(0, 0), size=(100, 100), anchor=(0.5, 0.5), pivot=None, stretch=False):
    if stretch:
        return {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": list(size),
                "anchoredPosition": list(pos)}
    return {"type": "RectTransform", "anchorMin": list(anchor), "anchorMax": list(anchor),
            "pivot": list(pivot if pivot else anchor), "anchoredPosition": list(pos), "sizeDelta": list(size)}


def text(t, size, color=PAPER, align="MiddleCenter", **extra):
    c = {"type": "Text", "text": t, "fontSize": size, "alignment": align, "color": color, "raycastTarget": False}
    c.update(extra)
    return c


def entity(name, components=None, children=None, active=True, **extra):
    e = {"name": name}
    e.update(extra)
    if not active:
        e["active"] = False
    if components is not None:
        e["components"] = components
    if children:
        e["children"] = children
    return e


def canvas(name, order, children, active=True):
    return entity(name, [{"type": "Canvas", "sortingOrder": order},
                         {"type": "CanvasScaler", "referenceResolution": [1920, 1080], "matchWidthOrHeight": 0.5}],
                  children, active)


# ---------------------------------------------------------------- the island (as in free flight)

def island():
    return [
        entity("Sun", [{"type": "Light", "color": "#FFF1D8", "intensity": 1.1}], rotation=[38, 20, 0]),
        entity("Render Settings", [{"type": "RenderSettings", "ambientLight": "#6C788A", "fog": True,
                                    "fogColor": "#B6CADC", "fogStartDistance": 900, "fogEndDistance": 7000,
                                    "skyTopColor": "#2C5AA8", "skyHorizonColor": "#B6CCE4",
                                    "skyGroundColor": "#5A5E5A"}]),
        entity("Sky", [{"type": "SkyDome", "radius": 7000, "topColor": "#2758A6", "horizonColor": "#BAD2EA",
                        "bottomColor": "#B6CADC"}, {"type": "MeshRenderer"}]),
        entity("Terrain", [{"type": "Terrain", "seed": 23, "size": 5200, "resolution": 129, "maxHeight": 460,
                            "minHeight": -90, "featureSize": 1500, "octaves": 5, "islandFalloff": 0.55,
                            "hiddenDepth": 20},
                           {"type": "MeshRenderer"}, {"type": "TerrainGround"}], position=[0, 0, 2600]),
        entity("Sea", [{"type": "Sea", "size": 40000, "cells": 12, "color": "#1D5181DA", "bedColor": "#8C805C",
                       "followCamera": True}, {"type": "MeshRenderer"}]),
        entity("Ground", [{"type": "PlaneCollider", "size": 200000}], position=[0, 0, 0]),
        entity("QnH", [{"type": "QnH"}], position=[0, 0, 0]),
        entity("Flight Services", [
            {"type": "SimpleInputManager", "playerID": 0, "throttleAxis": 0.7, "throttleSensitivity": 0.5},
            {"type": "SimpleOutputManager", "health": 1}, {"type": "SimplePlayerSettings"},
            {"type": "SimpleNoticeBoard"}]),
        entity("Main Camera", [{"type": "Camera", "fieldOfView": 60, "nearClipPlane": 0.3, "farClipPlane": 8000},
                               {"type": "AudioListener"}, {"type": "MainCameraFollow"}],
               tag="MainCamera", position=[0, 603, -1414], rotation=[7, 15, 0]),
        entity("Spawn Point", [{"type": "MissionManager", "selectableAircraft": False, "aircraftPrefab": "Hawk",
                                "eventSystem": "MissionEventSystem", "masterAudio": "MissionAudio"}],
               position=[0, 600, -1400], rotation=[0, 15, 0]),
        entity("Object Pool", [{"type": "ObjectPooler", "itemsToPool": [
            {"amountToPool": 60, "objectToPool": "GunRound"}, {"amountToPool": 12, "objectToPool": "Rocket"},
            {"amountToPool": 12, "objectToPool": "SeekingRocket"}, {"amountToPool": 6, "objectToPool": "Bomb"},
            {"amountToPool": 4, "objectToPool": "AAMissile"}, {"amountToPool": 3, "objectToPool": "AGMissile"},
            {"amountToPool": 80, "objectToPool": "EnemyRound"}, {"amountToPool": 8, "objectToPool": "EnemyMissile"},
            {"amountToPool": 40, "objectToPool": "ImpactSparks"},
            {"amountToPool": 12, "objectToPool": "Explosion"}]}]),
        {"name": "HUD", "template": "FlightHUD"},
    ]


def resettable(name, template, pos, rot, view, extra=None):
    comps = [{"type": "NetworkView", "viewID": view}, {"type": "StateResetter"}] + (extra or [])
    return {"name": name, "template": template, "position": pos, "rotation": [0, rot, 0], "components": comps}


def enemies(level):
    if level == "SP00":
        # The first drone comes head-on across the water; the other two are staged: they take
        # off one after another once the first is down.
        return [
            resettable("Drone 1", "TargetDrone", [150, 570, 400], 190, 111, [{"type": "AiFlying", "loiterYawRate": 2}]),
            entity("Second Wave", [{"type": "StaggeredActivateChildren", "minActivationDelay": 6,
                                    "maxActivationDelay": 10}], [
                resettable("Drone 2", "TargetDrone", [-900, 680, 2300], 80, 112),
                resettable("Drone 3", "TargetDrone", [1300, 740, 3600], 200, 113)], active=False),
        ]
    if level == "SP01":
        return [
            {"name": "Wingman", "template": "Wingman", "position": [-60, 600, -1440], "rotation": [0, 15, 0]},
            entity("Bandits", [{"type": "StateResetter"}], [
                resettable("Fighter 1", "EnemyFighter", [-1400, 1250, 3400], 120, 114),
                resettable("Fighter 2", "EnemyFighter", [1700, 1150, 2200], 300, 115)]),
        ]
    # SP02: the forward post on the shelf ahead (the free-flight target range's places).
    return [entity("Post", [{"type": "StateResetter"}], [
        resettable("Tower", "TargetTower", [520, 39.09, 1600], 0, 106),
        resettable("Bunker 1", "TargetBunker", [420, 25.9, 1490], 10, 101),
        resettable("Bunker 2", "TargetBunker", [560, 24.65, 1500], -5, 102),
        resettable("Tank 1", "TargetTank", [470, 27.05, 1545], 30, 103),
        resettable("Tank 2", "TargetTank", [640, 30.17, 1530], -60, 104),
        resettable("Tank 3", "TargetTank", [720, 12.97, 1470], 100, 105)])]


def mission_scene(level, m):
    return island() + [
        entity("Mission", [{"type": "MissionObjectiveProgress", "currentLevel": level},
                           {"type": "MissionGoods", "missionSuccessPatch": "Mission" + level,
                            "missionSuccessText": m["success"]}]),
    ] + enemies(level)


# ---------------------------------------------------------------- scripts

def notice(t, state, actions=None, transitions=None, log=True):
    s = {"name": state, "description": t,
         "actions": [{"action": "Description2Notice", "doLogging": log}] + (actions or [])}
    if transitions:
        s["transitions"] = transitions
    return s


def record(i):
    return {"action": "Call", "target": {"type": "MissionObjectiveProgress"},
            "operation": "SetCurrentMissionGivenObjectiveProgress", "args": [i]}


def sub(t):
    return {"action": "Call", "target": {"type": "SimpleNoticeBoard"}, "operation": "NewSubNotice", "args": [t]}


def down(path):
    return {"field": "SimpleHealthAndDamage.health", "on": {"path": path}, "<": 1}


def wait(s):
    return {"action": "Wait", "seconds": s}


def after_wait(to):
    return [{"event": "finished", "to": to}]


def script(level, m):
    start = notice(m["description"].split(". ")[0] + ".", "Briefing",
                   [{"action": "SetVariable", "variable": "late", "value": 0}, wait(6)], after_wait("Engage"))
    if level == "SP00":
        states = [
            start,
            notice("Drone ahead, coming across the water. Select your seeking rockets (R) and fire (SPACE).",
                   "Engage", [sub("DRONES 3")],
                   [{"when": down("Drone 1"), "to": "FirstDown"}]),
            notice("Splash one! Two more drones are taking off over the island.", "FirstDown",
                   [record(1), sub("DRONES 2"),
                    {"action": "ActivateEntity", "target": "Second Wave", "active": True}, wait(4)],
                   after_wait("Hunt")),
            notice("Find the other two on the radar.", "Hunt", [],
                   [{"when": {"all": [down("Second Wave/Drone 2"), down("Second Wave/Drone 3")]}, "to": "AllDown"},
                    {"when": {"any": [down("Second Wave/Drone 2"), down("Second Wave/Drone 3")]}, "to": "OneLeft"}]),
            notice("Another one down. One to go.", "OneLeft", [sub("DRONES 1")],
                   [{"when": {"all": [down("Second Wave/Drone 2"), down("Second Wave/Drone 3")]}, "to": "AllDown"}]),
            notice("That was the last of them. Sky clear!", "AllDown",
                   [record(2), {"action": "Call", "target": {"type": "SimpleNoticeBoard"},
                                "operation": "ClearSubNotice"}], [
                       {"when": {"var": "late", "==": 0}, "to": "InTime"}, {"after": 0, "to": "Debrief"}]),
            notice("And inside four minutes.", "InTime", [record(3), wait(3)], after_wait("Debrief"), log=False),
        ]
    elif level == "SP01":
        states = [
            start,
            notice("Two bandits high over the hills. Climb, and keep your wingman close.", "Engage",
                   [sub("BANDITS 2")],
                   [{"when": {"any": [down("Bandits/Fighter 1"), down("Bandits/Fighter 2")]}, "to": "FirstDown"}]),
            notice("Splash one! The other is still up there.", "FirstDown", [record(1), sub("BANDITS 1")],
                   [{"when": {"all": [down("Bandits/Fighter 1"), down("Bandits/Fighter 2")]}, "to": "BothDown"}]),
            notice("Both bandits down. Form up and head home.", "BothDown",
                   [record(2), {"action": "Call", "target": {"type": "SimpleNoticeBoard"},
                                "operation": "ClearSubNotice"}, wait(4)], [
                       {"when": {"not": down("Wingman")}, "to": "WingmanHome"}, {"after": 4.5, "to": "Debrief"}]),
            notice("Your wingman is with you. Good flying, both of you.", "WingmanHome", [record(3), wait(3)],
                   after_wait("Debrief"), log=False),
        ]
    else:
        states = [
            # Everything in its place and whole, however the post was left by an earlier run.
            dict(start, actions=start["actions"] + [
                {"action": "Call", "target": {"path": "Post", "type": "StateResetter"},
                 "operation": "ResetRecursive"}]),
            notice("The post is on the shore ahead. The tower first: it guides their fighters.", "Engage",
                   [sub("TOWER")], [{"when": down("Post/Tower"), "to": "TowerDown"}]),
            notice("The tower is down. Now the bunkers and the tanks.", "TowerDown",
                   [record(1), sub("BUNKERS AND TANKS")], [{"after": 0, "to": "Strike"}]),
            {"name": "Strike", "transitions": [
                {"when": {"all": [down("Post/Bunker 1"), down("Post/Bunker 2"), {"var": "bunkers", "==": 0}]},
                 "to": "BunkersDown"},
                {"when": {"all": [down("Post/Tank 1"), down("Post/Tank 2"), down("Post/Tank 3"),
                                  {"var": "tanks", "==": 0}]}, "to": "TanksDown"},
                {"when": {"all": [{"var": "bunkers", "==": 1}, {"var": "tanks", "==": 1}]}, "to": "PostDown"}]},
            notice("Both bunkers destroyed.", "BunkersDown",
                   [record(2), {"action": "SetVariable", "variable": "bunkers", "value": 1}],
                   [{"after": 0, "to": "Strike"}], log=False),
            notice("All three tanks destroyed.", "TanksDown",
                   [record(3), {"action": "SetVariable", "variable": "tanks", "value": 1}],
                   [{"after": 0, "to": "Strike"}], log=False),
            notice("The forward post is finished. Well struck!", "PostDown",
                   [{"action": "Call", "target": {"type": "SimpleNoticeBoard"}, "operation": "ClearSubNotice"},
                    wait(3)], after_wait("Debrief")),
        ]
    states += [
        {"name": "Debrief", "actions": [
            {"action": "ActivateEntity", "target": "Result", "active": True},
            {"action": "Call", "target": {"path": "Result/Panel/Stars", "type": "ObjectiveStarsUpdate"},
             "operation": "ShowStars"},
            wait(8)], "transitions": after_wait("Next")},
        {"name": "Next", "actions": [
            {"action": "Call", "target": {"type": "UIManager"}, "operation": "GotoNextMission", "args": [m["next"]]}]},
        notice("You were shot down. Back to base for another aircraft.", "Lost", [wait(5)], after_wait("Home")),
        {"name": "Home", "actions": [
            {"action": "Call", "target": {"type": "UIManager"}, "operation": "GotoNextMission", "args": ["None"]}]},
    ]
    variables = {"bunkers": 0, "tanks": 0} if level == "SP02" else {}
    return {"start": "Briefing", "variables": variables, "globals": {"late": 0}, "states": states,
            "globalTransitions": [{"event": "LOST", "to": "Lost"}]}


def watch_script():
    """The mission clock ("late" once four minutes have gone), and the player's loss told to
    the mission's machine."""
    lost = {"when": {"not": {"active": {"tag": "PlayerAircraft"}}}, "for": 3, "to": "Lost"}
    return {"start": "Clock", "globals": {"late": 0}, "states": [
        {"name": "Clock", "transitions": [lost, {"after": 240, "to": "Late"}]},
        {"name": "Late", "actions": [{"action": "SetVariable", "variable": "late", "value": 1}],
         "transitions": [lost]},
        {"name": "Lost", "actions": [{"action": "SendEvent", "event": "LOST",
                                      "to": {"path": "Mission Script", "machine": "Mission"}}]}]}


def result_screen(m):
    stars = [entity(f"Star{i + 1}", [rect((-110 + i * 110, 0), (96, 96)),
                                      {"type": "Image", "sprite": "StarNone", "raycastTarget": False}])
             for i in range(3)]
    lines = "\n".join(f"{i + 1}. {o}" for i, o in enumerate(m["objectives"]))
    p = "Result/Panel"
    return canvas("Result", 20, [
        entity("Shade", [rect(size=(0, 0), stretch=True), {"type": "Image", "color": "#0A1424B0",
                                                            "raycastTarget": False}]),
        entity("Panel", [rect((0, 0), (1100, 780)), {"type": "Image", "sprite": "UISprite", "imageType": "Sliced",
                                                      "color": "#0E1C30F4", "raycastTarget": False},
                         {"type": "Mission2BPSF", "SuccessPatchSlot": f"{p}/Patch", "SuccessText": f"{p}/Text"}], [
            entity("Heading", [rect((0, -40), (1000, 80), (0.5, 1)), text("MISSION COMPLETE", 60, ORANGE)]),
            entity("Title", [rect((0, -120), (1000, 60), (0.5, 1)), text(m["title"], 40, PAPER)]),
            entity("Patch", [rect((0, -190), (320, 180), (0.5, 1)),
                             {"type": "Image", "color": "#FFFFFF", "raycastTarget": False, "preserveAspect": True}]),
            entity("Text", [rect((0, -390), (960, 60), (0.5, 1)), text("", 30, PAPER)]),
            entity("Stars", [rect((0, -470), (400, 100), (0.5, 1)),
                             {"type": "ObjectiveStarsUpdate", "ProgressNone": "StarNone", "ProgressEasy": "StarEasy",
                              "ProgressMedium": "StarMedium", "ProgressHard": "StarHard",
                              "objective1Star": f"{p}/Stars/Star1", "objective2Star": f"{p}/Stars/Star2",
                              "objective3Star": f"{p}/Stars/Star3"}], stars),
            entity("Objectives", [rect((0, -590), (900, 140), (0.5, 1)),
                                  text(lines, 28, MUTED, "UpperCenter", lineSpacing=1.1)]),
        ])], active=False)


def stagehand(level, m):
    return [
        entity("Mission Script", [{"type": "StateMachine", "machineName": "Mission", "script": script(level, m)}], [
            # One machine an entity: the watcher sits on a child.
            entity("Watch", [{"type": "StateMachine", "machineName": "Watch", "script": watch_script()}])]),
        result_screen(m),
    ]


def story(level, m):
    body = "\n\n".join(m["story"][1:])
    p = "StoryCanvas/Panel"
    return [
        entity("Main Camera", [{"type": "Camera", "fieldOfView": 50, "nearClipPlane": 0.5, "farClipPlane": 8000},
                               {"type": "AudioListener"}], tag="MainCamera", position=[-400, 220, -900],
               rotation=[6, 30, 0]),
        entity("Sun", [{"type": "Light", "color": "#FFE2C0", "intensity": 1.0}], rotation=[18, 70, 0]),
        entity("Render Settings", [{"type": "RenderSettings", "ambientLight": "#4A5468", "fog": True,
                                    "fogColor": "#B49C8C", "fogStartDistance": 700, "fogEndDistance": 6000,
                                    "skyTopColor": "#18305E", "skyHorizonColor": "#D89C78",
                                    "skyGroundColor": "#4A4E52"}]),
        entity("Sky", [{"type": "SkyDome", "radius": 7000, "topColor": "#18305E", "horizonColor": "#DCA07A",
                        "bottomColor": "#B49C8C"}, {"type": "MeshRenderer"}]),
        entity("Terrain", [{"type": "Terrain", "seed": 23, "size": 5200, "resolution": 97, "maxHeight": 460,
                            "minHeight": -90, "featureSize": 1500, "octaves": 5, "islandFalloff": 0.55,
                            "hiddenDepth": 20}, {"type": "MeshRenderer"}], position=[0, 0, 2600]),
        entity("Sea", [{"type": "Sea", "size": 40000, "cells": 8, "color": "#1A4A74D8", "bedColor": "#8C805C",
                       "followCamera": True}, {"type": "MeshRenderer"}]),
        entity("Story", [{"type": "UI_StoryPanel", "sceneToLoad": level}]),
        canvas("StoryCanvas", 10, [
            entity("Panel", [rect((120, 0), (980, 860), (0, 0.5)),
                             {"type": "Image", "sprite": "UISprite", "imageType": "Sliced", "color": "#0A1424D8",
                              "raycastTarget": False}], [
                entity("Mission", [rect((60, -50), (860, 50), (0, 1)),
                                   text("MISSION " + str(int(level[2:]) + 1) + " - " + m["title"], 32, ORANGE,
                                        "MiddleLeft")]),
                entity("Heading", [rect((60, -110), (860, 90), (0, 1)), text(m["story"][0], 46, PAPER,
                                                                             "MiddleLeft")]),
                entity("Body", [rect((60, -220), (860, 460), (0, 1)),
                                text(body, 30, MUTED, "UpperLeft", lineSpacing=1.2)]),
                entity("StartButton", [rect((-60, 60), (420, 96), (1, 0)),
                                       {"type": "Image", "sprite": "UISprite", "imageType": "Sliced",
                                        "color": ORANGE + "E6"},
                                       {"type": "Button", "onClick": [
                                           {"target": "Story", "type": "UI_StoryPanel",
                                            "op": "OnStartMissionButtonClicked"}]}], [
                    entity("Label", [rect(size=(0, 0), stretch=True), text("START MISSION", 40, INK)])]),
            ])]),
    ]


def asset(level, m):
    key, threshold = m["unlock"]
    return {"type": "MissionDataSO", "unlockPP": key, "unlockThreshold": threshold,
            "missionTitle": m["title"], "missionBlurb": m["blurb"], "missionDescription": m["description"],
            "missionObjectives": m["objectives"], "missionPic": "Mission" + level,
            "missionAircraftBlueprint": "HawkBlueprint", "sceneName": level, "isTrainingMission": False,
            "initialPoint": 0}


def write_scene(name, header, entities):
    with open(os.path.join(SCENES, name + ".json"), "w") as f:
        f.write(header + "// Written by tools/content/make_missions.py: edit the missions there.\n")
        f.write('{\n  "entities": [\n' + ",\n".join("    " + json.dumps(e) for e in entities) + "\n  ]\n}\n")


# ---------------------------------------------------------------- pictures

def picture_world(camera_pos, camera_rot, fov=40):
    """The island with a camera and no HUD: the set of a menu picture."""
    world = [e for e in island() if e["name"] not in ("Main Camera", "Spawn Point", "Object Pool", "HUD")]
    return world + [entity("Main Camera", [{"type": "Camera", "fieldOfView": fov, "nearClipPlane": 0.3,
                                            "farClipPlane": 8000}], tag="MainCamera", position=camera_pos,
                           rotation=camera_rot)]


def aircraft(template, pos, rot):
    # Held still for the picture.
    return {"name": template, "template": template, "position": pos, "rotation": rot,
            "components": [{"type": "RigidBody", "isKinematic": True}]}


PICTURES = {
    # name: (camera position, camera rotation, what is in view)
    "MissionSP00": ([-14, 604, -1412], [4, 28, 0], [aircraft("Hawk", [0, 600, -1400], [0, 15, -12]),
                                                    aircraft("TargetDrone", [40, 612, -1300], [0, 200, 8])]),
    "MissionSP01": ([-30, 606, -1430], [3, 22, 0], [aircraft("Hawk", [0, 600, -1400], [0, 15, 0]),
                                                    aircraft("Wingman", [-22, 603, -1392], [0, 15, 0]),
                                                    aircraft("EnemyFighter", [60, 640, -1180], [0, 200, -30])]),
    "MissionSP02": ([378, 104, 1412], [14, 40, 0], [aircraft("Hawk", [400, 95, 1440], [18, 40, 0])] +
                    [{"name": n, "template": t, "position": p, "rotation": [0, r, 0]} for n, t, p, r in [
                        ("Tower", "TargetTower", [520, 39.09, 1600], 0), ("Bunker", "TargetBunker", [420, 25.9, 1490], 10),
                        ("Bunker 2", "TargetBunker", [560, 24.65, 1500], -5), ("Tank", "TargetTank", [470, 27.05, 1545], 30),
                        ("Tank 2", "TargetTank", [640, 30.17, 1530], -60)]]),
    "MissionFreeFlight": ([-20, 608, -1424], [8, 20, 0], [aircraft("Hawk", [0, 600, -1400], [-6, 15, 20])]),
}


def blueprint(template, height, z):
    """Straight down on the aircraft over a grid, as a blueprint draws it."""
    grid = []
    for i in range(-12, 13):
        grid.append(entity(f"Line X{i}", [{"type": "ProceduralMesh", "shape": "box", "width": 0.12, "height": 0.05,
                                           "length": 120, "color": "#5E88C8"}, {"type": "MeshRenderer"}],
                           position=[i * 4, -3, 0]))
        grid.append(entity(f"Line Z{i}", [{"type": "ProceduralMesh", "shape": "box", "width": 120, "height": 0.05,
                                           "length": 0.12, "color": "#5E88C8"}, {"type": "MeshRenderer"}],
                           position=[0, -3, i * 4]))
    return [
        entity("Render Settings", [{"type": "RenderSettings", "ambientLight": "#C8D4E8", "fog": False}]),
        entity("Sun", [{"type": "Light", "color": "#FFFFFF", "intensity": 0.5}], rotation=[90, 0, 0]),
        entity("Paper", [{"type": "ProceduralMesh", "shape": "box", "width": 120, "height": 0.1, "length": 120,
                          "color": "#1B3F78"}, {"type": "MeshRenderer"}], position=[0, -3.2, 0]),
        entity("Flight Services", [{"type": "SimpleInputManager", "playerID": 0}, {"type": "SimpleOutputManager"},
                                   {"type": "SimplePlayerSettings"}]),
        entity("Main Camera", [{"type": "Camera", "fieldOfView": 26, "nearClipPlane": 0.3, "farClipPlane": 200}],
               tag="MainCamera", position=[0, height, z], rotation=[90, 0, 0]),
        aircraft(template, [0, 0, 0], [0, 0, 0]),
    ] + grid


def main():
    for name, (pos, rot, things) in PICTURES.items():
        write_scene("Picture" + name, f"// The set of the menu picture {name} (tools/content/menu_pictures.sh).\n",
                    picture_world(pos, rot) + things)
    for t, height, z in (("Hawk", 40, 0), ("Falcon", 58, 5), ("Bison", 90, 4)):
        write_scene(f"Picture{t}Blueprint", f"// The set of the {t}'s blueprint (tools/content/menu_pictures.sh).\n",
                    blueprint(t, height, z))
    for level, m in MISSIONS.items():
        key, threshold = m["unlock"]
        lock = f"open once \"{key}\" holds {threshold} star(s)" if key else "open from the start"
        with open(os.path.join(ASSETS, f"Mission{level}.json"), "w") as f:
            f.write(f"// Combat mission {level}, \"{m['title']}\": {lock}.\n"
                    "// Written by tools/content/make_missions.py.\n")
            f.write(json.dumps(asset(level, m), indent=1) + "\n")
        write_scene(level, f"// Combat mission {level}, \"{m['title']}\": the island, the player's Hawk and the "
                           "enemies.\n", mission_scene(level, m))
        write_scene(level + "_stagehand", f"// The script of {level}: notices, objectives recorded as stars, "
                                          "staging, the result screen and the way on.\n", stagehand(level, m))
        write_scene(level + "_story", f"// The story before {level}; its button starts the mission.\n",
                    story(level, m))


if __name__ == "__main__":
    main()
