"""The main menu's multiplayer screens, for make_main_menu.py: the multiplayer panel (deathmatch,
team battle, tips, leaderboard), the aircraft selection of two tiers, the deathmatch lobby with
its eight rows and countdown, and the connecting, connection-error and tips windows."""

C = "MenuCanvas"


def build(mm):
    rect, text, image, entity, button = mm.rect, mm.text, mm.image, mm.entity, mm.button
    PAPER, MUTED, ORANGE, PANEL, BUTTON = mm.PAPER, mm.MUTED, mm.ORANGE, mm.PANEL, mm.BUTTON
    P, W = f"{C}/Panels", f"{C}/Windows"

    def mp_panel():
        p = f"{P}/MultiplayerPanel"
        return entity("MultiplayerPanel", [
            rect((800, -190), (1060, 660)), image(PANEL),
            {"type": "UI_MultiplayerPanel", "btn_dm": f"{p}/DeathmatchButton", "btn_teamDm": f"{p}/TeamBattleButton",
             "btn_tips": f"{p}/TipsButton", "btn_leaderboard": f"{p}/LeaderboardButton",
             "btn_tipsClose": f"{W}/TipsPanel/CloseButton",
             "btn_leaderboardClose": f"{W}/LeaderboardPanel/CloseButton",
             "panel_mpAircraftSelect": f"{P}/AircraftSelection", "panel_tips": f"{W}/TipsPanel",
             "panel_leaderboard": f"{W}/LeaderboardPanel", "panelTitle": f"{C}/PanelTitle"}], [
            entity("Heading", [rect((40, -30), (1000, 60)), text("FLY AGAINST OTHER PILOTS", 44, ORANGE, "MiddleLeft")]),
            entity("Body", [rect((40, -100), (980, 120)),
                            text("Deathmatch: up to eight pilots, every one for themselves, most points wins.\n"
                                 "Team battle: two teams, two aircraft each.", 28, PAPER, "UpperLeft")]),
            button("DeathmatchButton", "DEATHMATCH", (40, -250), (470, 110), primary=True),
            button("TeamBattleButton", "TEAM BATTLE", (550, -250), (470, 110)),
            button("TipsButton", "TIPS", (40, -400), (470, 90)),
            button("LeaderboardButton", "LEADERBOARD", (550, -400), (470, 90)),
        ], active=False)

    def picture(name, pos, size=(300, 170)):
        return entity(name, [rect(pos, size), image("#FFFFFF", None, raycastTarget=False, preserveAspect=True)], [
            entity("AircraftName", [rect((0, -size[1] - 4), (size[0], 40)), text("", 28, PAPER, "MiddleCenter")])])

    def tier_button(t):
        b = button(f"Tier{t}Button", f"TIER {t}", (40 + (t - 1) * 220, -30), (200, 70), font=30)
        # The bar under the tier shown.
        b["children"].append(entity("Highlight", [rect((0, -66), (200, 6)), image(ORANGE, raycastTarget=False)],
                                    active=False))
        return b

    def selection():
        p = f"{P}/AircraftSelection"
        lists = [entity(f"Tier{t}List", [rect((0, 0), (420, 380)), {"type": "ToggleGroup"},
                                         {"type": "GridLayoutGroup", "cellSize": [420, 84], "spacing": [0, 10],
                                          "columns": 1}]) for t in (1, 2)]
        dm = entity("DeathmatchSummary", [rect((520, -120), (500, 360))], [
            entity("Heading", [rect((0, 0), (500, 40)), text("YOUR AIRCRAFT", 28, MUTED, "MiddleLeft")]),
            picture("Aircraft", (40, -60), (420, 220)),
            button("StartButton", "JOIN A MATCH", (0, -380), (500, 100), primary=True)], active=False)
        tb = entity("TeamBattleSummary", [rect((520, -120), (500, 360))], [
            entity("Heading", [rect((0, 0), (500, 40)), text("FIRST  /  SECOND", 28, MUTED, "MiddleLeft")]),
            picture("Starting", (0, -60), (240, 150)),
            picture("Respawn", (260, -60), (240, 150)),
            entity("Order", [rect((0, -300), (500, 60)), image("#1C2E48E6"),
                             {"type": "Toggle", "graphic": f"{p}/TeamBattleSummary/Order/Check"}], [
                entity("Check", [rect((14, -14), (32, 32)), image(ORANGE, raycastTarget=False)]),
                entity("Label", [rect((64, 0), (420, 60)), text("Tier 2 first", 28, PAPER, "MiddleLeft")])]),
            button("StartButton", "JOIN A BATTLE", (0, -380), (500, 100), primary=True)], active=False)
        return entity("AircraftSelection", [
            rect((800, -190), (1060, 660)), image(PANEL),
            {"type": "UI_AircraftSelection", "tier1Aircraft": "AircraftTier1", "tier2Aircraft": "AircraftTier2",
             "aircraftTogglePrefab": "MpAircraftToggle", "spawnOrderToggle": f"{p}/TeamBattleSummary/Order",
             "tier1Button": f"{p}/Tier1Button", "tier2Button": f"{p}/Tier2Button",
             "teamBattleStartBtn": f"{p}/TeamBattleSummary/StartButton",
             "deathmatchStartBtn": f"{p}/DeathmatchSummary/StartButton", "backBtn": f"{p}/BackButton",
             "tier1AircraftTogglesParent": f"{p}/Lists/Tier1List", "tier2AircraftTogglesParent": f"{p}/Lists/Tier2List",
             "panel_deathmatchAcSelected": f"{p}/DeathmatchSummary", "panel_teamBattleAcSelected": f"{p}/TeamBattleSummary",
             "scrollViewBg": f"{p}/ListShade",
             "startingAircraftImg": f"{p}/TeamBattleSummary/Starting", "respawnAircraftImg": f"{p}/TeamBattleSummary/Respawn",
             "deathmatchAircraftImg": f"{p}/DeathmatchSummary/Aircraft",
             "t1BtnHighlight": f"{p}/Tier1Button/Highlight", "t2BtnHighlight": f"{p}/Tier2Button/Highlight",
             "panel_deathmatchLobby": f"{P}/DeathmatchLobby", "mpPanel": f"{P}/MultiplayerPanel",
             "tierAcDesc": f"{p}/TierDescription", "panelTitle": f"{C}/PanelTitle"}], [
            tier_button(1), tier_button(2),
            entity("ListShade", [rect((40, -120), (440, 400)), image("#0A142480", None, raycastTarget=False)]),
            entity("Lists", [rect((50, -130), (420, 380))], lists),
            entity("TierDescription", [rect((40, -540), (460, 100)), text("", 24, MUTED, "UpperLeft")]),
            dm, tb,
            button("BackButton", "BACK", (-40, -30), (200, 70), anchor=(1, 1), font=30),
        ])

    def lobby():
        p = f"{P}/DeathmatchLobby"
        rows = []
        for i in range(8):
            r = f"{p}/Rows/Row{i}"
            rows.append(entity(f"Row{i}", [rect((0, -i * 58), (980, 52)), image("#1C2E4880", None),
                                           {"type": "LobbyPlayerEntry", "playerStatus": f"{r}/Status",
                                            "playerHighlight": f"{r}/Highlight", "playerName": f"{r}/Name",
                                            "aircraftName": f"{r}/Aircraft"}], [
                entity("Highlight", [rect(size=(0, 0), stretch=True), image("#FFFFFF", "RowPlain", raycastTarget=False)],
                       active=False),
                entity("Status", [rect((14, -12), (28, 28)), image(ORANGE, "circle", raycastTarget=False)], active=False),
                entity("Name", [rect((60, 0), (560, 52)), text("...waiting for player...", 30, PAPER, "MiddleLeft")]),
                entity("Aircraft", [rect((640, 0), (320, 52)), text("", 28, MUTED, "MiddleRight")])]))
        countdown = entity("Countdown", [rect((0, 0), (1060, 660), (0, 1)), image("#0A1424E0", None)], [
            entity("Heading", [rect((0, -200), (1060, 60)), text("MATCH STARTS IN", 40, MUTED, "MiddleCenter")]),
            entity("Seconds", [rect((0, -270), (1060, 200)), text("3", 160, ORANGE, "MiddleCenter")]),
            entity("Spinner", [rect((0, -300), (1060, 80)), text("Loading the arena...", 40, PAPER, "MiddleCenter")],
                   active=False)], active=False)
        # Opaque: it opens over the aircraft selection.
        return entity("DeathmatchLobby", [
            rect((800, -190), (1060, 660)), image("#0E1C30"),
            {"type": "DeathmatchLobby", "maxPlayers": 4, "btn_cancel": f"{p}/CancelButton",
             "countdownDisp": f"{p}/Countdown", "countdownSpinner": f"{p}/Countdown/Spinner",
             "countdownText": f"{p}/Countdown/Seconds", "countdownHeading": f"{p}/Countdown/Heading",
             "panel_connectionError": f"{W}/ConnectionError", "panel_connecting": f"{W}/Connecting",
             "btn_connectionErrorExit": f"{W}/ConnectionError/ExitButton",
             "localPlayerHighlight": "RowHighlight", "otherPlayerHighlight": "RowPlain",
             "playerEntries": [f"{p}/Rows/Row{i}" for i in range(8)]}], [
            entity("Heading", [rect((40, -24), (700, 60)), text("DEATHMATCH LOBBY", 44, ORANGE, "MiddleLeft")]),
            entity("Hint", [rect((40, -80), (980, 40)),
                            text("The match starts when four pilots are in.", 26, MUTED, "MiddleLeft")]),
            entity("Rows", [rect((40, -130), (980, 470))], rows),
            button("CancelButton", "CANCEL", (-40, -24), (220, 64), anchor=(1, 1), font=30),
            countdown], active=False)

    def windows():
        def modal(name, heading, body, closer=None):
            kids = [entity("Heading", [rect((50, -40), (800, 70)), text(heading, 48, ORANGE, "MiddleLeft")]),
                    entity("Body", [rect((50, -130), (800, 200)), text(body, 30, PAPER, "UpperLeft")])]
            if closer:
                kids.append(button(closer, "OK", (-50, 40), (240, 80), anchor=(1, 0), primary=True))
            return entity(name, [rect((0, 0), (900, 420), (0.5, 0.5)), image("#0E1C30F8")], kids, active=False)
        return [modal("Connecting", "CONNECTING", "Looking for a match of your kind..."),
                modal("ConnectionError", "CONNECTION LOST", "The connection to the match server dropped.", "ExitButton"),
                modal("TipsPanel", "TIPS",
                      "Keep your speed up: a slow aircraft is an easy target.\n"
                      "Seeking rockets follow the radar's target: get it in front of you.\n"
                      "Shot down? You are back in the air in four seconds.", "CloseButton")]

    def toggle():
        r = "MpAircraftToggle"
        return entity(r, [rect((0, 0), (420, 84)), image(BUTTON), {"type": "Toggle", "graphic": f"{r}/Check"},
                          {"type": "AircraftToggleData", "aircraftName": f"{r}/Label", "thumbnail": f"{r}/Thumb"}], [
            entity("Label", [rect((200, 0), (210, 84)), text("", 32, PAPER, "MiddleLeft")]),
            entity("Thumb", [rect((44, -6), (140, 72)), image("#FFFFFF", None, raycastTarget=False, preserveAspect=True)]),
            entity("Check", [rect((8, -28), (28, 28)), image(ORANGE, raycastTarget=False)])])

    return mp_panel(), [selection(), lobby()], windows(), toggle()
