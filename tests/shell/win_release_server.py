# A release server for the updater's tests: HTTPS on 127.0.0.1 with a certificate of its
# own (which the test adds to the Wine session's trusted roots), serving the files it is
# given, and an Ed25519 key that signs manifests the way the shell checks them. It listens
# from the moment it is made; each connection's TLS handshake runs on that connection's
# own thread, so no client holds up the others. `answer` makes it fail on purpose before
# any status: "close" ends each connection as soon as it is accepted, "untrusted" shakes
# hands with a second certificate that nobody trusts.
import base64
import datetime
import hashlib
import http.server
import ipaddress
import json
import os
import ssl
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519
from cryptography.x509.oid import NameOID


def canonical(value):
    """The text a manifest's signature covers: keys sorted, no blanks, raw UTF-8."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


class ReleaseServer:
    def __init__(self, folder):
        self.files = {}
        self.answer = "serve"
        self.key = ed25519.Ed25519PrivateKey.generate()
        raw = self.key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        self.public_key = base64.b64encode(raw).decode()
        self.cert_der = os.path.join(folder, "release-server.der")
        contexts = {}
        for answer, name in (("serve", "release-server"), ("untrusted", "untrusted")):
            contexts[answer] = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            contexts[answer].load_cert_chain(*self._certificate(folder, name))
        files = self.files
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def finish_request(self, request, client_address):
                answer = owner.answer
                if answer == "close":
                    return  # closed by the caller
                try:
                    tls = contexts[answer].wrap_socket(request, server_side=True)
                except OSError:
                    return  # a client that refused the certificate or went away
                try:
                    Handler(tls, client_address, self)
                finally:
                    tls.close()

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.host = "127.0.0.1:%d" % self.httpd.server_address[1]
        self.base = "https://" + self.host
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def _certificate(self, folder, file_name):
        """A new self-signed certificate for 127.0.0.1: its PEM files; the DER copy is kept
        as <file_name>.der."""
        key = ec.generate_private_key(ec.SECP256R1())
        name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
        now = datetime.datetime.now(datetime.timezone.utc)
        cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
                .serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
                # Wine's name check reads only the DNS names of this extension.
                .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                                                            x509.DNSName("127.0.0.1")]), critical=False)
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .sign(key, hashes.SHA256()))
        cert_pem, key_pem = os.path.join(folder, file_name + "-cert.pem"), os.path.join(folder, file_name + "-key.pem")
        with open(cert_pem, "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        with open(key_pem, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                      serialization.NoEncryption()))
        with open(os.path.join(folder, file_name + ".der"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.DER))
        return cert_pem, key_pem

    def publish(self, installer, version="1.0.3", build=202612010000, sha256=None, key=None):
        """Serves the installer and a manifest offering it, signed by this server's key (or
        the given one)."""
        self.files["/setup.exe"] = installer
        manifest = {"channel": "stable", "platforms": {"windows": {
            "version": version, "build": build,
            "artifacts": {"setup": {"url": self.base + "/setup.exe",
                                    "sha256": sha256 or hashlib.sha256(installer).hexdigest(),
                                    "size": len(installer)}}}}}
        manifest["signature"] = base64.b64encode((key or self.key).sign(canonical(manifest))).decode()
        self.files["/vantri/updates/stable/manifest.json"] = json.dumps(manifest, indent=2).encode()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
