#!/usr/bin/env python3
"""Writes the main menu scene (content/scenes/MainMenu.json) and the templates its lists grow
from (a mission button, a briefing objective line, an aircraft toggle). Run from anywhere; the
output is committed. Edit the layout here rather than in the JSON. Reference canvas 1920x1080."""
import json
import os

import menu_multiplayer

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCENES = os.path.join(ROOT, "content", "scenes")
TEMPLATES = os.path.join(ROOT, "content", "templates")

INK, PAPER, MUTED, ORANGE, PANEL, BUTTON = "#0A1424", "#F2F4F8", "#9FB3CC", "#E8A24A", "#0E1C30F0", "#1C2E48E6"
C = "MenuCanvas"


def rect(pos=(0, 0), size=(100, 100), anchor=(0, 1), pivot=None, stretch=False):
    if stretch:
        return {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": list(size),
                "anchoredPosition": list(pos)}
    return {"type": "RectTransform", "anchorMin": list(anchor), "anchorMax": list(anchor),
            "pivot": list(pivot if pivot else anchor), "anchoredPosition": list(pos), "sizeDelta": list(size)}


def text(t, size, color=PAPER, align="MiddleCenter", **extra):
    c = {"type": "Text", "text": t, "fontSize": size, "alignment": align, "color": color, "raycastTarget": False}
    c.update(extra)
    return c


def image(color, sprite="UISprite", **extra):
    c = {"type": "Image", "color": color}
    if sprite:
        c.update({"sprite": sprite, "imageType": "Sliced"} if sprite == "UISprite" else {"sprite": sprite})
    c.update(extra)
    return c


def entity(name, components, children=None, active=True):
    e = {"name": name}
    if not active:
        e["active"] = False
    e["components"] = components
    if children:
        e["children"] = children
    return e


def label(t, size, color, align="MiddleCenter"):
    return entity("Label", [rect(size=(0, 0), stretch=True), text(t, size, color, align)])


def button(name, caption, pos, size, primary=False, anchor=(0, 1), font=None, on_click=None):
    b = {"type": "Button"}
    if on_click:
        b["onClick"] = on_click
    return entity(name, [rect(pos, size, anchor), image(ORANGE + "E6" if primary else BUTTON), b],
                  [label(caption, font or (40 if primary else 36), INK if primary else PAPER)])


def menu_call(op):
    return [{"target": C, "type": "UI_MainMenu", "op": op}]


# ---------------------------------------------------------------- templates

def stars_row(root, name, overlay):
    """Three stars; the lit row carries the stars component that picks each star's look."""
    stars = [entity(f"Star{i + 1}", [rect((i * 50, 0), (44, 44), (0, 0.5)),
                                      image("#FFFFFF", "StarNone", raycastTarget=False)]) for i in range(3)]
    comps = [rect((-20, 22), (150, 44), (1, 0))]
    if overlay:
        comps.append({"type": "ObjectiveStarsUpdate", "overrideCurrentMission": True,
                      "ProgressNone": "StarNone", "ProgressEasy": "StarEasy", "ProgressMedium": "StarMedium",
                      "ProgressHard": "StarHard",
                      "objective1Star": f"{root}/{name}/Star1", "objective2Star": f"{root}/{name}/Star2",
                      "objective3Star": f"{root}/{name}/Star3"})
    return entity(name, comps, stars)


def mission_button():
    r = "MissionButton"
    return entity(r, [
        rect((0, 0), (540, 210)), image(BUTTON), {"type": "Button"},
        {"type": "UI_MissionButton", "missionTitle": f"{r}/Title", "missionDescription": f"{r}/Blurb",
         "missionPic": f"{r}/Picture", "lockPic": f"{r}/Lock", "starsOff": f"{r}/StarsOff",
         "starsOn": f"{r}/StarsOn"}], [
        entity("Picture", [rect((14, -14), (240, 182)), image("#FFFFFF", None, raycastTarget=False,
                                                             preserveAspect=True)]),
        entity("Title", [rect((270, -16), (256, 50)), text("", 28, PAPER, "UpperLeft")]),
        entity("Blurb", [rect((270, -62), (256, 80)), text("", 20, MUTED, "UpperLeft")]),
        stars_row(r, "StarsOff", False),
        stars_row(r, "StarsOn", True),
        # Over everything while the mission is locked.
        entity("Lock", [rect(size=(0, 0), stretch=True), image("#FFFFFF", "Lock", raycastTarget=False)]),
    ])


def objective_line():
    r = "BriefingObjective"
    return entity(r, [rect((0, 0), (860, 56)), {"type": "UI_BriefingObjectiveElement",
                                                 "objectiveDescription": f"{r}/Text"}], [
        entity("Bullet", [rect((8, -16), (24, 24)), image(ORANGE, "circle", raycastTarget=False)]),
        entity("Text", [rect((48, 0), (800, 56)), text("", 30, PAPER, "MiddleLeft")]),
    ])


def aircraft_toggle():
    r = "AircraftToggle"
    # The label comes first: the free-flight panel names the aircraft in the first child's text.
    return entity(r, [rect((0, 0), (380, 84)), image(BUTTON),
                      {"type": "Toggle", "graphic": f"{r}/Check"}], [
        entity("Label", [rect((80, 0), (290, 84)), text("", 36, PAPER, "MiddleLeft")]),
        entity("Box", [rect((18, -20), (44, 44)), image("#F2F4F833", raycastTarget=False)]),
        entity("Check", [rect((26, -28), (28, 28)), image(ORANGE, raycastTarget=False)]),
    ])


# ---------------------------------------------------------------- the scene

def world():
    return [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, 60, -260], "rotation": [4, 18, 0],
         "components": [{"type": "Camera", "fieldOfView": 55, "nearClipPlane": 0.5, "farClipPlane": 8000},
                        {"type": "AudioListener"}]},
        {"name": "Sun", "rotation": [28, 60, 0], "components": [{"type": "Light", "color": "#FFE6C8", "intensity": 1.15}]},
        {"name": "Render Settings", "components": [
            {"type": "RenderSettings", "ambientLight": "#5A6478", "fog": True, "fogColor": "#C8B4A0",
             "fogStartDistance": 600, "fogEndDistance": 5200,
             "skyTopColor": "#1E3C78", "skyHorizonColor": "#E8B488", "skyGroundColor": "#4A4E52"}]},
        {"name": "Sky", "components": [
            {"type": "SkyDome", "radius": 6000, "topColor": "#1C3A78", "horizonColor": "#EAB68A", "bottomColor": "#C8B4A0"},
            {"type": "MeshRenderer"}]},
        {"name": "Terrain", "position": [300, 0, 1600], "components": [
            {"type": "Terrain", "seed": 11, "size": 3200, "resolution": 97, "maxHeight": 420, "minHeight": -80,
             "featureSize": 1000, "islandFalloff": 0.55, "hiddenDepth": 20}, {"type": "MeshRenderer"}]},
        {"name": "Sea", "components": [
            {"type": "Sea", "size": 40000, "cells": 8, "color": "#1A4A74D8", "bedColor": "#8C805C", "followCamera": True},
            {"type": "MeshRenderer"}]},
        {"name": "GameData", "components": [
            {"type": "GameData", "TrainingMissionsData": ["MissionFirstFlight", "MissionClimbAndTurn"],
             "SingleplayerMissionsData": ["MissionSP00", "MissionSP01", "MissionSP02"]}]},
        # Creates the stored progress keys ("SP00" ... "SP10") the mission buttons read.
        {"name": "Progress", "components": [{"type": "MissionObjectiveProgress"}]},
    ]


def centre_panel():
    entries = [("CombatButton", "COMBAT MISSIONS", True), ("TrainingButton", "TRAINING MISSIONS", False),
               ("FreeFlightButton", "FREE FLIGHT", False), ("MultiplayerButton", "MULTIPLAYER", False),
               ("AvatarButton", "PILOT AVATAR", False), ("SettingsButton", "SETTINGS", False),
               ("QuitButton", "QUIT", False)]
    # Seven rows that fit between the title and the bottom on short screens too.
    kids = [button(n, cap, (0, -i * 72), (520, 64), primary=p, font=32) for i, (n, cap, p) in enumerate(entries)]
    # The bug-report button draws at the top of the screen, where the other panels put their
    # titles: it lives with the main panel and shows only with it.
    kids.append(entity("BugReporter", [{"type": "BugReporter", "reportingURL": "https://veltrane.example/report-bug"}]))
    p = f"{C}/Panels/CenterPanel"
    menu = {"type": "UI_MainMenu",
            "btn_Singleplayer": f"{p}/CombatButton", "btn_Training": f"{p}/TrainingButton",
            "btn_FreeFlight": f"{p}/FreeFlightButton", "btn_Multiplayer": f"{p}/MultiplayerButton",
            "btn_Avatar": f"{p}/AvatarButton", "btn_Settings": f"{p}/SettingsButton", "btn_Quit": f"{p}/QuitButton",
            "btn_Profile": f"{C}/AccountButtons/ProfileButton",
            "btn_Leaderboard": f"{C}/AccountButtons/LeaderboardButton",
            "btn_ProfileBack": f"{C}/Panels/ProfilePanel/BackButton",
            "btn_Credits": f"{C}/MoreButtons/CreditsButton", "btn_carrerNav": f"{C}/MoreButtons/CareerButton",
            "btn_arPanel": f"{C}/MoreButtons/ArButton", "btn_aboutKorvan": f"{C}/MoreButtons/WebButton",
            "btn_arStart": f"{C}/Panels/ArPanel/StartButton", "btn_arDownload": f"{C}/Panels/ArPanel/DownloadButton",
            "btn_Back": f"{C}/BackButton",
            "btn_freeFlightCancel": f"{C}/Windows/FreeFlightPanel/CancelButton",
            "panel_CenterPanelDefault": p, "panel_Profile": f"{C}/Panels/ProfilePanel",
            "panel_MissionSelection": f"{C}/Panels/MissionSelection",
            "panel_Multiplayer": f"{C}/Panels/MultiplayerPanel", "panel_Settings": f"{C}/Panels/SettingsPanel",
            "panel_Credits": f"{C}/Panels/CreditsPanel", "panel_CareerNav": f"{C}/Panels/CareerNavPanel",
            "panel_ar": f"{C}/Panels/ArPanel", "panel_FreeFlight": f"{C}/Windows/FreeFlightPanel",
            "panel_leaderboard": f"{C}/Windows/LeaderboardPanel",
            "btn_leaderboardClose": f"{C}/Windows/LeaderboardPanel/CloseButton",
            "panelTitle": f"{C}/PanelTitle",
            "signInGate": f"{C}/Windows/SignInGate", "signInCancelButton": f"{C}/Windows/SignInGate/CloseButton",
            "aboutKorvanLink": "https://veltrane.example/",
            "arAppDownloadLink": "https://veltrane.example/augmented-reality"}
    return entity("CenterPanel", [rect((90, -150), (520, 496), (0, 0.5))], kids), menu


def profile_panel():
    p = f"{C}/Panels/ProfilePanel/NameField"
    return entity("ProfilePanel", [rect((90, -150), (520, 496), (0, 0.5))], [
        entity("Heading", [rect((0, 0), (520, 50)), text("PILOT NAME", 36, MUTED, "MiddleLeft")]),
        entity("NameField", [rect((0, -60), (520, 90)), image("#F2F4F81F"),
                             {"type": "InputField", "characterLimit": 25, "textComponent": f"{p}/Text",
                              "placeholder": f"{p}/Placeholder",
                              "onEndEdit": [{"target": p, "type": "SaveUserName", "op": "SaveUsername",
                                             "noArgs": True}]},
                             {"type": "SaveUserName"}], [
            entity("Text", [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-40, 0]},
                            text("", 42, PAPER, "MiddleLeft", richText=False)]),
            entity("Placeholder", [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                    "sizeDelta": [-40, 0]}, text("Your pilot name", 42, "#6F819A", "MiddleLeft")])]),
        entity("Hint", [rect((0, -160), (520, 60)), text("Leaderboards show this name once you sign in.", 26, MUTED,
                                                         "UpperLeft")]),
        button("SignInButton", "SIGN IN", (0, -230), (520, 90), primary=True, on_click=menu_call("ShowSignInGate")),
        button("BackButton", "BACK", (0, -340), (520, 90)),
    ], active=False)


def info_panel(name, heading, body, extra=None):
    """A panel on the right: a heading and a few lines (for screens whose content comes later)."""
    kids = [entity("Heading", [rect((40, -30), (1000, 60)), text(heading, 44, ORANGE, "MiddleLeft")]),
            entity("Body", [rect((40, -110), (1000, 420)), text(body, 32, PAPER, "UpperLeft", lineSpacing=1.15)])]
    return entity(name, [rect((800, -190), (1060, 660)), image(PANEL)], kids + (extra or []), active=False)


def mission_selection():
    p = f"{C}/Panels/MissionSelection/List"
    card = entity("FreeFlightCard", [rect((0, 0), (540, 210)), image(BUTTON),
                                      {"type": "Button", "onClick": menu_call("OnFreeFlightButtonClicked")}], [
        entity("Picture", [rect((14, -14), (240, 182)), image("#FFFFFF", "MissionFreeFlight", raycastTarget=False,
                                                             preserveAspect=True)]),
        entity("Title", [rect((270, -16), (256, 50)), text("FREE FLIGHT", 28, PAPER, "UpperLeft")]),
        entity("Blurb", [rect((270, -66), (256, 120)), text("The island and its sky, with no orders: pick an "
                                                            "aircraft and fly.", 22, MUTED, "UpperLeft")]),
    ], active=False)
    lst = entity("List", [rect((0, 0), (1110, 700)),
                          {"type": "GridLayoutGroup", "cellSize": [540, 210], "spacing": [30, 30], "columns": 2},
                          {"type": "UI_MissionsPanel", "freeFlightCard": f"{p}/FreeFlightCard",
                           "missionButtonPrefab": "MissionButton"}], [card])
    return entity("MissionSelection", [rect((790, -200), (1110, 700))], [lst], active=False)


def ar_panel():
    extra = [button("StartButton", "START", (40, -540), (320, 84), primary=True),
             button("DownloadButton", "GET THE APP", (390, -540), (360, 84))]
    return info_panel("ArPanel", "YOUR AIRCRAFT ON YOUR DESK",
                      "Point the camera of your phone at a table and park a fighter on it.\n\n"
                      "The augmented-reality view needs the companion app and a device camera; START opens it, "
                      "GET THE APP opens its download page.", extra)


def briefing_panel():
    r = f"{C}/Windows/BriefingPanel"
    return entity("BriefingPanel", [
        rect((0, 0), (1500, 860), (0.5, 0.5)), image("#0E1C30F8"),
        {"type": "UI_BriefingPanel", "missionStartButton": f"{r}/StartButton",
         "briefingCloseButton": f"{r}/CloseButton", "briefingTitle": f"{r}/Title",
         "briefingDescription": f"{r}/Description", "objectivesHolder": f"{r}/Objectives",
         "objectiveElementPrefab": "BriefingObjective", "missionAircraftBluePrint": f"{r}/Blueprint"}], [
        entity("Title", [rect((60, -40), (1000, 80)), text("", 60, PAPER, "MiddleLeft")]),
        entity("Description", [rect((60, -140), (880, 300)), text("", 30, MUTED, "UpperLeft", lineSpacing=1.15)]),
        entity("ObjectivesHeading", [rect((60, -440), (880, 50)), text("OBJECTIVES", 32, ORANGE, "MiddleLeft")]),
        entity("Objectives", [rect((60, -500), (880, 200)),
                              {"type": "GridLayoutGroup", "cellSize": [880, 60], "spacing": [0, 6], "columns": 1}]),
        entity("Blueprint", [rect((-60, -120), (460, 460), (1, 1)),
                             image("#FFFFFF", None, raycastTarget=False, preserveAspect=True)]),
        button("CloseButton", "BACK", (60, 60), (320, 90), anchor=(0, 0)),
        button("StartButton", "START MISSION", (-60, 60), (460, 90), primary=True, anchor=(1, 0)),
    ], active=False)


def free_flight_panel():
    r = f"{C}/Windows/FreeFlightPanel"
    return entity("FreeFlightPanel", [
        rect((0, 0), (1300, 760), (0.5, 0.5)), image("#0E1C30F8"),
        # The group comes first: it switches one aircraft on before the panel reads which.
        {"type": "ToggleGroup"},
        {"type": "UI_FreeFlightPanel", "selectableAircraft": "AircraftListFreeFlight",
         "closeButton": f"{r}/CancelButton", "startButton": f"{r}/StartButton", "toggleListParent": f"{r}/Aircraft",
         "aircraftToggleGroup": r, "blueprintImage": f"{r}/Blueprint", "aircraftTogglePrefab": "AircraftToggle"}], [
        entity("Title", [rect((60, -40), (800, 80)), text("FREE FLIGHT", 56, PAPER, "MiddleLeft")]),
        entity("Hint", [rect((60, -120), (800, 50)), text("Choose your aircraft", 30, MUTED, "MiddleLeft")]),
        entity("Aircraft", [rect((60, -200), (380, 300)),
                            {"type": "GridLayoutGroup", "cellSize": [380, 84], "spacing": [0, 16], "columns": 1}]),
        entity("Blueprint", [rect((-60, -60), (700, 520), (1, 1)),
                             image("#FFFFFF", None, raycastTarget=False, preserveAspect=True)]),
        button("CancelButton", "CANCEL", (60, 50), (320, 90), anchor=(0, 0)),
        button("StartButton", "TAKE OFF", (-60, 50), (420, 90), primary=True, anchor=(1, 0)),
    ], active=False)


def canvas():
    centre, menu = centre_panel()
    mp, mp_screens, mp_windows, _ = menu_multiplayer.build(__import__(__name__))
    panels = entity("Panels", [rect(size=(0, 0), stretch=True)], [
        centre, profile_panel(), mission_selection(), mp] + mp_screens + [
        info_panel("SettingsPanel", "SETTINGS",
                   "Controls, sound and difficulty settings open here with a coming update of the game."),
        info_panel("CreditsPanel", "VELTRANE",
                   "Design, code, flight models, missions and art: the Veltrane team.\n\n"
                   "Built with SDL2, OpenGL, Bullet Physics, OpenAL, ENet and Dear ImGui.\n"
                   "Text set in DejaVu Sans."),
        info_panel("CareerNavPanel", "FLY FOR A LIVING",
                   "Pilots, air traffic controllers, engineers and mechanics keep aircraft in the sky.\n\n"
                   "Ask at your school or a local flying club about trial lessons, cadet programmes and the "
                   "apprenticeships of airlines and maintenance companies."),
        ar_panel()])
    more = entity("MoreButtons", [rect((-60, 180), (1180, 72), (1, 0))], [
        button("CreditsButton", "CREDITS", (-920, 0), (260, 72), anchor=(1, 0), font=28),
        button("CareerButton", "CAREER NAVIGATOR", (-560, 0), (340, 72), anchor=(1, 0), font=28),
        button("ArButton", "AR VIEW", (-280, 0), (260, 72), anchor=(1, 0), font=28),
        button("WebButton", "OUR WEB SITE", (0, 0), (260, 72), anchor=(1, 0), font=28)])
    account = entity("AccountButtons", [rect((-60, 60), (760, 100), (1, 0))], [
        button("LeaderboardButton", "LEADERBOARD", (0, 0), (370, 100), anchor=(1, 0), font=40),
        button("ProfileButton", "PROFILE", (-390, 0), (370, 100), anchor=(1, 0), font=40)])
    windows = entity("Windows", [rect(size=(0, 0), stretch=True)], [
        briefing_panel(), free_flight_panel()] + mp_windows + [
        {"name": "SignInGate", "template": "SignInGate", "active": False},
        {"name": "LeaderboardPanel", "template": "LeaderboardPanel", "active": False}])
    # The menu sits on the canvas, which stays active whichever panel shows (Escape is heard).
    return entity(C, [{"type": "Canvas", "sortingOrder": 0},
                      {"type": "CanvasScaler", "referenceResolution": [1920, 1080], "matchWidthOrHeight": 0.5},
                      menu], [
        entity("SideShade", [rect((0, 0), (760, 0), (0, 0.5)) | {"anchorMin": [0, 0], "anchorMax": [0, 1]},
                             image("#0A1424C8", None, raycastTarget=False)]),
        entity("Title", [rect((90, -90), (900, 140)), text("VELTRANE", 120, PAPER, "UpperLeft")]),
        entity("Tagline", [rect((96, -230), (900, 50)),
                           text("<color=#E8A24A>COMBAT</color> FLIGHT", 36, MUTED, "UpperLeft")]),
        entity("PanelTitle", [rect((800, -80), (1060, 80)), text("", 56, PAPER, "MiddleLeft")]),
        panels, more, account,
        button("BackButton", "BACK", (-60, -70), (240, 80), anchor=(1, 1)) | {"active": False},
        windows])


def write(path, header, obj, scene=False):
    with open(path, "w") as f:
        f.write(header)
        if scene:
            f.write('{\n  "entities": [\n')
            f.write(",\n".join("    " + json.dumps(e) for e in obj))
            f.write("\n  ]\n}\n")
        else:
            f.write(json.dumps(obj, indent=1) + "\n")


def main():
    write(os.path.join(TEMPLATES, "MissionButton.json"),
          "// A mission of the main menu's list: picture, title, blurb, stars for combat and the lock.\n"
          "// Written by tools/content/make_main_menu.py; paths start at its root.\n", mission_button())
    write(os.path.join(TEMPLATES, "BriefingObjective.json"),
          "// One objective line of the briefing. Written by tools/content/make_main_menu.py.\n", objective_line())
    write(os.path.join(TEMPLATES, "AircraftToggle.json"),
          "// One aircraft of the free-flight panel. Written by tools/content/make_main_menu.py.\n", aircraft_toggle())
    write(os.path.join(TEMPLATES, "MpAircraftToggle.json"),
          "// One aircraft of the multiplayer selection. Written by tools/content/make_main_menu.py.\n",
          menu_multiplayer.build(__import__(__name__))[3])
    write(os.path.join(SCENES, "MainMenu.json"),
          "// The main menu, loaded additively over \"Core\" at start-up and on its own afterwards: combat\n"
          "// and training missions with their briefings, free flight with its aircraft, multiplayer,\n"
          "// the pilot avatar, settings, the profile (the pilot's name and the sign-in gate), the\n"
          "// leaderboard, credits, the career navigator, the augmented-reality view and the web site.\n"
          "// Written by tools/content/make_main_menu.py: edit the layout there.\n",
          world() + [canvas()], scene=True)


if __name__ == "__main__":
    main()
