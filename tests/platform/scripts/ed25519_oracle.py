"""Ed25519 and X25519 as OpenSSL does them (python3-cryptography), written
from RFC 8032 and RFC 7748 and independent of libsodium. Also plays the
publisher that answers a project's request file with a signature file.

usage:
  ed25519_oracle.py cases                      JSON on stdout: keys, signatures and
                                               shared secrets of fixed seeds
  ed25519_oracle.py publisher <seed hex>       the publisher public key, Base64
  ed25519_oracle.py answer <seed hex> <request file> <signature file>
                                               signs field 1, derives field 4
"""
import base64
import hashlib
import json
import sys

from cryptography.hazmat.primitives.asymmetric import ed25519, x25519
from cryptography.hazmat.primitives import serialization

P = 2**255 - 19


def raw_public(private):
    return private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def public_of(seed):
    return raw_public(ed25519.Ed25519PrivateKey.from_private_bytes(seed))


def expanded_of(seed):
    digest = bytearray(hashlib.sha512(seed).digest())
    digest[0] &= 248
    digest[31] &= 127
    digest[31] |= 64
    return bytes(digest)


def montgomery_u(edwards_public):
    y = int.from_bytes(edwards_public, "little") & ((1 << 255) - 1)
    u = (1 + y) * pow((1 - y) % P, P - 2, P) % P
    return u.to_bytes(32, "little")


def shared(scalar_source, peer_edwards_public):
    private = x25519.X25519PrivateKey.from_private_bytes(scalar_source[:32])
    return private.exchange(x25519.X25519PublicKey.from_public_bytes(montgomery_u(peer_edwards_public)))


def sign(seed, message):
    return ed25519.Ed25519PrivateKey.from_private_bytes(seed).sign(message)


def cases():
    seeds = [bytes(32), bytes([0xFF]) * 32, bytes(range(32)), hashlib.sha256(b"voxmira").digest()]
    keys = [{"seed": s.hex(), "public": public_of(s).hex(), "expanded": expanded_of(s).hex()} for s in seeds]
    messages = [b"", bytes(range(32)), b"x" * 1000]
    signatures = [{"seed": seeds[i % len(seeds)].hex(), "public": public_of(seeds[i % len(seeds)]).hex(),
                   "message": m.hex(), "signature": sign(seeds[i % len(seeds)], m).hex()}
                  for i, m in enumerate(messages)]
    exchanges = []
    for a in seeds:
        for b in seeds:
            if a == b:
                continue
            secret = shared(expanded_of(b), public_of(a))
            # Both sides must agree: that is what makes it a key exchange.
            assert secret == shared(expanded_of(a), public_of(b))
            exchanges.append({"peer_public": public_of(a).hex(), "expanded": expanded_of(b).hex(),
                              "secret": secret.hex()})
    json.dump({"keys": keys, "signatures": signatures, "exchanges": exchanges}, sys.stdout)


def answer(seed, request_path, signature_path):
    text = open(request_path, "rb").read().decode("ascii")
    hash_text, request_public_text = text.split(":")
    project_hash = base64.b64decode(hash_text)
    request_public = base64.b64decode(request_public_text)
    signature = sign(seed, project_hash)
    key = shared(seed_scalar(seed), request_public)
    fields = [hash_text, request_public_text, base64.b64encode(signature).decode(), base64.b64encode(key).decode()]
    open(signature_path, "w").write(":".join(fields))


def seed_scalar(seed):
    return expanded_of(seed)


def main():
    command = sys.argv[1]
    if command == "cases":
        cases()
    elif command == "publisher":
        print(base64.b64encode(public_of(bytes.fromhex(sys.argv[2]))).decode())
    elif command == "answer":
        answer(bytes.fromhex(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
