#!/usr/bin/python3
"""Independent model of the text engine, built on FreeType's Python binding.

Reads a session description (JSON) and replays it on a fresh model of the
engine: typefaces, styles, a glyph cache with its 1024 x 1024 two-channel
atlas packed on shelves, the markup parser, the layout cache, the text mesh,
measuring and word wrapping. Prints one JSON result per operation.

Usage: text_oracle.py SESSION.json

Session:
  {"typefaces": [[regular, bold, italic, boldItalic], ...]   (paths, "" = none)
   "faceIndex": 0,
   "styles": [[name, height, stroke, shadow], ...],
   "dpi": 72, "screen": [width, height],
   "ops": [ {...}, ... ]}

Texts travel as hex of their bytes ("text"), so invalid UTF-8 can be sent.
Operations:
  layout  text colour style [bold italic local] -> entries, logs, resets
  measure text style                            -> size [w, h], extent
  wrap    text maxWidth style                   -> text (hex), error
  build   text colour style position flags [local] -> vertices (appended to
          the model's mesh; "draw" empties it)
  draw    path background                        -> composites the mesh into
          an RGBA8 picture (rows from the top) written raw to path
  atlas   path                                   -> the atlas, raw RG bytes
  key     text colour style dpi bold italic      -> the 32-bit layout key
"""
import ctypes
import json
import math
import re
import sys

import freetype
import numpy as np
import xxhash
from freetype import raw

ATLAS = 1024
LINE_BREAK_ENTRY = dict(cp=10, adv=0.0, vadv=0.0, lh=0.0, asc=0.0, desc=0.0, ax=0, ay=0, bl=0, bt=0,
                        cw=0, ch=0, ow=0, oh=0)


def c_round(value):
    """C's round(): halves away from zero."""
    return int(math.floor(value + 0.5)) if value >= 0 else -int(math.floor(-value + 0.5))


class Model:
    def __init__(self, session):
        self.faces = []
        for entry in session.get("typefaces", []):
            slots = []
            for path in entry:
                face = None
                if path:
                    try:
                        face = freetype.Face(path, session.get("faceIndex", 0))
                    except freetype.FT_Exception:
                        face = None
                slots.append(face)
            self.faces.append(slots)
        self.styles = [dict(name=s[0], height=s[1], stroke=s[2], shadow=s[3]) for s in session.get("styles", [])]
        self.dpi = session.get("dpi", 72)
        self.screen = session.get("screen", [1280, 1024])
        self.atlas = np.zeros((ATLAS, ATLAS, 2), dtype=np.uint8)
        self.glyphs = {}
        self.cursor_x, self.shelf_top, self.shelf_bottom = 3, 3, 3
        self.resets = 0
        self.layouts = {}
        self.vertices = []
        self.stroker = freetype.Stroker()

    # --- face choice -----------------------------------------------------
    def chosen_slot(self, typeface, slot):
        slots = self.faces[typeface]
        if slots[slot] is not None:
            return slot
        for k in range(4):
            if slots[k] is not None:
                return k
        return None

    def face_for(self, codepoint, bold, italic):
        slot = int(bold) + 2 * int(italic)
        current = 0
        if not self.faces:
            return 0, 0
        first = self.chosen_slot(current, slot)
        if first is not None:
            glyph = self.faces[current][first].get_char_index(codepoint)
            if glyph:
                return current * 4 + first, glyph
        for typeface in range(len(self.faces)):
            chosen = self.chosen_slot(typeface, slot)
            if chosen is None or (typeface == current and chosen == first):
                continue
            glyph = self.faces[typeface][chosen].get_char_index(codepoint)
            if glyph:
                return typeface * 4 + chosen, glyph
        return 0, 0

    def face_of_code(self, code):
        typeface = code // 4
        if typeface >= len(self.faces):
            return None
        slot = self.chosen_slot(typeface, code % 4)
        return None if slot is None else self.faces[typeface][slot]

    # --- glyph rendering and packing -----------------------------------
    @staticmethod
    def bitmap_array(bitmap_glyph):
        bitmap = bitmap_glyph.bitmap
        rows, width, pitch = bitmap.rows, bitmap.width, bitmap.pitch
        data = np.array(bitmap.buffer, dtype=np.uint8)
        if rows == 0 or width == 0:
            return np.zeros((rows, width), dtype=np.uint8)
        return data.reshape(rows, abs(pitch))[:, :width].copy()

    def render(self, glyph_index, face_code, style_index):
        """FreeType's side of a cache miss: metrics, glyph bitmap, border bitmap."""
        face = self.face_of_code(face_code)
        style = self.styles[style_index]
        info = dict(adv=0.0, vadv=0.0, lh=0.0, asc=0.0, desc=0.0, bl=0, bt=0, cw=0, ch=0, ow=0, oh=0)
        if face is None:
            return info, None, None
        face.set_char_size(0, style["height"] * 64, self.dpi, self.dpi)
        try:
            face.load_glyph(glyph_index, freetype.FT_LOAD_NO_BITMAP)
        except freetype.FT_Exception:
            return info, None, None
        slot = face.glyph
        info.update(adv=slot.advance.x / 64.0, vadv=slot.metrics.vertAdvance / 64.0, lh=face.size.height / 64.0,
                    asc=face.size.ascender / 64.0, desc=face.size.descender / 64.0)
        glyph = slot.get_glyph()
        border = None
        if style["stroke"] > 0:
            self.stroker.set(style["stroke"] * 64, freetype.FT_STROKER_LINECAP_ROUND,
                             freetype.FT_STROKER_LINEJOIN_ROUND, 0)
            copy = freetype.FT_Glyph()
            if raw.FT_Glyph_Copy(glyph._FT_Glyph, ctypes.byref(copy)) != 0:
                raise RuntimeError("FT_Glyph_Copy failed")
            if raw.FT_Glyph_StrokeBorder(ctypes.byref(copy), self.stroker._FT_Stroker, 0, 1) != 0:
                raise RuntimeError("FT_Glyph_StrokeBorder failed")
            # The wrapper owns the copy: it must outlive the bitmap read.
            border_owner = freetype.Glyph(copy)
            border_glyph = border_owner.to_bitmap(freetype.FT_RENDER_MODE_NORMAL, 0, True)
            border = self.bitmap_array(border_glyph)
            del border_glyph, border_owner
        bitmap_glyph = glyph.to_bitmap(freetype.FT_RENDER_MODE_NORMAL, 0, True)
        bitmap = self.bitmap_array(bitmap_glyph)
        info.update(bl=bitmap_glyph.left, bt=bitmap_glyph.top, cw=bitmap.shape[1], ch=bitmap.shape[0])
        if border is not None:
            info.update(ow=border.shape[1], oh=border.shape[0])
        return info, bitmap, border

    def cell_texels(self, bitmap, border, shadow):
        if border is not None:
            cell = np.zeros((border.shape[0], border.shape[1], 2), dtype=np.uint8)
            cell[:, :, 0] = border
            ox = c_round((border.shape[1] - bitmap.shape[1]) / 2)
            oy = c_round((border.shape[0] - bitmap.shape[0]) / 2)
            cell[oy:oy + bitmap.shape[0], ox:ox + bitmap.shape[1], 1] = bitmap
            return cell
        if shadow > 0:
            # Channel 0 carries the drop shadow: the glyph moved right by
            # half the shadow and down by all of it, under the glyph itself.
            h, w = bitmap.shape
            cell = np.zeros((h + shadow, w + shadow // 2, 2), dtype=np.uint8)
            cell[shadow:shadow + h, shadow // 2:shadow // 2 + w, 0] = bitmap
            cell[:h, :w, 0] = np.maximum(cell[:h, :w, 0], bitmap)
            cell[:h, :w, 1] = bitmap
            return cell
        return np.stack([bitmap, bitmap], axis=2)

    def pack(self, bitmap, border, shadow):
        """Places a cell on the shelves; returns (x, y, cell width, cell height)."""
        cell = self.cell_texels(bitmap, border, shadow)
        h, w = (border.shape if border is not None else bitmap.shape)
        if self.cursor_x + shadow + w > ATLAS:
            self.cursor_x = 3
            self.shelf_top = self.shelf_bottom + 3
        self.shelf_bottom = max(self.shelf_bottom, self.shelf_top + h + shadow)
        if self.shelf_bottom > ATLAS:
            # Cached runs name cells that are about to hold other glyphs.
            self.glyphs.clear()
            self.layouts.clear()
            self.atlas[:] = 0
            self.cursor_x, self.shelf_top, self.shelf_bottom = 3, 3, 3 + h + shadow
            self.resets += 1
        x, y = self.cursor_x, self.shelf_top
        ch, cw = cell.shape[0], cell.shape[1]
        self.atlas[y:y + ch, x:x + cw] = cell
        self.cursor_x += cw + 3
        return x, y, cw, ch

    def get_glyph(self, glyph_index, face_code, style_index):
        key = (face_code, style_index, glyph_index, self.dpi)
        if key in self.glyphs:
            return self.glyphs[key]
        info, bitmap, border = self.render(glyph_index, face_code, style_index)
        info["ax"] = info["ay"] = 0
        if bitmap is not None:
            # The quad covers the whole cell as packed (the outline's size
            # for stroked styles, glyph plus shadow for shadowed ones). A
            # stroked cell starts left of and above the glyph by the offset
            # that centres the glyph in its outline, so the fill keeps the
            # glyph's own place.
            info["ax"], info["ay"], info["cw"], info["ch"] = self.pack(bitmap, border,
                                                                       self.styles[style_index]["shadow"])
            if border is not None:
                info["bl"] -= c_round((border.shape[1] - bitmap.shape[1]) / 2)
                info["bt"] += c_round((border.shape[0] - bitmap.shape[0]) / 2)
        self.glyphs[key] = info
        return info

    # --- markup ----------------------------------------------------------
    def decode(self, data):
        return [ord(ch) for ch in data.decode("utf-8", errors="replace")]

    def layout(self, data, colour, style, bold=False, italic=False, local=True):
        cache_key = (data, tuple(colour), style, self.dpi, bool(bold), bool(italic), bool(local))
        if cache_key in self.layouts:
            return self.layouts[cache_key], []
        # A layout during which the atlas was cleared is done again, so that
        # every entry names a cell of the current atlas.
        for _ in range(3):
            resets = self.resets
            run, logs = Parser(self, self.decode(data), colour, style, bold, italic).run()
            if self.resets == resets:
                break
        self.layouts[cache_key] = run
        return run, logs

    def layout_key(self, data, colour, style, dpi, bold, italic):
        dpi_key = (dpi % 256) * 257
        colour_bytes = b"".join(int(c).to_bytes(4, "little", signed=True) for c in colour)
        return (xxhash.xxh32_intdigest(data, seed=style * 4 + int(bold) * 2 + int(italic)) ^ dpi_key
                ^ xxhash.xxh32_intdigest(colour_bytes, seed=0))

    # --- measuring and wrapping -----------------------------------------
    def measure(self, data, style, colour=(255, 255, 255, 255)):
        run, _ = self.layout(data, colour, style, local=True)
        total = line_height = widest = running = extent = 0.0
        for entry in run:
            extent = max(extent, entry["asc"] - entry["desc"])
            line_height = max(line_height, entry["lh"])
            if entry["cp"] == 10:
                total += line_height
                line_height = 0.0
                running = 0.0
            elif entry["cp"] == 13:
                pass  # a carriage return takes no room
            else:
                running += entry["adv"]
                widest = max(widest, running)
        width = int(widest) + 4
        if width % 2 == 0:
            width += 1
        return [width, int(total + extent)], extent

    @staticmethod
    def strip_markup(data):
        return re.sub(rb"<[^->]*>*", b"", data)

    def fitting_width(self, data, style):
        return self.measure(self.strip_markup(data), style)[0][0]

    @staticmethod
    def drop_last_code_point(data):
        end = len(data) - 1
        while end > 0 and (data[end] & 0xC0) == 0x80:
            end -= 1
        return data[:end]

    def wrap(self, data, max_width, style):
        words = re.split(rb"[ \n]", data)
        line, lines, i = b"", [], 0
        while i < len(words):
            candidate = line + words[i]
            if b"\r" in line:
                lines += [line, b"\n"]
                line = b""
                continue
            too_wide = self.fitting_width(candidate, style) > max_width
            if too_wide and line:
                lines.append(line.rstrip(b" \t\r\n\f\v"))
                line = b""
                continue
            if too_wide:
                piece = candidate
                while self.measure(self.strip_markup(piece) + b"-", style)[0][0] > max_width:
                    piece = self.drop_last_code_point(piece)
                    if not piece:
                        return b"", True
                lines.append(piece + b"-")
                words[i] = words[i][len(piece):]
                continue
            line = candidate + b" "
            i += 1
        if line:
            lines.append(line)
        return b"<n>".join(lines), False

    # --- the mesh ----------------------------------------------------------
    def build(self, data, colour, style, position, flags, local):
        run, _ = self.layout(data, colour, style, local=local)
        px = np.float32(position[0]) * np.float32(self.dpi) * np.float32(0.013888889)
        py = np.float32(position[1]) * np.float32(self.dpi) * np.float32(0.013888889)
        sx = np.float32(2.0) / np.float32(self.screen[0])
        sy = np.float32(-2.0) / np.float32(self.screen[1])
        first = len(self.vertices)
        origin_x = int(px)
        pen_x, pen_y = origin_x, int(py)
        h = total = extent = 0.0
        lines = [[first, 0]]
        widest_pen = origin_x
        for entry in run:
            h = max(h, entry["lh"])
            extent = max(extent, entry["asc"] - entry["desc"])
            cp = entry["cp"]
            if cp == 10:
                lines[-1][1] = widest_pen - origin_x
                lines.append([len(self.vertices), 0])
                total += h
                pen_y += int(h)
                pen_x = origin_x
                widest_pen = origin_x
                h = 0.0
            elif cp == 13:
                pass  # nor is it drawn
            elif cp == 9:
                advance = entry["adv"]
                if advance > 0:
                    pen_x = int(math.ceil(pen_x / advance) * advance)
            else:
                left = pen_x + entry["bl"]
                right = left + entry["cw"]
                top = pen_y - entry["bt"]
                bottom = top + entry["ch"]
                u0, v0 = entry["ax"] / ATLAS, entry["ay"] / ATLAS
                u1, v1 = (entry["ax"] + entry["cw"]) / ATLAS, (entry["ay"] + entry["ch"]) / ATLAS
                rgba = entry["colour"]
                for x, y, u, v in ((left, top, u0, v0), (right, top, u1, v0), (left, bottom, u0, v1),
                                   (right, bottom, u1, v1)):
                    self.vertices.append([float(np.float32(x) * sx), float(np.float32(y) * sy), u, v] + list(rgba))
                pen_x += int(entry["adv"])
                widest_pen = max(widest_pen, pen_x)
        lines[-1][1] = widest_pen - origin_x
        for index, (start, width) in enumerate(lines):
            end = lines[index + 1][0] if index + 1 < len(lines) else len(self.vertices)
            # Whole pixels: the engine rounds the move (halves up).
            shift = 0.0
            if flags & 0x10:
                shift = math.floor(-width + 0.5) * 2.0 / self.screen[0]
            elif flags & 0x20:
                shift = math.floor(-width * 0.5 + 0.5) * 2.0 / self.screen[0]
            for vertex in self.vertices[start:end]:
                vertex[0] += shift
        shift_y = 0.0
        if flags & 0x01:
            shift_y = math.floor((total - extent) * 0.5 + 0.5) * 2.0 / self.screen[1]
        elif flags & 0x04:
            shift_y = math.floor((total - extent / 2) * 0.5 + 0.5) * 2.0 / self.screen[1]
        for vertex in self.vertices[first:]:
            vertex[1] += shift_y
        return self.vertices[first:]


class Parser:
    """The markup grammar: text, <b>, <i>, <c#rrggbbaa>, <n>."""

    def __init__(self, model, codepoints, colour, style, bold, italic):
        self.model = model
        self.cps = codepoints + [0]
        self.cursor = 0
        self.colour = list(colour)
        self.style = style
        self.bold, self.italic = bool(bold), bool(italic)
        self.out = []
        self.logs = []

    def at(self):
        return self.cps[self.cursor]

    def run(self):
        self.content()
        return self.out, self.logs

    def content(self):
        while self.parse_text() or self.parse_tag():
            pass

    def parse_text(self):
        if self.at() in (ord("<"), 0):
            return False
        start = self.cursor
        while self.at() not in (ord("<"), 0):
            self.cursor += 1
        for cp in self.cps[start:self.cursor]:
            code, glyph = self.model.face_for(cp, self.bold, self.italic)
            entry = dict(self.model.get_glyph(glyph, code, self.style))
            entry["cp"] = cp
            entry["colour"] = [c & 0xFF for c in self.colour]
            entry["face"] = code
            entry["glyph"] = glyph
            self.out.append(entry)
        return True

    def expect(self, ch):
        if self.at() == ord(ch):
            self.cursor += 1
        else:
            self.logs.append("Expected %s, recieved %s" % (ch, chr(self.at() & 0xFF)))

    def expect_closing(self, tag):
        for index, ch in enumerate(tag):
            if self.at() != ord(ch):
                self.logs.append("Expected %s, recieved %s" % (tag[index:], chr(self.at() & 0xFF)))
                return
            self.cursor += 1

    def hex_byte(self):
        text = ""
        for _ in range(2):
            text += chr(self.at() & 0xFF)
            if self.at() != 0:
                self.cursor += 1
        match = re.match(r"\s*[+-]?[0-9a-fA-F]*", text.split("\0")[0])
        digits = match.group(0).strip() if match else ""
        try:
            return int(digits, 16)
        except ValueError:
            return 0

    def parse_tag(self):
        if self.at() != ord("<"):
            return False
        self.cursor += 1
        nxt = self.at()
        if nxt == ord("/"):
            self.cursor -= 1
            return False
        if nxt in (ord("b"), ord("i")):
            attribute = "bold" if nxt == ord("b") else "italic"
            self.cursor += 1
            self.expect(">")
            saved = getattr(self, attribute)
            setattr(self, attribute, True)
            self.content()
            setattr(self, attribute, saved)
            self.expect_closing("</%s>" % chr(nxt))
            return True
        if nxt == ord("c"):
            self.cursor += 1
            self.expect("#")
            colour = [self.hex_byte() for _ in range(4)]
            self.expect(">")
            saved = self.colour
            self.colour = colour
            self.content()
            self.colour = saved
            self.expect_closing("</c>")
            return True
        if nxt == ord("n"):
            self.cursor += 1
            self.expect(">")
            entry = dict(LINE_BREAK_ENTRY)
            entry["colour"] = [0, 0, 0, 0]
            entry["face"] = entry["glyph"] = 0
            self.out.append(entry)
            return True
        return False


ENTRY_FIELDS = ("cp", "adv", "vadv", "lh", "asc", "desc", "ax", "ay", "bl", "bt", "cw", "ch", "ow", "oh")


def entry_json(entry):
    return [entry[f] for f in ENTRY_FIELDS] + list(entry["colour"]) + [entry["face"], entry["glyph"]]


def main():
    with open(sys.argv[1], "rb") as handle:
        session = json.load(handle)
    model = Model(session)
    results = []
    for op in session["ops"]:
        kind = op["op"]
        data = bytes.fromhex(op.get("text", ""))
        colour = op.get("colour", [255, 255, 255, 255])
        style = op.get("style", 0)
        if kind == "layout":
            run, logs = model.layout(data, colour, style, op.get("bold", False), op.get("italic", False),
                                     op.get("local", False))
            results.append(dict(entries=[entry_json(e) for e in run], logs=logs, resets=model.resets))
        elif kind == "measure":
            size, extent = model.measure(data, style)
            results.append(dict(size=size, extent=extent))
        elif kind == "wrap":
            text, error = model.wrap(data, op["maxWidth"], style)
            results.append(dict(text=text.hex(), error=error))
        elif kind == "build":
            vertices = model.build(data, colour, style, op.get("position", [0, 0]), op.get("flags", 0),
                                   op.get("local", False))
            results.append(dict(vertices=vertices))
        elif kind == "atlas":
            with open(op["path"], "wb") as handle:
                handle.write(model.atlas.tobytes())
            results.append(dict(resets=model.resets, cursor=[model.cursor_x, model.shelf_top, model.shelf_bottom]))
        elif kind == "draw":
            picture = composite(model, op.get("background", [0, 0, 0, 0]))
            with open(op["path"], "wb") as handle:
                handle.write(picture.tobytes())
            model.vertices = []
            results.append(dict(size=[int(picture.shape[1]), int(picture.shape[0])]))
        elif kind == "key":
            results.append(dict(key=model.layout_key(data, colour, style, op["dpi"], op.get("bold", False),
                                                      op.get("italic", False))))
        else:
            raise SystemExit("unknown operation " + kind)
    json.dump(dict(results=results), sys.stdout)


def composite(model, background):
    """Draws the queued quads as the text program does (see shade()), blended
    with (source alpha, 1 - source alpha) on colour and (1, 1 - source alpha)
    on alpha, quad after quad, with nearest sampling of the atlas."""
    width, height = model.screen
    picture = np.zeros((height, width, 4), dtype=np.float64)
    picture[:] = np.array(background, dtype=np.float64) / 255.0
    columns = np.arange(width) + 0.5
    rows = np.arange(height) + 0.5
    for q in range(0, len(model.vertices), 4):
        tl, _, _, br = model.vertices[q:q + 4]
        # The program moves positions by (-1, +1): mesh (0, 0) is the
        # target's top-left corner, (2, -2) its bottom-right one.
        x0, x1 = tl[0] * width / 2.0, br[0] * width / 2.0
        y0, y1 = -tl[1] * height / 2.0, -br[1] * height / 2.0
        xs = np.nonzero((columns >= x0) & (columns < x1))[0]
        ys = np.nonzero((rows >= y0) & (rows < y1))[0]
        if len(xs) == 0 or len(ys) == 0:
            continue
        u = tl[2] + (columns[xs] - x0) / (x1 - x0) * (br[2] - tl[2])
        v = tl[3] + (rows[ys] - y0) / (y1 - y0) * (br[3] - tl[3])
        tu = np.clip(np.floor(u * ATLAS).astype(int), 0, ATLAS - 1)
        tv = np.clip(np.floor(v * ATLAS).astype(int), 0, ATLAS - 1)
        texels = model.atlas[tv][:, tu].astype(np.float64) / 255.0
        colour = np.array(tl[4:8], dtype=np.float64) / 255.0
        source = shade(texels[:, :, 0], texels[:, :, 1], colour)
        target = picture[ys[0]:ys[-1] + 1, xs[0]:xs[-1] + 1]
        alpha = source[:, :, 3:4]
        target[:, :, :3] = source[:, :, :3] * alpha + target[:, :, :3] * (1 - alpha)
        target[:, :, 3:4] = alpha + target[:, :, 3:4] * (1 - alpha)
    return np.clip(np.rint(picture * 255.0), 0, 255).astype(np.uint8)


def shade(channel0, channel1, colour):
    """The formula textShader.fs documents: the glyph (channel 1) filled with
    the vertex colour, the outline or shadow (channel 0 beyond channel 1)
    black, alpha = max(channel 0, channel 1) x vertex alpha."""
    decoration = np.maximum(channel0, channel1)
    ratio = np.divide(channel1, decoration, out=np.zeros_like(channel1), where=decoration > 0)
    rgb = np.stack([colour[0] * ratio, colour[1] * ratio, colour[2] * ratio], axis=2)
    alpha = (colour[3] * decoration)[:, :, None]
    return np.concatenate([rgb, alpha], axis=2)


if __name__ == "__main__":
    main()
