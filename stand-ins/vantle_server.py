#!/usr/bin/env python3
"""Stand-in for the local VANTLE server, for development, demos and tests.

Listens on 127.0.0.1 only (port: --port, else $VANTLE_PORT, else 4329).
Writes a fresh random token to <runtime dir>/token (runtime dir: --runtime-dir,
else $VANTLE_RUNTIME_DIR when absolute, else ~/.local/share/vantle; the
directory is made owner-only, the file 0600) and refuses every /api request
whose X-Vantle-Token header does not carry it. Serves sample data, kept in
memory, for every endpoint VANTLE Falve calls. Standard library only.
"""

import argparse
import copy
import datetime as dt
import hmac
import json
import os
import secrets
import signal
import struct
import sys
import threading
import time
import uuid
import zlib
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

DEFAULT_PORT = 4329
MAX_BODY = 1024 * 1024


def make_png(width, height, rgb):
    """A solid-colour PNG, built with the standard library."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


SAMPLE_PNG = make_png(64, 40, (0x3B, 0x82, 0xF6))


def now_iso(offset_seconds=0):
    t = dt.datetime.now(dt.timezone.utc) + dt.timedelta(seconds=offset_seconds)
    return t.replace(microsecond=0).isoformat().replace("+00:00", "Z")


def runtime_dir_from(args):
    if args.runtime_dir:
        return os.path.abspath(args.runtime_dir)
    env = os.environ.get("VANTLE_RUNTIME_DIR", "")
    if env.startswith("/"):
        return env
    return os.path.join(os.path.expanduser("~"), ".local", "share", "vantle")


def port_from(args):
    if args.port is not None:
        return args.port
    env = os.environ.get("VANTLE_PORT")
    if env and env.isascii() and env.isdigit() and 0 < int(env) < 65536:
        return int(env)
    return DEFAULT_PORT


def write_private(path, data):
    """Writes data to path through an owner-only temporary file."""
    tmp = "%s.%s.tmp" % (path, secrets.token_hex(6))
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)
    os.replace(tmp, path)


class State:
    """The sample world: projects, destinations, jobs, approvals, connections."""

    def __init__(self):
        home = os.path.expanduser("~")
        self.lock = threading.Lock()
        self.projects = [
            {"id": "p-atlas", "name": "Atlas", "path": os.path.join(home, "Projects", "atlas"),
             "version": 12, "saved_at": now_iso(-3600)},
            {"id": "p-beacon", "name": "Beacon", "path": os.path.join(home, "Projects", "beacon"),
             "version": 3, "saved_at": now_iso(-86400)},
            {"id": "p-cinder", "name": "Cinder", "path": "/srv/work/cinder"},
        ]
        self.destinations = [
            {"key": "claude", "label": "Claude", "kind": "app", "available": True},
            {"key": "chatgpt", "label": "ChatGPT", "kind": "web", "available": True},
            {"key": "codex", "label": "Codex", "kind": "cli", "available": True},
            {"key": "gemini", "label": "Gemini", "kind": "web", "available": True},
            {"key": "grok", "label": "Grok", "kind": "web", "available": False,
             "reason": "Connect Grok first."},
            {"key": "kimi", "label": "Kimi", "kind": "app", "available": True},
        ]
        self.approvals = [
            {
                "id": "task-ship-notes",
                "title": "Publish the release notes",
                "detail": "The notes for version 12 are ready to go out.",
                "lane": "release",
                "project_id": "p-atlas",
                "created_by": "claude",
                "created_at": now_iso(-1800),
                "evidence": [
                    {"id": "ev1", "kind": "file", "uri": "file:///tmp/release-notes.md", "label": "Release notes"},
                    {"id": "ev2", "kind": "link", "uri": "https://example.org/build/12"},
                ],
                "presentation": {
                    "already_done": ["Drafted the notes", "Checked every link"],
                    "on_approve": ["Publish the notes to the project site"],
                    "request_text": "Publish the release notes for version 12?",
                    "scope_detail": "Only the notes page changes.",
                    "needs_detail_review": False,
                },
                "attempts": 0,
                "updated_at": now_iso(-1700),
            },
            {
                "id": "task-db-migrate",
                "title": "Run the database migration",
                "detail": "Adds two columns to the jobs table.",
                "lane": "ops",
                "project_id": "p-beacon",
                "attempts": 1,
                "updated_at": now_iso(-600),
            },
        ]
        self.jobs = [
            {
                "id": "job-1", "project_id": "p-atlas", "project_name": "Atlas", "run_id": "run-1",
                "title": "Write the release notes", "agent": "claude", "state": "running",
                "category": "writing", "state_label": "Running", "stale": False, "mode": "chat",
                "updated_at": now_iso(-60), "latest_update": "Drafting the section on the new importer.",
                "chat_url": "https://claude.ai/chat/example", "outputs": [],
            },
            {
                "id": "job-2", "project_id": "p-atlas", "project_name": "Atlas",
                "title": "Publish the release notes", "agent": "codex", "state": "waiting",
                "category": "decision", "state_label": "Waiting for approval",
                "updated_at": now_iso(-1700), "latest_update": "Ready to publish once approved.",
                "outputs": [{"label": "release-notes.md", "asset_id": "notes1"}],
                "approval_task_id": "task-ship-notes",
            },
            {
                "id": "job-3", "project_id": "p-beacon", "project_name": "Beacon",
                "dependencies": [
                    {"id": "job-1", "title": "Write the release notes", "status": "in_progress", "available": True},
                ],
                "title": "Update the screenshots", "agent": "gemini", "state": "review",
                "state_label": "In review", "updated_at": now_iso(-900),
                "latest_update": "Screenshots updated; the lead is reviewing them.",
                "outputs": [{"label": "home.png", "asset_id": "shot1"}, {"label": "notes.txt"}],
                "governance": {
                    "lead": "claude", "state": "revising", "attempt": 2, "max_revisions": 3, "revisions": 1,
                    "review": {
                        "id": "rev-1", "reviewer": "claude", "attempt": 1, "summary": "Two images are blurry.",
                        "findings": [
                            {"id": "f1", "kind": "quality", "summary": "Blurry header image",
                             "requirement": "Crisp at 2x", "evidence": "home.png"},
                            {"id": "f2", "kind": "style", "summary": "Old logo in the footer"},
                        ],
                    },
                    "verdict": {
                        "decision": "revise", "summary": "Fix the header image.",
                        "selected_finding_ids": ["f1"], "declined_findings": ["f2"],
                        "created_at": now_iso(-800),
                    },
                    "authorized_fixes": [{"id": "f1", "kind": "quality", "summary": "Blurry header image"}],
                    "unselected_findings": [{"id": "f2", "kind": "style", "summary": "Old logo in the footer"}],
                },
            },
            {
                "id": "job-4", "project_name": "Old notebook", "title": "Summarise the meeting",
                "agent": "grok", "state": "done", "state_label": "Done",
                "updated_at": now_iso(-7200), "latest_update": "Summary written.",
                "outputs": [{"label": "summary.txt", "asset_id": "sum1"}],
            },
            {
                "id": "job-5", "project_id": "p-cinder", "project_name": "Cinder",
                "title": "Fix the flaky test", "agent": "codex", "state": "failed",
                "state_label": "Run stopped", "stale": True,
                "updated_at": now_iso(-5400), "latest_update": "The run stopped after the test timed out.",
                "outputs": [],
            },
        ]
        self.assets = {
            "notes1": ("text/plain; charset=utf-8", "# Version 12\n\n- New importer\n- Faster sync\n".encode()),
            "sum1": ("text/plain", "The team agreed to ship on Friday.\n".encode()),
            "shot1": ("image/png", SAMPLE_PNG),
        }
        self.connections = {
            "claude": {"state": "connected", "message": "Claude is ready to help in VANTLE."},
            "grok": {"state": "unavailable", "message": "Connect to install the official Grok client."},
            "gemini": {"state": "needs_verification", "message": "Verify Gemini worker access in VANTLE."},
        }
        self.connecting = {}  # provider -> (attempt id, started)

    def activity(self):
        counts = {k: 0 for k in ("running", "waiting", "review", "done", "failed")}
        for job in self.jobs:
            if job["state"] in counts:
                counts[job["state"]] += 1
        return {
            "generated_at": now_iso(),
            "counts": counts,
            "total": len(self.jobs),
            "truncated": False,
            "attention_count": sum(1 for j in self.jobs if j["state"] in ("waiting", "review")),
            "omitted_older_count": 0,
            "coverage": {"scope": "stand-in", "live_sessions_observed": False,
                         "description": "Sample jobs of the stand-in server."},
            "items": self.jobs,
        }

    def connection(self, provider):
        status = dict(self.connections[provider])
        pending = self.connecting.get(provider)
        if pending:
            attempt, started = pending
            if time.monotonic() - started >= 3:
                self.connections[provider] = {
                    "state": "connected", "message": "%s is ready to help in VANTLE." % provider.capitalize()}
                del self.connecting[provider]
                status = dict(self.connections[provider])
            elif provider == "gemini":
                status = {"state": "verifying", "message": "Verifying Gemini worker access\u2026"}
            else:
                status = {"state": "needs_browser",
                          "message": "Finish signing in to %s in your browser." % provider.capitalize()}
            if provider != "gemini":
                status["attempt_id"] = attempt
        return status


class Handler(BaseHTTPRequestHandler):
    server_version = "VantleStandIn/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet; never log headers (the token)
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.command, urlsplit(self.path).path))

    # --- helpers -------------------------------------------------------
    def send_json(self, status, obj):
        body = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def send_bytes(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def error(self, status, text):
        self.send_json(status, {"ok": False, "error": text})

    def authorized(self):
        sent = self.headers.get("X-Vantle-Token", "")
        return hmac.compare_digest(sent.encode(), self.server.token.encode())

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            return None
        raw = self.rfile.read(length) if length else b""
        try:
            value = json.loads(raw or b"null")
        except ValueError:
            return None
        return value

    # --- dispatch ------------------------------------------------------
    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def dispatch(self, method):
        url = urlsplit(self.path)
        path = url.path
        if method == "GET" and path == "/approve":
            self.send_bytes(200, "text/html; charset=utf-8", APPROVE_PAGE)
            return
        body = None
        if method == "POST":
            body = self.read_json()
        if not self.authorized():
            self.error(401, "Missing or wrong token.")
            return
        route = ROUTES.get((method, path))
        if route is None:
            self.error(404, "No such endpoint: %s %s" % (method, path))
            return
        with self.server.state.lock:
            route(self, self.server.state, parse_qs(url.query), body)


# --- endpoints -------------------------------------------------------------
def falve_targets(h, s, q, body):
    h.send_json(200, {"projects": s.projects, "destinations": s.destinations})


def projects(h, s, q, body):
    h.send_json(200, {"projects": s.projects})


def falve(h, s, q, body):
    if not isinstance(body, dict) or not isinstance(body.get("project_id"), str) \
            or not isinstance(body.get("dest"), str):
        h.error(400, "Send project_id and dest.")
        return
    project = next((p for p in s.projects if p["id"] == body["project_id"]), None)
    dest = next((d for d in s.destinations if d["key"] == body["dest"]), None)
    if project is None:
        h.error(404, "Unknown project.")
        return
    if dest is None:
        h.error(404, "Unknown destination.")
        return
    if not dest["available"]:
        h.error(409, dest.get("reason") or "%s is not available." % dest["label"])
        return
    job_id = "job-" + uuid.uuid4().hex[:8]
    s.jobs.insert(0, {
        "id": job_id, "project_id": project["id"], "project_name": project["name"],
        "title": "Hand-off to %s" % dest["label"], "agent": dest["key"], "state": "running",
        "state_label": "Running", "updated_at": now_iso(), "latest_update": "Project handed over.",
        "outputs": [],
    })
    h.send_json(200, {"ok": True, "mode": dest["kind"], "job_id": job_id,
                      "message": "Sent %s to %s." % (project["name"], dest["label"])})


def activity(h, s, q, body):
    h.send_json(200, s.activity())


def asset_file(h, s, q, body):
    asset = s.assets.get((q.get("id") or [""])[0])
    if asset is None:
        h.error(404, "No such output.")
        return
    h.send_bytes(200, asset[0], asset[1])


def approvals(h, s, q, body):
    h.send_json(200, {"approvals": s.approvals})


def find_checked(h, s, item):
    """The card an (id, expected attempt, expected update time) triple names,
    or None after answering the error."""
    if not isinstance(item, dict) or not isinstance(item.get("id"), str):
        h.error(400, "Send id, expected_attempt and expected_updated_at.")
        return None
    card = next((c for c in s.approvals if c["id"] == item["id"]), None)
    if card is None:
        h.error(404, "Task not found")
        return None
    if item.get("expected_attempt") != card.get("attempts", 0) + 1 \
            or item.get("expected_updated_at") != card.get("updated_at"):
        h.error(409, "This request changed since you saw it. Reload it before deciding.")
        return None
    return card


def close_job_of(s, task_id, state, label):
    for job in s.jobs:
        if job.get("approval_task_id") == task_id:
            job.update(state=state, state_label=label, updated_at=now_iso())
            job.pop("approval_task_id", None)


def task_approve(h, s, q, body):
    card = find_checked(h, s, body)
    if card is None:
        return
    s.approvals.remove(card)
    close_job_of(s, card["id"], "running", "Running")
    h.send_json(200, {"ok": True})


def task_reject_reviewed(h, s, q, body):
    if isinstance(body, dict) and not isinstance(body.get("note"), str):
        h.error(400, "Send a note.")
        return
    card = find_checked(h, s, body)
    if card is None:
        return
    s.approvals.remove(card)
    close_job_of(s, card["id"], "running", "Sent back")
    h.send_json(200, {"ok": True})


def approval_dismiss(h, s, q, body):
    if not isinstance(body, dict) or not isinstance(body.get("items"), list):
        h.error(400, "Send items.")
        return
    cards = []
    for item in body["items"]:
        card = find_checked(h, s, item)
        if card is None:
            return
        if card not in cards:
            cards.append(card)
    for card in cards:
        s.approvals.remove(card)
        close_job_of(s, card["id"], "done", "Dismissed")
    h.send_json(200, {"dismissed_ids": [c["id"] for c in cards], "count": len(cards)})


def connection_routes(provider):
    def status(h, s, q, body):
        h.send_json(200, s.connection(provider))

    def connect(h, s, q, body):
        s.connecting[provider] = ("att-" + uuid.uuid4().hex[:8], time.monotonic())
        h.send_json(200, s.connection(provider))

    def cancel(h, s, q, body):
        s.connecting.pop(provider, None)
        if s.connections[provider]["state"] != "connected":
            s.connections[provider] = {"state": "cancelled",
                                       "message": "Connection cancelled. Connect when you are ready."}
        h.send_json(200, s.connection(provider))

    return {
        ("GET", "/api/%s-connection" % provider): status,
        ("POST", "/api/setup-%s-connect" % provider): connect,
        ("POST", "/api/setup-%s-cancel" % provider): cancel,
    }


ROUTES = {
    ("GET", "/api/falve-targets"): falve_targets,
    ("POST", "/api/falve"): falve,
    ("GET", "/api/projects"): projects,
    ("GET", "/api/activity"): activity,
    ("GET", "/api/asset-file"): asset_file,
    ("GET", "/api/approvals"): approvals,
    ("POST", "/api/task-approve"): task_approve,
    ("POST", "/api/task-reject-reviewed"): task_reject_reviewed,
    ("POST", "/api/approval-dismiss"): approval_dismiss,
}
for _provider in ("claude", "grok", "gemini"):
    ROUTES.update(connection_routes(_provider))

# The approvals page: reads the token from the address fragment (never sent
# to the server in the address) and lists the pending requests.
APPROVE_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="referrer" content="no-referrer">
<title>VANTLE approvals (stand-in)</title></head>
<body><h1>Pending approvals</h1><ul id="list"></ul>
<script>
const token = new URLSearchParams(location.hash.slice(1)).get("k") || "";
history.replaceState(null, "", location.pathname + location.search);
const wanted = new URLSearchParams(location.search).get("task");
fetch("/api/approvals", {headers: {"X-Vantle-Token": token}})
  .then(r => r.json())
  .then(d => {
    for (const c of d.approvals || []) {
      const li = document.createElement("li");
      li.textContent = c.title + (c.id === wanted ? "  (selected)" : "");
      document.getElementById("list").appendChild(li);
    }
  });
</script></body></html>
"""


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def process_gone(pid):
    """True when pid no longer runs (gone, or a zombie nobody reaped)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return False


def exit_with(pid, server):
    """Stops the server once process pid has ended (a test or a script that
    started it and was killed), so no stand-in outlives its owner."""
    def watch():
        while not process_gone(pid):
            time.sleep(0.3)
        sys.stderr.write("VANTLE stand-in server: process %d ended; stopping\n" % pid)
        server.shutdown()
    threading.Thread(target=watch, daemon=True).start()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int)
    parser.add_argument("--runtime-dir")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--exit-with", type=int, metavar="PID",
                        help="stop when process PID ends (default: $VANTLE_STANDIN_EXIT_WITH)")
    args = parser.parse_args(argv)
    owner = args.exit_with
    if owner is None and os.environ.get("VANTLE_STANDIN_EXIT_WITH", "").isdigit():
        owner = int(os.environ["VANTLE_STANDIN_EXIT_WITH"])

    runtime = runtime_dir_from(args)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    port = port_from(args)

    server = Server(("127.0.0.1", port), Handler)
    server.token = secrets.token_urlsafe(32)
    server.state = State()
    server.verbose = args.verbose
    write_private(os.path.join(runtime, "token"), (server.token + "\n").encode())
    write_private(os.path.join(runtime, "stand-in-server.pid"), ("%d\n" % os.getpid()).encode())

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if owner:
        exit_with(owner, server)
    sys.stderr.write("VANTLE stand-in server on http://127.0.0.1:%d (runtime dir %s)\n" % (port, runtime))
    sys.stderr.flush()
    try:
        server.serve_forever()
    finally:
        server.server_close()
        pid_file = os.path.join(runtime, "stand-in-server.pid")
        try:
            with open(pid_file) as f:
                if f.read().strip() == str(os.getpid()):
                    os.remove(pid_file)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
