# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later

"""Orca, the screen reader, run beside the program with its speech written down instead of
played: Orca notes every utterance in its debug log ("SPEECH OUTPUT: '...'") before it hands it
to a synthesizer, and here it finds none (speech-dispatcher is refused its start), so that the
log holds what a blind user would hear and nothing plays. What Orca says is read back from the
log while it runs."""
import os
import re
import subprocess
import time

UTTERANCE = re.compile(r" - SPEECH OUTPUT: '(.*)'(?: voice=\S+)?\{[^{}]*\}$")
# Orca writes its debug log through a buffer; read while Orca runs, the log must have every line
# as it is written. Orca runs this file from its preferences directory as it starts.
LINE_AT_A_TIME = "import orca.debug\norca.debug.debugFile.reconfigure(line_buffering=True)\n"
# How long Orca's log must stay as it is for Orca to count as idle.
IDLE = 0.5


class ScreenReader:
    def __init__(self, directory, fail):
        self.fail = fail
        self.log = os.path.join(directory, "debug.log")
        self.output = os.path.join(directory, "output.txt")
        preferences = os.path.join(directory, "preferences")
        os.makedirs(preferences)
        with open(os.path.join(preferences, "orca-customizations.py"), "w") as customizations:
            customizations.write(LINE_AT_A_TIME)
        # As a desktop does when the user turns the screen reader on.
        subprocess.run(["gsettings", "set", "org.gnome.desktop.a11y.applications", "screen-reader-enabled",
                        "true"], check=True)
        # Orca will not start beside another Orca of the same user, so it runs in a process
        # namespace of its own, where it sees no other; the namespace and all in it end with it.
        own_processes = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
        if os.getuid() != 0:
            own_processes[1:1] = ["--map-current-user"]
        # Speech-dispatcher is refused its start (SPEECHD_CMD), so nothing is played and no daemon
        # outlives the run; Orca then speaks to no synthesizer and still notes what it says.
        with open(self.output, "w") as output:
            self.process = subprocess.Popen(
                own_processes + ["orca", "--user-prefs", preferences, "--debug-file", self.log],
                env=dict(os.environ, SPEECHD_CMD="/bin/false"), stdout=output, stderr=subprocess.STDOUT)
        try:
            self.wait_until_said("Screen reader on.", 0, timeout=30)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        # The namespace's first process is Orca: killing the namespace's holder takes Orca down.
        self.process.kill()
        self.process.wait(timeout=10)

    def said(self):
        """Every utterance so far, in order."""
        try:
            with open(self.log, encoding="utf-8", errors="replace") as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return []
        return [match.group(1) for match in map(UTTERANCE.search, lines) if match]

    def mark(self):
        """The place from which the next utterances count."""
        return len(self.said())

    def wait_until_said(self, text, since, timeout=10):
        """Waits for an utterance after `since` that contains `text`; returns its place."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            said = self.said()
            for place in range(since, len(said)):
                if text in said[place]:
                    return place
            if self.process.poll() is not None:
                self.fail(f"Orca ended: {self.printed()}")
            time.sleep(0.1)
        self.fail(f"Orca did not say '{text}'; it said {self.said()[since:]}")

    def check_heard_once(self, text, since, timeout=10):
        """`text` is said once after `since`, and nothing after it by the time Orca is idle, so that
        a listener hears it to its end."""
        place = self.wait_until_said(text, since, timeout)
        self.settle()
        said = self.said()
        if sum(text in utterance for utterance in said[since:]) != 1:
            self.fail(f"Orca said '{text}' more than once: {said[since:]}")
        if said[place + 1:]:
            self.fail(f"Orca cut '{said[place]}' off with {said[place + 1:]}")
        return said[place]

    def settle(self, timeout=15):
        """Waits until Orca has worked through what it was sent, which its log shows by growing no
        more; returns the place from which what it says next counts. Orca drops the news of a
        notification, among others, when more than fifty events wait (a flood), and its debug
        log makes it slow enough for a typed path to raise one."""
        deadline = time.monotonic() + timeout
        size, still_since = -1, time.monotonic()
        while time.monotonic() < deadline:
            if os.path.getsize(self.log) != size:
                size, still_since = os.path.getsize(self.log), time.monotonic()
            elif time.monotonic() - still_since >= IDLE:
                return self.mark()
            time.sleep(0.05)
        self.fail(f"Orca did not go idle; it said {self.said()[-10:]}")

    def printed(self):
        with open(self.output, errors="replace") as output:
            return output.read()
