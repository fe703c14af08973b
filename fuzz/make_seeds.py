#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpora under fuzz/corpus/ (run from anywhere; the files are
committed, this only documents how they were made)."""
import os
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
root = here.parent
corpus = here / "corpus"


def write(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


profile = (root / "tests/data/profile/linux.ovpn").read_bytes()
profile_lf = profile.replace(b"\r\n", b"\n")
cert_body = b"\nMIIBszCCAVmgAwIBAgIUQ2xpZW50IGNlcnRpZmljYXRlIGJvZHkwCgYIKoZIzj0EAwIw\nFjEUMBIGA1UEAwwLVGVzdCBDbGllbnQ=\n"
key_body = b"\nMIIEpAIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun\nVTLw7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxK\n"
answer = b"-----BEGIN RSA PRIVATE KEY-----" + key_body + b"-----END RSA PRIVATE KEY-----\n" \
         b"-----BEGIN CERTIFICATE-----" + cert_body + b"-----END CERTIFICATE-----\n"

# JSON: documents shaped like the service's, and the corners of the syntax.
provider = ('{"api_uri":"https://api.black.riseup.net","api_version":"3","ca_cert_fingerprint":'
            '"SHA256: 0f17c033115f6b76ff67871872303ff65034efe7dd1b910062ca323eb4da5c7e",'
            '"ca_cert_uri":"https://black.riseup.net/ca.crt","default_language":"en",'
            '"description":{"en":"Riseup is a \\u00e9 collective \\/ \\"quoted\\"\\t."},'
            '"domain":"riseup.net","languages":["en"],"name":{"en":"Riseup Networks"},'
            '"services":["openvpn"],"service":{"allow_anonymous":true,"allow_registration":false}}\r\n')
write("json", "provider.json", provider)
gateways = ",".join(
    '{"capabilities":{"adblock":false,"filter_dns":false,"limited":false,"ports":["53","80","1194"],'
    '"protocols":["tcp","udp"],"transport":[{"type":"openvpn","protocols":["tcp","udp"],"ports":["53","80","1194"]}]},'
    '"host":"vpn%02d-%s.riseup.net","ip_address":"198.51.100.%d","location":"%s"}' % (n, loc, n, loc)
    for n, loc in [(7, "par"), (12, "nyc"), (3, "ams")])
service = ('{\n  "gateways": [' + gateways + '],\n  "locations": {"par":{"country_code":"FR","hemisphere":"N",'
           '"name":"Paris","timezone":"+1"}},\n  "openvpn_configuration": {"auth":"SHA512","cipher":"AES-256-GCM",'
           '"data-ciphers":"AES-256-GCM","dev":"tun","float":"","keepalive":"10 30","nobind":true,'
           '"persist-key":true,"rcvbuf":"0","sndbuf":"0","tls-cipher":"ECDHE-ECDSA-AES128-GCM-SHA256",'
           '"tls-version-min":"1.2","verb":"3"},\n  "serial": 3,\n  "version": 3\n}\n')
write("json", "service.json", service)
write("json", "display-example.json", '{"a":1,"b":[true,null],"c":{},"d":[],"e":"\\/cert"} trailing text')
write("json", "numbers.json", '{"api_version":3.0,"i":-9223372036854775808,"u":18446744073709551615,'
                              '"r":-2.5e-3,"big":1e308,"tiny":4.9e-324,"z":-0,"f":0.25E+1}')
write("json", "strings.json", '{"api_uri":"a\\ud83d\\ude00b\\ud800c","ca_cert_uri":"\\u0000\\u001f\\b\\f\\n\\r\\t","api_version":true}')
write("json", "nested.json", '{"x":[[[{"y":[{},[],{"z":[null,false]}]}]]]}')
write("json", "duplicate.json", '{"a":1,"b":2,"a":3}')
write("json", "broken-string.json", '{"a":"line\nbreak"}')

# HTTP responses, each after its slicing bytes (count, then sizes).
slicing = [b"\x00", b"\x01\x01", b"\x03\x07\x01\xff", b"\x08\x01\x02\x03\x05\x08\x0d\x15\x22"]
responses = {
    "length": b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
              b"Connection: close\r\n\r\n{\"a\":\"b\"}\r\n",
    "chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n5\r\n{\"a\":\r\n0A;ext=1\r\n \"\xc3\xa9\r\n\n\" }"
               b"\r\n0\r\nX-Trailer: t\r\n\r\n",
    "to-end": b"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nline one\r\nline two\nbare cr\r\x00\x7f\x80\xff",
    "not-found": b"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!",
    "redirect": b"HTTP/1.1 301 Moved Permanently\r\nLocation: https://elsewhere.test/\r\nContent-Length: 0\r\n\r\n",
    "lf-only": b"http/1.1 0200 OK\nContent-Length:  3 \n\nabcdef",
    "bad-status": b"HTTP/1.1 2x0 OK\r\n\r\n",
    "chunk-end-missing": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX0\r\n\r\n",
}
for i, (name, raw) in enumerate(responses.items()):
    write("http_response", name, slicing[i % len(slicing)] + raw)

# PEM and renewal: the answer, a terminator for its length, then the profile.
def pem_seed(answer_bytes, profile_bytes):
    return answer_bytes.replace(b"\\", b"\\\\") + b"\\;" + profile_bytes
write("pem_renewal", "profile", pem_seed(answer, profile))
write("pem_renewal", "profile-lf", pem_seed(answer.replace(b"\n", b"\r\n"), profile_lf))
write("pem_renewal", "one-line-blocks", pem_seed(answer, b"a <cert>x</cert> b <key>y</key> c\r\n"))
write("pem_renewal", "key-first", pem_seed(answer, b"<key>\r\nold\r\n</key>\r\n<cert>\r\nold\r\n</cert>\r\n"))
write("pem_renewal", "no-key", pem_seed(b"-----BEGIN CERTIFICATE-----" + cert_body + b"-----END CERTIFICATE-----",
                                        b"<cert></cert> <cert>\r\n</cert><KEY></KEY>"))
write("pem_renewal", "pkcs8-key", pem_seed(b"-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n"
                                           b"-----BEGIN PRIVATE KEY-----\nMIIEvgIBADANBgkqhkiG9w0BAQEFAASCBKgwggSkAgEAAoIBAQC7VJTUt9Us8cKj\n"
                                           b"-----END PRIVATE KEY-----\n", profile))
write("pem_renewal", "substitution", pem_seed(b"-----BEGIN CERTIFICATE-----$0${1}\\n\\x41\\u$&-----END CERTIFICATE-----",
                                              profile))

# Profile files in each encoding.
text = profile.decode()
write("text_file", "utf8.ovpn", profile)
write("text_file", "utf8-lf.ovpn", profile_lf)
write("text_file", "utf8-mark.ovpn", b"\xef\xbb\xbf" + profile)
write("text_file", "utf16le-mark.ovpn", b"\xff\xfe" + text.encode("utf-16-le"))
write("text_file", "utf16be-mark.ovpn", b"\xfe\xff" + text.encode("utf-16-be"))
write("text_file", "mixed-ends.ovpn", "Grüße €\rb\r\nc\nd 😀\u00a0".encode())
write("text_file", "utf16le-odd.ovpn", b"\xff\xfeG\x00r\x00\x00\xd8x")
write("text_file", "utf8-invalid.ovpn", b"ok\xc3(\xed\xa0\x80\xf4\x90\x80\x80\r\n")

# Addresses.
for i, url in enumerate([
        "https://api.black.riseup.net:443/3/cert",
        "https://riseup.net/provider.json",
        "HTTP://[::1]:8080/a b\r\nX-Injected: 1\t?q=\x7f#frag",
        "https://user:pass@host.test?query",
        "http://host.test:99999",
        "ftp://x/",
        "",
]):
    write("address", "url%d" % i, url.encode())

# DateTimeText: texts from the front (each ended by a backslash and another
# byte), numbers and switches from the back.
def date_seed(date_sep, time_sep, am, pm, pattern, ms, any_bits, twelve, zero):
    strings = b"".join(s.encode() + b"\\;" for s in (date_sep, time_sep, am, pm)) + pattern.encode()
    return strings + struct.pack(">Q", ms) + bytes([any_bits, twelve, zero])
write("date_time_text", "default", date_seed("/", ":", "AM", "PM", "m/d/yy", 0x123456789, 0, 0, 0))
write("date_time_text", "german", date_seed(".", ":", "", "", "dd/mm/yyyy", 0x2468ace01, 0, 0, 1))
write("date_time_text", "twelve-hour", date_seed("-", ".", "vorm.", "nachm.", "yyyy/MM/dd 'x' \"q\"", 0x13572468a, 0, 1, 1))
write("date_time_text", "bits", date_seed("/", ":", "AM", "PM", "m/d/yy", 0x7ff8000000000000, 1, 1, 0))
