#!/usr/bin/python3
"""Independent reader of a render scheme file (xml.etree): prints, as JSON,
the renders with their options, rules and sliders, and each render's variant
list (index, sorted option names, fragment file) enumerated subset by subset
in the order of k = sum 2^j over the options j held, with the rules applied.

usage: render_scheme_oracle.py SCHEME_XML
"""
import json
import re
import sys
import xml.etree.ElementTree as ET

SIZES = {"float": 1, "vec2": 2, "vec3": 3, "vec4": 4}


def boolean(text):
    return bool(text) and text[0] in "1tTyY"


def numbers(text, count):
    if count == 1:
        match = re.match(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text or "")
        return [float(match.group(0)) if match else 0.0]
    values = [float(t) for t in re.split(r"[\s,]+", (text or "").strip()) if t]
    return values[:count] if len(values) >= count else None


def main():
    root = ET.parse(sys.argv[1]).getroot()
    globals_ = [{"name": g.get("name", ""), "defines": g.get("defines", "")} for g in root.findall("global_option")]
    renders = []
    for render in root.findall("render"):
        defaults = render.find("defaultDefines")
        entry = {
            "name": render.get("name", ""),
            "fshader": render.get("fshader", ""),
            "vshader": render.get("vshader", ""),
            "defaultDefines": defaults.get("list", "") if defaults is not None else "",
            "options": [],
            "rules": {},
            "sliders": {"float": [], "vec2": [], "vec3": [], "vec4": []},
        }
        for p in render.findall("parameter"):
            kind = p.get("type", "")
            if kind not in SIZES:
                continue
            values = [numbers(p.get(a), SIZES[kind]) for a in ("min", "max", "default")]
            if any(v is None for v in values):
                continue
            entry["sliders"][kind].append({
                "name": p.get("name", ""), "uniform": p.get("uniform", ""),
                "min": values[0], "max": values[1], "value": values[2],
                "logScale": boolean(p.get("logScale")), "double": boolean(p.get("double")),
                "unit": boolean(p.get("unit")), "multiChannel": boolean(p.get("multiChannel")),
            })
        for o in render.findall("option"):
            entry["options"].append({k: o.get(k, "") for k in ("name", "text", "icon", "defines", "hideif", "addDivider")})
        for r in render.findall("option_rule"):
            entry["rules"][r.get("condition", "")] = {
                "activated": [a.get("name", "") for a in r.findall("active")],
                "deactivated": [a.get("name", "") for a in r.findall("inactive")],
            }
        everything = entry["options"] + [dict(g) for g in globals_]
        variants = []
        for k in range(1 << len(everything)):
            held = [everything[j] for j in range(len(everything)) if k >> j & 1]
            names = {o["name"] for o in held}
            dropped = False
            for o in held:
                rule = entry["rules"].get(o["defines"], {"activated": [], "deactivated": []})
                if any(n not in names for n in rule["activated"]) or any(n in names for n in rule["deactivated"]):
                    dropped = True
            if dropped:
                continue
            defines = entry["defaultDefines"] + "".join("-" + o["defines"] for o in reversed(held))
            variants.append({"index": len(variants), "options": sorted(names),
                             "fragment": "shaders/DVR/" + entry["fshader"] + defines + ".fs"})
        entry["variants"] = variants
        renders.append(entry)
    json.dump({"globals": globals_, "renders": renders}, sys.stdout)


if __name__ == "__main__":
    main()
