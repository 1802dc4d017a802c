#!/usr/bin/env python3
"""Writes sync-crypto.json: the known answers of the sealed formats, made with
fixed keys, ids, nonces, salts and ephemeral keys by python3-cryptography,
independently of the C++ code. Run once; the tests read the frozen output.

    python3 make_vectors.py > sync-crypto.json
"""
import base64
import hashlib
import hmac
import json
import struct
import uuid

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

ITEM = b"nembit.sync.v1:"
ITEM_AAD = b"nembit-v1/"
AUDIO = b"nembit.sync.v1.audio:"
AUDIO_AAD = b"nembit-v1/audio/"
COMMITMENT = b"nembit.sync.v1.commitment"
SAFETY_CODE = b"nembit.sync.v1.safety-code"
PAIRING = b"nembit.sync.v1.pairing:"
PAIRING_AAD = b"nembit-v1/pairing/"
RECOVERY = b"nembit.sync.v1.recovery"
SHARE = b"nembit.share.v1"
SHARE_AAD = b"nembit-v1/share"
STATE = b"nembit.sync.state"
CHUNK = 1 << 20
CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
SHARE_PAGE = "https://nembit.app/share"


def run(start, count):
    return bytes((start + i) & 0xFF for i in range(count))


def hkdf(ikm, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt or None, info=info).derive(ikm)


def lower(text_id):
    return str(uuid.UUID(text_id)).encode()


def raw_public(private):
    return private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def audio_plaintext(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def seal_audio(plain, key, rid, salt, prefix):
    akey = AESGCM(hkdf(key, salt, AUDIO + lower(rid)))
    aad = AUDIO_AAD + lower(rid)
    chunks = [plain[i:i + CHUNK] for i in range(0, len(plain), CHUNK)] or [b""]
    out = b"NSA1" + salt + prefix
    for index, chunk in enumerate(chunks):
        last = 1 if index == len(chunks) - 1 else 0
        out += akey.encrypt(prefix + struct.pack(">I", index) + bytes([last]), chunk, aad)
    return out


def crockford(data):
    bits = "".join(f"{b:08b}" for b in data)
    bits += "0" * (-len(bits) % 5)
    return "".join(CROCKFORD[int(bits[i:i + 5], 2)] for i in range(0, len(bits), 5))


def main():
    library_key = run(0x00, 32)
    item_id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    item_nonce = run(0xA0, 12)
    item_plain = b'{"removed":{},"stamps":{},"updatedAt":"2025-03-14T09:26:53.589Z","v":1,"value":{"title":"Call"}}'
    item_key = hkdf(library_key, b"", ITEM + b"recording " + lower(item_id))
    item_aad = ITEM_AAD + b"recording/" + lower(item_id)
    sealed_item = b"NSY1" + item_nonce + AESGCM(item_key).encrypt(item_nonce, item_plain, item_aad)
    empty_item = b"NSY1" + item_nonce + AESGCM(hkdf(library_key, b"", ITEM + b"folder " + lower(item_id))).encrypt(
        item_nonce, b"", ITEM_AAD + b"folder/" + lower(item_id))

    rid = "3F2504E0-4F89-41D3-9A0C-0305E82C3301"
    salt = run(0x40, 32)
    prefix = run(0x60, 7)
    audio = []
    for n in (0, 1, CHUNK, CHUNK + 1, 2 * CHUNK):
        sealed = seal_audio(audio_plaintext(n), library_key, rid, salt, prefix)
        entry = {"plaintextLength": n, "sealedLength": len(sealed), "sealedSha256": hashlib.sha256(sealed).hexdigest()}
        if n <= 1:
            entry["sealed"] = sealed.hex()
        audio.append(entry)

    new_device = X25519PrivateKey.from_private_bytes(run(0x21, 32))
    approver = X25519PrivateKey.from_private_bytes(run(0x41, 32))
    ephemeral = X25519PrivateKey.from_private_bytes(run(0x61, 32))
    device_id = "7C9E6679-7425-40DE-944B-E07FC1F90AE7"
    package_nonce = run(0xB0, 12)
    new_public, approver_public, ephemeral_public = raw_public(new_device), raw_public(approver), raw_public(ephemeral)
    first = ephemeral.exchange(new_device.public_key())
    second = approver.exchange(new_device.public_key())
    package_key = hkdf(first + second, ephemeral_public + approver_public + new_public, PAIRING + lower(device_id))
    package = b"NSP1" + ephemeral_public + package_nonce + AESGCM(package_key).encrypt(
        package_nonce, library_key, PAIRING_AAD + lower(device_id))
    assert len(package) == 96
    new_nonce = run(0xC0, 32)
    approver_nonce = run(0xE0, 32)
    digest = hashlib.sha256(SAFETY_CODE + new_public + new_nonce + approver_public + approver_nonce).digest()
    code = struct.unpack(">Q", digest[:8])[0] % 1000000
    safety_code = f"{code // 1000:03d} {code % 1000:03d}"

    check = hashlib.sha256(RECOVERY + library_key).digest()[:3]
    characters = crockford(library_key + check)
    recovery_text = "-".join(characters[i:i + 4] for i in range(0, len(characters), 4))

    link_secret = run(0x80, 32)
    share_nonce = run(0xD0, 12)
    share_payload = b'{"title":"Weekly sync","sections":["summary"]}'
    share = b"NSH1" + share_nonce + AESGCM(hkdf(link_secret, b"", SHARE)).encrypt(share_nonce, share_payload, SHARE_AAD)
    token = base64.urlsafe_b64encode(run(0x33, 32)).rstrip(b"=").decode()
    service_link = "https://elsewhere.example/s/abc#" + token
    share_url = SHARE_PAGE + "#" + token + "." + base64.urlsafe_b64encode(link_secret).rstrip(b"=").decode()

    fingerprint = hmac.new(library_key, STATE, hashlib.sha256).digest()[:12].hex()

    print(json.dumps({
        "libraryKey": library_key.hex(),
        "item": {"kind": "recording", "id": item_id, "nonce": item_nonce.hex(), "plaintext": item_plain.decode(),
                 "sealed": sealed_item.hex(), "emptyFolderSealed": empty_item.hex()},
        "audio": {"recordingId": rid, "salt": salt.hex(), "noncePrefix": prefix.hex(), "cases": audio},
        "pairing": {"newDevicePrivate": run(0x21, 32).hex(), "approverPrivate": run(0x41, 32).hex(),
                    "ephemeralPrivate": run(0x61, 32).hex(), "deviceId": device_id, "nonce": package_nonce.hex(),
                    "package": package.hex(), "newDeviceNonce": new_nonce.hex(), "approverNonce": approver_nonce.hex(),
                    "commitment": hashlib.sha256(COMMITMENT + new_public + new_nonce).hexdigest(),
                    "safetyCode": safety_code},
        "recovery": {"text": recovery_text},
        "share": {"linkSecret": link_secret.hex(), "nonce": share_nonce.hex(), "payload": share_payload.decode(),
                  "envelope": share.hex(), "serviceLink": service_link, "url": share_url},
        "fingerprint": fingerprint,
    }, indent=2))


if __name__ == "__main__":
    main()
