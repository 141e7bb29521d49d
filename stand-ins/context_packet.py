#!/usr/bin/env python3
"""Stand-in for the palette's context packet script.

Reads one JSON object (the source description) on standard input and writes
one JSON object, the context packet, on standard output. Standard library
only; it reads nothing but the project folder's file names.
"""
import json
import os
import sys

LIMIT = 12000
ROUTES = ["Claude", "ChatGPT", "Gemini", "Kimi Code", "Grok"]


def main():
    try:
        source = json.load(sys.stdin)
    except ValueError:
        return 2
    if not isinstance(source, dict):
        return 2
    parts = []
    app = str(source.get("app") or "This computer")
    title = str(source.get("title") or "")
    parts.append("Source: " + app + (" / " + title if title else ""))
    task = str(source.get("task") or "").strip()
    if task:
        parts.append("Task: " + task)
    for key in ("web", "document"):
        if source.get(key):
            parts.append(key.capitalize() + ": " + str(source[key]))
    selection = str(source.get("selection") or "")
    if selection.strip():
        parts.append("Selection:\n" + selection)
    body = str(source.get("body") or "")
    if body.strip():
        parts.append("Body:\n" + body)
    references = source.get("references") or []
    for ref in references if isinstance(references, list) else []:
        if isinstance(ref, dict):
            parts.append("Reference " + str(ref.get("name", "")) + ":\n" + str(ref.get("excerpt", "")))
    project = source.get("project")
    linked = False
    if isinstance(project, str) and os.path.isdir(project):
        try:
            names = sorted(os.listdir(project))[:40]
            parts.append("Project " + os.path.basename(project) + ": " + ", ".join(names))
            linked = True
        except OSError:
            linked = False
    links = source.get("links") or []
    link_count = len(links) if isinstance(links, list) else 0
    packet = "\n\n".join(parts)
    truncated = len(packet) > LIMIT or bool(source.get("truncated"))
    packet = packet[:LIMIT]
    code = linked or any(word in packet.lower() for word in ("def ", "class ", "function", "{"))
    model = "Kimi Code" if code else "Claude"
    reason = "code in the context" if code else "prose and a short task"
    print(json.dumps({
        "packet": packet,
        "model": model,
        "alternatives": [model] + [r for r in ROUTES if r != model],
        "reason": reason,
        "edges": link_count + len(references if isinstance(references, list) else []),
        "links": link_count,
        "project": linked,
        "truncated": truncated,
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
