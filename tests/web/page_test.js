// The decoder page in headless Chromium, loaded from the built files over
// file://: the samples, the system's CA bundle, a pasted bundle and files
// decoded and held against OpenSSL's parse, refusals with their messages,
// keyboard use, a static host and a phone's width.
//
// usage: node --test page_test.js   (KESTRIX_SITE: the built site/ directory,
// KESTRIX_SCREENSHOTS: the directory the desktop and phone screenshots of the
// web server leaf go to, CHROMIUM: the browser)
"use strict";

const assert = require("node:assert/strict");
const {execFileSync} = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const {after, before, describe, test} = require("node:test");
const puppeteer = require("puppeteer-core");

const repo = path.resolve(__dirname, "../..");
const site = path.resolve(process.env.KESTRIX_SITE || path.join(repo, "build-web/site"));
const screenshots = process.env.KESTRIX_SCREENSHOTS || path.join(site, "..");
const roots = "/etc/ssl/certs/ca-certificates.crt";
const certs = path.join(repo, "samples/certs");
const sample = path.join(repo, "samples/cert-rsa2048.der");

// OpenSSL's reading of a DER certificate (or request, with what = "req"):
// subject and issuer by long attribute name (the last value of each),
// serial, notBefore and notAfter, the signature and key algorithms, the key's
// size, key usage by its bits' names, whether each extension is critical,
// and the subjectAltName entries as [type, value].
function openssl(file, what = "x509") {
  const run = (...args) => execFileSync(
      "openssl", [what, "-inform", "DER", "-in", file, "-noout", ...args], {encoding: "utf8"});
  const parsed = {subject: {}, issuer: {}, critical: [], subjectAltNames: []};
  const names =
      what === "x509" ? ["-subject", "-issuer", "-serial", "-startdate", "-enddate"] : ["-subject"];
  let side = null;
  for (const line of run(...names, "-nameopt", "multiline,-esc_msb,utf8").split("\n")) {
    let m;
    if ((m = /^(subject|issuer)=/.exec(line))) {
      side = m[1];
    } else if (/^\s+\w+\s+= /.test(line)) {
      // "a + organizationName = b": the values of a multi-valued RDN
      for (const [, type, value] of line.matchAll(/(\w+)\s+= (.*?)(?= \+ \w+\s+= |$)/g)) {
        parsed[side][type] = value;
      }
    } else if ((m = /^serial=(\w+)/.exec(line))) {
      parsed.serial = m[1].toLowerCase();
    } else if ((m = /^(notBefore|notAfter)=(.*)$/.exec(line))) {
      parsed[m[1]] = new Date(m[2]);
    }
  }
  if (what === "x509") {
    parsed.sha256 = run("-fingerprint", "-sha256").trim().replace(/^.*=/, "");
  }
  const text = run("-text");
  parsed.Signature = /Signature Algorithm: (.*)/.exec(text)[1];
  parsed["Public Key"] = /Public Key Algorithm: (.*)/.exec(text)[1];
  parsed.keyBits = Number(/Public-Key: \((\d+) bit\)/.exec(text)?.[1] ?? 0);
  const usage = /X509v3 Key Usage: .*\n\s+(.*)/.exec(text);
  parsed.keyUsage = usage ? usage[1].split(", ").map((bit) => KEY_USAGE_NAMES[bit]) : null;
  const extensions = /X509v3 extensions:\n((?: {12}.*\n)+)/.exec(text);
  for (const line of extensions ? extensions[1].split("\n") : []) {
    if (/^ {12}\S/.test(line)) parsed.critical.push(line.endsWith(": critical"));
  }
  const san = /X509v3 Subject Alternative Name: .*\n\s+(.*)/.exec(text);
  for (const entry of san ? san[1].split(", ") : []) {
    const [type, value] =
        [entry.slice(0, entry.indexOf(":")), entry.slice(entry.indexOf(":") + 1).trim()];
    // IPv6 as RFC 5952 writes it (OpenSSL writes every group).
    const ip = type === "IP Address" && value.includes(":");
    parsed.subjectAltNames.push(
        [SAN_TYPES[type] || type, ip ? new URL(`http://[${value}]/`).hostname.slice(1, -1) : value]);
  }
  return parsed;
}

// OpenSSL's names of general name types, and the documents'.
const SAN_TYPES = {"IP Address": "IP", DirName: "dirName", "Registered ID": "RID"};

// OpenSSL's names of the key usage bits, and the page's.
const KEY_USAGE_NAMES = {
  "Digital Signature": "digitalSignature",
  "Non Repudiation": "nonRepudiation",
  "Key Encipherment": "keyEncipherment",
  "Data Encipherment": "dataEncipherment",
  "Key Agreement": "keyAgreement",
  "Certificate Sign": "keyCertSign",
  "CRL Sign": "cRLSign",
  "Encipher Only": "encipherOnly",
  "Decipher Only": "decipherOnly",
};
const iso = (date) => date.toISOString().replace("T", " ").replace(".000Z", " UTC");

const pem = (label, der) => `-----BEGIN ${label}-----\n${
    der.toString("base64").match(/.{1,64}/g).join("\n")}\n-----END ${label}-----\n`;
const attributes = (name) =>
    Object.entries(name).map(([type, value]) => `${type} = ${value}`).join("\n");
// A name shown by the page ("type = value" lines) as {type: value}.
const nameOf = (lines) => Object.fromEntries(
    lines.split("\n").map((line) => [line.slice(0, line.indexOf(" = ")), line.slice(line.indexOf(" = ") + 3)]));

let browser;
let page;

// A page freshly loaded from the built files, ready to decode.
async function openPage(width = 1280, height = 900, url = `file://${site}/index.html`) {
  page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.errors = errors;
  await page.setViewport({width, height});
  await page.goto(url);
  await page.waitForFunction(() => !document.querySelector("#decode").disabled, {timeout: 15000});
  return page;
}

// Closes the page, which must have raised no uncaught error.
async function closePage() {
  if (page.isClosed()) return;
  assert.deepEqual(page.errors, [], "uncaught errors in the page");
  await page.close();
}

// The cards shown, once their fingerprints are in: {title, state, fields:
// {dt: dd value}, extensions: [{name, critical, text, entries}], message}.
async function cards() {
  await page.waitForFunction(
      () => ![...document.querySelectorAll(".fields .value")].some((v) => v.textContent === "…"));
  return page.$$eval(".card", (all) => all.map((card) => {
    const fields = {};
    card.querySelectorAll(".fields dt").forEach((dt) => {
      fields[dt.textContent] = dt.nextElementSibling.querySelector(".value").textContent;
    });
    const message = card.querySelector(".message");
    const extensions = [...card.querySelectorAll(".extensions > dl > dt")].map((dt) => ({
      name: dt.querySelector(".name").textContent,
      critical: dt.querySelector(".critical") !== null,
      text: dt.nextElementSibling.innerText,
      entries: [...dt.nextElementSibling.querySelectorAll(".entries li")].map((li) => li.textContent),
    }));
    return {
      title: card.querySelector("h2")?.textContent ?? "",
      state: card.querySelector(".state")?.textContent ?? "",
      fields,
      extensions,
      message: message?.textContent ?? "",
      elements: card.querySelectorAll(".tlv li").length,
      // Text standing in the card outside any element: none is expected.
      strays: [...card.childNodes]
                  .filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "")
                  .map((n) => n.textContent)
    };
  }));
}

async function paste(text) {
  await page.$eval("#input", (input, value) => {
    input.value = value;
  }, text);
  await page.click("#decode");
  return cards();
}

const status = () => page.$eval("#status", (e) => e.textContent);

// A certificate's card against OpenSSL's reading of it: names, serial, dates,
// algorithms, key size, fingerprint, every extension's critical flag, every
// subjectAltName entry OpenSSL writes the same way, and key usage.
function holdAgainst(card, ref, what) {
  assert.equal(card.message, "", what);
  assert.equal(card.fields["Serial number"], ref.serial, what);
  assert.deepEqual(nameOf(card.fields.Subject), ref.subject, what);
  assert.deepEqual(nameOf(card.fields.Issuer), ref.issuer, what);
  assert.equal(
      card.fields.Validity.split("\n")[0], `${iso(ref.notBefore)} to ${iso(ref.notAfter)}`, what);
  assert.equal(card.fields["Signature algorithm"].split(" (")[0], ref.Signature, what);
  assert.equal(card.fields["Public key"].split(" (")[0], ref["Public Key"], what);
  if (ref.keyBits) assert.match(card.fields["Public key"], new RegExp(`\n${ref.keyBits} bits`), what);
  assert.equal(card.fields["SHA-256 fingerprint"], ref.sha256, what);
  assert.deepEqual(card.extensions.map((e) => e.critical), ref.critical, what);
  const san = card.extensions.find((e) => e.name === "subjectAltName");
  const plain = ([type]) => ["DNS", "email", "URI", "IP"].includes(type);
  const entries = !san ? [] : san.entries.length ? san.entries : san.text.split(", ");
  assert.deepEqual(
      entries.filter((e) => plain(e.split(":"))),
      ref.subjectAltNames.filter(plain).map(([type, value]) => `${type}:${value}`), what);
  const usage = card.extensions.find((e) => e.name === "keyUsage");
  assert.deepEqual(usage ? usage.text.split(", ") : null, ref.keyUsage, what);
}

before(async () => {
  assert.ok(
      fs.existsSync(path.join(site, "index.html")),
      `no built page in ${site} (scripts/build-web.sh)`);
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-dev-shm-usage"]
  });
});
after(() => browser?.close());

describe("the module", () => {
  before(() => openPage());
  after(closePage);

  test("exports the library's functions and the allocator, nothing else", async () => {
    const exported = await page.evaluate(
        () => Object.keys(kestrix.module).filter((k) => /^_[a-zA-Z]/.test(k)).sort());
    assert.deepEqual(exported, [
      "_CerExpand", "_CertificateToJson", "_DecodePEMBlock", "_DerToPem", "_EncodePEMBlock",
      "_GetCertInfo", "_GetPreCertVerified", "_GetUsrPubKey", "_PemToDer", "_RC_decodep10pemtxt",
      "_RequestToJson", "_free", "_getTVL", "_getcertlen", "_malloc"
    ]);
  });

  test(
      "framing: an element is refused before the library when it runs past the bytes", async () => {
        const refusals = await page.evaluate(
            () => [[0x30], [0x30, 0x03, 1, 2], [0x30, 0x82, 0x01], [0x30, 0x81, 0x05, 0, 0],
                   [0x30, 0x84, 0x80, 0, 0, 0], [0x30, 0x80, 0]]
                      .map((bytes) => {
                        try {
                          return `size ${elementAt(Uint8Array.from(bytes)).total}`;
                        } catch (e) {
                          return e.message;
                        }
                      }));
        assert.deepEqual(refusals, [
          "the element at offset 0 needs a 2-byte header, 1 bytes left",
          "the element at offset 0 declares 5 bytes, 4 present",
          "the element at offset 0 needs a 4-byte header, 3 bytes left",
          "the element at offset 0 declares 8 bytes, 5 present",
          "the element at offset 0 declares 2147483654 bytes, more than 2^31-1",
          // 0x80 is a one-byte length of its own value, as the library reads it
          "the element at offset 0 declares 130 bytes, 3 present",
        ]);
        // A child that runs one byte past its parent, inside the bytes given.
        const child = await page.evaluate(() => {
          try {
            childrenOf(Uint8Array.from([0x30, 0x03, 0x04, 0x02, 0x00, 0x00]), 0);
            return "let through";
          } catch (e) {
            return e.message;
          }
        });
        assert.equal(child, "the element at offset 2 declares 4 bytes, 3 present");
        // The library agrees on every element the check lets through.
        const sizes = await page.evaluate(
            () => kestrix.withMemory(
                (memory) => [[0x02, 0x01, 0x05], [0x04, 0x81, 0x01, 9], [0x30, 0x84, 0, 0, 0, 1, 0]]
                                .map(
                                    (bytes) =>
                                        [elementAt(Uint8Array.from(bytes)).total,
                                         kestrix.module._getcertlen(memory.bytes(bytes))])));
        sizes.forEach(([ours, library]) => assert.equal(ours, library));
      });

  test("Base64 through the library both ways", async () => {
    const der = fs.readFileSync(sample);
    const [text, back] = await page.evaluate((bytes) => {
      const text = kestrix.base64Encode(Uint8Array.from(bytes));
      return [text, Array.from(kestrix.base64Decode(text))];
    }, Array.from(der));
    assert.equal(text.replace(/\n/g, ""), der.toString("base64"));
    assert.deepEqual(Buffer.from(back), der);
  });
});

describe("decoding", () => {
  before(() => openPage());
  after(closePage);

  test("the sample certificate: its fields and extensions as OpenSSL reads them, its tree",
       async () => {
         await page.click("[data-sample=certificate]");
         const [card] = await cards();
         const ref = openssl(sample);
         assert.equal(card.title, `Certificate 1: ${ref.subject.commonName}`);
         assert.equal(card.fields.Subject, attributes(ref.subject));
         holdAgainst(card, ref, "the sample");
         const days = Math.floor((ref.notAfter - Date.now()) / 86400000);
         assert.equal(
             card.fields.Validity,
             `2025-01-01 00:00:00 UTC to 2034-12-31 23:59:59 UTC\n${days} days left`);
         assert.equal(card.state, "");
         assert.deepEqual(
             card.extensions.map((e) => [e.name, e.critical, e.text]),
             [["basicConstraints", true, "cA: true\npathLenConstraint: 0"],
              ["keyUsage", true, "digitalSignature, keyCertSign, cRLSign"],
              ["extendedKeyUsage", false, "serverAuth, clientAuth"],
              ["subjectAltName", false,
               "DNS:sample.kestrix.test, DNS:www.sample.kestrix.test, email:pki@sample.kestrix.test"],
              ["subjectKeyIdentifier", false, card.extensions[4].text],
              ["authorityKeyIdentifier", false, card.extensions[5].text]]);
         assert.equal(
             card.fields["Public key"], "rsaEncryption (1.2.840.113549.1.1.1)\n2048 bits, exponent 65537");
         const tlv = execFileSync(
             "openssl", ["asn1parse", "-inform", "DER", "-in", sample], {encoding: "utf8"});
         assert.equal(card.elements, tlv.trim().split("\n").length);
         assert.equal(await status(), "1 certificate and 0 requests decoded.");
       });

  test("the web server leaf: expired, its 139 names in columns, filtered, SCTs, screenshots",
       async () => {
         const leaf = path.join(certs, "web-leaf.der");
         for (const [width, name] of [[1280, "desktop"], [375, "phone"]]) {
           await page.setViewport({width, height: 900});
           await page.click("[data-sample=leaf]");
           const [card] = await cards();
           holdAgainst(card, openssl(leaf), name);
           assert.equal(card.state, "Expired");
           assert.match(card.fields.Validity, /\nexpired \d+ days ago$/);
           const names = card.extensions.find((e) => e.name === "subjectAltName").entries;
           assert.equal(names.length, 139);
           // Every name within the width, each in one piece or broken at a dot.
           const fits = await page.$$eval(".entries li", (all) => all.every((li) => {
             const list = li.closest(".entries").getBoundingClientRect();
             return [...li.getClientRects()].every((r) => r.right <= list.right + 0.5);
           }));
           assert.ok(fits, `${name}: a name runs past its list`);
           const breaks = await page.$$eval(".entries li .nowrap", (all) => all.every(
               (piece) => piece.getClientRects().length === 1));
           assert.ok(breaks, `${name}: a name breaks other than at a dot`);
           assert.ok(
               (await page.evaluate(() => document.documentElement.scrollWidth)) <= width, name);
           await page.screenshot({path: path.join(screenshots, `web-leaf-${name}.png`), fullPage: true});
         }
         await page.type(".filter", "media-cdn");
         assert.equal(await page.$eval(".list-head .count", (c) => c.textContent), "17 of 139 names");
         // The SCTs as OpenSSL prints them: log ids, times, algorithms.
         const [card] = await cards();
         const scts = card.extensions.find((e) => e.name === "ct_precert_scts").text;
         const text = execFileSync(
             "openssl", ["x509", "-inform", "DER", "-in", leaf, "-noout", "-text"], {encoding: "utf8"});
         const logIds = [...text.matchAll(/Log ID\s+: ([\dA-F:]+)\s+([\dA-F:]+)/g)].map((m) => m[1] + m[2]);
         assert.equal(logIds.length, 2);
         logIds.forEach((id) => assert.ok(scts.includes(id), id));
         assert.match(scts, /timestamp\s+2025-01-06T10:00:00\.123Z/);
         assert.match(scts, /signatureAlgorithm\s+ECDSA with SHA-256/);
       });

  test("the sample bundle and the sample request", async () => {
    await page.setViewport({width: 1280, height: 900});
    await page.click("[data-sample=bundle]");
    const bundle = await cards();
    const names = ["rsa2048-ca", "ec-p256-leaf", "san-ip", "utf8-cjk"];
    names.forEach((n, i) => holdAgainst(bundle[i], openssl(path.join(certs, `${n}.der`)), n));
    assert.equal(
        bundle[2].extensions.find((e) => e.name === "subjectAltName").text,
        "DNS:ip.kestrix.test, IP:10.0.0.1, IP:::1");

    await page.click("[data-sample=request]");
    const [request] = await cards();
    const ref = openssl(path.join(repo, "samples/requests/rsa2048.der"), "req");
    assert.equal(request.title, `Request 1: ${ref.subject.commonName}`);
    assert.equal(request.fields.Subject, attributes(ref.subject));
    assert.equal(
        request.fields["Public key"], "rsaEncryption (1.2.840.113549.1.1.1)\n2048 bits, exponent 65537");
    assert.deepEqual(request.strays, []);
    assert.equal(await status(), "0 certificates and 1 request decoded.");
  });

  test("a pasted bundle of every sample certificate, a request and a key among them", async () => {
    const files = fs.readdirSync(certs).filter((f) => f.endsWith(".der")).sort();
    const request = fs.readFileSync(path.join(repo, "samples/requests/ec-p256.pem"), "utf8");
    const text =
        files.map((f) => `${f}\n${pem("CERTIFICATE", fs.readFileSync(path.join(certs, f)))}`)
            .join("") +
        request +
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n";
    const shown = await paste(text);
    assert.equal(shown.length, files.length + 2);
    files.forEach((f, i) => holdAgainst(shown[i], openssl(path.join(certs, f)), f));
    assert.match(shown[files.length].title, /^Request \d+: /);
    assert.equal(
        shown[files.length + 1].message,
        `PEM block ${
            files.length +
            2} (PRIVATE KEY): a PRIVATE KEY block is neither a certificate nor a certificate request`);
    assert.equal(
        await status(),
        `${files.length} certificates and 1 request decoded; 1 not decoded (see below).`);
  });

  test("the system's CA bundle against OpenSSL", {skip: !fs.existsSync(roots) && `no ${roots}`},
       async () => {
         const bundle = fs.readFileSync(roots, "utf8");
         const ders = [...bundle.matchAll(/-----BEGIN CERTIFICATE-----([\s\S]*?)-----END/g)].map(
             (m) => Buffer.from(m[1], "base64"));
         const work = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "roots-"));
         try {
           const shown = await paste(bundle);
           assert.equal(shown.length, ders.length);
           ders.forEach((der, i) => {
             const file = path.join(work, `${i}.der`);
             fs.writeFileSync(file, der);
             holdAgainst(shown[i], openssl(file), `root ${i + 1}: ${shown[i].title}`);
           });
         } finally {
           fs.rmSync(work, {recursive: true});
         }
       });

  test("every sample request against OpenSSL", async () => {
    const requests = path.join(repo, "samples/requests");
    const files = fs.readdirSync(requests).filter((f) => f.endsWith(".pem")).sort();
    const shown =
        await paste(files.map((f) => fs.readFileSync(path.join(requests, f), "utf8")).join(""));
    assert.equal(shown.length, files.length);
    files.forEach((f, i) => {
      const ref = openssl(path.join(requests, f.replace(/pem$/, "der")), "req");
      assert.equal(shown[i].message, "", f);
      assert.deepEqual(nameOf(shown[i].fields.Subject), ref.subject, f);
      assert.equal(shown[i].fields["Public key"].split(" (")[0], ref["Public Key"], f);
    });
  });

  test("armours, line ends, bare Base64 and bytes after a certificate", async () => {
    const der = fs.readFileSync(sample);
    const trusted = execFileSync(
        "openssl",
        ["x509", "-inform", "DER", "-in", sample, "-trustout", "-addtrust", "serverAuth"],
        {encoding: "utf8"});
    const request = fs.readFileSync(path.join(repo, "samples/requests/rsa2048.der"));
    const shown = await paste([
      pem("X509 CERTIFICATE", der).replace(/\n/g, "\r\n"), trusted,
      pem("NEW CERTIFICATE REQUEST", request),
      pem("CERTIFICATE", Buffer.concat([der, Buffer.from([5, 0, 0])]))
    ].join("noise between the blocks\n"));
    assert.deepEqual(shown.map((c) => c.title), [
      "Certificate 1: kestrix sample RSA-2048", "Certificate 2: kestrix sample RSA-2048",
      "Request 3: kestrix request RSA-2048", "Certificate 4: kestrix sample RSA-2048"
    ]);
    const sources =
        await page.$$eval(".card .source", (all) => all.map((p) => p.firstChild.textContent));
    assert.equal(sources[1], "PEM block 2 (TRUSTED CERTIFICATE), 1006 bytes");
    assert.equal(
        await page.$$eval(".card .source", (all) => all[3].textContent),
        "PEM block 4 (CERTIFICATE), 1006 bytes (3 bytes after the certificate left out) Copy");

    // Base64 without armour: two certificates one after the other.
    const bare =
        await paste(Buffer.concat([der, der]).toString("base64").replace(/.{76}/g, "$&\n"));
    assert.deepEqual(
        bare.map((c) => c.title),
        ["Certificate 1: kestrix sample RSA-2048", "Certificate 2: kestrix sample RSA-2048"]);
  });

  test("validity: days left, expired, not yet valid", async () => {
    const states = await page.evaluate(() => {
      const day = 86400000;
      const now = Date.now();
      return [[-10, 100.5], [-10, -3.5], [2.5, 10]].map(
          ([from, to]) => validity(new Date(now + from * day), new Date(now + to * day)).lines[1]);
    });
    assert.deepEqual(
        states, ["100 days left", "expired 3 days ago", "not yet valid: starts in 3 days"]);
  });

  test("DER and PEM files opened or dropped", async () => {
    const input = await page.$("#files");
    await input.uploadFile(sample, path.join(repo, "samples/requests/dsa2048.pem"));
    await page.waitForFunction(() => document.querySelectorAll(".card").length === 2);
    const [cert, request] = await cards();
    assert.equal(cert.title, "Certificate 1: kestrix sample RSA-2048");
    assert.match(request.title, /^Request 2: /);

    // Two certificates in one DER file, dropped on the text box.
    const two =
        Buffer.concat([fs.readFileSync(path.join(certs, "san-ip.der")), fs.readFileSync(sample)]);
    await page.evaluate((bytes) => {
      const files = new DataTransfer();
      files.items.add(new File([Uint8Array.from(bytes)], "two.der"));
      document.querySelector("#input").dispatchEvent(
          new DragEvent("drop", {dataTransfer: files, bubbles: true, cancelable: true}));
    }, Array.from(two));
    await page.waitForFunction(
        () => document.querySelector(".card h2").textContent.includes("ip."));
    assert.deepEqual(
        (await cards()).map((c) => c.title),
        ["Certificate 1: ip.kestrix.test", "Certificate 2: kestrix sample RSA-2048"]);
  });
});

describe("refusals", () => {
  before(() => openPage());
  after(closePage);

  test("a truncated certificate is refused with the bytes it lacks", async () => {
    const der = fs.readFileSync(sample);
    const [card] = await paste(pem("CERTIFICATE", der.subarray(0, der.length - 3)));
    assert.equal(
        card.message,
        "PEM block 1 (CERTIFICATE): the element at offset 0 declares 1006 bytes, 1003 present");
    assert.equal(card.title, "1: not read");
    assert.equal(
        await status(), "0 certificates and 0 requests decoded; 1 not decoded (see below).");
  });

  test("what the library refuses carries its status", async () => {
    // A certificate whose inner elements break the outer one's bounds.
    const [card] = await paste(pem("CERTIFICATE", Buffer.from("30083006020101020101", "hex")));
    assert.equal(card.title, "Certificate 1: refused");
    assert.match(card.message, /the library refuses it: KX_ERR_MALFORMED \(malformed DER/);
    assert.equal(card.elements, 4);  // its tree is still shown
  });

  test("mutated samples are decoded or refused, never a crash", async () => {
    const counts = await page.evaluate((bytes) => {
      let seed = 7;
      const random = (n) => (seed = (seed * 1103515245 + 12345) >>> 0) % n;
      const counts = {decoded: 0, refused: 0};
      for (let i = 0; i < 2000; i++) {
        const der = Uint8Array.from(bytes).slice(0, bytes.length - random(4));
        // Headers near the start half the time: the framing most inputs break.
        for (let k = random(4); k >= 0; k--) der[random(i % 2 ? 24 : der.length)] = random(256);
        for (const entry of kestrix.splitDer(der, "mutated")) {
          try {
            if (entry.error) throw new DecodeError(entry.error);
            kestrix.document(entry.der, "certificate");
            kestrix.tree(entry.der);
            counts.decoded++;
          } catch (e) {
            if (!(e instanceof DecodeError)) throw e;
            counts.refused++;
          }
        }
      }
      return counts;
    }, Array.from(fs.readFileSync(sample)));
    assert.ok(counts.decoded > 100 && counts.refused > 100, JSON.stringify(counts));
  });

  test("text that is not a certificate or request", async () => {
    const messages = [];
    for (const text
             of ["hello, world",
                 "-----BEGIN CERTIFICATE-----\nMIIB!!!!\n-----END CERTIFICATE-----\n",
                 "-----BEGIN CERTIFICATE-----\nMIIBCgKC\n", "AgEF"]) {
      messages.push((await paste(text)).map((c) => c.message).join("|"));
    }
    assert.deepEqual(messages, [
      "the input: no certificate or request found: paste PEM (-----BEGIN CERTIFICATE----- or -----BEGIN CERTIFICATE REQUEST-----) or Base64, or open a DER file",
      "PEM block 1 (CERTIFICATE): not Base64: KX_ERR_MALFORMED (malformed DER, or a character outside Base64)",
      "PEM block 1 (CERTIFICATE): no \"-----END CERTIFICATE-----\" line",
      "Base64 text, element 1: tag 02 at offset 0, not a SEQUENCE",
    ]);
  });
});

describe("use", () => {
  after(closePage);

  test("labels, names and the keyboard", async () => {
    await openPage();
    const unnamed = await page.evaluate(
        () => [...document.querySelectorAll("textarea, input")]
                  .filter((e) => e.labels.length === 0)
                  .length +
            [...document.querySelectorAll("button")]
                .filter((b) => !(b.getAttribute("aria-label") || b.textContent.trim()))
                .length);
    assert.equal(unnamed, 0);
    await page.focus("#input");
    await page.keyboard.type(pem("CERTIFICATE", fs.readFileSync(sample)));
    await page.keyboard.down("Control");
    await page.keyboard.press("Enter");
    await page.keyboard.up("Control");
    assert.equal((await cards()).length, 1);
    // The element tree scrolls: the keyboard reaches it.
    assert.equal(await page.$eval(".tree", (tree) => tree.tabIndex), 0);
    // Tab from the text box reaches the Decode button first.
    await page.focus("#input");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "decode");
  });

  test("copy buttons copy the field", async () => {
    await page.evaluate(() => {
      window.copied = [];
      Object.defineProperty(
          navigator, "clipboard", {value: {writeText: async (t) => window.copied.push(t)}});
    });
    await page.click("button[aria-label=\"Copy Serial number\"]");
    await page.waitForFunction(() => window.copied.length === 1);
    assert.deepEqual(await page.evaluate(() => window.copied), ["5a17c0de01"]);
    assert.equal(await status(), "Copied Serial number.");
  });

  test("nothing leaves the page: its policy refuses a request", async () => {
    const directive = await page.evaluate(
        () => new Promise((resolve) => {
          document.addEventListener("securitypolicyviolation", (e) => resolve(e.violatedDirective));
          fetch("http://127.0.0.1:9/").catch(() => {});
        }));
    assert.equal(directive, "connect-src");
  });

  test("served by a static host", async () => {
    const types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"};
    const server = http.createServer((request, response) => {
      const file = path.join(site, path.normalize(new URL(request.url, "http://x").pathname));
      if (!file.startsWith(site) || !fs.existsSync(file)) return response.writeHead(404).end();
      response.writeHead(
          200, {"Content-Type": types[path.extname(file)] || "application/octet-stream"});
      fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      await closePage();
      await openPage(1280, 900, `http://127.0.0.1:${server.address().port}/index.html`);
      await page.click("[data-sample=request]");
      assert.equal(await status(), "0 certificates and 1 request decoded.");
    } finally {
      server.close();
    }
  });

  test("a phone's width: nothing wider than the screen", async () => {
    await closePage();
    await openPage(375, 700);
    await page.click("[data-sample=bundle]");
    const widest = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(widest <= 375, `the page is ${widest} pixels wide`);
  });
});
