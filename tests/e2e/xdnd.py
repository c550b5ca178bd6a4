"""Drag and drop between X windows (the XDND protocol) for the end-to-end test, with python3-xlib.

Two roles, each on its own connection to the display:
  DropSource  drops a file (a text/uri-list) onto another program's window at a point, as a file
              manager does, and tells whether the window took it; its probe() returns once a
              window's program has handled every event sent to it before;
  DropTarget  a small window of its own that takes a drag of a text/uri-list from another program
              and keeps the paths it receives.
Neither moves the pointer: a DropSource sends the protocol's messages itself; a drag into a
DropTarget is made with the real pointer (xdotool), and the test calls pump() while it drags.
"""

import select
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

URI_LIST = "text/uri-list"
# The highest protocol version either role speaks; the source uses the lower of its own and the
# target's.
XDND_VERSION = 5


class XdndError(Exception):
    pass


class _Connection:
    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        self._atoms = {}

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.display.intern_atom(name)
        return self._atoms[name]

    def window(self, window_id):
        return self.display.create_resource_object("window", window_id)

    def send(self, window_id, kind, data):
        message = event.ClientMessage(window=self.window(window_id), client_type=self.atom(kind),
                                      data=(32, (list(data) + [0] * 5)[:5]))
        self.window(window_id).send_event(message, event_mask=0)
        self.display.flush()

    def events(self, timeout):
        """The events that arrive within timeout seconds (all that are queued, or after a wait)."""
        self.display.flush()
        if not self.display.pending_events():
            select.select([self.display.fileno()], [], [], max(timeout, 0.0))
        while self.display.pending_events():
            yield self.display.next_event()

    def close(self):
        self.display.close()


def uri_list(paths):
    return "".join("file://%s\r\n" % urllib.parse.quote(p) for p in paths).encode()


def paths_of(data):
    paths = []
    for line in data.decode("utf-8", errors="replace").splitlines():
        line = line.strip()
        if line.startswith("file://"):
            paths.append(urllib.parse.unquote(line[len("file://"):]))
    return paths


class DropSource(_Connection):
    """Drops files onto a window as another program's drag would."""

    def __init__(self):
        super().__init__()
        # An unmapped window: it owns the dragged data and receives the target's answers.
        self.own = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
        self.display.sync()
        self.answered = 0        # requests for the data answered in the current drop

    def _answer_request(self, request, data):
        property_atom = request.property if request.property != X.NONE else request.target
        if request.target == self.atom(URI_LIST):
            request.requestor.change_property(property_atom, request.target, 8, data)
            self.answered += 1
        else:
            property_atom = X.NONE
        reply = event.SelectionNotify(time=request.time, requestor=request.requestor, selection=request.selection,
                                      target=request.target, property=property_atom)
        request.requestor.send_event(reply, event_mask=0)
        self.display.flush()

    def _wait(self, target, data, until, timeout, what):
        """Answers data requests and reads the target's messages until until(message or None) holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if until(None):
                return None
            for e in self.events(deadline - time.monotonic()):
                if e.type == X.SelectionRequest and e.owner == self.own:
                    self._answer_request(e, data)
                elif e.type == X.ClientMessage and e.window == self.own and e.data[1][0] == target:
                    if until(e):
                        return e
        raise XdndError("no %s from window 0x%x within %.0f s" % (what, target, timeout))

    def version_of(self, target):
        """The protocol version both sides speak with window target (an id)."""
        aware = self.window(target).get_full_property(self.atom("XdndAware"), Xatom.ATOM)
        if aware is None or not aware.value:
            raise XdndError("window 0x%x takes no drops (no XdndAware)" % target)
        return min(XDND_VERSION, int(aware.value[0]))

    def probe(self, target, timeout=30.0):
        """Returns once window target (an id) has answered a drag that offers a type nobody takes:
        its program has then handled every event that reached it before the drag did, since X
        delivers a program's events in order and JUCE handles all that are queued before it
        answers. Nothing is dropped, and no leave follows: JUCE would take a leave for the end of a
        drag over the window and forget which of its components the last drag was over. The next
        drag's enter starts afresh."""
        version = self.version_of(target)
        self.send(target, "XdndEnter", [self.own.id, version << 24, self.atom("application/x-grol-e2e-probe")])
        self.send(target, "XdndPosition", [self.own.id, 0, 0, X.CurrentTime, self.atom("XdndActionCopy")])
        self._wait(target, b"", lambda e: e is not None and e.client_type == self.atom("XdndStatus"), timeout,
                   "answer to a probe")

    def drop(self, target, points, paths, timeout=30.0, while_over=None, abandon=False):
        """Enters window target (an id), moves over it through points (root coordinates), drops the
        paths at the last point, and waits for the target to finish. while_over() runs once the
        target has answered the last position, before the drop. True when the target accepted the
        drop and reported it done. With abandon, stops there with neither a drop nor a leave, as a
        source that dies mid-drag does (None)."""
        version = self.version_of(target)
        data = uri_list(paths)
        now = X.CurrentTime
        self.answered = 0
        self.own.set_selection_owner(self.atom("XdndSelection"), now)
        self.own.change_property(self.atom("XdndTypeList"), Xatom.ATOM, 32, [self.atom(URI_LIST)])
        self.send(target, "XdndEnter", [self.own.id, version << 24, self.atom(URI_LIST)])
        # JUCE reads the data as soon as a drag enters; it then has it before the first position,
        # as a real drag's target would after a move or two.
        self._wait(target, data, lambda e: self.answered > 0, timeout, "request for the data")

        def is_status(e):
            return e is not None and e.client_type == self.atom("XdndStatus")

        status = None
        for x, y in points:
            self.send(target, "XdndPosition", [self.own.id, 0, (x << 16) | y, now, self.atom("XdndActionCopy")])
            status = self._wait(target, data, is_status, timeout, "XdndStatus")
        if while_over is not None:
            while_over()
        if abandon:
            return None
        if not status.data[1][1] & 1:
            self.send(target, "XdndLeave", [self.own.id])
            return False
        self.send(target, "XdndDrop", [self.own.id, 0, now])
        finished = self._wait(target, data, lambda e: e is not None and e.client_type == self.atom("XdndFinished"),
                              timeout, "XdndFinished")
        # Version 5 targets say whether they took the drop; older ones only that they are done.
        return version < 5 or bool(finished.data[1][1] & 1)


class DropTarget(_Connection):
    """A window at (x, y, w, h) on the root that takes drags of files and keeps their paths and the
    text/uri-list as it came. It takes them with action (an atom's name), as some programs answer
    XdndActionMove whatever the source proposed."""

    def __init__(self, x, y, w, h, action="XdndActionCopy"):
        super().__init__()
        screen = self.display.screen()
        # Placed by itself (out of a window manager's hands) and light grey, so it shows in
        # screenshots.
        self.own = self.root.create_window(x, y, w, h, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                           background_pixel=0xd0d0d0, override_redirect=True,
                                           event_mask=X.StructureNotifyMask)
        self.own.change_property(self.atom("XdndAware"), Xatom.ATOM, 32, [XDND_VERSION])
        self.own.map()
        self.display.sync()
        self.rect = (x, y, w, h)
        self.received = []       # the paths of each drop, a list per drop
        self.uris = []           # the text/uri-list of each drop
        self.action = action
        self.positions = 0       # position messages answered since the last enter
        self.leaves = 0          # drags that left without a drop
        self.source = None
        self._types = []

    def centre(self):
        x, y, w, h = self.rect
        return x + w // 2, y + h // 2

    def pump(self, timeout=0.05):
        """Handles what arrived within timeout seconds."""
        for e in self.events(timeout):
            if e.type == X.ClientMessage and e.window == self.own:
                self._message(e)
            elif e.type == X.SelectionNotify and e.requestor == self.own:
                self._data(e)

    def wait_for(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise XdndError("the drop target saw no %s within %.0f s" % (what, timeout))
            self.pump(0.05)

    def _message(self, e):
        kind = self.display.get_atom_name(e.client_type)
        words = e.data[1]
        if kind == "XdndEnter":
            self.source = words[0]
            self.positions = 0
            if words[1] & 1:
                types = self.window(self.source).get_full_property(self.atom("XdndTypeList"), Xatom.ATOM)
                self._types = list(types.value) if types is not None else []
            else:
                self._types = [t for t in words[2:5] if t]
        elif kind == "XdndPosition" and words[0] == self.source:
            self.positions += 1
            accept = self.atom(URI_LIST) in self._types
            # Accepts (bit 0) and asks for every further position (bit 1).
            self.send(self.source, "XdndStatus",
                      [self.own.id, (1 if accept else 0) | 2, 0, 0, self.atom(self.action) if accept else 0])
        elif kind == "XdndLeave" and words[0] == self.source:
            self.source = None
            self.leaves += 1
        elif kind == "XdndDrop" and words[0] == self.source:
            self.own.convert_selection(self.atom("XdndSelection"), self.atom(URI_LIST), self.atom("GROL_E2E_DROP"),
                                       words[2])
            self.display.flush()

    def _data(self, e):
        data = b""
        if e.property != X.NONE:
            value = self.own.get_full_property(e.property, X.AnyPropertyType)
            if value is not None:
                data = bytes(value.value) if not isinstance(value.value, bytes) else value.value
        paths = paths_of(data)
        self.received.append(paths)
        self.uris.append(data.decode("utf-8", errors="replace"))
        if self.source is not None:
            self.send(self.source, "XdndFinished",
                      [self.own.id, 1 if paths else 0, self.atom(self.action) if paths else 0])
        self.source = None

    def close(self):
        self.own.destroy()
        self.display.sync()
        super().close()
