"""The export checker on small fixtures: a library and sources it is told
about, each with one kind of mismatch, against a manifest."""
import os
import subprocess
import sys
import textwrap

import pytest

CHECKER = os.environ["VOXMIRA_CHECK_EXPORTS"]

SOURCE = textwrap.dedent("""
    #define SWIGEXPORT __attribute__((visibility("default")))
    #define SWIGSTDCALL
    extern "C" {
    SWIGEXPORT int SWIGSTDCALL CSharp_Thing_Count(void * jarg1, unsigned int jarg2) { return 0; }
    SWIGEXPORT void SWIGSTDCALL CSharp_Thing_Name(void * jarg1, char * jarg2) {}
    %s
    }
    """)

MANIFEST = textwrap.dedent("""\
    #count\tThing\t2
    CSharp_Thing_Count\ti32\tptr,u32\tThing\t\t
    CSharp_Thing_Name\tvoid\tptr,str\tThing\t\t
    """)


def build(tmp_path, extra=""):
    source = tmp_path / "wrap.cxx"
    source.write_text(SOURCE % extra)
    library = tmp_path / "libthing.so"
    subprocess.run(["g++", "-shared", "-fPIC", "-fvisibility=hidden", "-o", str(library), str(source)], check=True)
    return library, source


def check(tmp_path, manifest, extra=""):
    library, source = build(tmp_path, extra)
    path = tmp_path / "exports.tsv"
    path.write_text(manifest)
    return subprocess.run([sys.executable, CHECKER, str(path), str(library), str(source)], capture_output=True,
                          text=True)


def test_a_matching_manifest_passes(tmp_path):
    done = check(tmp_path, MANIFEST)
    assert done.returncode == 0, done.stdout
    assert "2 exports" in done.stdout


@pytest.mark.parametrize("manifest, extra, problem", [
    (MANIFEST.replace("ptr,u32", "ptr,i64"), "", "CSharp_Thing_Count: the manifest says i32(ptr,i64)"),
    (MANIFEST.replace("i32\tptr,u32", "f32\tptr,u32"), "", "the manifest says f32(ptr,u32)"),
    (MANIFEST, "SWIGEXPORT void SWIGSTDCALL CSharp_Thing_Extra() {}", "CSharp_Thing_Extra: exported but has no row"),
    (MANIFEST + "CSharp_Thing_Gone\tvoid\t\tThing\t\t\n", "", "CSharp_Thing_Gone: in the manifest (line 4) but not"),
    (MANIFEST.replace("#count\tThing\t2", "#count\tThing\t3"), "", "family Thing: 2 entry points, 3 expected"),
])
def test_each_mismatch_is_named(tmp_path, manifest, extra, problem):
    done = check(tmp_path, manifest, extra)
    assert done.returncode == 1
    assert problem in done.stdout, done.stdout
