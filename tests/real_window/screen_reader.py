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
# How long nothing more may be said after an utterance for it to count as heard: speech that
# follows it cuts it off.
QUIET = 1.0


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
        with open(self.output, "w") as output:
            self.process = subprocess.Popen(
                own_processes + ["orca", "--user-prefs", preferences, "--debug-file", self.log],
                env=dict(os.environ, SPEECHD_CMD="/bin/false"), stdout=output, stderr=subprocess.STDOUT)
        self.wait_until_said("Screen reader on.", 0, timeout=30)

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
        """`text` is said once after `since`, and nothing is said after it for a while, so that a
        listener hears it to its end."""
        place = self.wait_until_said(text, since, timeout)
        time.sleep(QUIET)
        said = self.said()
        if sum(text in utterance for utterance in said[since:]) != 1:
            self.fail(f"Orca said '{text}' more than once: {said[since:]}")
        if said[place + 1:]:
            self.fail(f"Orca cut '{said[place]}' off with {said[place + 1:]}")
        return said[place]

    def settle(self, timeout=10):
        """Waits until Orca has said nothing for a while; returns the place from which what it says
        next counts."""
        deadline = time.monotonic() + timeout
        count = self.mark()
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            if self.mark() != count:
                count, quiet_since = self.mark(), time.monotonic()
            elif time.monotonic() - quiet_since >= QUIET:
                return count
        self.fail(f"Orca did not fall silent; it said {self.said()[-10:]}")

    def printed(self):
        with open(self.output, errors="replace") as output:
            return output.read()
