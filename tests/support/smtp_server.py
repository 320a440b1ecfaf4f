#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests.

Usage: smtp_server.py FOLDER LOGIN PASSWORD [CERTIFICATE KEY]

Listens on a free loopback port, prints that port on the first line of its
output, requires AUTH LOGIN (without TLS, as this is loopback only, unless a
certificate and key are given: then it offers STARTTLS and requires it) and saves every
message it accepts in FOLDER as N.eml, with what Python's own email parser
reads from it beside it: N.envelope (sender and recipients, one a line),
N.subject (decoded), N.text (the text part's bytes), N.attach.name and
N.attach (the attachment's file name and decoded bytes). Ends when its
standard input closes, so it never outlives the test that started it.
"""
import asyncio
import ssl
import email
import email.policy
import logging
import os
import socket
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class SavingHandler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def save(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as out:
            out.write(data)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = str(self.count)
        content = envelope.original_content or envelope.content
        message = email.message_from_bytes(content, policy=email.policy.default)
        self.save(stem + ".envelope",
                  "\n".join([envelope.mail_from] + envelope.rcpt_tos).encode())
        self.save(stem + ".subject", str(message["subject"]).encode("utf-8"))
        for part in message.walk():
            if part.is_multipart():
                continue
            if part.get_content_disposition() == "attachment":
                self.save(stem + ".attach.name", part.get_filename().encode())
                self.save(stem + ".attach", part.get_payload(decode=True))
            else:
                self.save(stem + ".text", part.get_payload(decode=True))
        # The raw message last: its presence tells the test that all is saved.
        self.save(stem + ".eml.tmp", content)
        os.rename(os.path.join(self.folder, stem + ".eml.tmp"),
                  os.path.join(self.folder, stem + ".eml"))
        return "250 Message accepted for delivery"


def main():
    # Requiring AUTH without TLS is what the tests want on loopback; keep quiet about it.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    folder, login, password = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and auth_data.login == login
              and auth_data.password == password)
        return AuthResult(success=ok, handled=False)

    tls = {"auth_require_tls": False}
    if len(sys.argv) > 5:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        tls = {"tls_context": context, "require_starttls": True, "auth_require_tls": True}

    handler = SavingHandler(folder)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, authenticator=authenticator, auth_required=True,
                     hostname="mail.test", **tls),
        sock=listener))
    print(listener.getsockname()[1], flush=True)

    stdin_closed = loop.create_future()
    loop.add_reader(sys.stdin.fileno(), lambda: (
        None if sys.stdin.buffer.read1(4096) else
        (stdin_closed.done() or stdin_closed.set_result(True))))
    loop.run_until_complete(stdin_closed)
    server.close()
    loop.run_until_complete(server.wait_closed())


if __name__ == "__main__":
    main()
