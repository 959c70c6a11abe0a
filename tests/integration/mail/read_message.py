#!/usr/bin/env python3
"""Reads one message stored by tests/fixtures/smtp_server.py (N.eml and N.env) with
Python's email package, as a mail reader would, and prints what it found as JSON."""
import email
import email.policy
import email.utils
import hashlib
import json
import sys


def main():
    base = sys.argv[1]
    raw = open(base + ".eml", "rb").read()
    envelope = open(base + ".env").read().splitlines()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    name, address = email.utils.parseaddr(str(msg["from"]))
    out = {
        "peer": [l[5:] for l in envelope if l.startswith("PEER ")][0],
        "envelope_from": [l[10:] for l in envelope if l.startswith("MAIL FROM ")][0],
        "envelope_rcpt": [l[8:] for l in envelope if l.startswith("RCPT TO ")],
        "content_type": msg.get_content_type(),
        "mime_version": str(msg["mime-version"]),
        "subject": str(msg["subject"]),
        "from_name": name,
        "from_address": address,
        "to": [a for _, a in email.utils.getaddresses([str(msg["to"])])],
        "date": str(msg["date"]),
        "message_id": str(msg["message-id"]),
        "bare_lf": b"\n" in raw.replace(b"\r\n", b""),
        "longest_line": max(len(l) for l in raw.split(b"\r\n")),
        "defects": sum(len(p.defects) for p in msg.walk()),
        "parts": [],
    }
    for part in msg.iter_parts() if msg.is_multipart() else []:
        data = part.get_payload(decode=True) or b""
        out["parts"].append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "encoding": part.get("content-transfer-encoding", ""),
            "disposition": part.get_content_disposition(),
            "filename": part.get_filename(),
            "text": data.decode("utf-8", "replace") if part.get_content_maintype() == "text" else None,
            "sha256": hashlib.sha256(data).hexdigest(),
        })
    print(json.dumps(out))


if __name__ == "__main__":
    main()
