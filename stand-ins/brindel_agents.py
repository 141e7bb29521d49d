#!/usr/bin/env python3
"""Stand-in for the palette's agent runner (standard library only).

    brindel_agents.py CLIENT REQUEST

The palette starts it after staging for Hermes (with a reply allowed) or for
rabbit OS3. It plays the client: it picks the request up through the inbox
script beside it ("receive"), answers once when the request takes a reply
("reply"), and prints one line saying what it did. The palette shows that
line while the request is selected. Nothing else is written to standard
output; problems go to standard error and the exit status is 1.
"""

import json
import os
import subprocess
import sys

NAMES = {"hermes": "Hermes", "rabbit-os3": "Rabbit"}


def inbox(arguments, text=None):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vantle_inbox.py")
    done = subprocess.run([sys.executable, "-I", script] + arguments, input=(text or "").encode("utf-8"),
                          stdout=subprocess.PIPE, timeout=10, check=False)
    answer = json.loads(done.stdout.decode("utf-8") or "{}")
    if done.returncode != 0:
        raise RuntimeError(answer.get("error", "the inbox failed"))
    return answer


def main(argv):
    if len(argv) != 2:
        print("usage: brindel_agents.py CLIENT REQUEST", file=sys.stderr)
        return 1
    client, request = argv
    name = NAMES.get(client, client)
    try:
        picked = inbox(["receive", "--client", client, "--id", request])
        words = len(picked["text"].split())
        if picked.get("reply_allowed"):
            first = picked["text"].strip().splitlines()[0][:60]
            inbox(["reply", request], "%s stand-in read %d words, starting: %s" % (name, words, first))
            print("%s stand-in picked up %s and replied." % (name, request))
        else:
            print("%s stand-in picked up %s (no reply requested)." % (name, request))
    except Exception as problem:  # the palette shows its receipt line instead
        print("%s stand-in could not pick up %s: %s" % (name, request, problem), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
