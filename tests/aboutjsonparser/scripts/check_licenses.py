"""Checks a licenses.json against what the engine library really uses.

Every shared library the engine library needs (its DT_NEEDED entries) that
is not part of the C/C++ runtime, and every header-only library its sources
include, must have an entry; so must what ITK's libraries link in turn
(ITK ships as one package of many libraries, and the engine brings along
what they link), whose "version" is the upstream version of the
installed Debian package; and every entry must be such a library.

usage: check_licenses.py <libpyVoxmira.so> <licenses.json> <src folder>
"""
import functools
import json
import pathlib
import re
import subprocess
import sys

# Debian source package -> the name the About page shows.
NAMES = {
    "lz4": "LZ4",
    "xxhash": "xxHash",
    "zlib": "zlib",
    "pugixml": "pugixml",
    "libjsoncpp": "JsonCpp",
    "glm": "GLM",
    "tiff": "LibTIFF",
    "leveldb": "LevelDB",
    "sqlite3": "SQLite",
    "dcmtk": "DCMTK",
    "openjpeg2": "OpenJPEG",
    "glew": "GLEW",
    "libglvnd": "libglvnd",
    "libpng1.6": "libpng",
    "libjpeg-turbo": "libjpeg-turbo",
    "nifticlib": "NIfTI C library",
    "freetype": "FreeType",
    "utfcpp": "utfcpp",
    "glfw3": "GLFW",
    "libx11": "libX11",
    "hdf5": "HDF5",
    "c-blosc": "c-blosc",
    "libsodium": "libsodium",
    "nng": "NNG",
    "curl": "libcurl",
    "libsecret": "libsecret",
    "glib2.0": "GLib",
    "libstb": "stb",
    "imgui": "Dear ImGui",
    "insighttoolkit5": "ITK",
    "gdcm": "GDCM",
    "python3.11": "Python",
    "tinygltf": "tinygltf",
    "nlohmann-json3": "nlohmann-json",
    "tinyobjloader": "tinyobjloader",
    "assimp": "Open Asset Import Library",
    "opencascade": "Open CASCADE Technology",
    "ffmpeg": "FFmpeg",
    "lame": "LAME",
    "openal-soft": "OpenAL Soft",
    "boost-defaults": "Boost",
    # the voice command grammars link Boost.Regex, whose library comes from
    # the versioned source package
    "boost1.74": "Boost.Regex",
}
# Packages whose libraries' own needs count as the engine's.
LINKS_THROUGH = {"insighttoolkit5"}
# Codecs the engine encodes with through another library, which its own
# needed libraries do not show: the MP3 files go through FFmpeg's LAME
# encoder.
USED_THROUGH = {"ffmpeg": ["libmp3lame0"]}
# Header-only and statically linked libraries (neither shows among the
# needed shared libraries): the include that reveals their use, and their
# package.
# tinygltf's library carries nlohmann-json's parser, compiled from its
# headers: the include of tinygltf reveals it.
HEADER_ONLY = {"glm/": "libglm-dev", "utf8cpp/": "libutfcpp-dev", "stb/": "libstb-dev", "imgui.h": "libimgui-dev",
               "tiny_gltf.h": "nlohmann-json3-dev", "boost/": "libboost-dev"}
RUNTIME = re.compile(r"^(libc|libm|libstdc\+\+|libgcc_s|ld-linux.*|libpthread|libdl|librt|libasan|libubsan|libtsan)\.so")


# The same queries recur for the libraries that ITK's libraries share.
@functools.lru_cache(maxsize=None)
def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def upstream(version):
    version = version.split(":", 1)[-1]
    version = version.rsplit("-", 1)[0]
    # A library without releases is packaged as a dated snapshot
    # ("0.0~git20220908.8b5f1f3"): the date is what tells its versions apart.
    snapshot = re.match(r"[\d.]+~git\d{8}", version)
    if snapshot:
        return snapshot.group(0)
    return re.split(r"[+~]|\.dfsg", version)[0]


def package_info(package):
    source, version = run("dpkg-query", "-W", "-f=${Source}\t${Version}", package).split("\t")
    source = source.split(" ")[0] or package.split(":")[0]
    return source, upstream(version)


def linked_packages(library, seen=None):
    seen = set() if seen is None else seen
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", library))
    paths = dict(re.findall(r"^\s*(\S+) => (\S+)", run("ldd", library), re.M))
    packages = []
    for soname in needed:
        if RUNTIME.match(soname):
            continue
        path = paths.get(soname)
        if path is None:
            sys.exit(f"{soname} is needed but ldd does not resolve it")
        owner = None
        for candidate in (path, str(pathlib.Path(path).resolve())):
            try:
                owner = run("dpkg", "-S", candidate).split(":")[0]
                break
            except subprocess.CalledProcessError:
                continue
        if owner is None:
            sys.exit(f"no Debian package owns {path} ({soname})")
        packages.append((soname, owner))
        if soname not in seen and package_info(owner)[0] in LINKS_THROUGH:
            seen.add(soname)
            packages += linked_packages(path, seen)
    return packages


def header_only_packages(sources):
    used = []
    for prefix, package in HEADER_ONLY.items():
        pattern = re.compile(r'#\s*include\s*[<"]' + re.escape(prefix))
        for path in pathlib.Path(sources).rglob("*"):
            if path.suffix in (".h", ".hpp", ".cpp") and pattern.search(path.read_text(errors="replace")):
                used.append((prefix, package))
                break
    return used


def main():
    library, licenses, sources = sys.argv[1:4]
    entries = {e["name"]: e for e in json.load(open(licenses, encoding="utf-8"))["VoxmiraLibs"]}
    problems = []
    expected = set()
    used = linked_packages(library) + header_only_packages(sources)
    for what, package in list(used):
        for extra in USED_THROUGH.get(package_info(package)[0], []):
            if (extra, extra) not in used:
                used.append((extra, extra))
    for what, package in used:
        source, version = package_info(package)
        name = NAMES.get(source)
        if name is None:
            problems.append(f"{what} (Debian source {source}) is used but has no About name in this check")
            continue
        expected.add(name)
        entry = entries.get(name)
        if entry is None:
            problems.append(f"{name} {version} is used but missing from licenses.json")
        elif entry.get("version") != version:
            problems.append(f"{name}: licenses.json says {entry.get('version')}, installed is {version}")
    for name in entries:
        if name not in expected:
            problems.append(f"{name} is listed but the engine library does not use it")
    for name, entry in entries.items():
        for key in ("license", "website"):
            if not entry.get(key):
                problems.append(f"{name} has no {key}")
    if problems:
        print("\n".join(dict.fromkeys(problems)))
        return 1
    print("ok: " + ", ".join(sorted(expected)))
    return 0


sys.exit(main())
