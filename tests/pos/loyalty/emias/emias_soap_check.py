#!/usr/bin/python3
"""Reads what the EMIAS message layer writes, against the test WSDL, without the program's code.

  emias_soap_check.py check <items.json>  -> JSON on stdout, one entry per item
  emias_soap_check.py reply <items.json>  -> JSON on stdout: name -> response envelope

check: each item is {"operation", "envelope"} (zeep reads the request as the service would) or
{"type", "element"} (a lone element read as that XML type of the types namespace).
reply: each item names an operation and the values of its response; zeep writes the envelope.
"""
import json
import os
import sys

import zeep
from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = 'http://schemas.xmlsoap.org/soap/envelope/'
TYPES = 'http://emias.mos.ru/business/eRecipeService/v1/types'


class LocalTransport(zeep.Transport):
    def load(self, url):
        if url.startswith('http'):
            raise IOError('no network in tests: ' + url)
        return super().load(url)


def client():
    return zeep.Client(os.path.join(HERE, 'ERecipeService.wsdl'), transport=LocalTransport())


def plain(value):
    if isinstance(value, list):
        return [plain(v) for v in value]
    if hasattr(value, '__values__'):
        return {k: plain(v) for k, v in value.__values__.items()}
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


def children(el):
    return ['{%s}%s' % (etree.QName(c).namespace, etree.QName(c).localname) for c in el]


def check(path):
    with open(path, encoding='utf-8') as f:
        items = json.load(f)
    c = client()
    b = c.wsdl.bindings[list(c.wsdl.bindings)[0]]
    out = []
    for item in items:
        entry = {}
        try:
            if 'operation' in item:
                root = etree.fromstring(item['envelope'].encode('utf-8'))
                body = root.find('{%s}Body' % ENV)
                el = body[0]
                op = b.get(item['operation'])
                entry['element'] = '{%s}%s' % (etree.QName(el).namespace, etree.QName(el).localname)
                entry['soapAction'] = op.soapaction
                entry['style'] = op.style
                entry['values'] = plain(op.input.deserialize(root))
            else:
                el = etree.fromstring(item['element'].encode('utf-8'))
                entry['element'] = '{%s}%s' % (etree.QName(el).namespace, etree.QName(el).localname)
                t = c.get_type('{%s}%s' % (TYPES, item['type']))
                entry['values'] = plain(t.parse_xmlelement(el, c.wsdl.types))
            entry['children'] = children(el)
        except Exception as ex:  # reported, the test fails on it
            entry['zeep_error'] = repr(ex)
        out.append(entry)
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


def reply(path):
    with open(path, encoding='utf-8') as f:
        items = json.load(f)
    c = client()
    b = c.wsdl.bindings[list(c.wsdl.bindings)[0]]
    out = {}
    for item in items:
        op = b.get(item['operation'])
        env = op.output.serialize(**item['values'])
        out[item['name']] = etree.tostring(env.content, xml_declaration=True, encoding='utf-8').decode('utf-8')
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    {'check': check, 'reply': reply}[sys.argv[1]](sys.argv[2])
