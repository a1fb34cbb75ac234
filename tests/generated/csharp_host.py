"""The host boundary as a managed host calls it, written apart from the
engine with ctypes: the registration of the callback table, the argument
conventions, the callback director, the log sinks and the guard that keeps
every C++ exception on the engine's side.

Run by CTest with /usr/bin/python3 -m pytest; the libraries come from
VOXMIRA_ENGINE_LIBRARY (the host library) and VOXMIRA_GUARD_LIBRARY (a
test-only module built with the same typemaps).
"""
import ctypes
import os
import subprocess
import sys
import textwrap

import pytest

ENGINE = os.environ["VOXMIRA_ENGINE_LIBRARY"]
GUARD = os.environ["VOXMIRA_GUARD_LIBRARY"]
MANIFEST = os.environ["VOXMIRA_EXPORT_MANIFEST"]

Raiser = ctypes.CFUNCTYPE(None, ctypes.c_char_p)
ArgumentRaiser = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p)
Factory = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p)
Sink = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_void_p)
NoArgument = ctypes.CFUNCTYPE(None)
StringArgument = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
IntArgument = ctypes.CFUNCTYPE(None, ctypes.c_int)
FloatArgument = ctypes.CFUNCTYPE(None, ctypes.c_float)
Box = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_int),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.c_int)

GENERAL = ["application", "arithmetic", "divide-by-zero", "index-out-of-range", "invalid-cast", "invalid-operation",
           "io", "null-reference", "out-of-memory", "overflow", "system"]
ARGUMENT = ["argument", "argument-null", "argument-out-of-range"]

libc = ctypes.CDLL(None)
libc.vsnprintf.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_void_p]


def decode(value):
    return None if value is None else value.decode("utf-8", "replace")


class Host:
    """What a managed host keeps: its raisers, its string factory, and what
    each recorded; every ctypes function object is held so that the engine's
    pointers to them stay valid."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.raised = []
        self.strings = []
        self.keep = []

    def register(self):
        general = [Raiser(lambda message, kind=kind: self.raised.append((kind, decode(message), None)))
                   for kind in GENERAL]
        arguments = [ArgumentRaiser(lambda message, name, kind=kind:
                                    self.raised.append((kind, decode(message), decode(name))))
                     for kind in ARGUMENT]
        factory = Factory(self.make_string)
        self.keep += general + arguments + [factory]
        self.lib.SWIGRegisterExceptionCallbacks_libVoxmira(*general)
        self.lib.SWIGRegisterExceptionArgumentCallbacks_libVoxmira(*arguments)
        self.lib.SWIGRegisterStringCallback_libVoxmira(factory)

    def make_string(self, text):
        self.strings.append(text)
        return len(self.strings)  # the host's string: a handle of its own

    def take(self):
        raised, self.raised = self.raised, []
        return raised

    def function(self, name, result, *parameters):
        entry = getattr(self.lib, name)
        entry.restype = result
        entry.argtypes = list(parameters)
        return entry


@pytest.fixture(scope="module")
def host():
    engine = Host(ENGINE)
    engine.register()
    return engine


@pytest.fixture(scope="module")
def guard():
    module = Host(GUARD)
    module.register()
    return module


def callback_entries(host):
    p = ctypes.c_void_p
    return {
        "new": host.function("CSharp_new_CSharpCallback", p),
        "delete": host.function("CSharp_delete_CSharpCallback", None, p),
        "connect": host.function("CSharp_CSharpCallback_director_connect", None, p, NoArgument, StringArgument,
                                 IntArgument, FloatArgument, NoArgument),
        "plain": host.function("CSharp_CSharpCallback_PerformVoidCallback", None, p),
        "string": host.function("CSharp_CSharpCallback_PerformVoidCallbackStringArg", None, p, ctypes.c_char_p),
        "int": host.function("CSharp_CSharpCallback_PerformVoidCallbackIntArg", None, p, ctypes.c_int),
        "float": host.function("CSharp_CSharpCallback_PerformVoidCallbackFloatArg", None, p, ctypes.c_float),
        "cancel": host.function("CSharp_CSharpCallback_CancelCallback", None, p),
        "explicit plain": host.function("CSharp_CSharpCallback_PerformVoidCallbackSwigExplicitCSharpCallback",
                                        None, p),
        "explicit string": host.function(
            "CSharp_CSharpCallback_PerformVoidCallbackStringArgSwigExplicitCSharpCallback", None, p,
            ctypes.c_char_p),
        "explicit int": host.function("CSharp_CSharpCallback_PerformVoidCallbackIntArgSwigExplicitCSharpCallback",
                                      None, p, ctypes.c_int),
        "explicit float": host.function(
            "CSharp_CSharpCallback_PerformVoidCallbackFloatArgSwigExplicitCSharpCallback", None, p, ctypes.c_float),
        "explicit cancel": host.function("CSharp_CSharpCallback_CancelCallbackSwigExplicitCSharpCallback", None, p),
    }


class Delegates:
    def __init__(self):
        self.calls = []
        self.functions = [
            NoArgument(lambda: self.calls.append(("slot0",))),
            StringArgument(lambda text: self.calls.append(("slot1", text))),
            IntArgument(lambda value: self.calls.append(("slot2", value))),
            FloatArgument(lambda value: self.calls.append(("slot3", value))),
            NoArgument(lambda: self.calls.append(("slot4",))),
        ]


def call_all(entries, handle, prefix=""):
    entries[prefix + "plain"](handle)
    entries[prefix + "string"](handle, b"abc")
    entries[prefix + "int"](handle, 7)
    entries[prefix + "float"](handle, 2.5)
    entries[prefix + "cancel"](handle)


# -- The director ------------------------------------------------------------

def test_an_unconnected_director_accepts_all_five_calls_and_does_nothing(host):
    entries = callback_entries(host)
    handle = entries["new"]()
    assert handle
    call_all(entries, handle)
    call_all(entries, handle, "explicit ")
    assert host.take() == []
    entries["delete"](handle)


def test_a_connected_director_reaches_each_delegate_in_slot_order(host):
    entries = callback_entries(host)
    delegates = Delegates()
    handle = entries["new"]()
    entries["connect"](handle, *delegates.functions)
    host.strings.clear()
    call_all(entries, handle)
    # The text reaches its delegate as the host's string, made by the factory.
    assert host.strings == [b"abc"]
    assert delegates.calls == [("slot0",), ("slot1", 1), ("slot2", 7), ("slot3", 2.5), ("slot4",)]
    delegates.calls.clear()
    call_all(entries, handle, "explicit ")
    assert delegates.calls == [], "the explicit forms call the class's own operations, which do nothing"
    assert host.take() == []
    entries["delete"](handle)
    assert delegates.calls == [], "destroying the director calls no delegate"


def test_null_delegates_are_skipped_and_a_second_connect_replaces_all_five(host):
    entries = callback_entries(host)
    delegates = Delegates()
    handle = entries["new"]()
    null_functions = [kind() for kind in (NoArgument, StringArgument, IntArgument, FloatArgument, NoArgument)]
    entries["connect"](handle, delegates.functions[0], null_functions[1], delegates.functions[2], null_functions[3],
                       null_functions[4])
    call_all(entries, handle)
    assert delegates.calls == [("slot0",), ("slot2", 7)]
    delegates.calls.clear()
    entries["connect"](handle, *null_functions)
    call_all(entries, handle)
    assert delegates.calls == []
    entries["delete"](handle)


@pytest.mark.parametrize("entry, arguments, raised", [
    ("string", (b"x",), None),
    ("string", (None,), ("argument-null", "null string", None)),
    ("explicit string", (None,), ("argument-null", "null string", None)),
])
def test_a_null_text_is_refused_before_any_delegate(host, entry, arguments, raised):
    entries = callback_entries(host)
    delegates = Delegates()
    handle = entries["new"]()
    entries["connect"](handle, *delegates.functions)
    entries[entry](handle, *arguments)
    got = host.take()
    if raised is None:
        assert got == []
    else:
        assert got == [raised]
        assert delegates.calls == []
    entries["delete"](handle)


def test_null_objects_are_reported_never_followed_and_deleting_null_does_nothing(host):
    entries = callback_entries(host)
    for name in ("plain", "int", "float", "cancel", "explicit plain", "explicit int", "explicit float",
                 "explicit cancel"):
        arguments = {"int": (7,), "float": (1.0,)}.get(name.split()[-1], ())
        entries[name](None, *arguments)
        assert host.take() == [("argument-null", "Attempt to dereference null CSharpCallback", None)], name
    # Both arguments null: only the first is reported.
    entries["string"](None, None)
    assert host.take() == [("argument-null", "Attempt to dereference null CSharpCallback", None)]
    entries["delete"](None)
    assert host.take() == []


# -- The manifest's messages, in order ---------------------------------------

def manifest_rows():
    rows = []
    with open(MANIFEST, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            fields += [""] * (6 - len(fields))
            rows.append(dict(zip(["name", "result", "parameters", "family", "messages", "note"], fields)))
    return rows


CTYPE = {"i32": ctypes.c_int, "u32": ctypes.c_uint, "f32": ctypes.c_float, "f64": ctypes.c_double,
         "i64": ctypes.c_int64, "str": ctypes.c_char_p, "ptr": ctypes.c_void_p, "fn": ctypes.c_void_p,
         "void": None}


@pytest.mark.parametrize("row", [r for r in manifest_rows() if r["messages"]], ids=lambda r: r["name"])
def test_each_nullable_argument_in_turn_raises_its_message_once(host, row):
    parameters = [p for p in row["parameters"].split(",") if p]
    entry = host.function(row["name"], CTYPE[row["result"]], *[CTYPE[p] for p in parameters])
    nullable = [i for i, p in enumerate(parameters) if p in ("ptr", "str")]
    messages = row["messages"].split("|")
    made = []
    for turn, message in enumerate(messages):
        arguments = []
        for i, p in enumerate(parameters):
            if p in ("ptr", "str") and nullable.index(i) < turn:
                # The arguments before this one are valid.
                value = callback_entries(host)["new"]() if p == "ptr" else b"text"
                if p == "ptr":
                    made.append(value)
                arguments.append(value)
            elif p in ("ptr", "str"):
                arguments.append(None)
            else:
                arguments.append(0)
        result = entry(*arguments)
        assert host.take() == [("argument-null", message, None)]
        assert result in (None, 0), "a refused call returns the neutral value"
    for handle in made:
        callback_entries(host)["delete"](handle)


# -- The log sinks -----------------------------------------------------------

class Recorder:
    def __init__(self):
        self.calls = []
        self.sink = Sink(self.record)

    def record(self, format, arguments):
        buffer = ctypes.create_string_buffer(4096)
        libc.vsnprintf(buffer, len(buffer), format, arguments)
        self.calls.append(buffer.value.decode())


def test_the_sink_sees_each_line_as_the_calls_of_its_level(host):
    get = host.function("CSharp_LoggingFunc_get", ctypes.c_void_p)
    set_sink = host.function("CSharp_LoggingFunc_set", None, ctypes.c_void_p)
    set_script = host.function("CSharp_PythonLoggingFunc_set", None, ctypes.c_void_p)
    get_script = host.function("CSharp_PythonLoggingFunc_get", ctypes.c_void_p)
    print_ = host.function("CSharp_Print", None, ctypes.c_int, ctypes.c_char_p)
    before = get()
    main, script = Recorder(), Recorder()
    set_sink(ctypes.cast(main.sink, ctypes.c_void_p))
    set_script(ctypes.cast(script.sink, ctypes.c_void_p))
    assert get() == ctypes.cast(main.sink, ctypes.c_void_p).value
    assert get_script() == ctypes.cast(script.sink, ctypes.c_void_p).value
    cases = [(0, "I: "), (1, "W: "), (2, "E: "), (3, "GL: ")]
    for level, prefix in cases:
        main.calls.clear()
        print_(level, b"disk 93% full")
        assert main.calls == [prefix, "disk 93% full", "\n"], level
    for level in (5, -1, 7):
        main.calls.clear()
        print_(level, b"untagged")
        assert main.calls == ["untagged", "\n"], level
    main.calls.clear()
    script.calls.clear()
    print_(4, b"script %s output")
    assert main.calls == ["P: ", "script %s output"]
    assert script.calls == ["script %s output"], "the script sink gets level 4 only"
    set_sink(None)
    assert get() is None
    main.calls.clear()
    print_(1, b"discarded")  # a null sink discards the line
    assert main.calls == []
    set_script(None)
    set_sink(before)
    assert host.take() == []


def test_the_argument_list_forms_format_the_hosts_list_and_refuse_null(host):
    recorder = Recorder()
    set_sink = host.function("CSharp_LoggingFunc_set", None, ctypes.c_void_p)
    get = host.function("CSharp_LoggingFunc_get", ctypes.c_void_p)
    func = host.function("CSharp_PrintFunc__SWIG_1", None, ctypes.c_char_p, ctypes.c_void_p)
    console = host.function("CSharp_PrintFuncConsole__SWIG_0", None, ctypes.c_char_p, ctypes.c_void_p)
    before = get()
    set_sink(ctypes.cast(recorder.sink, ctypes.c_void_p))
    func(b"%d", None)
    assert host.take() == [("argument-null", "Attempt to dereference null va_list", None)]
    console(b"%d", None)
    assert host.take() == [("argument-null", "Attempt to dereference null va_list", None)]
    assert recorder.calls == [], "a refused call logs nothing"
    set_sink(before)


def test_max_key_is_a_constant_of_1024(host):
    get = host.function("CSharp_MAX_KEY_get", ctypes.c_int)
    assert [get() for _ in range(3)] == [1024] * 3
    assert not hasattr(host.lib, "CSharp_MAX_KEY_set")


# -- Box texts: the host's doubled percent signs -----------------------------

@pytest.mark.parametrize("entry, title, sent, shown", [
    ("CSharp_ErrorMessage", "Error", b"50%% done", "50% done\n"),
    ("CSharp_ErrorMessage", "Error", b"%s%n", "%s%n\n"),
    ("CSharp_ErrorMessage", "Error", b"100%", "100%\n"),
    ("CSharp_NotificationMessage", "Notification", b"a %%d b", "a %d b\n"),
    ("CSharp_ErrorMessage", "Error", b"x" * 5000, "x" * 2047 + "\n"),
])
def test_box_texts_show_one_percent_where_the_host_doubled_it(host, entry, title, sent, shown):
    seen = []

    def box(title_, text, kind, ids, texts, count):
        seen.append((decode(title_), decode(text)))
        return ids[0]

    handler = Box(box)
    set_box = host.function("CSharp_SetMessageBoxHandler", None, ctypes.c_void_p)
    set_box(ctypes.cast(handler, ctypes.c_void_p))
    host.function(entry, None, ctypes.c_char_p)(sent)
    set_box(None)
    assert seen == [(title, shown)]


def test_an_assertion_report_shows_the_hosts_text_and_returns_the_answer(host):
    seen = []

    def box(title, text, kind, ids, texts, count):
        seen.append(decode(text))
        return ids[count - 1]

    handler = Box(box)
    set_box = host.function("CSharp_SetMessageBoxHandler", None, ctypes.c_void_p)
    report = host.function("CSharp_AssertMessage", ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                           ctypes.c_char_p)
    set_box(ctypes.cast(handler, ctypes.c_void_p))
    assert report(b"host.cs", 3, b"ok", b"100%% of %d") == 2
    set_box(None)
    assert seen == ["100% of %d\nok - is false\n"]


# -- The guard and the typemaps, on the test-only module ---------------------

def test_an_engine_exception_becomes_the_application_exception_and_a_neutral_result(guard):
    explode = guard.function("CSharp_Explode", ctypes.c_int, ctypes.c_int)
    assert explode(5) == 5 and guard.take() == []
    assert explode(-1) == 0
    assert guard.take() == [("application", "boom", None)]
    other = guard.function("CSharp_ExplodeOther", ctypes.c_int, ctypes.c_int)
    assert other(-1) == 0
    assert guard.take() == [("application", "unknown C++ exception", None)]
    text = guard.function("CSharp_ExplodeText", ctypes.c_void_p, ctypes.c_char_p)
    guard.strings.clear()
    assert text(b"") is None
    assert guard.take() == [("application", "boom", None)]
    assert guard.strings == [], "no string is made for a failed call"
    assert text(b"ok") == 1 and guard.strings == [b"ok!"]


def test_booleans_widths_and_reference_messages_follow_the_hosts_contract(guard):
    echo = guard.function("CSharp_Echo", ctypes.c_uint, ctypes.c_uint)
    assert [echo(v) for v in (0, 1, 2, 0xFFFFFFFF)] == [0, 1, 1, 1]
    widen = guard.function("CSharp_Widen", ctypes.c_uint32, ctypes.c_uint32)
    assert widen(7) == 7, "a size crosses as its low 32 bits"
    negate = guard.function("CSharp_Negate", ctypes.c_int32, ctypes.c_int32)
    assert negate(-2147483647) == 2147483647
    cases = [
        ("CSharp_ReadVector", ctypes.c_float, [ctypes.c_void_p], "GuardVector const & type is null"),
        ("CSharp_CopyVector", ctypes.c_float, [ctypes.c_void_p], "Attempt to dereference null GuardVector"),
        ("CSharp_Increment", None, [ctypes.c_void_p], "int & type is null"),
        ("CSharp_FirstOfTwo", None, [ctypes.c_void_p, ctypes.c_void_p], "GuardVector const & type is null"),
    ]
    for name, result, parameters, message in cases:
        entry = guard.function(name, result, *parameters)
        assert entry(*([None] * len(parameters))) in (None, 0.0)
        assert guard.take() == [("argument-null", message, None)], name


# -- Before the host registers anything --------------------------------------

def test_calls_before_registration_return_neutral_values_and_the_process_lives():
    script = textwrap.dedent(f"""
        import ctypes
        engine = ctypes.CDLL({ENGINE!r})
        guard = ctypes.CDLL({GUARD!r})
        get_sink = engine.CSharp_LoggingFunc_get
        get_sink.restype = ctypes.c_void_p
        assert get_sink() is not None, "at load the sink is the in-memory log, not null"
        new = engine.CSharp_new_CSharpCallback
        new.restype = ctypes.c_void_p
        handle = new()
        engine.CSharp_CSharpCallback_PerformVoidCallbackStringArg(ctypes.c_void_p(handle), None)
        engine.CSharp_CSharpCallback_PerformVoidCallback(None)
        text = guard.CSharp_ExplodeText
        text.restype = ctypes.c_void_p
        text.argtypes = [ctypes.c_char_p]
        assert text(b"ok") is None, "no factory: a null string"
        assert text(b"") is None
        explode = guard.CSharp_Explode
        assert explode(-1) == 0
        engine.CSharp_delete_CSharpCallback(ctypes.c_void_p(handle))
        # Null raisers registered: the raises are dropped too.
        null = ctypes.CFUNCTYPE(None, ctypes.c_char_p)()
        guard.SWIGRegisterExceptionCallbacks_libVoxmira(*([null] * 11))
        assert explode(-1) == 0
        print("lived")
        """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().endswith("lived")
