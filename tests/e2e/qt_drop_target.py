#!/usr/bin/env python3
"""A Qt 5 window that takes dropped files the way Qt programs usually do, for the end-to-end test.

Run as a program (python3-pyqt5, QT_QPA_PLATFORM=xcb):
    qt_drop_target.py X Y W H
it shows a frameless window at (X, Y), W x H, whose widget calls acceptProposedAction() for a drag
of URLs when it enters, moves and drops, and prints one JSON object a line on its output for each
of these events: "ready" (once the window shows), "enter", "move", "leave" and "drop" (with the
proposed action, the text/uri-list as it came and the local paths Qt reads from it). It ends when
its input is closed.

Imported, QtDropTarget starts it as a subprocess and reads its lines; it serves where the test
uses xdnd.DropTarget (centre, positions, received, pump, wait_for, close).
"""

import json
import os
import select
import subprocess
import sys
import time


class QtDropTargetError(Exception):
    pass


class QtDropTarget:
    """The program above at (x, y, w, h) on the screen, started with env."""

    def __init__(self, x, y, w, h, env, timeout=20.0):
        self.rect = (x, y, w, h)
        self.positions = 0       # enter and move events since the last enter
        self.received = []       # the local paths of each drop, a list per drop
        self.uris = []           # the text/uri-list of each drop, as it came
        self.actions = []        # the proposed action of every enter, move and drop
        self.leaves = 0
        self._buffer = b""
        self._ready = False
        env = dict(env, QT_QPA_PLATFORM="xcb")
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__)] + [str(v) for v in self.rect],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.wait_for(lambda: self._ready, timeout, "window of the Qt drop target")

    def centre(self):
        x, y, w, h = self.rect
        return x + w // 2, y + h // 2

    def pump(self, timeout=0.05):
        """Reads the events the program printed within timeout seconds."""
        if self.process.poll() is not None and not self._buffer:
            raise QtDropTargetError("the Qt drop target exited with code %d" % self.process.returncode)
        fd = self.process.stdout.fileno()
        while select.select([fd], [], [], timeout)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            self._buffer += chunk
            timeout = 0
        *lines, self._buffer = self._buffer.split(b"\n")
        for line in lines:
            self._event(json.loads(line))

    def _event(self, e):
        kind = e["event"]
        if kind == "ready":
            self._ready = True
        elif kind == "enter":
            self.positions = 1
        elif kind == "move":
            self.positions += 1
        elif kind == "leave":
            self.leaves += 1
        elif kind == "drop":
            self.uris.append(e["uris"])
            self.received.append(e["paths"])
        if "action" in e:
            self.actions.append(e["action"])

    def wait_for(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise QtDropTargetError("the Qt drop target saw no %s within %.0f s" % (what, timeout))
            self.pump(0.05)

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def main(argv):
    from PyQt5.QtCore import QSocketNotifier, Qt, QTimer
    from PyQt5.QtWidgets import QApplication, QWidget

    x, y, w, h = (int(v) for v in argv[1:5])
    actions = {Qt.CopyAction: "copy", Qt.MoveAction: "move", Qt.LinkAction: "link"}

    def say(**event):
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()

    class Target(QWidget):
        def dragEnterEvent(self, e):
            if e.mimeData().hasUrls():
                e.acceptProposedAction()
            say(event="enter", action=actions.get(e.proposedAction(), "none"))

        def dragMoveEvent(self, e):
            if e.mimeData().hasUrls():
                e.acceptProposedAction()
            say(event="move", action=actions.get(e.proposedAction(), "none"))

        def dragLeaveEvent(self, e):
            say(event="leave")

        def dropEvent(self, e):
            data = e.mimeData()
            e.acceptProposedAction()
            say(event="drop", action=actions.get(e.proposedAction(), "none"),
                uris=bytes(data.data("text/uri-list")).decode("utf-8", errors="replace"),
                paths=[url.toLocalFile() for url in data.urls()])

    app = QApplication(argv[:1])
    # Placed by itself, out of a window manager's hands.
    widget = Target(None, Qt.FramelessWindowHint | Qt.X11BypassWindowManagerHint)
    widget.setAcceptDrops(True)
    widget.setStyleSheet("background: #b0c4de")
    widget.setGeometry(x, y, w, h)
    widget.show()

    def ready_once_shown():
        if widget.windowHandle() is not None and widget.windowHandle().isExposed():
            poll.stop()
            say(event="ready", window=int(widget.winId()))

    poll = QTimer()
    poll.timeout.connect(ready_once_shown)
    poll.start(50)
    # The test closes the input to end it; so does the test's death.
    stdin = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
    stdin.activated.connect(lambda: os.read(sys.stdin.fileno(), 4096) or app.quit())
    return app.exec_()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
