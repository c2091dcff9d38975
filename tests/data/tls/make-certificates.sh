#!/usr/bin/env bash
# Makes the tests' own TLS authority and, signed by it, a server certificate
# for "localhost" and "planning.test" (a name that reaches this machine only
# through the tests' proxy). Not run by the build: the files are kept in the
# repository, valid for a hundred years. The authority's key is not kept.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
days=36500
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out ca.pem -days "$days" \
  -subj "/CN=Quorvel test authority" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -newkey rsa:2048 -nodes -keyout server.key -out "$work/server.csr" -subj "/CN=localhost"
printf 'subjectAltName=DNS:localhost,DNS:planning.test\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
  > "$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA ca.pem -CAkey "$work/ca.key" -CAcreateserial \
  -CAserial "$work/ca.srl" -out server.pem -days "$days" -extfile "$work/server.ext"
