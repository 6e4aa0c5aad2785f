#!/usr/bin/python3
# Parses one delivered message with Python's email package and prints what the mail tests
# check, as JSON: the decoded headers, the raw header block and every leaf part.
import email
import email.policy
import hashlib
import json
import sys

raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
head = raw.split(b"\r\n\r\n", 1)[0] if b"\r\n\r\n" in raw else raw.split(b"\n\n", 1)[0]
result = {
    "headers": [[k, str(v)] for k, v in msg.items()],
    "raw_headers": head.decode("ascii", "replace"),
    "defects": [str(d) for d in msg.defects],
    "content_type": msg.get_content_type(),
    "parts": [],
    "longest_raw_line": max((len(l) for l in raw.split(b"\r\n")), default=0),
}
for part in msg.walk():
    if part.is_multipart():
        result["parts"].append({"type": part.get_content_type(), "multipart": True})
        continue
    payload = part.get_payload(decode=True) or b""
    entry = {
        "type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "cte": part.get("Content-Transfer-Encoding", ""),
        "filename": part.get_filename(),
        "disposition": part.get_content_disposition(),
        "sha256": hashlib.sha256(payload).hexdigest(),
        "size": len(payload),
        "defects": [str(d) for d in part.defects],
    }
    if part.get_content_maintype() == "text":
        entry["text"] = part.get_content().replace("\r\n", "\n")
    result["parts"].append(entry)
print(json.dumps(result))
