#!/usr/bin/python3
"""Reads what the bonus server's client sent, without the client's code.

  bonus_soap_check.py check <requests.json>   -> JSON on stdout, one entry per request
  bonus_soap_check.py reply <replies.json>    -> JSON on stdout: operation -> reply envelope

check: each request has operation, body (Base64), signature (hex text of the header), and the
file gives modulus and exponent (hex). zeep reads each body against the test WSDL; the
signature is checked with pow() and the public key.
reply: each entry names an operation and the values of its reply parts; zeep writes the envelope.
"""
import base64
import hashlib
import json
import os
import sys

import zeep
from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = 'http://schemas.xmlsoap.org/soap/envelope/'
ENC = 'http://schemas.xmlsoap.org/soap/encoding/'
XSI = 'http://www.w3.org/2001/XMLSchema-instance'
NS = 'urn:BonusServerIntf-IBonusServer'


class LocalTransport(zeep.Transport):
    """The interface and the SOAP encoding schema from this folder; nothing from the network."""

    def load(self, url):
        if url.startswith('http://schemas.xmlsoap.org/soap/encoding'):
            with open(os.path.join(HERE, 'soapenc.xsd'), 'rb') as f:
                return f.read()
        if url.startswith('http'):
            raise IOError('no network in tests: ' + url)
        return super().load(url)


def binding():
    client = zeep.Client(os.path.join(HERE, 'BonusServer.wsdl'), transport=LocalTransport())
    return client.wsdl.bindings[list(client.wsdl.bindings)[0]]


def plain(value):
    if isinstance(value, list):
        return [plain(v) for v in value]
    if hasattr(value, '__values__'):
        return {k: plain(v) for k, v in value.__values__.items()}
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, etree._Element):
        return value.text
    return value


def check(path):
    with open(path, encoding='utf-8') as f:
        data = json.load(f)
    n = int(data['modulus'], 16)
    e = int(data['exponent'], 16)
    b = binding()
    out = []
    for req in data['requests']:
        body = base64.b64decode(req['body'])
        root = etree.fromstring(body)
        soap_body = root.find('{%s}Body' % ENV)
        op_el = soap_body[0]
        entry = {
            'operation': etree.QName(op_el).localname,
            'namespace': etree.QName(op_el).namespace,
            'encodingStyle': soap_body.get('{%s}encodingStyle' % ENV),
            'params': [etree.QName(c).localname for c in op_el],
            'qualified': [c.tag for c in op_el if etree.QName(c).namespace],
            'types': {etree.QName(c).localname: c.get('{%s}type' % XSI) for c in op_el},
            'arrayTypes': {etree.QName(c).localname: c.get('{%s}arrayType' % ENC) for c in op_el
                           if c.get('{%s}arrayType' % ENC)},
        }
        # zeep reads the call as the server would, against the interface.
        op = b.get(entry['operation'])
        try:
            values = op.input.deserialize(root)
            entry['values'] = {k: plain(v) for k, v in values.__values__.items()} \
                if hasattr(values, '__values__') else plain(values)
        except Exception as ex:  # reported, the test fails on it
            entry['zeep_error'] = repr(ex)
        # The signature: 32 bytes, least significant first; s^e mod n is the block
        # 00 01, 13 x FF, 00 and the MD5 digest reversed.
        sig = bytes.fromhex(req['signature'])
        digest = hashlib.md5(body).digest()
        block = b'\x00\x01' + b'\xff' * 13 + b'\x00' + digest[::-1]
        entry['signature_ok'] = len(sig) == 32 and \
            pow(int.from_bytes(sig, 'little'), e, n) == int.from_bytes(block, 'big')
        out.append(entry)
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


def reply(path):
    with open(path, encoding='utf-8') as f:
        data = json.load(f)
    b = binding()
    out = {}
    for item in data:
        op = b.get(item['operation'])
        env = op.output.serialize(**item['values'])
        out[item['name']] = etree.tostring(env.content, xml_declaration=True, encoding='utf-8').decode('utf-8')
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    {'check': check, 'reply': reply}[sys.argv[1]](sys.argv[2])
