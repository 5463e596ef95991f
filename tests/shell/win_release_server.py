# A release server for the updater's tests: HTTPS on 127.0.0.1 with a certificate of its
# own (which the test adds to the Wine session's trusted roots), serving the files it is
# given, and an Ed25519 key that signs manifests the way the shell checks them.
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
        self.key = ed25519.Ed25519PrivateKey.generate()
        raw = self.key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        self.public_key = base64.b64encode(raw).decode()
        self.cert_der = os.path.join(folder, "release-server.der")
        cert_pem, key_pem = self._certificate(folder)
        files = self.files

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

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_pem, key_pem)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.host = "127.0.0.1:%d" % self.httpd.server_address[1]
        self.base = "https://" + self.host
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def _certificate(self, folder):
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
        cert_pem, key_pem = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        with open(cert_pem, "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        with open(key_pem, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                      serialization.NoEncryption()))
        with open(self.cert_der, "wb") as f:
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
