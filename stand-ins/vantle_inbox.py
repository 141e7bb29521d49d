#!/usr/bin/env python3
"""Stand-in for VANTLE's private agent inbox (standard library only).

The palette runs it once per operation and reads one JSON object from
standard output:

  stage --client ID --ttl SECONDS [--discover] [--no-reply] [--replace REQUEST]
        (the text on standard input)      -> the staged request
  list                                    -> {"requests": [...]}
  revoke REQUEST                          -> {"revoked": REQUEST}
  config CLIENT --python PATH --server PATH -> {"format", "text", "setup", "source"}

and, for the local clients' side (the agent runner uses them):

  receive --client ID [--id REQUEST]      -> the oldest staged request of that client, with its text
  reply REQUEST   (the reply on standard input) -> the answered request

A request is {"id", "client", "status", "expires_at_iso"} plus
{"response": {"text": ...}} once the client has answered. Failures print
{"error": text} and exit with status 2.

Requests are kept as one owner-only JSON file each in VANTLE_INBOX_DIR, else
$XDG_STATE_HOME/vantle/inbox-stand-in (~/.local/state/... by default), a
directory made owner-only. Expired requests are erased whenever the script
runs.
"""

import argparse
import datetime
import json
import os
import re
import secrets
import sys
import tempfile
import time

CLIENTS = ("hermes", "gemini", "kimi-code", "vscode-copilot", "rabbit-os3",
           "antigravity", "cursor", "zcode", "other")
MAX_TEXT = 65536
REQUEST_ID = re.compile(r"\Areq_[0-9a-f]{16}\Z")


class Failure(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Failure(message)


def store():
    base = os.environ.get("VANTLE_INBOX_DIR")
    if not base or not os.path.isabs(base):
        state = os.environ.get("XDG_STATE_HOME")
        if not state or not os.path.isabs(state):
            state = os.path.join(os.path.expanduser("~"), ".local", "state")
        base = os.path.join(state, "vantle", "inbox-stand-in")
    os.makedirs(base, mode=0o700, exist_ok=True)
    if os.path.islink(base) or not os.path.isdir(base):
        raise Failure("Inbox storage is not a directory.")
    os.chmod(base, 0o700)
    return base


def request_path(base, request_id):
    if not REQUEST_ID.match(request_id):
        raise Failure("No such request.")
    return os.path.join(base, request_id + ".json")


def save(base, request):
    fd, temporary = tempfile.mkstemp(dir=base, prefix=".tmp-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            json.dump(request, out)
        os.replace(temporary, request_path(base, request["id"]))
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def load(base, request_id):
    try:
        with open(request_path(base, request_id), encoding="utf-8") as source:
            return json.load(source)
    except FileNotFoundError:
        raise Failure("No such request.")


def requests(base):
    """Every live request, oldest first; expired ones are erased."""
    now = time.time()
    found = []
    for name in os.listdir(base):
        if not name.endswith(".json") or not REQUEST_ID.match(name[:-5]):
            continue
        try:
            request = load(base, name[:-5])
        except (Failure, ValueError, OSError):
            continue
        if request.get("expires", 0) <= now:
            os.unlink(os.path.join(base, name))
            continue
        found.append(request)
    found.sort(key=lambda r: (r.get("created", 0), r["id"]))
    return found


def public(request):
    shown = {
        "id": request["id"],
        "client": request["client"],
        "status": request["status"],
        "expires_at_iso": datetime.datetime.fromtimestamp(
            request["expires"], datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "reply_allowed": request["reply_allowed"],
    }
    if request.get("response") is not None:
        shown["response"] = {"text": request["response"]}
    return shown


def read_text():
    data = sys.stdin.buffer.read(MAX_TEXT + 1)
    if len(data) > MAX_TEXT:
        raise Failure("Text is longer than 64 KiB.")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise Failure("Text is not UTF-8.")
    if "\0" in text or not text.strip():
        raise Failure("Text is empty or holds a NUL character.")
    return text


def stage(arguments):
    parser = Parser(prog="stage")
    parser.add_argument("--client", required=True)
    parser.add_argument("--ttl", required=True, type=int)
    parser.add_argument("--discover", action="store_true")
    parser.add_argument("--no-reply", action="store_true")
    parser.add_argument("--replace")
    options = parser.parse_args(arguments)
    if options.client not in CLIENTS:
        raise Failure("Unknown client.")
    if not 60 <= options.ttl <= 3600:
        raise Failure("Expiry must be 1 to 60 minutes.")
    text = read_text()
    base = store()
    if options.replace is not None:
        old = load(base, options.replace)
        if old["client"] != options.client:
            raise Failure("The request to replace belongs to another client.")
        os.unlink(request_path(base, options.replace))
    now = time.time()
    request = {
        "id": "req_" + secrets.token_hex(8),
        "client": options.client,
        "status": "staged",
        "created": now,
        "expires": now + options.ttl,
        "reply_allowed": not options.no_reply,
        "discoverable": options.discover,
        "text": text,
        "response": None,
    }
    save(base, request)
    return public(request)


def list_requests(arguments):
    Parser(prog="list").parse_args(arguments)
    return {"requests": [public(r) for r in requests(store())]}


def revoke(arguments):
    parser = Parser(prog="revoke")
    parser.add_argument("request")
    options = parser.parse_args(arguments)
    base = store()
    load(base, options.request)
    os.unlink(request_path(base, options.request))
    return {"revoked": options.request}


def config(arguments):
    parser = Parser(prog="config")
    parser.add_argument("client")
    parser.add_argument("--python", required=True)
    parser.add_argument("--server", required=True)
    options = parser.parse_args(arguments)
    if options.client not in CLIENTS:
        raise Failure("Unknown client.")
    # The stand-in has no MCP server: a client runs its receive and reply
    # commands, which is what the snippet describes.
    snippet = {"vantle-inbox": {
        "command": options.python,
        "receive": ["-I", options.server, "receive", "--client", options.client],
        "reply": ["-I", options.server, "reply", "REQUEST"],
    }}
    return {
        "format": "Stand-in inbox commands",
        "text": json.dumps(snippet, indent=2),
        "setup": "The stand-in inbox has no MCP server; a client runs these commands (reply reads the text on "
                 "standard input).",
        "source": "",
    }


def receive(arguments):
    parser = Parser(prog="receive")
    parser.add_argument("--client", required=True)
    parser.add_argument("--id")
    options = parser.parse_args(arguments)
    base = store()
    for request in requests(base):
        if request["client"] != options.client or request["status"] != "staged":
            continue
        if options.id is not None and request["id"] != options.id:
            continue
        request["status"] = "received"
        save(base, request)
        shown = public(request)
        shown["text"] = request["text"]
        return shown
    raise Failure("Nothing is staged for this client.")


def reply(arguments):
    parser = Parser(prog="reply")
    parser.add_argument("request")
    options = parser.parse_args(arguments)
    base = store()
    request = load(base, options.request)
    if request["expires"] <= time.time():
        raise Failure("No such request.")
    if not request["reply_allowed"]:
        raise Failure("This request takes no reply.")
    if request.get("response") is not None:
        raise Failure("This request was answered already.")
    request["response"] = read_text()
    request["status"] = "answered"
    save(base, request)
    return public(request)


COMMANDS = {"stage": stage, "list": list_requests, "revoke": revoke, "config": config,
            "receive": receive, "reply": reply}


def main(argv):
    os.umask(0o077)
    try:
        if not argv or argv[0] not in COMMANDS:
            raise Failure("Unknown command.")
        answer = COMMANDS[argv[0]](argv[1:])
    except Failure as failure:
        print(json.dumps({"error": str(failure)}))
        return 2
    print(json.dumps(answer))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
