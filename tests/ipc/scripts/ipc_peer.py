#!/usr/bin/python3
"""A client of the engine's command socket on libnng.so.1 through ctypes,
sharing no code with the engine.

As a module:
    import ipc_peer
    with ipc_peer.Peer(url) as peer:
        replies = peer.exchange(ipc_peer.message(7, "3"))   # [b"Shooting confetti.\\0"]
    ipc_peer.lines(replies)                                  # ["Shooting confetti."]
Peer.read_answer raises AnswerTimeout (with the replies so far) when the
end marker does not come within its bound, so a test never hangs. Socket is
the same socket undialled, for a script that listens or reports nng's own
results.

As a program (the output of tests/ipc/ipc_c_peer.c, line for line):
    ipc_peer.py URL [-p] [-t MS] [-w MS] [MESSAGE...]
MESSAGE is ID:TEXT (the id, TEXT's UTF-8 bytes and one NUL) or hex:HEX
(exactly those bytes); -p sends every message before reading the answers
(for a few messages: the engine's replies wait unread meanwhile);
-t bounds each answer (default 10000 ms), -w keeps dialling that long.
Each line: "sent <i> <size> <t>", "reply <i> <hex|-> <t>", "end <i> <t>",
"timeout <i> <t>" or "error <text>"; <t> is time.monotonic_ns() // 1000.
Exit status: 0 every answer ended, 1 usage, 2 dial, 3 timeout, 4 send.
"""
import ctypes
import struct
import sys
import time

NNG_FLAG_ALLOC = 1
NNG_ETIMEDOUT = 5
END_MARKER = b"\t\0"


class _Socket(ctypes.Structure):
    _fields_ = [("id", ctypes.c_uint32)]


def _library():
    nng = ctypes.CDLL("libnng.so.1")
    nng.nng_pair0_open.argtypes = [ctypes.POINTER(_Socket)]
    nng.nng_dial.argtypes = [_Socket, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int]
    nng.nng_setopt_ms.argtypes = [_Socket, ctypes.c_char_p, ctypes.c_int32]
    nng.nng_send.argtypes = [_Socket, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    nng.nng_recv.argtypes = [_Socket, ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_int]
    nng.nng_free.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    nng.nng_close.argtypes = [_Socket]
    nng.nng_listen.argtypes = [_Socket, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int]
    nng.nng_strerror.argtypes = [ctypes.c_int]
    nng.nng_strerror.restype = ctypes.c_char_p
    return nng


_nng = None


def nng():
    global _nng
    if _nng is None:
        _nng = _library()
    return _nng


class PeerError(Exception):
    pass


class AnswerTimeout(PeerError):
    def __init__(self, replies, bound):
        super().__init__("no end marker within %.1f s after %d repl%s" %
                         (bound, len(replies), "y" if len(replies) == 1 else "ies"))
        self.replies = replies


def message(command_id, text=b"", terminate=True):
    """The id as '<I' (taken modulo 2**32), the text's bytes, and one NUL
    unless `terminate` is false."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    return struct.pack("<I", command_id & 0xFFFFFFFF) + text + (b"\0" if terminate else b"")


def lines(replies):
    """The texts of reply messages, each of which must end in one NUL."""
    texts = []
    for reply in replies:
        if not reply.endswith(b"\0"):
            raise PeerError("a reply does not end with a NUL: %r" % reply)
        texts.append(reply[:-1].decode("utf-8"))
    return texts


class Socket:
    """A pair0 socket with its timeouts set, neither dialled nor listening;
    the engine's stand-ins listen on one, its clients dial."""

    def __init__(self, recv_timeout_ms=100, send_timeout_ms=2000):
        self._lib = nng()
        self.handle = _Socket()
        rv = self._lib.nng_pair0_open(ctypes.byref(self.handle))
        if rv != 0:
            raise PeerError("nng_pair0_open: " + self._error(rv))
        self._open = True
        self._lib.nng_setopt_ms(self.handle, b"recv-timeout", recv_timeout_ms)
        self._lib.nng_setopt_ms(self.handle, b"send-timeout", send_timeout_ms)

    def _error(self, rv):
        return self._lib.nng_strerror(rv).decode()

    def dial(self, url):
        """nng's result of one attempt."""
        return self._lib.nng_dial(self.handle, url.encode(), None, 0)

    def listen(self, url):
        """nng's result."""
        return self._lib.nng_listen(self.handle, url.encode(), None, 0)

    def try_send(self, data):
        """nng's result."""
        buffer = ctypes.create_string_buffer(data, len(data)) if data else ctypes.create_string_buffer(1)
        return self._lib.nng_send(self.handle, buffer, len(data), 0)

    def send(self, data):
        rv = self.try_send(data)
        if rv != 0:
            raise PeerError("nng_send: " + self._error(rv))

    def receive(self, bound=10.0):
        """One message, or None when none came within `bound` seconds."""
        deadline = time.monotonic() + bound
        while True:
            pointer = ctypes.c_void_p()
            size = ctypes.c_size_t()
            rv = self._lib.nng_recv(self.handle, ctypes.byref(pointer), ctypes.byref(size), NNG_FLAG_ALLOC)
            if rv == 0:
                data = ctypes.string_at(pointer, size.value) if size.value else b""
                self._lib.nng_free(pointer, size.value)
                return data
            if rv != NNG_ETIMEDOUT:
                raise PeerError("nng_recv: " + self._error(rv))
            if time.monotonic() >= deadline:
                return None

    def messages(self, deadline):
        """The messages that come before time.monotonic() reaches `deadline`,
        as they come; a failed receive is passed over as a timeout is."""
        while time.monotonic() < deadline:
            try:
                data = self.receive(0.0)
            except PeerError:
                continue
            if data is not None:
                yield data

    def close(self):
        if self._open:
            self._lib.nng_close(self.handle)
            self._open = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Peer(Socket):
    def __init__(self, url, dial_wait=0.0, recv_timeout_ms=100):
        super().__init__(recv_timeout_ms)
        deadline = time.monotonic() + dial_wait
        while True:
            rv = self.dial(url)
            if rv == 0:
                break
            if time.monotonic() >= deadline:
                self.close()
                raise PeerError("nng_dial %s: %s" % (url, self._error(rv)))
            time.sleep(0.02)

    def read_answer(self, bound=10.0, on_reply=None):
        """The reply messages of one answer, up to (not including) the end
        marker. `on_reply(bytes)` is called as each arrives."""
        deadline = time.monotonic() + bound
        replies = []
        while True:
            data = self.receive(max(0.0, deadline - time.monotonic()))
            if data is None:
                raise AnswerTimeout(replies, bound)
            if data == END_MARKER:
                return replies
            replies.append(data)
            if on_reply is not None:
                on_reply(data)

    def exchange(self, data, bound=10.0):
        self.send(data)
        return self.read_answer(bound)


def _now():
    return time.monotonic_ns() // 1000


def _parse(argument):
    if argument.startswith("hex:"):
        return bytes.fromhex(argument[4:])
    head, colon, text = argument.partition(":")
    if not colon or not head:
        raise ValueError("a message is ID:TEXT or hex:HEX: " + argument)
    command_id = int(head, 0)
    if not 0 <= command_id <= 0xFFFFFFFF:
        raise ValueError("the id is not an unsigned 32-bit number: " + argument)
    return message(command_id, text)


def main(argv):
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: ipc_peer.py URL [-p] [-t MS] [-w MS] [ID:TEXT | hex:HEX]...\n")
        return 1
    url, pipeline, bound_ms, dial_ms, messages = argv[1], False, 10000, 0, []
    args = iter(argv[2:])
    try:
        for argument in args:
            if argument == "-p":
                pipeline = True
            elif argument in ("-t", "-w"):
                value = int(next(args))
                if argument == "-t":
                    bound_ms = value
                else:
                    dial_ms = value
            else:
                messages.append(_parse(argument))
    except (ValueError, StopIteration) as error:
        print("error %s" % (error or "an option lacks its value"), flush=True)
        return 1

    def out(text):
        print(text, flush=True)

    try:
        peer = Peer(url, dial_wait=dial_ms / 1000.0)
    except PeerError as error:
        out("error %s" % error)
        return 2
    with peer:
        def send(index):
            try:
                peer.send(messages[index])
            except PeerError as error:
                out("error sending message %d: %s" % (index, error))
                return False
            out("sent %d %d %d" % (index, len(messages[index]), _now()))
            return True

        def answer(index):
            try:
                peer.read_answer(bound_ms / 1000.0,
                                 lambda data: out("reply %d %s %d" % (index, data.hex() or "-", _now())))
            except AnswerTimeout:
                out("timeout %d %d" % (index, _now()))
                return False
            out("end %d %d" % (index, _now()))
            return True

        if pipeline:
            if not all(send(i) for i in range(len(messages))):
                return 4
            return 0 if all(answer(i) for i in range(len(messages))) else 3
        for i in range(len(messages)):
            if not send(i):
                return 4
            if not answer(i):
                return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
