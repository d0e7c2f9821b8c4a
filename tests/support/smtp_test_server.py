"""A real SMTP server for the end-to-end tests of the mail client.

Listens on 127.0.0.1 on a free port, prints that port on the first line of its output, and
appends every accepted message to the output file as one JSON object per line. With --user and
--password it offers AUTH LOGIN (also without TLS) and requires it; with --cert and --key it
speaks TLS from the first byte (port 465 style), or, with --starttls as well, offers STARTTLS
on a plain connection. Each record says whether the session was encrypted when AUTH arrived.
--tls-max 1.1 limits TLS to versions 1.0 and 1.1 (with the ciphers they need); every TLS session
that gets as far as the SMTP protocol is noted in the output file's name plus ".sessions".
--inject-after-starttls sends a forged reply in the clear right behind the 220 to STARTTLS, as
someone on the way could.
"""

import argparse
import asyncio
import json
import logging
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class Recorder:
    def __init__(self, path):
        self.path = path

    async def handle_DATA(self, server, session, envelope):
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "content": envelope.original_content.decode("latin-1"),
            "login": session.auth_data.login.decode("latin-1") if session.authenticated else None,
            "auth_over_tls": getattr(session, "auth_over_tls", None),
        }
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        session.auth_over_tls = server.transport.get_extra_info("ssl_object") is not None
        ok = (mechanism == "LOGIN" and auth_data.login == user.encode("latin-1")
              and auth_data.password == password.encode("latin-1"))
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return authenticate


class NotingSMTP(SMTP):
    def __init__(self, handler, sessions_path, inject, **options):
        super().__init__(handler, **options)
        self.sessions_path = sessions_path
        self.inject = inject

    async def push(self, status):
        if self.inject and status == "220 Ready to start TLS":
            status += "\r\n250 forged in the clear"
        await super().push(status)

    def connection_made(self, transport):
        super().connection_made(transport)
        ssl_object = transport.get_extra_info("ssl_object")
        if ssl_object is not None:
            with open(self.sessions_path, "a", encoding="utf-8") as out:
                out.write(ssl_object.version() + "\n")


async def serve(args):
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        if args.tls_max == "1.1":
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
    handler = Recorder(args.out)
    # AUTH is accepted in the clear too, so a client that sends it too early is seen doing so.
    options = {"hostname": "test.localhost", "auth_require_tls": False}
    if args.starttls:
        options["tls_context"] = context
        context = None
    if args.user is not None:
        options["authenticator"] = make_authenticator(args.user, args.password)
        options["auth_required"] = True
        options["auth_exclude_mechanism"] = ["PLAIN"]
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: NotingSMTP(handler, args.out + ".sessions", args.inject_after_starttls,
                           **options),
        "127.0.0.1", 0,
        ssl=context)
    print(server.sockets[0].getsockname()[1], flush=True)
    # Ends when the test closes our standard input or kills us.
    await loop.run_in_executor(None, sys.stdin.read)


def main():
    # AUTH without TLS is what the plain-text test is about; keep the test output quiet.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--starttls", action="store_true")
    parser.add_argument("--tls-max")
    parser.add_argument("--inject-after-starttls", action="store_true")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
