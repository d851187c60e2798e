"""Parses a multipart/form-data body with the standard library's email package.

Usage: parse_multipart.py <content-type> <body-file>
Prints a JSON list of parts: name, filename, content_type, size, sha256 and, for text fields, value.
"""
import hashlib
import json
import sys
from email import policy
from email.parser import BytesParser

content_type, body_path = sys.argv[1], sys.argv[2]
with open(body_path, "rb") as f:
    body = f.read()
message = BytesParser(policy=policy.HTTP).parsebytes(
    b"Content-Type: " + content_type.encode("latin-1") + b"\r\nMIME-Version: 1.0\r\n\r\n" + body)
if not message.is_multipart():
    sys.exit("not multipart")
parts = []
for part in message.iter_parts():
    payload = part.get_payload(decode=True) or b""
    entry = {
        "name": part.get_param("name", header="content-disposition"),
        "filename": part.get_filename(),
        "content_type": part.get_content_type() if part.get("Content-Type") else None,
        "size": len(payload),
        "sha256": hashlib.sha256(payload).hexdigest(),
    }
    if entry["filename"] is None:
        entry["value"] = payload.decode("utf-8")
    parts.append(entry)
print(json.dumps(parts))
