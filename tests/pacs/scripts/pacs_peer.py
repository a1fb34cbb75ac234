#!/usr/bin/python3
"""A small DICOM archive for the archive tests: DCMTK's dcmqrscp, filled
with studies that pydicom writes, and the independent checks of what the
engine found and fetched.

  pacs_peer.py serve <folder> <archive AE> <engine AE> <engine port> [--unknown-engine]
      Writes the studies and dcmqrscp's configuration under <folder>, starts
      dcmqrscp on a free port, stores every object with storescu (some first
      compressed with dcmcjpls and dcmcjpeg), prints the port as its first
      line and stops the archive when its standard input closes. With
      --unknown-engine the archive does not know the engine's AE title.
  pacs_peer.py serve-bench <folder> <archive AE> <engine AE> <engine port>
      As serve, with one study of 200 uncompressed CT slices (patient B002,
      Study Instance UID <root>.2000).
  pacs_peer.py find <port> <archive AE> <calling AE> <name> <id> <date> <modality>
      The studies as DCMTK's findscu gets them, as JSON lines.
  pacs_peer.py object <path> <SOP class UID> <SOP instance UID>
      One 64 x 64 CT-like object of that class and instance (the UID is
      written as given, hostile ones too).
  pacs_peer.py compare <folder> <retrieved folder> <study UID> <archive AE>
      Verdict lines: the retrieved files against the archive's objects.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, CTImageStorage, MRImageStorage, ComputedRadiographyImageStorage

ROOT = "1.2.826.0.1.3680043.10.1117"
JPEG_LS = "1.2.840.10008.1.2.4.80"
JPEG_LOSSLESS = "1.2.840.10008.1.2.4.70"

# (study number, patient name, patient ID, date, description, modalities,
#  series [(modality, slices, compression of each slice)]). The archive sends
# each storage class in one syntax only (CT in JPEG-LS, MR uncompressed, CR
# in lossless JPEG): the last study's CT slice is one it cannot send, so its
# move ends with failed sub-operations.
STUDIES = [
    (1, "Alpha^Anna", "P001", "20200315", "Head CT and MR", "CT\\MR",
     [("CT", 3, [JPEG_LS] * 3), ("MR", 2, [None, None])]),
    (2, "Alpha^Anna", "P001", "20201102", "Chest CT", "CT", [("CT", 3, [JPEG_LS] * 3)]),
    (3, "Beta^Bert", "P002", "20210620", "Hand CR", "CR\\CT", [("CR", 2, [JPEG_LOSSLESS] * 2),
                                                               ("CT", 1, [JPEG_LOSSLESS])]),
]
SOP_CLASSES = {"CT": CTImageStorage, "MR": MRImageStorage, "CR": ComputedRadiographyImageStorage}


def study_uid(number):
    return f"{ROOT}.{number}"


def pixels(study, series, index, modality):
    """Deterministic 64 x 64 slices; CT signed, MR unsigned."""
    y, x = np.mgrid[0:64, 0:64]
    base = (x * 7 + y * 3 + study * 101 + series * 37 + index * 211) % 997
    if modality == "CT":
        return (base * 3 - 1024).astype(np.int16)
    return (base * 5).astype(np.uint16)


def write_object(path, study, series_number, index, modality, entry):
    number, name, patient, date, description, modalities, _ = entry
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = SOP_CLASSES[modality]
    uid = f"{ROOT}.{number}.{series_number}.{index + 1}"
    meta.MediaStorageSOPInstanceUID = uid
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = uid
    ds.PatientName = name
    ds.PatientID = patient
    ds.StudyDate = date
    ds.StudyTime = "101500"
    ds.StudyDescription = description
    ds.StudyInstanceUID = study_uid(number)
    ds.StudyID = str(number)
    ds.AccessionNumber = f"A{number}"
    ds.ModalitiesInStudy = modalities.split("\\")
    ds.SeriesInstanceUID = f"{ROOT}.{number}.{series_number}"
    ds.SeriesNumber = series_number
    ds.InstanceNumber = index + 1
    ds.Modality = modality
    ds.FrameOfReferenceUID = f"{ROOT}.{number}.{series_number}.0"
    ds.ImagePositionPatient = [0.0, 0.0, float(index) * 2.5]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [0.5, 0.5]
    ds.SliceThickness = 2.5
    data = pixels(number, series_number, index, modality)
    ds.Rows, ds.Columns = data.shape
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 1 if modality == "CT" else 0
    if modality == "CT":
        ds.RescaleIntercept = 0
        ds.RescaleSlope = 1
    ds.PixelData = data.tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)
    return uid


def make_studies(folder):
    """Writes every object; returns the manifest entries."""
    objects = []
    os.makedirs(folder, exist_ok=True)
    for entry in STUDIES:
        number = entry[0]
        for series_number, (modality, slices, compressions) in enumerate(entry[6], start=1):
            for index in range(slices):
                plain = os.path.join(folder, f"s{number}_{series_number}_{index}.dcm")
                uid = write_object(plain, number, series_number, index, modality, entry)
                syntax = ExplicitVRLittleEndian
                compression = compressions[index]
                if compression is not None:
                    packed = plain[:-4] + "_c.dcm"
                    tool = ["dcmcjpls"] if compression == JPEG_LS else ["dcmcjpeg"]
                    subprocess.run(tool + [plain, packed], check=True)
                    os.remove(plain)
                    plain = packed
                    syntax = compression
                objects.append({"study": study_uid(number), "uid": uid, "modality": modality, "file": plain,
                                "syntax": syntax})
    return objects


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


ASSOCIATION_CONFIG = """[[TransferSyntaxes]]
[Uncompressed]
TransferSyntax1 = LocalEndianExplicit
TransferSyntax2 = OppositeEndianExplicit
TransferSyntax3 = LittleEndianImplicit
[Stored]
TransferSyntax1 = JPEGLSLossless
TransferSyntax2 = JPEGLossless:Non-hierarchical-1stOrderPrediction
TransferSyntax3 = LocalEndianExplicit
TransferSyntax4 = OppositeEndianExplicit
TransferSyntax5 = LittleEndianImplicit
[JLS]
TransferSyntax1 = JPEGLSLossless
[JPL]
TransferSyntax1 = JPEGLossless:Non-hierarchical-1stOrderPrediction

[[PresentationContexts]]
[Incoming]
PresentationContext1 = CTImageStorage\\Stored
PresentationContext2 = MRImageStorage\\Stored
PresentationContext3 = ComputedRadiographyImageStorage\\Stored
PresentationContext4 = VerificationSOPClass\\Uncompressed
PresentationContext5 = FINDStudyRootQueryRetrieveInformationModel\\Uncompressed
PresentationContext6 = FINDPatientRootQueryRetrieveInformationModel\\Uncompressed
PresentationContext7 = MOVEStudyRootQueryRetrieveInformationModel\\Uncompressed
PresentationContext8 = MOVEPatientRootQueryRetrieveInformationModel\\Uncompressed
[Outgoing]
PresentationContext1 = CTImageStorage\\JLS
PresentationContext2 = MRImageStorage\\Uncompressed
PresentationContext3 = ComputedRadiographyImageStorage\\JPL

[[Profiles]]
[InProfile]
PresentationContexts = Incoming
[OutProfile]
PresentationContexts = Outgoing
"""


def write_config(folder, port, archive, engine, engine_port, unknown_engine):
    storage = os.path.join(folder, "archive")
    os.makedirs(storage, exist_ok=True)
    known = "" if unknown_engine else f"engine = ({engine}, 127.0.0.1, {engine_port})\n"
    config = (f"NetworkTCPPort = {port}\nMaxPDUSize = 16384\nMaxAssociations = 16\n\n"
              f"HostTable BEGIN\n{known}tools = (STORESCU, 127.0.0.1, 0)\n"
              f"peers = {'tools' if unknown_engine else 'engine, tools'}\nHostTable END\n\n"
              "VendorTable BEGIN\nVendorTable END\n\n"
              f"AETable BEGIN\n{archive} {storage} RW (5000, 1024mb) {'peers' if unknown_engine else 'ANY'}\n"
              "AETable END\n")
    path = os.path.join(folder, "dcmqrscp.cfg")
    with open(path, "w") as out:
        out.write(config)
    association = os.path.join(folder, "association.cfg")
    with open(association, "w") as out:
        out.write(ASSOCIATION_CONFIG)
    return path, association


def wait_for_port(port, archive, process, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if process.poll() is not None:
            sys.exit(f"pacs_peer: dcmqrscp ended with status {process.returncode}")
        # An echo, not a bare connection: dcmqrscp logs a torn-down one.
        if subprocess.run(["echoscu", "-to", "2", "-aet", "STORESCU", "-aec", archive, "127.0.0.1", str(port)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.05)
    sys.exit(f"pacs_peer: dcmqrscp did not listen on {port} within {limit} s")


def make_bench_studies(folder):
    global STUDIES
    os.makedirs(folder, exist_ok=True)
    objects = []
    plan = [(2000, "Bench^Big", "B002", "20230202", "Big CT", "CT", [("CT", 200, [None] * 200)])]
    for entry in plan:
        number = entry[0]
        for index in range(entry[6][0][1]):
            path = os.path.join(folder, f"b{number}_{index}.dcm")
            uid = write_object(path, number, 1, index, "CT", entry)
            objects.append({"study": study_uid(number), "uid": uid, "modality": "CT", "file": path,
                            "syntax": ExplicitVRLittleEndian})
    return objects


def serve(folder, archive, engine, engine_port, unknown_engine, bench=False):
    global ASSOCIATION_CONFIG
    if bench:
        objects = make_bench_studies(os.path.join(folder, "source"))
        ASSOCIATION_CONFIG = ASSOCIATION_CONFIG.replace("CTImageStorage\\JLS", "CTImageStorage\\Uncompressed")
    else:
        objects = make_studies(os.path.join(folder, "source"))
    with open(os.path.join(folder, "objects.json"), "w") as out:
        json.dump(objects, out)
    port = free_port()
    config, association = write_config(folder, port, archive, engine, engine_port, unknown_engine)
    log = open(os.path.join(folder, "dcmqrscp.log"), "w")
    process = subprocess.Popen(["dcmqrscp", "-c", config, "-dhl", "-xf", association, "InProfile", "OutProfile",
                                str(port)], stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for_port(port, archive, process)
        # One storescu per syntax, proposing that syntax (and the uncompressed
        # ones) for the files' classes only.
        proposals = {ExplicitVRLittleEndian: [], JPEG_LS: ["-xt"], JPEG_LOSSLESS: ["-xs"]}
        for syntax, option in proposals.items():
            files = [item["file"] for item in objects if item["syntax"] == syntax]
            if files:
                subprocess.run(["storescu", "-R"] + option + ["-aet", "STORESCU", "-aec", archive, "127.0.0.1",
                                                              str(port)] + files,
                               check=True, stdout=log, stderr=subprocess.STDOUT, timeout=60)
        print(port, flush=True)
        sys.stdin.read()
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()


def find(port, archive, calling, name, patient, date, modality):
    """findscu's answers, read back from the files it extracts (-X)."""
    with tempfile.TemporaryDirectory() as work:
        args = ["findscu", "-S", "-aet", calling, "-aec", archive, "-X", "-od", work,
                "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID", "-k", f"PatientName={name}",
                "-k", f"PatientID={patient}", "-k", f"StudyDate={date}", "-k", "StudyID",
                "-k", "StudyDescription", "-k", f"ModalitiesInStudy={modality}", "127.0.0.1", str(port)]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=60)
        for file in sorted(f for f in os.listdir(work) if f.startswith("rsp")):
            ds = pydicom.dcmread(os.path.join(work, file), force=True)

            def text(keyword):
                element = ds.get(keyword)
                if element is None or element == "":
                    return ""
                if isinstance(element, pydicom.multival.MultiValue):
                    return "\\".join(str(v) for v in element)
                return str(element)

            print(json.dumps({"name": text("PatientName"), "id": text("PatientID"), "studyDate": text("StudyDate"),
                              "studyID": text("StudyInstanceUID"), "studyDescription": text("StudyDescription"),
                              "modality": text("ModalitiesInStudy")}))


def write_single(path, sop_class, uid):
    entry = STUDIES[1]
    write_object(path, 2, 1, 0, "CT", entry)
    ds = pydicom.dcmread(path)
    ds.file_meta.MediaStorageSOPClassUID = sop_class
    ds.file_meta.MediaStorageSOPInstanceUID = uid
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = uid
    ds.save_as(path, write_like_original=False)


def compare(folder, retrieved, study, archive):
    with open(os.path.join(folder, "objects.json")) as source:
        objects = [item for item in json.load(source) if item["study"] == study]
    names = sorted(os.listdir(retrieved))
    expected = sorted(f"{item['modality']}.{item['uid']}" for item in objects)
    if names != expected:
        print(f"FAIL files: {names} instead of {expected}")
        return
    print("OK files")
    for item in objects:
        name = f"{item['modality']}.{item['uid']}"
        got = pydicom.dcmread(os.path.join(retrieved, name))
        sent = pydicom.dcmread(item["file"])
        problems = []
        if str(got.file_meta.TransferSyntaxUID) != item["syntax"]:
            problems.append(f"syntax {got.file_meta.TransferSyntaxUID} instead of {item['syntax']}")
        source_ae = str(got.file_meta.get("SourceApplicationEntityTitle", "")).strip()
        if source_ae != archive:
            problems.append(f"source AE {source_ae!r} instead of {archive!r}")
        for element in sent:
            other = got.get(element.tag)
            if other is None:
                problems.append(f"{element.tag} missing")
            elif other.value != element.value:
                problems.append(f"{element.tag} {element.keyword} differs")
        for element in got:
            if element.tag not in sent:
                problems.append(f"{element.tag} {element.keyword} added")
        print(f"FAIL {name}: " + "; ".join(problems) if problems else f"OK {name}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    if command == "serve" and len(args) in (4, 5):
        serve(args[0], args[1], args[2], int(args[3]), len(args) == 5 and args[4] == "--unknown-engine")
    elif command == "serve-bench" and len(args) == 4:
        serve(args[0], args[1], args[2], int(args[3]), False, bench=True)
    elif command == "find" and len(args) == 7:
        find(int(args[0]), *args[1:])
    elif command == "object" and len(args) == 3:
        write_single(*args)
    elif command == "compare" and len(args) == 4:
        compare(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
