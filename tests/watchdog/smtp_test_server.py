"""A real SMTP server for the end-to-end tests of the mail client.

Listens on 127.0.0.1 on a free port, prints that port on the first line of its output, and
appends every accepted message to the output file as one JSON object per line. With --user and
--password it offers AUTH LOGIN (also without TLS) and requires it; with --cert and --key it
speaks TLS from the first byte (port 465 style).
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
        }
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and auth_data.login == user.encode("latin-1")
              and auth_data.password == password.encode("latin-1"))
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return authenticate


async def serve(args):
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    handler = Recorder(args.out)
    options = {"hostname": "test.localhost", "auth_require_tls": False}
    if args.user is not None:
        options["authenticator"] = make_authenticator(args.user, args.password)
        options["auth_required"] = True
        options["auth_exclude_mechanism"] = ["PLAIN"]
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, **options), "127.0.0.1", 0,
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
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
