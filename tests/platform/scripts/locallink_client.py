"""A client of the engine's local link, as another program of the user
would be: connects to SOCKET, sends SERVICE and TOPIC (each with its NUL),
reads the one-byte answer, and when accepted sends the text TEXTHEX (hex
bytes; closing its writing side unless --keep-open) and reads to the end.
Prints one JSON line: the bytes answered (hex), whether the link closed,
the error if any, and the text's parts as re.split(':+') gives them."""
import json
import re
import socket
import sys


def main():
    path, service, topic, text_hex = sys.argv[1:5]
    keep_open = "--keep-open" in sys.argv[5:]
    text = bytes.fromhex(text_hex)
    shown = text.split(b"\0", 1)[0][:255].decode("latin-1")
    result = {"answers": "", "closed": False, "error": "", "parts": re.split(":+", shown)}
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(20)
        s.connect(path)
        s.sendall(service.encode() + b"\0" + topic.encode() + b"\0")
        first = s.recv(1)
        result["answers"] = first.hex()
        if first == b"\x01":
            s.sendall(text)
            if not keep_open:
                s.shutdown(socket.SHUT_WR)
        while True:
            chunk = s.recv(16)
            if not chunk:
                result["closed"] = True
                break
            result["answers"] += chunk.hex()
    except OSError as error:
        result["error"] = type(error).__name__ + ": " + str(error)
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
