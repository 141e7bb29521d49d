#!/usr/bin/env python3
"""Starts the stand-in VANTLE server.

    start.py --background   start it detached and return (what VANTLE Falve runs)
    start.py                run it in the foreground

Port and runtime directory come from VANTLE_PORT and VANTLE_RUNTIME_DIR (or
--port / --runtime-dir). When something already answers on the port, nothing
is started. The background server logs to <runtime dir>/stand-in-server.log.
"""

import argparse
import os
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)
import vantle_server  # noqa: E402


def port_in_use(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


def main():
    parser = argparse.ArgumentParser(description="Start the stand-in VANTLE server.")
    parser.add_argument("--background", action="store_true")
    parser.add_argument("--port", type=int)
    parser.add_argument("--runtime-dir")
    args = parser.parse_args()

    port = vantle_server.port_from(args)
    runtime = vantle_server.runtime_dir_from(args)
    if port_in_use(port):
        print("Something already answers on 127.0.0.1:%d; not starting another server." % port)
        return 0

    command = [sys.executable, os.path.join(HERE, "vantle_server.py"),
               "--port", str(port), "--runtime-dir", runtime]
    if not args.background:
        os.execv(sys.executable, command)

    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    log_fd = os.open(os.path.join(runtime, "stand-in-server.log"),
                     os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    try:
        subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log_fd, stderr=log_fd,
                         start_new_session=True, close_fds=True)
    finally:
        os.close(log_fd)
    print("Started the stand-in VANTLE server on 127.0.0.1:%d." % port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
