# The real program as a screen reader meets it, over AT-SPI: in each state of the screen the
# status message reaches an event a screen reader speaks (focus, or a name change of the focused
# object) within 2 s of the program's record line; nothing focusable is nameless or invisible;
# the progress indicator is a busy progress bar; the link is a link; the identifier says what
# it is; every text has a contrast of at least 4.5:1 against its background, measured on a
# screenshot; Alt+R works from the start and its dialog's OK is spoken when it takes the focus.
#
# Runs inside a session bus and a display with a window manager (screen_reader_check.sh).
#
# usage: screen_reader_check.py PROGRAM DEMO_STORE PORT WORK_DIR
import datetime
import json
import os
import socket
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

program, store, port, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
DEADLINE_S = 20.0
SPOKEN_WITHIN_S = 2.0
MIN_CONTRAST = 4.5

DAY_MS = 24 * 60 * 60 * 1000
now_ms = int(time.time() * 1000)


def date_text(ms):
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%d/%m/%Y")


registration_first = now_ms - 10 * DAY_MS
active_until = now_ms + 200 * DAY_MS
# identifier -> (store record, the message the screen shows for it)
STATES = {
    "a11y-registration": (
        {"firstActivation": registration_first, "active": False, "expired": False},
        "REGISTRA IL TUO PRODOTTO PER ATTIVARE LA GARANZIA CON FORMULA PICKUP & RETURN ENTRO IL "
        + date_text(registration_first + 30 * DAY_MS)),
    "a11y-active": (
        {"firstActivation": now_ms - 40 * DAY_MS, "active": True, "expired": False,
         "brand": "Acme", "serial": "X1", "expiration": active_until},
        "Pickup & Return attiva su Acme X1 fino al " + date_text(active_until)),
    "a11y-window-over": (
        {"firstActivation": now_ms - 40 * DAY_MS, "active": False, "expired": True},
        "Il tempo per attivare la garanzia Moltiva è terminato"),
}

failures = []
contrast_rows = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


# --- waiting on the main loop --------------------------------------------------------------------
context = GLib.MainContext.default()
# Wakes the loop regularly, so a condition that changes without an event is seen.
GLib.timeout_add(50, lambda: True)


def wait_until(condition, deadline_s=DEADLINE_S, until=None):
    end = until if until is not None else time.monotonic() + deadline_s
    while not condition():
        if time.monotonic() > end:
            return False
        context.iteration(True)
    return True


# --- what a screen reader hears ------------------------------------------------------------------
spoken = []  # (monotonic time, pid, event type, text)


def attribute(read, default=""):
    try:
        return read()
    except Exception:  # the object may be gone by the time it is asked
        return default


def on_event(event):
    source = event.source
    pid = attribute(source.get_process_id, -1)
    kind = event.type
    if kind.startswith("object:state-changed:focused") and not event.detail1:
        return
    if kind.startswith("object:property-change:accessible-name"):
        if not attribute(lambda: source.getState().contains(pyatspi.STATE_FOCUSED), False):
            return
    text = attribute(lambda: source.name)
    if kind.startswith("object:announcement"):
        text = str(event.any_data)
    spoken.append((time.monotonic(), pid, kind, text))


pyatspi.Registry.registerEventListener(
    on_event, "focus:", "object:state-changed:focused", "object:property-change:accessible-name",
    "object:announcement")


# --- the program ---------------------------------------------------------------------------------
class Program:
    def __init__(self, identifier):
        prefs_dir = os.path.join(work, "data", "vorudazo-moltiva")
        os.makedirs(prefs_dir, mode=0o700, exist_ok=True)
        with open(os.path.join(prefs_dir, "preferences.json"), "w") as prefs:
            json.dump({"moltiva.mac": identifier}, prefs)
        self.lines = []  # (monotonic time, line)
        self._partial = b""
        self._log = open(os.path.join(work, identifier + ".log"), "w")
        self.process = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=self._log)
        GLib.io_add_watch(self.process.stdout.fileno(), GLib.IO_IN | GLib.IO_HUP, self._read)

    def _read(self, fd, _condition):
        chunk = os.read(fd, 65536)
        if not chunk:
            return False
        self._partial += chunk
        *complete, self._partial = self._partial.split(b"\n")
        now = time.monotonic()
        self.lines += [(now, line.decode("utf-8", "replace")) for line in complete]
        return True

    def line_time(self, prefix):
        return next((t for t, line in self.lines if line.startswith(prefix)), None)

    def app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and attribute(app.get_process_id, -1) == self.process.pid:
                return app
        return None

    def objects(self, root=None):
        found = []

        def walk(node):
            found.append(node)
            for child in node:
                if child is not None:
                    walk(child)

        root = root if root is not None else self.app()
        if root is not None:
            attribute(lambda: walk(root), None)
        return found

    def find(self, predicate):
        return next((o for o in self.objects() if attribute(lambda: predicate(o), False)), None)

    def spoken_text(self, text, since=0.0):
        return next((t for t, pid, _kind, said in spoken
                     if pid == self.process.pid and t >= since and text in said), None)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self._log.close()
        # In the sanitizer builds a report fails the test even when the checks passed.
        with open(self._log.name, errors="replace") as log:
            if any(mark in log.read() for mark in ("runtime error:", "ERROR: AddressSanitizer")):
                fail(f"sanitizer report in {os.path.basename(self._log.name)}")


def role(obj):
    return attribute(obj.getRoleName)


def states(obj):
    return attribute(lambda: obj.getState(), None)


def has_state(obj, state):
    s = states(obj)
    return s is not None and s.contains(state)


def window_active(prog):
    return prog.find(lambda o: role(o) == "frame" and has_state(o, pyatspi.STATE_ACTIVE)) is not None


def press_alt_r():
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+r"], check=True)


# --- checks on the tree --------------------------------------------------------------------------
def check_focusable(prog, where):
    for obj in prog.objects():
        if not has_state(obj, pyatspi.STATE_FOCUSABLE):
            continue
        name = attribute(lambda: obj.name)
        extents = attribute(lambda: obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS), None)
        if not name.strip():
            fail(f"{where}: a focusable {role(obj)} has no name")
        if not has_state(obj, pyatspi.STATE_SHOWING) or extents is None or \
                extents.width <= 0 or extents.height <= 0:
            fail(f"{where}: the focusable {role(obj)} '{name}' shows nothing")


def print_tree(prog, where):
    print(f"--- accessible tree: {where}")
    app = prog.app()

    def walk(node, depth):
        names = [pyatspi.stateToString(s) for s in attribute(lambda: node.getState().getStates(), [])
                 if s in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_BUSY,
                          pyatspi.STATE_ACTIVE)]
        description = attribute(lambda: node.description)
        print("  " * depth + f"[{role(node)}] '{attribute(lambda: node.name)}'"
              + (f" ({description})" if description else "")
              + (" {" + ", ".join(names) + "}" if names else ""))
        for child in node:
            if child is not None:
                walk(child, depth + 1)

    if app is not None:
        attribute(lambda: walk(app, 0), None)


# --- contrast on a screenshot --------------------------------------------------------------------
def screenshot():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    # P6 <width> <height> <max> then RGB bytes
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError(f"unexpected screenshot format {fields}")
    width = int(fields[1])
    return width, data[at + 1:]


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def text_and_background(shot, box):
    """Background: the commonest colour of the box (inside any border); text: the colour of at
    least a few pixels that stands out most from it. None while the box holds one colour."""
    width, pixels = shot
    inset = 4
    counts = {}
    for y in range(box.y + inset, box.y + box.height - inset):
        row = (y * width) * 3
        for x in range(box.x + inset, box.x + box.width - inset):
            at = row + x * 3
            rgb = pixels[at:at + 3]
            counts[rgb] = counts.get(rgb, 0) + 1
    if not counts:
        return None
    total = sum(counts.values())
    background = max(counts, key=counts.get)
    candidates = [c for c, n in counts.items() if n >= max(3, total // 500) and c != background]
    if not candidates:
        return None
    return max(candidates, key=lambda c: contrast(c, background)), background


def check_contrast(prog, root, where):
    """Every text of the tree under `root` against its background, once all are drawn."""
    texts = [(o, attribute(lambda: o.name), o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
             for o in prog.objects(root)
             if role(o) in ("label", "push button", "link") and attribute(lambda: o.name).strip()
             and has_state(o, pyatspi.STATE_SHOWING)]
    shot = None

    def all_drawn():
        nonlocal shot
        shot = screenshot()
        return all(text_and_background(shot, box) is not None for _o, _n, box in texts)

    wait_until(all_drawn, deadline_s=5.0)
    for obj, name, box in texts:
        found = text_and_background(shot, box)
        if found is None:
            fail(f"{where}: no text to be seen in the box of '{name}'")
            continue
        text, background = found
        ratio = contrast(text, background)
        contrast_rows.append((where, role(obj), name, "#%02X%02X%02X" % tuple(text),
                              "#%02X%02X%02X" % tuple(background), ratio))
        if ratio < MIN_CONTRAST:
            fail(f"{where}: '{name}' has contrast {ratio:.2f}:1, under {MIN_CONTRAST}:1")


# ==================================================================================================
def waiting_state():
    """A store that never answers: the progress indicator stays, and Alt+R works at once."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", port))
    holder.listen(8)
    prog = Program("a11y-waiting")
    try:
        indicator = None

        def found_indicator():
            nonlocal indicator
            indicator = prog.find(lambda o: role(o) == "progress bar")
            return indicator is not None

        if not wait_until(found_indicator):
            fail("waiting: no progress bar in the tree")
            return
        if not has_state(indicator, pyatspi.STATE_BUSY):
            fail("waiting: the progress bar is not busy")
        if indicator.name != "Verifica della garanzia in corso":
            fail(f"waiting: the progress bar is named '{indicator.name}'")
        check_focusable(prog, "waiting")
        print_tree(prog, "waiting")
        if not wait_until(lambda: window_active(prog)):
            fail("waiting: the window never became active")
        press_alt_r()
        if not wait_until(lambda: prog.line_time("PRESSED") is not None):
            fail("waiting: Alt+R right after the start did nothing")
    finally:
        prog.stop()
        holder.close()


def message_state(identifier, message, reset_afterwards):
    prog = Program(identifier)
    try:
        if not wait_until(lambda: prog.line_time("ActivationData{") is not None):
            fail(f"{identifier}: no record line")
            return
        recorded = prog.line_time("ActivationData{")
        wait_until(lambda: prog.spoken_text(message) is not None,
                   until=recorded + SPOKEN_WITHIN_S)
        said = prog.spoken_text(message)
        if said is None:
            heard = [(k, s) for _t, pid, k, s in spoken if pid == prog.process.pid]
            fail(f"{identifier}: the message was not spoken within {SPOKEN_WITHIN_S} s of the "
                 f"record line; events: {heard}")
        else:
            print(f"{identifier}: spoken {said - recorded:+.3f} s from the record line")

        if not wait_until(lambda: prog.find(lambda o: o.name == identifier) is not None):
            fail(f"{identifier}: the identifier is not shown")
        footer = prog.find(lambda o: o.name == identifier)
        if footer is not None and not attribute(lambda: footer.description).strip():
            fail(f"{identifier}: the identifier has no description")
        if identifier == "a11y-registration":
            link = prog.find(lambda o: o.name == "Privacy Policy")
            if link is None or role(link) != "link":
                fail(f"{identifier}: Privacy Policy is a {role(link) if link else 'missing'}")
        check_focusable(prog, identifier)
        print_tree(prog, identifier)
        check_contrast(prog, None, identifier)

        if reset_afterwards:
            wait_until(lambda: window_active(prog))
            pressed_at = time.monotonic()
            press_alt_r()
            if not wait_until(lambda: prog.spoken_text("OK", since=pressed_at) is not None):
                fail(f"{identifier}: the reset dialog's OK was not spoken")
                return
            dialog = prog.find(lambda o: role(o) == "dialog")
            if dialog is None:
                fail(f"{identifier}: no dialog in the tree after Alt+R")
                return
            check_focusable(prog, "reset dialog")
            print_tree(prog, "reset dialog")
            check_contrast(prog, dialog, "reset dialog")
    finally:
        prog.stop()


def main():
    os.environ.update({
        "HOME": os.path.join(work, "home"), "XDG_DATA_HOME": os.path.join(work, "data"),
        "TZ": "UTC", "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1"})
    os.environ.pop("NO_AT_BRIDGE", None)
    os.makedirs(os.environ["HOME"], exist_ok=True)

    started = time.monotonic()
    waiting_state()

    records = os.path.join(work, "records.json")
    with open(records, "w") as out:
        json.dump({ident: record for ident, (record, _message) in STATES.items()}, out)
    store_log = open(os.path.join(work, "store.log"), "w+")
    demo = subprocess.Popen([store, "--records", records, "--port", str(port)],
                            stdout=store_log, stderr=subprocess.STDOUT)
    try:
        def store_ready():
            store_log.seek(0)
            return "listening on" in store_log.read() or demo.poll() is not None

        if not wait_until(store_ready) or demo.poll() is not None:
            fail("the demo store did not start")
            return
        for ident, (_record, message) in STATES.items():
            message_state(ident, message, reset_afterwards=ident == "a11y-window-over")
    finally:
        demo.kill()
        demo.wait()

    print("--- contrast")
    for where, kind, name, text, background, ratio in contrast_rows:
        print(f"{ratio:6.2f}:1  {text} on {background}  {where:18} {kind:12} {name[:50]}")
    print(f"checked in {time.monotonic() - started:.1f} s")


main()
sys.exit(1 if failures else 0)
