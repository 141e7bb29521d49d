#!/usr/bin/env python3
"""Stand-in for the palette's bridge script (widget_bridge.py).

Command lines, as the palette runs them (Python with -I, then this file):

    widget_bridge.py connect        report which local AI clients are installed
    widget_bridge.py ask CLIENT     answer the prompt read from standard input;
                                    CLIENT is claude, gemini, kimi or grok
    widget_bridge.py board          open the work board (here: only says so)

The answer or report goes to standard output; exit status 0 with a non-empty
output is a success. Standard error is not read by the palette. Nothing here
talks to a real client or provider: "ask" answers with a short stand-in reply
that quotes the start of the prompt, so a round trip can be seen end to end.
"""

import shutil
import sys

CLIENTS = {
    "claude": "Claude",
    "gemini": "Gemini",
    "kimi": "Kimi Code",
    "grok": "Grok",
}

# Command-line programs whose presence "connect" reports.
PROGRAMS = {
    "claude": "claude",
    "gemini": "gemini",
    "kimi": "kimi",
    "grok": "grok",
}


def connect():
    found = [CLIENTS[name] for name, program in PROGRAMS.items() if shutil.which(program)]
    if found:
        print("Connected installed clients: " + ", ".join(found) + ".")
    else:
        print("No local AI clients found on this computer (stand-in bridge).")
    return 0


def ask(client):
    if client not in CLIENTS:
        print(f"unknown client: {client}", file=sys.stderr)
        return 2
    prompt = sys.stdin.buffer.read().decode("utf-8", "replace").strip()
    if not prompt:
        return 1  # nothing to answer: no output
    first = prompt.splitlines()[0]
    if len(first) > 120:
        first = first[:120] + "…"
    words = len(prompt.split())
    print(f"{CLIENTS[client]} (stand-in bridge) read {words} word{'s' if words != 1 else ''}: \"{first}\"")
    return 0


def main(argv):
    if argv == ["connect"]:
        return connect()
    if len(argv) == 2 and argv[0] == "ask":
        return ask(argv[1])
    if argv == ["board"]:
        print("The stand-in has no work board.")
        return 0
    print("usage: widget_bridge.py connect | ask CLIENT | board", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
