#!/usr/bin/env python3
"""Types one scan into a program over the scan bus, speaking the documented frames only.

Usage: send_scan.py <endpoint socket> <code text>
Prints the program's answer line; exit status 0 when it answered {"ok": true}.
"""
import json
import socket
import sys


def main():
    path, code = sys.argv[1], sys.argv[2]
    msgs = [["down", 45], ["up", 45]]
    for unit in code.encode("utf-16-le").hex(" ", 2).split():
        msgs.append(["char", int.from_bytes(bytes.fromhex(unit), "little")])
    msgs += [["down", 13], ["up", 13]]
    frame = json.dumps({"op": "keys", "msgs": msgs}, separators=(",", ":")) + "\n"
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(path)
        s.sendall(frame.encode("utf-8"))
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    print(answer.decode("utf-8").strip())
    return 0 if json.loads(answer or b"{}").get("ok") is True else 1


if __name__ == "__main__":
    sys.exit(main())
