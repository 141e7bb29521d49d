/*
 * Provides two scripts as string constants and a file reader, so that a test can start real child
 * processes and then check what they were given. A test writes a script to disk and has it run;
 * the script records its arguments and input beside itself, and readAll fetches those records.
 */
#pragma once
// Fixture scripts of the model routes' tests: a bridge script and a Codex
// client that log how they were run and answer by their input (or a "mode"
// file beside them), and reading a file the fixtures wrote.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vantle::test {

// The log is written before any branch, so it exists even for runs that sleep or fail. In the
// DAEMON case the parent blocks on the pipe until the daemon's pid file has been renamed into
// place, so "daemon started" implies a complete file.
inline constexpr const char* bridgeFixture = R"PY(
import json, os, subprocess, sys, time
here = os.path.dirname(os.path.abspath(__file__))
text = sys.stdin.buffer.read().decode("utf-8", "replace")
with open(os.path.join(here, "log.json"), "w") as f:
    json.dump({"argv": sys.argv, "isolated": sys.flags.isolated, "stdin": text}, f)
if text.startswith("SLEEP") or os.path.exists(os.path.join(here, "sleep")):
    child = subprocess.Popen(["sleep", "30"])
    with open(os.path.join(here, "pid"), "w") as f:
        f.write(str(child.pid))
    child.wait()
elif text.startswith("DAEMON"):
    # A daemon in a session of its own; with DAEMON-STAY the client keeps
    # running too.
    r, w = os.pipe()
    if os.fork() == 0:
        os.setsid()
        with open(os.path.join(here, "daemon.tmp"), "w") as f:
            f.write(str(os.getpid()))
        os.rename(os.path.join(here, "daemon.tmp"), os.path.join(here, "daemon"))
        os.write(w, b"x")
        time.sleep(60)
        os._exit(0)
    os.read(r, 1)
    print("daemon started")
    sys.stdout.flush()
    if text.startswith("DAEMON-STAY"):
        time.sleep(60)
elif text.startswith("BIG"):
    sys.stdout.write("b" * 200000)
elif text.startswith("BLANK"):
    sys.stdout.write("  \n\t ")
elif text.startswith("FAIL"):
    print("partial answer")
    sys.exit(3)
else:
    print("  reply to %s: %s  " % (sys.argv[-1], text))
)PY";

// The loop keeps the argument that follows --output-last-message as the reply path. The daemon's
// pid is written under a temporary name and then moved, so the polling loop cannot see a
// half-written file.
inline constexpr const char* codexFixture = R"SH(#!/bin/sh
d=$(dirname "$0")
printf '%s\n' "$@" > "$d/args"
cat > "$d/stdin"
pwd > "$d/cwd"
reply=""; prev=""
for a in "$@"; do [ "$prev" = "--output-last-message" ] && reply="$a"; prev="$a"; done
case "$(cat "$d/mode" 2>/dev/null)" in
  empty) : > "$reply"; exit 0 ;;
  fail) printf 'half' > "$reply"; exit 4 ;;
  sleep) sleep 30 & echo $! > "$d/pid"; wait; exit 0 ;;
  daemon) setsid sh -c 'echo $$ > "$1/daemon.tmp" && mv "$1/daemon.tmp" "$1/daemon"; exec sleep 60' sh "$d" \
            </dev/null >/dev/null 2>&1 &
          while [ ! -s "$d/daemon" ]; do sleep 0.01; done
          printf 'codex answer\n' > "$reply"; exit 0 ;;
  *) printf 'codex answer\n' > "$reply"; exit 0 ;;
esac
)SH";

// A file that cannot be opened reads as empty, which lets tests poll for a pid file before it
// exists.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vantle::test
