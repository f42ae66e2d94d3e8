"""Certificates at scale: kestrix.sources over a corpus of every form it reads
(DER files in nested directories, DER one after another, a PEM bundle, Base64
lines, a log's get-entries answer with X.509 and precertificate entries),
broken inputs among them; then kestrix.dask on a LocalCluster of two worker
processes, every row held against python cryptography's reading."""
import base64
import datetime
import glob
import hashlib
import ipaddress
import json
import os
import re
import struct

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519
from cryptography.x509.oid import NameOID

from kestrix import sources

SAMPLES = os.environ.get("KESTRIX_SAMPLES", os.path.join(os.path.dirname(__file__), "../../../samples"))
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def der_of(cert):
    return cert.public_bytes(serialization.Encoding.DER)


def precertificate():
    """A precertificate (the poison extension) with a DNS and an IP name."""
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Kestrix Logs"),
                      x509.NameAttribute(NameOID.COMMON_NAME, "precert.kestrix.test")])
    now = datetime.datetime(2025, 3, 1)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(0x7E57).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=90))
            .add_extension(x509.PrecertPoison(), critical=True)
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("precert.kestrix.test"),
                                                        x509.IPAddress(ipaddress.ip_address("192.0.2.7"))]),
                           critical=False)
            .sign(key, hashes.SHA256()))
    return der_of(cert)


def log_entry(der, precert=False):
    """A get-entries entry (RFC 6962, 4.6) for a certificate or precertificate."""
    u24 = lambda data: struct.pack(">I", len(data))[1:] + data
    if precert:
        leaf = struct.pack(">BBQH", 0, 0, 1740787200000, 1) + bytes(32) + u24(b"\x30\x00") + b"\x00\x00"
        extra = u24(der) + u24(b"")
    else:
        leaf = struct.pack(">BBQH", 0, 0, 1740787200000, 0) + u24(der) + b"\x00\x00"
        extra = u24(b"")
    return {"leaf_input": base64.b64encode(leaf).decode(), "extra_data": base64.b64encode(extra).decode()}


def pem(der):
    body = base64.encodebytes(der).decode().replace("\n", "")
    return "-----BEGIN CERTIFICATE-----\n" + "\n".join(re.findall(".{1,64}", body)) + \
        "\n-----END CERTIFICATE-----\n"


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The corpus, what it holds ({(source, index): (der, precertificate)})
    and the faults it must report ({source: count})."""
    root = tmp_path_factory.mktemp("corpus")
    samples = [open(p, "rb").read() for p in sorted(glob.glob(os.path.join(SAMPLES, "certs", "*.der")))]
    roots = re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----\n",
                       open(BUNDLE).read(), re.S)[:40] if os.path.exists(BUNDLE) else []
    want, faults = {}, {}

    def put(relative, data):
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return str(path)

    for i, der in enumerate(samples):
        want[(put(f"der/{i % 3}/nested/{i}.der", der), 0)] = (der, False)
    two = put("der/two.der", samples[0] + samples[1] + b"\x31\x00")
    want[(two, 0)], want[(two, 1)] = (samples[0], False), (samples[1], False)
    faults[two] = 1  # a SET after them
    faults[put("der/cut.der", samples[2][:-5])] = 1
    bundle_text = "".join(roots) + "-----BEGIN PRIVATE KEY-----\nMC4CAQA=\n-----END PRIVATE KEY-----\n" + \
        "-----BEGIN CERTIFICATE-----\nMIIB!!!!\n-----END CERTIFICATE-----\n" + pem(samples[3])
    bundle = put("bundle.pem", bundle_text.encode())
    for i, block in enumerate(roots):
        want[(bundle, i)] = (base64.b64decode("".join(block.splitlines()[1:-1])), False)
    want[(bundle, len(roots) + 2)] = (samples[3], False)
    faults[bundle] = 1
    lines = [base64.b64encode(der).decode() for der in samples[4:8]] + ["bm90IGEgY2VydGlmaWNhdGU="]
    base64_file = put("lines.txt", ("# one a line\n" + "\n".join(lines) + "\n").encode())
    for i, der in enumerate(samples[4:8]):
        want[(base64_file, i + 1)] = (der, False)
    faults[base64_file] = 1
    pre = precertificate()
    entries = [log_entry(der) for der in samples[8:11]] + [log_entry(pre, True), {"leaf_input": "AAA="}]
    log = put("ct/entries-0-4.json", json.dumps({"entries": entries}).encode())
    for i, der in enumerate(samples[8:11]):
        want[(log, i)] = (der, False)
    want[(log, 3)] = (pre, True)
    faults[log] = 1
    faults[put("notes/readme.txt", b"certificates are in der/\n")] = 1
    return str(root), want, faults


def test_sources_read_every_form_and_count_what_they_cannot(corpus):
    root, want, expected_faults = corpus
    found = sources.Faults()
    got = {(e.source, e.index): (e.der, e.precertificate) for e in sources.read(root, found)}
    assert got == want
    assert {source: len(faults) for source, faults in found.by_source().items()} == expected_faults
    reasons = {f.source.split(os.sep)[-1]: f.reason for f in found.faults}
    cut = len(open(os.path.join(root, "der/2/nested/2.der"), "rb").read())
    assert reasons["cut.der"] == f"the element at offset 0 declares {cut} bytes, {cut - 5} present"
    assert reasons["two.der"] == "tag 0x31 at offset %d, not a SEQUENCE" % sum(
        len(want[(os.path.join(root, "der/two.der"), i)][0]) for i in (0, 1))
    assert reasons["bundle.pem"].startswith("CERTIFICATE block: ")
    assert reasons["lines.txt"] == "line: not a DER SEQUENCE"
    assert reasons["entries-0-4.json"].startswith("log entry: ")
    assert reasons["readme.txt"] == "neither PEM, DER, a log's get-entries JSON nor Base64 lines"
    assert "cut.der: 0 read, 1 not" in found.summary()


class Candidates(frozenset):
    """Equal to any of its members."""

    def __eq__(self, other):
        return other in self

    __hash__ = frozenset.__hash__


def cryptography_row(der, precert):
    """What to_dataframe's row holds, as python cryptography reads it."""
    cert = x509.load_der_x509_certificate(der)
    def last(name, oid):
        """The values the last RDN holding `oid` has of it: cryptography keeps
        no order among the members of a multi-valued RDN."""
        for rdn in reversed(name.rdns):
            values = {a.value for a in rdn if a.oid == oid}
            if values:
                return Candidates(values)
        return None
    try:
        extensions = cert.extensions
    except ValueError:  # cryptography refuses some (decipherOnly without keyAgreement)
        extensions = None
    found = {}
    if extensions is not None:
        san = [e.value for e in extensions if isinstance(e.value, x509.SubjectAlternativeName)]
        ca = [e.value.ca for e in extensions if isinstance(e.value, x509.BasicConstraints)]
        found = {"dns_names": san[0].get_values_for_type(x509.DNSName) if san else [],
                 "ip_addresses": [str(ip) for ip in san[0].get_values_for_type(x509.IPAddress)] if san else [],
                 "is_ca": bool(ca and ca[0])}
    try:
        key = cert.public_key()
        bits = 256 if isinstance(key, ed25519.Ed25519PublicKey) else key.key_size
    except ValueError:  # an EC key on explicit parameters: cryptography reads none
        bits = 256
    return {
        "serial": cert.serial_number, "precertificate": precert,
        "subject_cn": last(cert.subject, NameOID.COMMON_NAME), "subject_o": last(cert.subject, NameOID.ORGANIZATION_NAME),
        "issuer_cn": last(cert.issuer, NameOID.COMMON_NAME), "issuer_o": last(cert.issuer, NameOID.ORGANIZATION_NAME),
        "not_before": cert.not_valid_before, "not_after": cert.not_valid_after, "key_bits": bits,
        "signature_algorithm": cert.signature_algorithm_oid._name,
        "sha256": cert.fingerprint(hashes.SHA256()).hex(), **found,
    }


def test_dask_on_two_worker_processes_against_cryptography(corpus, tmp_path):
    pytest.importorskip("dask.dataframe")
    distributed = pytest.importorskip("distributed")
    import kestrix.dask as kd

    root, want, expected_faults = corpus
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster):
        bag = kd.read_certificates(root, files_per_partition=3)
        frame = kd.to_dataframe(bag)
        rows = frame.compute()
        faults = kd.faults(bag).compute()
        written = kd.to_csv(frame, str(tmp_path / "part-*.csv"))
        lines = kd.to_jsonl(bag, str(tmp_path / "part-*.jsonl"))
        by_issuer = frame.groupby("issuer_o").size().compute()

    # The same code on Dask's default scheduler, with no cluster: the same rows.
    alone = kd.to_dataframe(kd.read_certificates(root, files_per_partition=3)).compute()
    key = ["source", "index"]
    assert alone.sort_values(key).reset_index(drop=True).equals(rows.sort_values(key).reset_index(drop=True))
    assert len(rows) == len(want)
    assert {(r.source, r.index) for r in rows.itertuples()} == set(want)
    for row in rows.to_dict("records"):
        expected = cryptography_row(*want[(row["source"], row["index"])])
        assert int(row["serial"], 16) == expected.pop("serial")
        for when in ("not_before", "not_after"):
            assert row[when].to_pydatetime().replace(tzinfo=None) == expected.pop(when)
        # The same names but for case, hyphens and underscores ("dsa-with-sha1", "dsaWithSHA1").
        plain = lambda name: re.sub("[-_]", "", name).lower()
        assert plain(row["signature_algorithm"]) == plain(expected.pop("signature_algorithm"))
        assert {k: row[k] for k in expected} == expected, row["source"]
    assert rows["not_after"].dtype == "datetime64[ns, UTC]" and rows["key_bits"].dtype == "Int64"
    assert sorted(f["source"] for f in faults) == sorted(
        source for source, count in expected_faults.items() for _ in range(count))
    assert sum(len(open(path).readlines()) - 1 for path in written) == len(want)
    documents = [json.loads(line) for path in lines for line in open(path, encoding="utf-8")]
    assert sorted((d["source"], d["index"], d["sha256"]) for d in documents) == sorted(
        (source, index, hashlib.sha256(der).hexdigest()) for (source, index), (der, _) in want.items())
    assert by_issuer.sum() == rows["issuer_o"].notna().sum()


def test_log_entries_that_do_not_hold_a_certificate_are_faults_with_their_reason():
    sample = open(os.path.join(SAMPLES, "cert-rsa2048.der"), "rb").read()
    u24 = lambda data: struct.pack(">I", len(data))[1:] + data
    leaf = lambda head, body=b"": base64.b64encode(head + body).decode()
    entries = [
        {"extra_data": ""},
        {"leaf_input": leaf(b"\x00\x00")},                                    # no timestamp
        {"leaf_input": leaf(struct.pack(">BBQH", 1, 0, 0, 0))},               # version 2 leaf
        {"leaf_input": leaf(struct.pack(">BBQH", 0, 0, 0, 2))},               # unknown entry type
        {"leaf_input": leaf(struct.pack(">BBQH", 0, 0, 0, 0), b"\xff\xff\xff" + sample)},
        {"leaf_input": leaf(struct.pack(">BBQH", 0, 0, 0, 0), u24(sample + b"\x05\x00"))},
        {"leaf_input": leaf(struct.pack(">BBQH", 0, 0, 0, 1), bytes(32)), "extra_data": ""},
        log_entry(sample),
    ]
    faults = sources.Faults()
    got = list(sources.entries_of(json.dumps({"entries": entries}).encode(), "log.json", faults, start=5000))
    assert [(e.index, e.der) for e in got] == [(5007, sample)]
    assert [(f.index, f.reason) for f in faults.faults] == [
        (5000, "log entry: no leaf_input"),
        (5001, "log entry: 8 bytes wanted at offset 2, 0 left"),
        (5002, "log entry: MerkleTreeLeaf version 1, leaf type 0"),
        (5003, "log entry: LogEntryType 2"),
        (5004, f"log entry: 16777215 bytes wanted at offset 15, {len(sample)} left"),
        (5005, "log entry: 2 bytes after the certificate"),
        (5006, "log entry: 3 bytes wanted at offset 0, 0 left"),
    ]
    assert faults.read == {"log.json": 1}


def test_dates_beyond_pandas_are_nat_in_the_frame_and_whole_in_the_documents(tmp_path):
    pandas = pytest.importorskip("pandas")
    pytest.importorskip("dask.dataframe")
    import kestrix.dask as kd

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "no well-defined expiration")])
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(1).not_valid_before(datetime.datetime(2025, 1, 1))
            .not_valid_after(datetime.datetime(9999, 12, 31, 23, 59, 59)).sign(key, hashes.SHA256()))
    (tmp_path / "forever.der").write_bytes(der_of(cert))
    bag = kd.read_certificates(str(tmp_path))
    [document] = bag.compute()
    assert document["validity"]["notAfter"] == "9999-12-31T23:59:59Z"
    row = kd.to_dataframe(bag).compute().iloc[0]
    assert row["not_before"] == datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)
    assert pandas.isna(row["not_after"])
