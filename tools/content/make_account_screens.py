#!/usr/bin/env python3
"""Writes the account screens' templates: the sign-in gate (three sliding panels) and the
leaderboard panel (16 rows). Run from anywhere; the output goes to content/templates and is
committed. Edit the layout here rather than in the JSON."""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
OUT = os.path.join(ROOT, "content", "templates")

INK, PAPER, MUTED, ORANGE, PANEL, BUTTON = "#0A1424", "#F2F4F8", "#9FB3CC", "#E8A24A", "#0E1C30F4", "#1C2E48E6"


def rect(pos=(0, 0), size=(100, 100), anchor=(0.5, 1), pivot=(0.5, 1), stretch=False):
    if stretch:
        return {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": list(size),
                "anchoredPosition": list(pos)}
    return {"type": "RectTransform", "anchorMin": list(anchor), "anchorMax": list(anchor), "pivot": list(pivot),
            "anchoredPosition": list(pos), "sizeDelta": list(size)}


def text(t, size, color=PAPER, align="MiddleCenter", **extra):
    c = {"type": "Text", "text": t, "fontSize": size, "alignment": align, "color": color, "raycastTarget": False}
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


def fill(name):
    return entity(name, [rect(size=(0, 0), stretch=True)])


def label(t, size, color):
    return entity("Label", [rect(size=(0, 0), stretch=True), text(t, size, color)])


def button(name, caption, pos, size, primary=False):
    return entity(name, [rect(pos, size), {"type": "Image", "sprite": "UISprite", "imageType": "Sliced",
                                           "color": ORANGE + "E6" if primary else BUTTON},
                         {"type": "Button"}],
                  [label(caption, 40 if primary else 30, INK if primary else PAPER)])


def field(path, name, placeholder, pos, password=False):
    f = {"type": "InputField", "textComponent": f"{path}/{name}/Text", "placeholder": f"{path}/{name}/Placeholder"}
    if password:
        f["contentType"] = "Password"
    inner = lambda n, c: entity(n, [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                     "sizeDelta": [-40, 0]}, c])
    return entity(name, [rect(pos, (760, 84)),
                         {"type": "Image", "sprite": "UISprite", "imageType": "Sliced", "color": "#F2F4F81F"}, f],
                  [inner("Text", text("", 34, PAPER, "MiddleLeft", richText=False)),
                   inner("Placeholder", text(placeholder, 34, "#6F819A", "MiddleLeft"))])


def busy(y):
    """The spinner and the feedback line of a panel."""
    return [entity("Spinner", [rect((-360, y - 6), (56, 56)),
                               {"type": "Image", "sprite": "ring", "imageType": "Filled", "fillMethod": "Radial360",
                                "fillAmount": 0.75, "color": ORANGE, "raycastTarget": False},
                               {"type": "UISpinner"}]),
            entity("Feedback", [rect((0, y), (900, 70)), text("", 32)])]


def panel(name, children, active=True):
    return entity(name, [rect((0, -70), (0, -140), stretch=True)], children, active)


def sign_in_gate():
    g = "SignInGate"
    sp, np, fp = f"{g}/SignInPanel", f"{g}/NewAccountPanel", f"{g}/ForgotPasswordPanel"
    auth = {"type": "UI_Authentication",
            "signInPanel": sp, "newAccountPanel": np, "forgotPasswordPanel": fp,
            "passwordLengthPrompt": f"{np}/PasswordHint",
            "signInButton": f"{sp}/SignInButton", "newAccountButton": f"{sp}/NewAccountButton",
            "forgotPasswordButton": f"{sp}/ForgotPasswordButton", "registerButton": f"{np}/RegisterButton",
            "backToSignInButton": f"{np}/BackButton", "sendEmailButton": f"{fp}/SendEmailButton",
            "backToSignInButton2": f"{fp}/BackButton",
            "signInUsername": f"{sp}/EmailField", "signInPassword": f"{sp}/PasswordField",
            "registerUsername": f"{np}/EmailField", "registerPassword": f"{np}/PasswordField",
            "passwordResetUsername": f"{fp}/EmailField",
            "signInSpinner": f"{sp}/Spinner", "registrationSpinner": f"{np}/Spinner",
            "passwordResetSpinner": f"{fp}/Spinner",
            "signInFeedback": f"{sp}/Feedback", "registrationFeedback": f"{np}/Feedback",
            "passwordResetFeedback": f"{fp}/Feedback"}
    return entity(g, [rect(size=(1000, 860), anchor=(0.5, 0.5), pivot=(0.5, 0.5)),
                      {"type": "Image", "sprite": "UISprite", "imageType": "Sliced", "color": PANEL},
                      {"type": "Mask"}, auth], [
        entity("Title", [rect((0, -36), (900, 80)), text("PILOT ACCOUNT", 56)]),
        entity("CloseButton", [rect((-28, -34), (170, 70), anchor=(1, 1), pivot=(1, 1)),
                               {"type": "Image", "sprite": "UISprite", "imageType": "Sliced", "color": BUTTON},
                               {"type": "Button"}], [label("CLOSE", 30, PAPER)]),
        panel("SignInPanel", [
            field(sp, "EmailField", "Email address", (0, -20)),
            field(sp, "PasswordField", "Password", (0, -130), password=True),
            button("SignInButton", "SIGN IN", (0, -250), (760, 100), primary=True),
            *busy(-380),
            button("NewAccountButton", "NEW ACCOUNT", (-195, -480), (370, 80)),
            button("ForgotPasswordButton", "FORGOT PASSWORD?", (195, -480), (370, 80))]),
        panel("NewAccountPanel", [
            field(np, "EmailField", "Email address", (0, -20)),
            field(np, "PasswordField", "Password", (0, -130), password=True),
            entity("PasswordHint", [rect((0, -218), (760, 40)),
                                    text("A password needs at least 6 characters", 26, ORANGE, "MiddleLeft")]),
            button("RegisterButton", "REGISTER", (0, -270), (760, 100), primary=True),
            *busy(-400),
            button("BackButton", "BACK", (0, -490), (370, 80))], active=False),
        panel("ForgotPasswordPanel", [
            entity("Info", [rect((0, -20), (900, 50)),
                            text("We will mail you a link to choose a new password.", 30, MUTED)]),
            field(fp, "EmailField", "Email address", (0, -90)),
            button("SendEmailButton", "SEND EMAIL", (0, -210), (760, 100), primary=True),
            *busy(-340),
            button("BackButton", "BACK", (0, -450), (370, 80))], active=False)])


ROWS = 16  # the top 3, then 13 around the player


ROW_STEP, ROW_HEIGHT = 42, 40


def row_y(i):
    return -160 - ROW_STEP * i - (18 if i >= 3 else 0)


def leaderboard_panel():
    p = "LeaderboardPanel"
    rows = []
    for i in range(ROWS):
        shade = "#F2F4F812" if i % 2 == 0 else "#00000000"
        rows.append(entity(f"Row{i + 1:02d}", [rect((0, row_y(i)), (980, ROW_HEIGHT)),
                                               {"type": "Image", "color": shade, "raycastTarget": False}], [
            entity("Rank", [rect((20, 0), (140, ROW_HEIGHT), anchor=(0, 0.5), pivot=(0, 0.5)), text("", 28, ORANGE, "MiddleLeft")]),
            entity("Name", [rect((170, 0), (560, ROW_HEIGHT), anchor=(0, 0.5), pivot=(0, 0.5)), text("", 28, PAPER, "MiddleLeft")]),
            entity("Score", [rect((-20, 0), (240, ROW_HEIGHT), anchor=(1, 0.5), pivot=(1, 0.5)), text("", 28, PAPER, "MiddleRight")])]))
    rows.insert(3, entity("Gap", [rect((0, row_y(3) + 11), (980, 3)),
                                  {"type": "Image", "color": ORANGE + "80", "raycastTarget": False}]))
    col = lambda part: [f"{p}/Content/Row{i + 1:02d}/{part}" for i in range(ROWS)]
    display = {"type": "UI_LeaderboardDisplay", "leaderboardRanks": col("Rank"), "leaderboardNames": col("Name"),
               "leaderboardScores": col("Score"), "waiting": f"{p}/Waiting", "content": f"{p}/Content",
               "shareBtn": f"{p}/ShareButton", "panelToCapture": p}
    bottom = lambda name, caption, x: entity(name, [
        rect((x, 30), (400, 84), anchor=(0.5, 0), pivot=(0.5, 0)),
        {"type": "Image", "sprite": "UISprite", "imageType": "Sliced", "color": ORANGE + "E6" if name == "ShareButton" else BUTTON},
        {"type": "Button"}], [label(caption, 36, INK if name == "ShareButton" else PAPER)])
    return entity(p, [rect(size=(1100, 1000), anchor=(0.5, 0.5), pivot=(0.5, 0.5)),
                      {"type": "Image", "sprite": "UISprite", "imageType": "Sliced", "color": PANEL},
                      {"type": "PlayFabLeaderboard"}, display], [
        entity("Title", [rect((0, -30), (1000, 80)), text("LEADERBOARD", 56)]),
        entity("Header", [rect((0, -112), (980, 40))], [
            entity("Rank", [rect((20, 0), (140, 40), anchor=(0, 0.5), pivot=(0, 0.5)), text("RANK", 26, MUTED, "MiddleLeft")]),
            entity("Name", [rect((170, 0), (560, 40), anchor=(0, 0.5), pivot=(0, 0.5)), text("PILOT", 26, MUTED, "MiddleLeft")]),
            entity("Score", [rect((-20, 0), (240, 40), anchor=(1, 0.5), pivot=(1, 0.5)), text("POINTS", 26, MUTED, "MiddleRight")])]),
        entity("Waiting", [rect((0, -420), (900, 70)), text("Reading the leaderboard...", 36, MUTED)]),
        entity("Content", [rect(size=(0, 0), stretch=True)], rows, active=False),
        bottom("ShareButton", "SHARE", -220),
        bottom("CloseButton", "CLOSE", 220)])


def dump(value, indent):
    """Entities one key per line, components and short lists on one line, as the content is written."""
    pad = " " * indent
    if isinstance(value, dict) and "components" in value:
        head = ", ".join(f'{json.dumps(k)}: {json.dumps(v)}' for k, v in value.items() if k not in ("components", "children"))
        comps = (",\n" + pad + "  ").join(json.dumps(c) for c in value["components"])
        s = "{" + head + ', "components": [\n' + pad + "  " + comps + "]"
        if "children" in value:
            kids = (",\n" + pad + "  ").join(dump(c, indent + 2) for c in value["children"])
            s += ",\n" + pad + ' "children": [\n' + pad + "  " + kids + "]"
        return s + "}"
    return json.dumps(value)


def write(name, comment, root):
    path = os.path.join(OUT, name + ".json")
    with open(path, "w") as f:
        f.write(comment + "\n// Written by tools/content/make_account_screens.py; paths start at its root.\n")
        f.write(dump(root, 0) + "\n")
    print("wrote", os.path.relpath(path, ROOT))


write("SignInGate", "// The sign-in gate: the three account panels (sign in, new account, forgotten password) in\n"
      "// one box shown as a modal window. The panels slide sideways inside the box, which clips them.",
      sign_in_gate())
write("LeaderboardPanel", "// The leaderboard panel: the top 3, a line, then the 13 players around the local one; it\n"
      "// shares a picture of itself.", leaderboard_panel())
