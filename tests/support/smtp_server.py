#!/usr/bin/python3
# The SMTP server of the mail tests: aiosmtpd on 127.0.0.1 and a free port, started and ended
# by tests/support/SmtpTestServer. It prints "PORT <n>" once it listens, stores every delivered
# message as <out>/<n>.eml with <out>/<n>.json beside it (envelope and session facts) and
# appends what happened in the sessions to <out>/events.jsonl. It ends by itself after
# --lifetime seconds, so that no test leaves it running.

import argparse
import base64
import hashlib
import hmac
import json
import os
import socket
import ssl
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True)
parser.add_argument("--mode", default="plain",
                    choices=["plain", "starttls", "require-starttls", "implicit", "silent", "drip"])
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--auth", default="none",
                    help="comma list of LOGIN, PLAIN, CRAM-MD5, CRAM-SHA1; 'none': no AUTH line")
parser.add_argument("--user", default="")
parser.add_argument("--password", default="")
parser.add_argument("--refuse", default="", help="comma list of refused recipient addresses")
parser.add_argument("--no-8bitmime", action="store_true")
parser.add_argument("--cram-challenge", default="")
parser.add_argument("--lifetime", type=float, default=120.0)
parser.add_argument("--unlimited", action="store_true", help="no SIZE limit (benchmarks)")
parser.add_argument("--drip-ms", type=int, default=20000,
                    help="drip: milliseconds between the bytes of the greeting")
args = parser.parse_args()

out = args.out
os.makedirs(out, exist_ok=True)
lock = threading.Lock()
counter = [0]


def event(kind, **data):
    data["event"] = kind
    with lock:
        with open(os.path.join(out, "events.jsonl"), "a") as f:
            f.write(json.dumps(data) + "\n")


def free_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    return s


def stop_later():
    time.sleep(args.lifetime)
    os._exit(0)


threading.Thread(target=stop_later, daemon=True).start()

if args.mode == "silent":
    # Accepts connections and never says a word.
    s = free_socket()
    s.listen(8)
    print("PORT %d" % s.getsockname()[1], flush=True)
    held = []
    while True:
        c, _ = s.accept()
        held.append(c)
        event("connect")

if args.mode == "drip":
    # Answers, but one byte of its greeting at a time, slowly enough that no single read
    # waits long but the greeting never ends in reasonable time.
    def drip(c):
        try:
            for b in b"220 drip.example.test ESMTP but very slowly\r\n":
                c.sendall(bytes([b]))
                time.sleep(args.drip_ms / 1000.0)
        except OSError:
            event("closed")

    s = free_socket()
    s.listen(8)
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:
        c, _ = s.accept()
        event("connect")
        threading.Thread(target=drip, args=(c,), daemon=True).start()

import asyncio  # noqa: E402
from aiosmtpd.controller import Controller  # noqa: E402
from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP  # noqa: E402

refused = {a.strip().lower() for a in args.refuse.split(",") if a.strip()}
offered = [m.strip().upper() for m in args.auth.split(",") if m.strip() and m != "none"]
sni_names = []


def encrypted(server):
    return (server._tls_protocol is not None
            or server.transport.get_extra_info("ssl_object") is not None)


class Handler:
    def __init__(self):
        self.ehlo_count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        session.ehlo_count = getattr(session, "ehlo_count", 0) + 1
        tls = encrypted(server)
        event("ehlo", hostname=hostname, tls=tls)
        result = []
        for r in responses:
            if args.no_8bitmime and r[4:].startswith("8BITMIME"):
                continue
            if r[4:].startswith("AUTH"):
                if not offered:
                    continue
                r = r[:4] + "AUTH " + " ".join(offered)
                event("auth-offered", tls=tls)
            result.append(r)
        return result

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        event("mail", address=address, options=mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in refused:
            event("rcpt-refused", address=address)
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(out, "%d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        facts = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "tls": encrypted(server),
            "auth": getattr(session, "auth_mech", None),
            "login": getattr(session, "auth_login", None),
            "ehlo_count": getattr(session, "ehlo_count", 0),
            "sni": list(sni_names),
            "size": len(envelope.original_content),
            "sha256": hashlib.sha256(envelope.original_content).hexdigest(),
        }
        with open(base + ".json", "w") as f:
            json.dump(facts, f)
        event("data", n=n)
        return "250 OK delivered as %d" % n

    async def _cram(self, server, args_, digest, name):
        challenge = args.cram_challenge or "<%d.%d@sorvane.test>" % (os.getpid(), time.time_ns())
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        try:
            login, response = answer.decode().rsplit(" ", 1)
        except ValueError:
            return AuthResult(success=False, handled=False)
        expected = hmac.new(args.password.encode(), challenge.encode(), digest).hexdigest()
        ok = login == args.user and hmac.compare_digest(response, expected)
        event("auth", mechanism=name, login=login, success=ok)
        if ok:
            server.session.auth_mech = name
            server.session.auth_login = login
        return AuthResult(success=ok, handled=False, auth_data=login)

    async def auth_CRAM__MD5(self, server, args_):
        return await self._cram(server, args_, hashlib.md5, "CRAM-MD5")

    async def auth_CRAM__SHA1(self, server, args_):
        return await self._cram(server, args_, hashlib.sha1, "CRAM-SHA1")


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = False
    login = None
    if isinstance(auth_data, LoginPassword):
        login = auth_data.login.decode()
        ok = login == args.user and auth_data.password.decode() == args.password
    event("auth", mechanism=mechanism, login=login, success=ok)
    if ok:
        session.auth_mech = mechanism
        session.auth_login = login
    return AuthResult(success=ok, handled=False)


context = None
if args.cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    def on_sni(sslobj, name, ctx):
        if name is None:  # the controller's own readiness probe sends none
            return
        sni_names.append(name)
        event("sni", name=name)

    context.sni_callback = on_sni

kwargs = dict(authenticator=authenticator, auth_require_tls=False,
              data_size_limit=None if args.unlimited else 33554432,
              auth_exclude_mechanism=[m for m in ("LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1")
                                      if m not in offered])
if args.mode in ("starttls", "require-starttls"):
    kwargs["tls_context"] = context
    kwargs["require_starttls"] = args.mode == "require-starttls"
    # AUTH only once the connection is encrypted.
    kwargs["auth_require_tls"] = True


class Server(SMTP):
    # Every AUTH command, answered or not, so that a test can tell that none came.
    async def smtp_AUTH(self, arg):
        event("auth-command", tls=encrypted(self), mechanism=(arg or "").split(" ")[0])
        return await super().smtp_AUTH(arg)


class Ctl(Controller):
    def factory(self):
        return Server(self.handler, **self.SMTP_kwargs)


sock = free_socket()
port = sock.getsockname()[1]
sock.close()
ctl = Ctl(Handler(), hostname="127.0.0.1", port=port, server_hostname="localhost",
          ssl_context=context if args.mode == "implicit" else None, **kwargs)
ctl.start()
print("PORT %d" % port, flush=True)
try:
    while True:
        time.sleep(3600)
except KeyboardInterrupt:
    pass
