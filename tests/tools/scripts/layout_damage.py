"""What the fuzz kinds of formats read from layout tables (fuzz_kind_czi.py,
fuzz_kind_lif.py) share: damage to one integer field the writer's
count_fields lists, a text of an XML header changed without moving the bytes
after it, and the strict readers' refusal."""
import struct
import tempfile


class Refusal(Exception):
    pass


def need(condition, why):
    if not condition:
        raise Refusal(why)


def count_field(data, rng, count_fields, nudges):
    """One of the (offset, width) fields count_fields(path) lists set to an
    extreme value or moved by one of `nudges`."""
    with tempfile.NamedTemporaryFile(suffix=".bin") as f:
        f.write(data)
        f.flush()
        fields = count_fields(f.name)
    offset, width = rng.choice(fields)
    fmt = "<i" if width == 4 else "<q"
    if rng.randrange(2) == 0:
        import fuzz_inputs
        value = fuzz_inputs.field_value(fmt, rng)
    else:
        value = struct.unpack_from(fmt, data, offset)[0] + rng.choice(nudges)
        lo, hi = (-(1 << 31), (1 << 31) - 1) if width == 4 else (-(1 << 63), (1 << 63) - 1)
        value = min(max(value, lo), hi)
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, value)
    return bytes(out), "field at %d (%d bytes) set to %d" % (offset, width, value)


def replace_text(xml, start, end, new, length=len):
    """xml with [start, end) replaced by `new`, the comment at its end made
    longer or shorter by as much, so that `length` of it stays the same."""
    changed = xml[:start] + new + xml[end:]
    close = changed.rindex("-->")
    comment = changed.rindex("<!--")
    spaces = close - comment - 4 - (length(changed) - length(xml))
    changed = changed[:comment + 4] + " " * spaces + changed[close:]
    assert length(changed) == length(xml)
    return changed


TEXTS = ["1e300", "-1", "0", "", "8x", " 8", "999999999", "2147483648", "abc", "1.5", "3", "1", "+8", "0x10"]
